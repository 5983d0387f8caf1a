/*
 * Finds the install folder from the program's own location and decides which clip a query may
 * name. A name is first checked as text, then resolved through all links, and the result is
 * compared with the equally resolved clips and log folders. The web path handed back is built from
 * that result, never from the text of the query.
 */
#include "frameprograms/pages/ServedFiles.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "common/InstallPaths.h"

namespace framepages {

namespace {

namespace fs = std::filesystem;

// The real path of `path` with every link followed; empty when it does not exist.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

// True when `path` lies strictly inside `folder` (both real paths).
bool LiesIn(const std::string& path, const std::string& folder) {
  // The slash test keeps a neighbour out: "/w/clips2/a.tmc" begins with "/w/clips" but has a '2'
  // where the slash must be. An empty folder, one that did not resolve, holds nothing.
  return !folder.empty() && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool HasDotDot(std::string_view path) {
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    // Whole components are compared, so "a..b.tmc" passes while "clips/../a.tmc" does not.
    if (path.substr(at, end - at) == "..") return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string InstallFolderOfProgram(const std::string& programPath) {
  const fs::path program(programPath);
  const fs::path cgi = program.parent_path();
  const fs::path webcast = cgi.parent_path();
  if (!program.is_absolute() || cgi.filename() != "cgi" || webcast.filename() != "webcast") return {};
  const fs::path install = webcast.parent_path();
  // "/opt/suite/webcast/cgi/nph-reel.exe" gives "/opt/suite"; a webcast folder directly below the
  // root gives no install folder.
  if (install.empty() || install == install.root_path()) return {};
  return install.string();
}

std::string OwnInstallFolder() {
  char path[PATH_MAX];
  // readlink writes no closing zero, so one byte is kept free for it.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  path[length] = '\0';
  return InstallFolderOfProgram(path);
}

std::string WebcastFolder(const std::string& installFolder) { return InstallPaths::Join(installFolder, "Webcast"); }
std::string ClipsFolder(const std::string& installFolder) { return InstallPaths::Join(installFolder, "Webcast\\Clips"); }
std::string MotionLogsFolder(const std::string& installFolder) {
  return InstallPaths::Join(installFolder, "Webcast\\MotDet");
}

ServedFile ResolveServedClip(const std::string& installFolder, std::string_view name) {
  ServedFile out;
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  bool clean = !path.empty() && path.size() < PATH_MAX;
  // This also refuses a zero byte, which would end the name early once it is passed on as a C
  // string.
  for (const char c : path) clean = clean && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
  if (!clean || HasDotDot(path) || !path.ends_with(".tmc") || path.ends_with("/.tmc") || path == ".tmc") {
    out.error = ServedFileError::kBadName;
    return out;
  }
  const std::string webcast = RealPath(WebcastFolder(installFolder));
  const std::string clips = RealPath(ClipsFolder(installFolder));
  const std::string logs = RealPath(MotionLogsFolder(installFolder));
  // The error starts as kNotFound, so the early returns from here on need not set it.
  if (webcast.empty()) return out;

  // A path below the webcast folder first; a whole path when nothing lies there.
  std::string real = RealPath(webcast + (path.front() == '/' ? "" : "/") + path);
  if (real.empty() && path.front() == '/') real = RealPath(path);
  // The folders themselves may be links elsewhere (clips on another disk): what counts is that
  // the clip lies in one of them once every link is followed.
  std::string web;
  if (LiesIn(real, clips)) {
    // The rest keeps its leading slash: with the clips folder linked to "/disk2/clips", the file
    // "/disk2/clips/a.tmc" becomes "/clips/a.tmc".
    web = "/clips" + real.substr(clips.size());
  } else if (LiesIn(real, logs)) {
    web = "/motdet" + real.substr(logs.size());
  } else {
    return out;
  }
  struct stat info {};
  // A folder may also be named "x.tmc", so the kind is checked as well.
  if (::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return out;
  out.error = ServedFileError::kNone;
  out.webPath = std::move(web);
  out.path = std::move(real);
  return out;
}

std::string QueryPathWord(std::string_view webPath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : webPath) {
    // Taken as unsigned so that bytes above 0x7f give valid indexes into the digits: a space
    // becomes %20, '+' becomes %2B and the byte 0xE9 becomes %E9.
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace framepages
