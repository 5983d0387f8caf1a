#pragma once
// Program-wide objects of the motion detector that its parts share. They are made before the
// application object runs and destroyed after it.

#include <string>

#include "common/RegKeyTree.h"
#include "common/ServerLink.h"

// The settings store on the product root, opened read and write by the application's
// constructor when the product key is found (one folder level: the program lives in "programs").
// For the user-interface thread only.
extern CRegKeyTree g_productSettings;

// The install folder: "Installed Dir" of the product root, read at start (LoadInstallDir).
// Set before any detection thread runs and not changed afterwards.
extern std::string g_installDir;

// The program's link to the main program, opened by the main window as a window client that
// announces itself with kind 4.
extern CServerLink g_serverLink;

// Reads "Installed Dir" of the product key. When it is absent: the folder above the program's
// own (the programs live one folder below the install folder), never the current folder.
std::string LoadInstallDir();
