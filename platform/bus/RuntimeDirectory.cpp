/*
 * Picks the runtime directory from the environment, with a per-user path under /tmp as the last
 * choice, and makes directories that only their owner can use.
 */
#include "platform/bus/RuntimeDirectory.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::bus {

std::string RuntimeDirectoryPath() {
  if (const char* dir = std::getenv("TAMREL_RUNTIME_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return std::string(xdg) + "/tamrel";
  return "/tmp/tamrel-" + std::to_string(::geteuid());
}

namespace {

// Makes every missing component; existing parents are left as they are.
bool MakeDirectories(const std::string& path) {
  // An existing file passes as well; PrepareOwnerOnlyDirectory finds that out afterwards.
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  // For a/b/c with only a present, this makes a/b and the line below then makes c.
  if (!MakeDirectories(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

LONG PrepareOwnerOnlyDirectory(const std::string& path) {
  if (path.empty() || !MakeDirectories(path)) return ERROR_PATH_NOT_FOUND;
  struct stat st {};
  // lstat does not follow a link, so a symbolic link fails the directory test.
  if (::lstat(path.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return ERROR_ACCESS_DENIED;
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

}  // namespace platform::bus
