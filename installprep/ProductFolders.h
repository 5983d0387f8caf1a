#pragma once
// SecureProductFolders: readies the product's settings key and data folder before the suite is
// installed. The suite's settings hold programs it runs (response actions, module command
// lines, "Installed Dir"), so neither the settings store nor the folders are opened to other
// users: the key is made in the store (a file only its owner may read or write), the folders
// are made owner-only, and each is checked to belong to the user and to be writable by no one
// else. What the check finds is reported, never changed: an installer that finds a folder
// writable by others is told so.

#include <string>
#include <vector>

// The vendor key made in HKEY_LOCAL_MACHINE of the store.
inline constexpr char kVendorKey[] = "Software\\Quorvex, Inc.";
// The data folder made inside the install folder.
inline constexpr char kDataFolderName[] = "quorvex";

// What is said of an install folder that is not usable.
inline constexpr char kUnusableInstallDirText[] =
    "not an install folder: give its absolute path, without quote characters";

struct FolderFinding {
  std::string path;
  bool safe = false;   // owned by the user and writable by no one else
  std::string text;    // one line for the user: the path and what was found
};

// Whether `installDir` can be an install folder: an absolute path with no quote character (a
// relative one would be made under whatever folder the check was started in, and quotes are
// left over from a command line that was quoted twice).
bool IsUsableInstallDir(const std::string& installDir);

// Creates the vendor key; then, when `installDir` is not empty, the install folder and its data
// folder "quorvex" (mode 0700 when they are new); and checks the store's file and each folder.
// The findings in that order (a folder that could not be made is reported unsafe; a folder that
// is not usable is reported and not made).
std::vector<FolderFinding> SecureProductFolders(const std::string& installDir);

// The check of one path: owned by the calling user, no write bit for group or others.
FolderFinding CheckOwnerOnly(const std::string& path);
