/*
 * Chooses one device provider per process and hands the same object to all callers.
 */
#include "platform/video/VideoDevices.h"

#include <cstdlib>

#include "platform/video/TestVideoDeviceSet.h"
#include "platform/video/V4l2Enumerator.h"

namespace platform {

VideoDeviceProvider& SystemVideoDevices() {
  // The static's initialiser runs once even when threads race here; the provider is never deleted,
  // so it outlives other statics.
  static VideoDeviceProvider* const provider = []() -> VideoDeviceProvider* {
    const char* text = std::getenv(kTestVideoDevicesVariable);
    if (text != nullptr && *text != '\0') return new TestVideoDeviceSet(TestVideoDeviceSet::Parse(text));
    return new V4l2Enumerator();
  }();
  return *provider;
}

}  // namespace platform
