#pragma once
// The V4L2 capture nodes of the machine as a device provider: every /dev/video<n> that is a
// video capture node which streams (metadata, output and codec nodes are left out), named by
// its card name and ordered by bus position, then node number, so that identical cameras keep
// their order while they stay plugged where they are.

#include <string>
#include <vector>

#include "platform/video/VideoDevices.h"

namespace platform {

// What one node answered to VIDIOC_QUERYCAP.
struct V4l2NodeCaps {
  std::string path;
  int nodeNumber = 0;  // <n> of /dev/video<n>
  std::string card;
  std::string busInfo;
  std::string driver;
  std::uint32_t capabilities = 0;
  std::uint32_t deviceCaps = 0;
};

// True for a node that captures video frames and streams: its own capabilities (the device
// capabilities when the driver reports them) have VIDEO_CAPTURE and STREAMING.
bool IsVideoCaptureNode(std::uint32_t capabilities, std::uint32_t deviceCaps);

// The capture nodes of `nodes`, in the provider's order (see above).
std::vector<VideoDeviceInfo> SelectCaptureNodes(std::vector<V4l2NodeCaps> nodes);

// A fixed-size text field of a driver structure: up to the first NUL or the field's end (the
// driver need not terminate a full field), trailing blanks removed.
std::string FixedText(const std::uint8_t* field, std::size_t size);

class V4l2Enumerator final : public VideoDeviceProvider {
 public:
  // Lists the nodes under `deviceDir` (the folder holding the video<n> nodes).
  explicit V4l2Enumerator(std::string deviceDir = "/dev");
  std::vector<VideoDeviceInfo> Enumerate() override;
  std::unique_ptr<VideoDevice> Open(const VideoDeviceInfo& info, VideoResult* result = nullptr) override;

 private:
  std::string m_deviceDir;
};

}  // namespace platform
