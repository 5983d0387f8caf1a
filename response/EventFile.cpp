/*
 * Decides whether a path may be sent for a response, by comparing real paths: the file's own, and
 * the log folder of each detection profile that names the response. Every failure on the way gives
 * an empty string, which the e-mail and FTP actions take as a refusal.
 */
#include "response/EventFile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"

using namespace platform;

namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool NamesResponse(CRegKeyEntry& motDet, const std::string& profile, int responseId) {
  CRegKeyEntry key;
  if (key.Open(motDet.Handle(), profile.c_str(), KEY_QUERY_VALUE) != 0) return false;
  for (int level = 1; level <= 3; ++level) {
    char name[16];
    std::snprintf(name, sizeof name, "Response_%d", level);
    DWORD id = 0;
    // A stored 0xFFFFFFFF becomes -1 in the cast and matches nothing, since ResolveEventFile has
    // refused negative ids.
    if (key.QueryDword(name, &id, 0xFFFFFFFFu) == 0 && static_cast<int>(id) == responseId) return true;
  }
  return false;
}

}  // namespace

std::string ResolveEventFile(int responseId, const std::string& file) {
  const char* product = GetProductKey();
  if (product == nullptr || responseId < 0) return {};
  char installDir[kProductStringMax];
  if (!ReadProductString(nullptr, "Installed Dir", nullptr, installDir, sizeof installDir) || *installDir == '\0') {
    return {};
  }
  const std::string real = RealPath(file);
  struct stat info {};
  if (real.empty() || ::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};

  CRegKeyEntry motDet;
  if (motDet.Open(HKEY_LOCAL_MACHINE, (std::string(product) + "\\MotDet").c_str(), KEY_READ) != 0) return {};
  std::vector<std::string> profiles;
  motDet.EnumSubkeys(profiles);
  for (const std::string& profile : profiles) {
    // The name becomes part of a folder path below, so only names made of digits go on.
    if (profile.empty() || profile.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!NamesResponse(motDet, profile, responseId)) continue;
    const std::string folder = RealPath(InstallPaths::Join(installDir, "webcast\\motdet\\profile" + profile));
    // The '/' after the prefix matters: with folder ".../profile1", the file ".../profile12/a.jpg"
    // has the same prefix, but '2' follows it.
    if (!folder.empty() && real.size() > folder.size() + 1 && real.compare(0, folder.size(), folder) == 0 &&
        real[folder.size()] == '/') {
      return real;
    }
  }
  return {};
}
