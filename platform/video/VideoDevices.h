#pragma once
// Where capture devices come from: a provider lists the devices of the machine and opens one.
// SystemVideoDevices() is the provider the programs use: the V4L2 capture nodes, or, when the
// environment variable TAMREL_TEST_VIDEO_DEVICES is set and not empty, the test devices it
// describes (TestVideoDeviceSet.h gives the syntax), so end-to-end tests of the programs run
// without hardware.

#include <memory>
#include <vector>

#include "platform/video/VideoDevice.h"

namespace platform {

// The variable that selects the test devices.
inline constexpr const char* kTestVideoDevicesVariable = "TAMREL_TEST_VIDEO_DEVICES";

class VideoDeviceProvider {
 public:
  virtual ~VideoDeviceProvider() = default;
  // The capture devices present now, in a stable order: the same devices give the same order
  // on every call, and devices with equal names keep their relative order. Any thread.
  virtual std::vector<VideoDeviceInfo> Enumerate() = 0;
  // Opens a device that Enumerate listed. Null on failure, with the reason in `result` when
  // given (Vanished when it is gone, Busy when in use, Failed otherwise). Any thread.
  virtual std::unique_ptr<VideoDevice> Open(const VideoDeviceInfo& info, VideoResult* result = nullptr) = 0;
};

// The provider of this process (see above); made on first use from the environment of that
// moment and kept for the life of the process.
VideoDeviceProvider& SystemVideoDevices();

}  // namespace platform
