#pragma once
// The kinds of mobile device that get pages of their own, in their stored order: the kind
// number is kept in wireless device records.

#include "platform/base/Win32.h"

enum WirelessDeviceKind : int {
  kWirelessWap = 0,       // WML decks
  kWirelessImode = 1,     // the others get small HTML pages
  kWirelessPalm = 2,
  kWirelessPocketPc = 3,
  kWirelessBrew = 4,
};
inline constexpr int kWirelessKindCount = 5;

struct WirelessKindInfo {
  const char* shortName;          // in file names and still options: "wap", "imode", ...
  const char* deviceName;         // shown to the user: "WAP phone", ...
  platform::UINT setupCommand;    // the node menu's "Setup ... format..." command
};

// The kind's texts and command; null for a number outside 0-4.
const WirelessKindInfo* FindWirelessKind(int kind);
