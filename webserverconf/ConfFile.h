#pragma once
// Whole-file reads and writes for the supervisor's own files (the web server configuration and
// the users file). A write never leaves a half-written file in place: the text goes to a
// temporary file in the same folder, is flushed to disk, and is then moved over the target in
// one step, so a crash or a full disk keeps the old file whole.

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace ConfFile {

enum class FileRead { Ok, Absent, Unreadable };

// Reads `path` whole (carriage returns kept). Absent only when the file does not exist; any other
// failure, a folder or a file past `maxBytes` included, is Unreadable, so that an existing file
// is never taken for a missing one.
FileRead ReadWholeFile(const std::string& path, std::string& text, std::size_t maxBytes = 16u << 20);

enum class ExistingFile { Replace, Keep };

// Writes `text` to `path`. With Replace an existing file is replaced and its mode (and owner,
// where the process may set it) carried over; a new file gets `newMode` less the umask. With Keep
// an existing file is left alone and the result is EEXIST. `tempPath` names the temporary file
// (it is truncated and never followed through a symbolic link); empty: a fresh name beside
// `path`. Returns 0 or the errno of the failing step; on failure the target is unchanged and the
// temporary file removed.
int WriteFileAtomically(const std::string& path, std::string_view text, mode_t newMode, ExistingFile existing,
                        const std::string& tempPath = {});

// Creates `path` empty when it does not exist; an existing one (readable or not) is untouched.
void CreateEmptyFileIfAbsent(const std::string& path);

// The lines of `text`, split at '\n', each without its line end ('\r' dropped).
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace ConfFile
