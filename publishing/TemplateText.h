#pragma once
// The lines of one template after include expansion.
//
// A template is read as text with every CR removed, and cut into lines the way a 300-character
// line buffer reads it: a line holds at most 299 characters and keeps its line end, so a
// longer physical line becomes several lines. A line that holds "%!inc_" with a later "%!"
// names a file (the text between the two): "~/name" (or "~\name") lies in the root folder,
// any other name beside the file that holds the line; '\' in the name reads as '/'. The line
// is replaced by that file's lines, expanded the same way; a file that cannot be read, or an
// include nested deeper than kMaxIncludeDepth, inserts nothing.
// A load of the same template as the last one reuses its lines when none of the files it
// read, nor any include it could not read, has changed since (same file, size and times). A
// file changed less than kSettledSeconds before it was read (by its inode change time, which
// no one can set back) is read again every time: a second change within the file system's
// timestamp granularity would not show in its times.
// Not thread-safe; owned by one engine.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

class CTemplateText {
 public:
  static constexpr std::size_t kMaxLineLength = 299;
  // Includes nest at most this deep; a template that includes itself thus ends.
  static constexpr int kMaxIncludeDepth = 8;
  // Bounds of one load over all its files; a template beyond them loads no lines at all.
  static constexpr std::size_t kMaxBytes = 1u << 20;
  static constexpr int kMaxIncludes = 256;
  static constexpr std::time_t kSettledSeconds = 2;

  // Replaces the lines with those of the template at path (includes expanded; "~/" relative
  // to rootFolder, which may be empty). Returns the line count: 0 when the template cannot be
  // read, is empty, or exceeds the bounds above.
  std::size_t Load(const std::string& path, const std::string& rootFolder);
  // Forgets the lines, and with them what a next load could reuse.
  void Clear();
  // True when the last Load reused the lines of the one before.
  bool LastLoadReused() const { return m_reused; }
  // The wall clock (seconds) that the settling is judged by; tests move it on.
  using Clock = std::time_t (*)();
  void SetClock(Clock clock) { m_clock = clock; }

  std::size_t LineCount() const { return m_lines.size(); }
  // Line i (0 <= i < LineCount()), with its line end when it had one.
  std::string_view Line(std::size_t i) const {
    return std::string_view(m_bytes).substr(m_lines[i].offset, m_lines[i].length);
  }

  // The file an include name on a line of includingFile refers to (see above).
  static std::string IncludePath(std::string_view name, const std::string& includingFile,
                                 const std::string& rootFolder);

 private:
  struct LineRef {
    std::uint32_t offset;
    std::uint32_t length;
  };
  // A file a load tried to read, as it was then.
  struct Source {
    std::string path;
    bool read;  // false: could not be read (missing, not a regular file, ...)
    bool settled;  // modified long enough before it was read for its times to tell a change
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
  };

  // True when every source is settled and still as it was.
  bool SourcesUnchanged() const;

  // False when a bound is exceeded (the whole load then fails).
  bool LoadFile(const std::string& path, const std::string& rootFolder, int depth);
  // Appends the CR-free bytes of path to m_bytes; false when it cannot be read. Sets
  // m_overflow when the byte bound is exceeded.
  bool ReadFile(const std::string& path);

  std::string m_path;  // of the last successful load, with its root
  std::string m_root;
  std::vector<Source> m_sources;
  bool m_reused = false;
  Clock m_clock = [] { return std::time(nullptr); };
  std::string m_bytes;
  std::vector<LineRef> m_lines;
  int m_includes = 0;
  bool m_overflow = false;
};
