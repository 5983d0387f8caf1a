/*
 * Looks up the fixed texts and menu command of a mobile device kind.
 */
#include "publishing/WirelessDeviceKind.h"

namespace {

// A row's position is its kind number, so the rows must keep the enum's order.
constexpr WirelessKindInfo kKinds[kWirelessKindCount] = {
    {"wap", "WAP phone", 32794},
    {"imode", "i-mode phone", 32795},
    {"palm", "Palm[TM] handheld", 32796},
    {"ppc", "PocketPC device", 32797},
    {"brew", "BREW phone", 32857},
};

}  // namespace

const WirelessKindInfo* FindWirelessKind(int kind) {
  return kind >= 0 && kind < kWirelessKindCount ? &kKinds[kind] : nullptr;
}
