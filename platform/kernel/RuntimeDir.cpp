#include "platform/kernel/RuntimeDir.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Makes `path` (one level; its parent must exist) or accepts it when it is already our folder.
bool EnsurePrivateDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::string RuntimeDir() {
  std::string dir;
  if (const char* explicitDir = std::getenv("TAMREL_RUNTIME_DIR"); explicitDir && *explicitDir) {
    dir = explicitDir;
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    dir = std::string(xdg) + "/tamrel";
  } else {
    dir = "/tmp/tamrel-" + std::to_string(::geteuid());
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return EnsurePrivateDir(dir) ? dir : std::string();
}

}  // namespace platform
