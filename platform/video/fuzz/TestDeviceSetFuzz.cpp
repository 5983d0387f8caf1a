// The test-device list of TAMREL_TEST_VIDEO_DEVICES comes from the environment: any text
// must parse without fault into devices that open and answer.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/video/TestVideoDeviceSet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::TestVideoDeviceSet set(platform::TestVideoDeviceSet::Parse(text));
  for (const platform::VideoDeviceInfo& info : set.Enumerate()) {
    auto device = set.Open(info);
    if (!device) continue;
    platform::StreamFormat format;
    device->GetFormat(format);
    device->Inputs();
  }
  return 0;
}
