#include "publishing/TemplateText.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kInclude = "%!inc_";
constexpr std::string_view kIncludeEnd = "%!";

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// One separator between a folder and a name, whatever either side brings.
std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string joined = folder;
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace

std::string CTemplateText::IncludePath(std::string_view name, const std::string& includingFile,
                                       const std::string& rootFolder) {
  std::string file(name);
  std::replace(file.begin(), file.end(), '\\', '/');
  if (file.starts_with("~/")) return JoinPath(rootFolder, std::string_view(file).substr(2));
  return JoinPath(FolderOf(includingFile), file);
}

std::size_t CTemplateText::Load(const std::string& path, const std::string& rootFolder) {
  Clear();
  if (!LoadFile(path, rootFolder, 0) || m_overflow) Clear();
  return m_lines.size();
}

void CTemplateText::Clear() {
  m_bytes.clear();
  m_lines.clear();
  m_includes = 0;
  m_overflow = false;
}

bool CTemplateText::ReadFile(const std::string& path) {
  // Non-blocking open and a regular-file test: a name that points at a FIFO or a device must
  // not hang the page writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const std::size_t begin = m_bytes.size();
  char buffer[16384];
  while (ok) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    // Text read: the line ends on disk may be CRLF; the language knows only LF.
    const std::size_t old = m_bytes.size();
    m_bytes.append(buffer, static_cast<std::size_t>(got));
    m_bytes.erase(std::remove(m_bytes.begin() + static_cast<std::ptrdiff_t>(old), m_bytes.end(), '\r'),
                  m_bytes.end());
    if (m_bytes.size() > kMaxBytes) {
      m_overflow = true;
      ok = false;
    }
  }
  ::close(fd);
  if (!ok) m_bytes.resize(begin);
  return ok;
}

bool CTemplateText::LoadFile(const std::string& path, const std::string& rootFolder, int depth) {
  const std::size_t begin = m_bytes.size();
  if (!ReadFile(path)) return !m_overflow;
  const std::size_t end = m_bytes.size();

  std::size_t pos = begin;
  while (pos < end) {
    // Cut like a 300-character line buffer: up to and including '\n', at most 299 characters.
    const std::size_t limit = std::min(end, pos + kMaxLineLength);
    const std::size_t newline = m_bytes.find('\n', pos);
    const std::size_t next = newline != std::string::npos && newline < limit ? newline + 1 : limit;
    const std::string_view line = std::string_view(m_bytes).substr(pos, next - pos);

    const std::size_t inc = line.find(kInclude);
    const std::size_t close =
        inc == std::string_view::npos ? inc : line.find(kIncludeEnd, inc + kInclude.size());
    if (close == std::string_view::npos) {
      m_lines.push_back({static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(next - pos)});
    } else if (depth < kMaxIncludeDepth) {
      if (++m_includes > kMaxIncludes) {
        m_overflow = true;
        return false;
      }
      // The name is copied: reading the included file may move m_bytes.
      const std::string name(line.substr(inc + kInclude.size(), close - inc - kInclude.size()));
      if (!LoadFile(IncludePath(name, path, rootFolder), rootFolder, depth + 1)) return false;
    }
    pos = next;
  }
  return true;
}
