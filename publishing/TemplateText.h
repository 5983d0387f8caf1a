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
// Not thread-safe; owned by one engine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CTemplateText {
 public:
  static constexpr std::size_t kMaxLineLength = 299;
  // Includes nest at most this deep; a template that includes itself thus ends.
  static constexpr int kMaxIncludeDepth = 8;
  // Bounds of one load over all its files; a template beyond them loads no lines at all.
  static constexpr std::size_t kMaxBytes = 8u << 20;
  static constexpr int kMaxIncludes = 1024;

  // Replaces the lines with those of the template at path (includes expanded; "~/" relative
  // to rootFolder, which may be empty). Returns the line count: 0 when the template cannot be
  // read, is empty, or exceeds the bounds above.
  std::size_t Load(const std::string& path, const std::string& rootFolder);
  void Clear();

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

  // False when a bound is exceeded (the whole load then fails).
  bool LoadFile(const std::string& path, const std::string& rootFolder, int depth);
  // Appends the CR-free bytes of path to m_bytes; false when it cannot be read. Sets
  // m_overflow when the byte bound is exceeded.
  bool ReadFile(const std::string& path);

  std::string m_bytes;
  std::vector<LineRef> m_lines;
  int m_includes = 0;
  bool m_overflow = false;
};
