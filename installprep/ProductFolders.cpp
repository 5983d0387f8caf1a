/*
 * Makes the vendor key and the product's folders, and turns a stat of the store and of each folder
 * into findings the caller can print. A folder is made first and inspected after, so one that was
 * already there is judged like a new one. A failed step becomes an unsafe finding, and the first
 * folder that cannot be made ends the run.
 */
#include "installprep/ProductFolders.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/Registry.h"

namespace {

bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st{};
  // EEXIST counts as success only when the path is a directory; a plain file in its place fails.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with owner-only modes for the folders it makes.
bool MakeFolders(const std::string& path) {
  // The search starts at 1 to skip the root slash: "/opt/a/b" makes "/opt", then "/opt/a", and the
  // call after the loop makes "/opt/a/b".
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (!MakeFolder(parent)) return false;
  }
  return MakeFolder(path);
}

}  // namespace

bool IsUsableInstallDir(const std::string& installDir) {
  return !installDir.empty() && installDir.front() == '/' && installDir.find_first_of("\"'") == std::string::npos;
}

FolderFinding CheckOwnerOnly(const std::string& path) {
  FolderFinding finding{path, false, {}};
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    finding.text = path + ": cannot be read (" + std::strerror(errno) + ")";
    return finding;
  }
  // Each path gets one text: a foreign owner is reported ahead of any write bits, and mode 0777
  // reads "all users", not "its group".
  if (st.st_uid != ::getuid()) {
    finding.text = path + ": WARNING: owned by user " + std::to_string(st.st_uid) + ", not by this user";
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    finding.text = path + ": WARNING: writable by " + ((st.st_mode & S_IWOTH) ? "all users" : "its group");
  } else {
    finding.safe = true;
    finding.text = path + ": owned by this user, writable by no one else";
  }
  return finding;
}

std::vector<FolderFinding> SecureProductFolders(const std::string& installDir) {
  std::vector<FolderFinding> findings;
  platform::HKEY key = nullptr;
  const platform::LONG created = platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kVendorKey, 0,
                                                        platform::KEY_ALL_ACCESS, &key, nullptr);
  if (created == platform::ERROR_SUCCESS) platform::RegCloseKey(key);
  const std::string store = platform::RegStorePath();
  if (created != platform::ERROR_SUCCESS) {
    findings.push_back({store, false, store + ": the settings store cannot be written (error " + std::to_string(created) + ")"});
  } else {
    findings.push_back(CheckOwnerOnly(store));
  }
  if (installDir.empty()) return findings;
  if (!IsUsableInstallDir(installDir)) {
    findings.push_back({installDir, false, installDir + ": " + kUnusableInstallDirText});
    return findings;
  }
  for (const std::string& folder : {installDir, installDir + "/" + kDataFolderName}) {
    if (!MakeFolders(folder)) {
      findings.push_back({folder, false, folder + ": cannot be made (" + std::strerror(errno) + ")"});
      // The data folder lies inside the install folder, so it is not tried once the install folder
      // has failed.
      break;
    }
    findings.push_back(CheckOwnerOnly(folder));
  }
  return findings;
}
