#pragma once
// Writing a whole file so that readers (the web server, the response program) never see it
// half written: the bytes go to a temporary file beside the target, which then replaces it.

#include <cstddef>
#include <string>

// Writes size bytes to path, replacing any file there (mode 0644). False on any failure; the
// temporary file is then removed and an existing file at path is left as it was.
bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size);
