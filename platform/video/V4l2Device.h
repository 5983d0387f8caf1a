#pragma once
// A V4L2 video capture node behind the device interface: formats, frame sizes and intervals
// (ENUM_FMT, ENUM_FRAMESIZES, ENUM_FRAMEINTERVALS), the format (S_FMT, S_PARM), controls
// (QUERYCTRL, QUERYMENU, G_CTRL, S_CTRL), inputs (ENUMINPUT, S_INPUT), the tuner (G_TUNER,
// S_FREQUENCY, ENUMSTD, S_STD), and memory-mapped streaming converted to RGB24 by
// libv4lconvert. Frame waits poll the node together with a stop descriptor, so every wait is
// bounded and Interrupt ends one at once. A node that goes away (ENODEV) answers Vanished.

#include <memory>
#include <string>
#include <vector>

#include "platform/video/V4l2Convert.h"
#include "platform/video/V4l2Io.h"
#include "platform/video/VideoDevice.h"
#include "platform/video/VideoStopSignal.h"

namespace platform {

class V4l2Device final : public VideoDevice {
 public:
  // Opens the node (non-blocking, close-on-exec) and checks that it is a video capture node
  // that streams. Null on failure, with the reason in `result` when given: Vanished when the
  // node does not exist, Busy when it is in use, NotSupported when it is no capture node.
  static std::unique_ptr<V4l2Device> Open(const std::string& path, VideoResult* result = nullptr);
  // The same over other system calls (`io` must outlive the device).
  static std::unique_ptr<V4l2Device> Open(V4l2Io& io, const std::string& path, VideoResult* result = nullptr);
  ~V4l2Device() override;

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
  struct MappedBuffer {
    void* start = nullptr;
    std::size_t length = 0;
  };

  explicit V4l2Device(V4l2Io& io) : m_io(io) {}
  int Ioctl(unsigned long request, void* arg);
  VideoResult ResultOf(int error) const;
  VideoResult ReadFormat();
  VideoResult ApplyInterval(FrameInterval interval);
  FrameInterval ReadInterval();
  void ReleaseBuffers();
  VideoResult TakeFrame(FrameInfo& info, std::vector<std::uint8_t>* rgb, bool& gotFrame);

  V4l2Io& m_io;
  int m_fd = -1;
  VideoDeviceInfo m_info;
  V4l2Convert m_convert;
  v4l2_format m_native{};
  v4l2_format m_rgb{};
  VideoStopSignal m_stop;
  std::vector<MappedBuffer> m_buffers;
  bool m_streaming = false;
  bool m_vanished = false;
};

}  // namespace platform
