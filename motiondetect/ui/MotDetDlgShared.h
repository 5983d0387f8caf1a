#pragma once
// What the main window's source files share: its constants and the profile table's reading of
// the store. Internal to the main window.

#include <string>

#include <Qt>

#include "platform/base/Win32.h"

namespace motdetdlg {

inline constexpr platform::UINT_PTR kRetryTimer = 1;
// Steps that wait for a thread or for another step try again this often.
inline constexpr platform::UINT kRetryMs = 20;
// A start whose thread has not answered after this many tries (about 30 s) is given up.
inline constexpr int kStartRetryCap = 1500;
inline constexpr platform::DWORD kStartWaitMs = 10;
inline constexpr platform::DWORD kStopWaitMs = 50;
// A thread that has not left its loop after this many tries of a stop (about 30 s) is given up.
inline constexpr int kStopRetryCap = 430;
// How long the window's end waits for each thread that still runs.
inline constexpr platform::DWORD kEndWaitMs = 5000;
inline constexpr int kHelpMainWindow = 9;
inline constexpr platform::UINT kCommandAbout = 32774;
inline constexpr platform::UINT kCommandShutdown = 32775;
inline constexpr int kRoleId = Qt::UserRole;
inline constexpr int kRoleImage = Qt::UserRole + 1;
inline constexpr int kRoleState = Qt::UserRole + 2;

// "MotDet\<id>" under the product root.
std::string ProfileKeyName(int id);
// "Description" of a profile at any length; false when the key or the value is missing.
bool ReadDescription(int id, std::string& description);
// The protection image of a profile in the table: 1 none, 2 password.
int ProtectionImage(int id);

}  // namespace motdetdlg
