/*
 * Answers the catalogue's questions about capture devices directly from the platform layer,
 * keeping no list or connection between calls.
 */
#include "sourcewizard/SystemDeviceList.h"

#include "mediasource/DShowCapture.h"
#include "platform/video/VideoDevices.h"

namespace {

class SystemDeviceList final : public VideoDeviceList {
 public:
  std::vector<std::string> FriendlyNames() override {
    std::vector<std::string> names;
    // Names keep the order of the enumeration, and equal card names are not merged.
    for (const platform::VideoDeviceInfo& info : platform::SystemVideoDevices().Enumerate()) names.push_back(info.card);
    return names;
  }
  platform::DWORD SettingsDialogMask(std::string_view displayName) override {
    // The capture object serves this one query and is destroyed on return.
    CDShowCapture capture;
    return capture.GetSettingsDialogMask(displayName);
  }
};

}  // namespace

std::unique_ptr<VideoDeviceList> MakeSystemDeviceList() { return std::make_unique<SystemDeviceList>(); }
