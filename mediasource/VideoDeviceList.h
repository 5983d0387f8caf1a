#pragma once
// VideoDeviceList: the machine's video capture devices as the capture-device catalogue sees
// them (on Linux the V4L2 capture nodes, named by their card names), and the naming of equal
// device names.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Win32.h"

class VideoDeviceList {
 public:
  virtual ~VideoDeviceList() = default;

  // The friendly names of the capture devices, not numbered, in a stable order (the same
  // devices list in the same order every time, so that "(n)" keeps naming the same device).
  // Empty when there is none or the devices cannot be listed. Called on the caller's thread;
  // may take as long as asking every device once.
  virtual std::vector<std::string> FriendlyNames() = 0;

  // The settings-dialog mask of a device given by its display name (a friendly name, or
  // "name(n)" for the n-th of several devices of one name): bit (1 << type) for each settings
  // dialog type the device offers. 0 when the device is not found or cannot be asked.
  virtual platform::DWORD SettingsDialogMask(std::string_view displayName) = 0;
};

// A machine without capture devices.
class NoVideoDevices final : public VideoDeviceList {
 public:
  std::vector<std::string> FriendlyNames() override { return {}; }
  platform::DWORD SettingsDialogMask(std::string_view) override { return 0; }
};

// The display names of a device list: for each entry, every later entry with the same text
// becomes "text(2)", "text(3)", ... in list order, and when there was at least one the entry
// itself becomes "text(1)". Unique names stay as they are.
std::vector<std::string> NumberDuplicateNames(std::vector<std::string> names);

// The reverse: a display name ending in "(<digits>)" names occurrence <digits> (from 1) of the
// text before its last "("; any other name is occurrence 1 of itself.
struct NumberedDeviceName {
  std::string name;
  int occurrence = 1;
};
NumberedDeviceName SplitNumberedName(std::string_view displayName);
