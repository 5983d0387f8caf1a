#pragma once
// A set of test devices behind the provider interface: built from specs in a test, or from the
// text of TAMREL_TEST_VIDEO_DEVICES for a whole process (VideoDevices.h).
//
// The text lists devices separated by ';'. Each is a name, optionally followed by '?' and
// options separated by '&':
//   sizes=640x480,320x240   frame sizes, the first is the initial one (widths 16..4096 in
//                           steps of 8, heights 8..4096)
//   fps=30,15               frame rates (1..240), the first is the initial one
//   format=YUYV | RGB3      the native pixel format
//   pad=N                   bytes added to each native row (0..256)
//   inputs=A,B              input names (at most 16)
//   tuner                   adds the input "Television" with a tuner and standards
//   nocontrols, noformats   no controls; no formats (cannot stream)
//   stall=N                 each stream delivers N frames, then falls silent
//   vanish=N                the device goes away after N frames
// e.g. "USB Camera;USB Camera;TV Card?inputs=Composite,S-Video&tuner;Dead?stall=3".
// An unknown option or a value out of range is ignored; an empty name becomes "Test Camera".
// At most 16 devices are taken.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/video/TestVideoDevice.h"
#include "platform/video/VideoDevices.h"

namespace platform {

class TestVideoDeviceSet final : public VideoDeviceProvider {
 public:
  explicit TestVideoDeviceSet(std::vector<TestVideoDeviceSpec> specs);
  // The devices of a text in the syntax above.
  static std::vector<TestVideoDeviceSpec> Parse(std::string_view text);

  // The devices that have not vanished, in the set's order; paths "test:<n>" with n the place
  // in the set. Any thread.
  std::vector<VideoDeviceInfo> Enumerate() override;
  // A new handle on the device's shared state; Vanished once it went, Failed for a path not in
  // the set. Any thread.
  std::unique_ptr<VideoDevice> Open(const VideoDeviceInfo& info, VideoResult* result = nullptr) override;

  std::size_t Size() const { return m_states.size(); }
  // The shared state of the n-th device (n < Size()), for tests to watch and to unplug.
  TestDeviceState& State(std::size_t n) { return *m_states.at(n); }

 private:
  std::vector<std::shared_ptr<TestDeviceState>> m_states;
};

}  // namespace platform
