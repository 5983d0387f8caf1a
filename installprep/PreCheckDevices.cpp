/*
 * Answers the check's questions about the machine by forwarding each call to the platform layer or
 * GetDirectXVersion; nothing is cached, so a repeated call asks again.
 */
#include "installprep/PreCheckDevices.h"

#include "mediasource/DirectXVersion.h"
#include "platform/sound/MixerList.h"
#include "platform/video/VideoDevices.h"

namespace {

class SystemDevices final : public PreCheckDevices {
 public:
  std::vector<std::string> VideoDevices() override {
    std::vector<std::string> names;
    // Only the card name is kept, without removing duplicates.
    for (const platform::VideoDeviceInfo& info : platform::SystemVideoDevices().Enumerate()) names.push_back(info.card);
    return names;
  }
  std::vector<std::string> Mixers() override { return platform::EnumerateMixers(); }
  platform::DWORD DirectXVersion() override { return GetDirectXVersion(); }
};

}  // namespace

std::unique_ptr<PreCheckDevices> MakeSystemPreCheckDevices() { return std::make_unique<SystemDevices>(); }
