/*
 * Finds the video capture nodes in a directory and opens one on request. Enumerate asks each node
 * it can open for its capabilities and closes it again, then SelectCaptureNodes filters and orders
 * the answers. The resulting list holds no descriptors, so Open starts afresh from an entry's
 * path.
 */
#include "platform/video/V4l2Enumerator.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/video/V4l2Device.h"

namespace platform {

bool IsVideoCaptureNode(std::uint32_t capabilities, std::uint32_t deviceCaps) {
  // The capabilities field covers the whole physical device, so a camera's metadata node can show
  // capture there too; deviceCaps describes this node alone but is filled only when the flag is
  // set.
  const std::uint32_t caps = (capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? deviceCaps : capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
}

std::vector<VideoDeviceInfo> SelectCaptureNodes(std::vector<V4l2NodeCaps> nodes) {
  std::erase_if(nodes, [](const V4l2NodeCaps& n) { return !IsVideoCaptureNode(n.capabilities, n.deviceCaps); });
  std::stable_sort(nodes.begin(), nodes.end(), [](const V4l2NodeCaps& a, const V4l2NodeCaps& b) {
    if (a.busInfo != b.busInfo) return a.busInfo < b.busInfo;
    return a.nodeNumber < b.nodeNumber;
  });
  std::vector<VideoDeviceInfo> list;
  // The braces fill VideoDeviceInfo by position, so the order must stay path, card, busInfo,
  // driver.
  for (V4l2NodeCaps& n : nodes) list.push_back({std::move(n.path), std::move(n.card), std::move(n.busInfo), std::move(n.driver)});
  return list;
}

std::string FixedText(const std::uint8_t* field, std::size_t size) {
  const auto* begin = reinterpret_cast<const char*>(field);
  std::string text(begin, strnlen(begin, size));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.pop_back();
  return text;
}

V4l2Enumerator::V4l2Enumerator(std::string deviceDir) : m_deviceDir(std::move(deviceDir)) {}

std::vector<VideoDeviceInfo> V4l2Enumerator::Enumerate() {
  std::vector<V4l2NodeCaps> nodes;
  DIR* dir = opendir(m_deviceDir.c_str());
  if (dir == nullptr) return {};
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    // At most four characters follow the prefix, so the number fits an int: video12 passes, video
    // and video12345 do not.
    if (name.rfind("video", 0) != 0 || name.size() == 5 || name.size() > 9) continue;
    int number = 0;
    const auto [end, ec] = std::from_chars(name.data() + 5, name.data() + name.size(), number);
    // Requiring the parse to reach the end drops names such as video1a.
    if (ec != std::errc{} || end != name.data() + name.size()) continue;
    V4l2NodeCaps caps;
    caps.path = m_deviceDir + "/" + std::string(name);
    caps.nodeNumber = number;
    const int fd = open(caps.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    int r;
    do {
      r = ioctl(fd, VIDIOC_QUERYCAP, &cap);
    } while (r < 0 && errno == EINTR);
    // Closed before the result is looked at, so a failed query leaks no descriptor.
    close(fd);
    if (r != 0) continue;
    caps.card = FixedText(cap.card, sizeof cap.card);
    caps.busInfo = FixedText(cap.bus_info, sizeof cap.bus_info);
    caps.driver = FixedText(cap.driver, sizeof cap.driver);
    caps.capabilities = cap.capabilities;
    caps.deviceCaps = cap.device_caps;
    nodes.push_back(std::move(caps));
  }
  closedir(dir);
  return SelectCaptureNodes(std::move(nodes));
}

std::unique_ptr<VideoDevice> V4l2Enumerator::Open(const VideoDeviceInfo& info, VideoResult* result) {
  return V4l2Device::Open(info.path, result);
}

}  // namespace platform
