#pragma once
// A whole file replaced at once: written to a temporary file beside it, synced and renamed over
// it (and the folder synced), so readers and a crash see the old file or the new one.

#include <string>

#include <sys/types.h>

// True when `path` holds `text` with `mode`; on failure the old file is left as it was.
bool WriteFileAtomically(const std::string& path, const std::string& text, mode_t mode);
