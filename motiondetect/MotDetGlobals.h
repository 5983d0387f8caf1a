#pragma once
// Program-wide values of the motion detector that its parts share.

#include <string>

// The install folder: "Installed Dir" of the product root, read at start (LoadInstallDir).
// Set before any detection thread runs and not changed afterwards.
extern std::string g_installDir;

// Reads "Installed Dir" of the product key. When it is absent: the folder above the program's
// own (the programs live one folder below the install folder), never the current folder.
std::string LoadInstallDir();
