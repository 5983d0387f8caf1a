#pragma once
// The synthetic capture device: scripted formats, controls, inputs and tuner, frames of the
// test pattern (TestFramePattern.h) paced at the frame interval and converted to RGB24 by
// libv4lconvert from the device's native YUYV or RGB24 rows, and scripted faults (a device
// that stops delivering, one that goes away in mid-stream).
//
// Like a driver, every handle opened on one test device shares that device's state: a format,
// control or input set through one handle is what the next handle finds, only one handle
// streams at a time, and while it streams the others cannot change the format or the input.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/video/V4l2Convert.h"
#include "platform/video/VideoDevice.h"
#include "platform/video/VideoStopSignal.h"

namespace platform {

// What a test device offers and how it misbehaves.
struct TestVideoDeviceSpec {
  std::string name = "Test Camera";
  std::string busInfo;  // empty: "test:<n>" from its place in the set
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{640, 480}, {320, 240}, {160, 120}};
  std::vector<std::uint32_t> framesPerSecond{30, 15};
  std::uint32_t nativeFormat = FourCc('Y', 'U', 'Y', 'V');  // YUYV or RGB3
  std::uint32_t rowPadding = 0;  // bytes added to every native row
  std::vector<std::string> inputs{"Camera 1"};
  bool tuner = false;         // adds the input "Television" with a tuner and standards
  bool controls = true;       // the scripted control set (see TestVideoDevice.cpp)
  bool formats = true;        // false: lists no format and cannot stream
  int stallAfter = -1;        // frames each stream delivers before it falls silent; -1 never
  int vanishAfter = -1;       // frames the device delivers in its life before it goes; -1 never
};

// The state all handles of one test device share. Tests read it through Snapshot.
class TestDeviceState {
 public:
  struct Snapshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    FrameInterval interval;
    std::uint32_t input = 0;
    std::uint64_t frequencyHz = 0;
    std::uint64_t standard = 0;
    int openHandles = 0;
    bool streaming = false;
    int streamStarts = 0;
    std::uint32_t framesDelivered = 0;
    bool vanished = false;
  };

  explicit TestDeviceState(TestVideoDeviceSpec spec);

  const TestVideoDeviceSpec& Spec() const { return m_spec; }
  Snapshot Take() const;
  // The current value of a control; 0 for an unknown id.
  std::int32_t ControlValue(std::uint32_t id) const;
  // Unplugs the device now: streams and later calls answer Vanished, opens fail.
  void Vanish();
  bool Vanished() const;

 private:
  friend class TestVideoDevice;

  TestVideoDeviceSpec m_spec;
  mutable std::mutex m_mutex;
  Snapshot m_now;
  std::vector<std::pair<std::uint32_t, std::int32_t>> m_controlValues;
  const void* m_streamOwner = nullptr;
  VideoStopSignal m_unplugged;  // readable once vanished: wakes every frame wait
};

class TestVideoDevice final : public VideoDevice {
 public:
  // A handle on the shared state; Info() is `info`.
  TestVideoDevice(std::shared_ptr<TestDeviceState> state, VideoDeviceInfo info);
  ~TestVideoDevice() override;

  const VideoDeviceInfo& Info() const override { return m_info; }
  std::vector<PixelFormatInfo> Formats() override;
  std::vector<FrameSizeRange> FrameSizes(std::uint32_t fourcc) override;
  std::vector<FrameIntervalRange> FrameIntervals(std::uint32_t fourcc, std::uint32_t width,
                                                 std::uint32_t height) override;
  VideoResult GetFormat(StreamFormat& format) override;
  VideoResult SetFormat(const StreamFormat& wanted, StreamFormat* applied) override;
  std::vector<VideoControl> Controls() override;
  VideoResult GetControl(std::uint32_t id, std::int32_t& value) override;
  VideoResult SetControl(std::uint32_t id, std::int32_t value) override;
  std::vector<VideoInput> Inputs() override;
  VideoResult GetInput(std::uint32_t& index) override;
  VideoResult SelectInput(std::uint32_t index) override;
  std::optional<TunerInfo> Tuner(std::uint32_t index) override;
  VideoResult GetFrequency(std::uint32_t tuner, std::uint64_t& hz) override;
  VideoResult SetFrequency(std::uint32_t tuner, std::uint64_t hz) override;
  std::vector<VideoStandard> Standards() override;
  VideoResult GetStandard(std::uint64_t& id) override;
  VideoResult SetStandard(std::uint64_t id) override;
  VideoResult StartStreaming() override;
  VideoResult NextFrame(DWORD timeoutMs, FrameInfo& info, std::vector<std::uint8_t>* rgb) override;
  void Interrupt() override;
  void StopStreaming() override;

 private:
  int AnswerIoctl(unsigned long request, void* arg);
  v4l2_format NativeFormat(std::uint32_t width, std::uint32_t height) const;
  bool UpdateConversion(std::uint32_t width, std::uint32_t height);
  VideoResult ProduceFrame(FrameInfo& info, std::vector<std::uint8_t>* rgb);

  std::shared_ptr<TestDeviceState> m_state;
  VideoDeviceInfo m_info;
  V4l2Convert m_convert;
  v4l2_format m_native{};
  v4l2_format m_rgb{};
  VideoStopSignal m_stop;
  bool m_streaming = false;
  std::int64_t m_nextDueUs = 0;
  int m_streamFrames = 0;
  std::vector<std::uint8_t> m_nativeFrame;
  std::vector<std::uint8_t> m_patternFrame;
};

}  // namespace platform
