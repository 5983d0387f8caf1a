#pragma once
// What a log window of the supervisor shows of a web server log: its last 0x7FFF bytes, read
// again only when the file's size changed, from the first whole line on once that text is
// 32001 characters or longer. The file is read while the server keeps writing it.

#include <string>

inline constexpr long long kLogSizeUnknown = -1;
inline constexpr std::size_t kLogTailBytes = 0x7FFF;
inline constexpr std::size_t kLogTrimLength = 32001;

struct LogTail {
  long long size = kLogSizeUnknown;  // the file's size; kLogSizeUnknown when it could not be opened
  bool changed = false;              // size differs from the size known before: the window is refreshed
  bool hasText = false;              // the tail was read (else the window shows an empty text)
  std::string text;                  // what the window shows
};

// Reads `path` when its size differs from `lastSize` (kLogSizeUnknown: not read yet). A file
// that cannot be opened, or is no regular file, has the size kLogSizeUnknown.
LogTail ReadLogTail(const std::string& path, long long lastSize);

// The shown text of a tail: from after the first line feed on when it has kLogTrimLength
// characters or more (the tail most likely begins inside a line), else the tail itself.
std::string TrimLogTail(std::string tail);

// Empties the log at `path` in place: the server keeps it open and goes on appending to it.
// A missing file stays missing (true); false when it cannot be emptied.
bool TruncateLogFile(const std::string& path);
