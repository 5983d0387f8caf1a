/*
 * Loads a template and its includes into one byte buffer and records the lines as offsets into it.
 * Load first checks whether the previous result still holds; otherwise it clears everything and
 * LoadFile walks the file, calling itself at include lines. Each file's bytes are appended behind
 * those already read, while the line list follows page order, so the two orders differ once
 * includes occur. The recorded sources are what the next Load compares with the disk.
 */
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
  // A folder of "/" keeps its slash in the loop above, so it gets no second one here.
  if (joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

std::string CTemplateText::IncludePath(std::string_view name, const std::string& includingFile,
                                       const std::string& rootFolder) {
  std::string file(name);
  // Done before the "~/" test so that "~\name" is recognised too. In "tpl/page.tpl", the name
  // "inc\head.tpl" gives "tpl/inc/head.tpl".
  std::replace(file.begin(), file.end(), '\\', '/');
  if (file.starts_with("~/")) return JoinPath(rootFolder, std::string_view(file).substr(2));
  return JoinPath(FolderOf(includingFile), file);
}

std::size_t CTemplateText::Load(const std::string& path, const std::string& rootFolder) {
  // Reuse needs the same root as well as the same path, because "~/" includes resolve against it.
  if (!m_lines.empty() && path == m_path && rootFolder == m_root && SourcesUnchanged()) {
    m_reused = true;
    return m_lines.size();
  }
  Clear();
  // An unreadable top file does not make LoadFile fail; it shows up here as an empty line list.
  // Clearing on failure also drops partial lines, so the next load starts afresh.
  if (!LoadFile(path, rootFolder, 0) || m_overflow || m_lines.empty()) {
    Clear();
  } else {
    m_path = path;
    m_root = rootFolder;
  }
  return m_lines.size();
}

void CTemplateText::Clear() {
  m_path.clear();
  m_root.clear();
  m_sources.clear();
  m_reused = false;
  m_bytes.clear();
  m_lines.clear();
  m_includes = 0;
  m_overflow = false;
}

bool CTemplateText::SourcesUnchanged() const {
  for (const Source& source : m_sources) {
    struct stat st {};
    const bool regular = ::stat(source.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // A source that could not be read has no stored times to compare; it counts as unchanged while
    // no regular file stands at its path.
    if (!source.read) {
      if (regular) return false;  // an include that was missing may be there now
      continue;
    }
    if (!source.settled || !regular || st.st_dev != source.device || st.st_ino != source.inode ||
        st.st_size != source.size || !SameTime(st.st_mtim, source.modified) ||
        !SameTime(st.st_ctim, source.changed)) {
      return false;
    }
  }
  return true;
}

bool CTemplateText::ReadFile(const std::string& path) {
  // Non-blocking open and a regular-file test: a name that points at a FIFO or a device must
  // not hang the page writer.
  m_sources.push_back({path, false, false, 0, 0, 0, {}, {}});
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    Source& source = m_sources.back();
    // With a limit of 2 seconds, a file changed at 100 and read at 101 is unsettled (102 > 101);
    // read at 102 it is settled.
    source.settled = st.st_ctim.tv_sec + kSettledSeconds <= m_clock();
    source.device = st.st_dev;
    source.inode = st.st_ino;
    source.size = st.st_size;
    source.modified = st.st_mtim;
    source.changed = st.st_ctim;
  }
  const std::size_t begin = m_bytes.size();
  std::size_t end = begin;
  // Read straight into the buffer: the size first, then whatever the file grew by.
  std::size_t room = ok ? static_cast<std::size_t>(std::min<off_t>(st.st_size, kMaxBytes)) + 1 : 0;
  while (ok) {
    if (end + room > m_bytes.size()) m_bytes.resize(end + room);
    const ssize_t got = ::read(fd, m_bytes.data() + end, m_bytes.size() - end);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Zero bytes mean the end of the file; a negative count is a real error and makes the whole
      // file count as unread.
      ok = got == 0;
      break;
    }
    end += static_cast<std::size_t>(got);
    if (end - begin > kMaxBytes) {
      m_overflow = true;
      ok = false;
    }
    room = 4096;
  }
  ::close(fd);
  if (!ok) {
    // Drops the bytes of a failed read, so the buffer ends where it did before the call.
    m_bytes.resize(begin);
    return false;
  }
  // Still this file's entry: nothing is added to the list between the open and here.
  m_sources.back().read = true;
  // Text read: the line ends on disk may be CRLF; the language knows only LF.
  const auto first = m_bytes.begin() + static_cast<std::ptrdiff_t>(begin);
  // Erasing up to the buffer's end also cuts the unused room behind the last byte read.
  m_bytes.erase(std::remove(first, m_bytes.begin() + static_cast<std::ptrdiff_t>(end), '\r'), m_bytes.end());
  return true;
}

bool CTemplateText::LoadFile(const std::string& path, const std::string& rootFolder, int depth) {
  const std::size_t begin = m_bytes.size();
  // An unreadable file counts as empty and loading goes on; an overflow stops the load at every
  // level.
  if (!ReadFile(path)) return !m_overflow;
  // Fixed before the loop, since includes append their bytes behind this point and those must not
  // be walked again here.
  const std::size_t end = m_bytes.size();

  std::size_t pos = begin;
  while (pos < end) {
    // Cut like a 300-character line buffer: up to and including '\n', at most 299 characters.
    const std::size_t limit = std::min(end, pos + kMaxLineLength);
    const std::size_t newline = m_bytes.find('\n', pos);
    // With pos 0 the limit is 299: a '\n' at index 298 still belongs to the line, but one at index
    // 299 becomes a line of its own.
    const std::size_t next = newline != std::string::npos && newline < limit ? newline + 1 : limit;
    const std::string_view line = std::string_view(m_bytes).substr(pos, next - pos);

    const std::size_t inc = line.find(kInclude);
    // The search starts behind the marker because "%!inc_" itself begins with "%!". In "%!inc_a%!"
    // the marker is at 0, the close at 7 and the name is "a".
    const std::size_t close =
        inc == std::string_view::npos ? inc : line.find(kIncludeEnd, inc + kInclude.size());
    if (close == std::string_view::npos) {
      m_lines.push_back({static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(next - pos)});
    } else if (depth < kMaxIncludeDepth) {
      // Counted over the whole load, including files that turn out to be unreadable.
      if (++m_includes > kMaxIncludes) {
        m_overflow = true;
        return false;
      }
      // The name is copied: reading the included file may move m_bytes.
      const std::string name(line.substr(inc + kInclude.size(), close - inc - kInclude.size()));
      // Runs before the next line is cut, which places the included lines exactly where the
      // include line stood.
      if (!LoadFile(IncludePath(name, path, rootFolder), rootFolder, depth + 1)) return false;
    }
    pos = next;
  }
  return true;
}
