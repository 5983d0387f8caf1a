#pragma once
// The capture-device seam: one opened video capture device with its formats, frame sizes and
// intervals, controls, inputs and tuner, and a stream of frames converted to RGB24. Behind it
// stand V4L2 nodes (V4l2Device) and the synthetic test device (TestVideoDevice); a provider
// (VideoDevices.h) lists and opens them.
//
// Threads: one thread at a time drives a device (the controlling thread). While a stream
// runs, NextFrame may run on a streaming thread of its own; then the controlling thread calls
// only Interrupt until NextFrame has returned, and StopStreaming after that. Every operation
// answers an expected failure with a VideoResult; nothing throws.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Win32.h"

namespace platform {

enum class VideoResult {
  Ok,
  Timeout,       // no frame within the time-out
  Stopped,       // Interrupt woke the wait
  Vanished,      // the device went away (unplugged, driver gone); only closing is left
  Busy,          // another handle streams, or the device is in use elsewhere
  Refused,       // the device cannot take the value asked for; nothing was changed
  NotSupported,  // the device has no such thing (no tuner, no controls, ...)
  Invalid,       // a bad argument or a call in the wrong state
  Failed,        // any other failure of the device
};

// A short English name of the result, for logs and test messages.
const char* VideoResultName(VideoResult result);

// Where a device is found and what it calls itself.
struct VideoDeviceInfo {
  std::string path;     // "/dev/video0", or "test:<n>" for a test device
  std::string card;     // the friendly name the user sees (the V4L2 card name)
  std::string busInfo;  // where it is plugged in; orders equal names
  std::string driver;
};

// Seconds per frame as a fraction; 0/0 (not Valid) means "the device's own choice".
struct FrameInterval {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
  bool Valid() const { return numerator != 0 && denominator != 0; }
  bool operator==(const FrameInterval&) const = default;
};

// The frame time in 100 ns units (AvgTimePerFrame) and the interval, both ways. A time of 0
// or less gives an invalid interval; an invalid interval gives 0. Fractions are reduced.
FrameInterval IntervalFromAvgTimePerFrame(std::int64_t avgTimePerFrame);
std::int64_t AvgTimePerFrameFromInterval(FrameInterval interval);

// How long a frame wait may take at this interval before the device counts as stalled:
// five intervals plus a second, at least 2 s and at most 15 s (2 s for an invalid interval),
// so a slow device's first frame is not mistaken for a stall.
DWORD FrameWaitMs(FrameInterval interval);

// Four-character code of a pixel format ('Y','U','Y','V' -> V4L2_PIX_FMT_YUYV) and back.
constexpr std::uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}
std::string FourCcText(std::uint32_t fourcc);

// The format every stream delivers: 3 bytes per pixel in the order red, green, blue; rows top
// down, bytesPerLine apart (the V4L2 RGB24 layout).
inline constexpr std::uint32_t kPixelFormatRgb24 = FourCc('R', 'G', 'B', '3');

// A pixel format the device itself delivers.
struct PixelFormatInfo {
  std::uint32_t fourcc = 0;
  std::string description;
  bool compressed = false;
};

// Frame sizes of one pixel format: a single size when minimum and maximum are equal, else
// every size from minimum to maximum in the steps given.
struct FrameSizeRange {
  std::uint32_t minWidth = 0, maxWidth = 0, stepWidth = 1;
  std::uint32_t minHeight = 0, maxHeight = 0, stepHeight = 1;
  bool Discrete() const { return minWidth == maxWidth && minHeight == maxHeight; }
  bool Contains(std::uint32_t width, std::uint32_t height) const;
};

// Frame intervals of one pixel format and size: a single interval when minimum and maximum
// are equal, else the range (any interval between them for a step of 0/0).
struct FrameIntervalRange {
  FrameInterval minimum;
  FrameInterval maximum;
  FrameInterval step;
  bool Discrete() const { return minimum == maximum; }
};

// The format a stream runs with. Asked for: width, height and (optionally) interval. Applied:
// all fields, nativeFormat being the device's pixel format that is converted to RGB24 and
// bytesPerLine the row step of the RGB24 frames.
struct StreamFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  FrameInterval interval;
  std::uint32_t nativeFormat = 0;
  std::uint32_t bytesPerLine = 0;
};

enum class ControlType { Integer, Boolean, Menu, IntegerMenu, Button };

struct ControlMenuItem {
  std::int32_t index = 0;   // the value that selects it
  std::string name;         // Menu: the entry's text
  std::int64_t value = 0;   // IntegerMenu: the entry's number
};

// One adjustable setting of the device (brightness, white balance, power-line frequency, ...).
struct VideoControl {
  std::uint32_t id = 0;
  ControlType type = ControlType::Integer;
  std::string name;
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;
  std::int32_t step = 1;
  std::int32_t defaultValue = 0;
  bool readOnly = false;
  bool inactive = false;  // has no effect now (an automatic mode owns it)
  std::vector<ControlMenuItem> menu;  // Menu and IntegerMenu only; gaps are left out
};

enum class InputType { Camera, Tuner };

// One video input of the device (camera, composite, S-video, television).
struct VideoInput {
  std::uint32_t index = 0;
  std::string name;
  InputType type = InputType::Camera;
  std::uint32_t tuner = 0;       // Tuner inputs: the tuner's index
  std::uint64_t standards = 0;   // the analogue standards it takes (bit set), 0 for none
};

struct VideoStandard {
  std::uint64_t id = 0;  // bit set of the V4L2 standard
  std::string name;
};

struct TunerInfo {
  std::uint32_t index = 0;
  std::string name;
  std::uint64_t minFrequencyHz = 0;
  std::uint64_t maxFrequencyHz = 0;
  std::uint32_t signal = 0;  // 0 none .. 65535 strongest
};

// What NextFrame tells about the frame it took.
struct FrameInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytesPerLine = 0;
  std::size_t bytes = 0;          // RGB24 bytes written (0 when no buffer was given)
  std::uint32_t sequence = 0;     // the device's frame counter (skipped frames leave gaps)
  std::int64_t timestampUs = 0;   // CLOCK_MONOTONIC time of capture, microseconds
};

class VideoDevice {
 public:
  VideoDevice() = default;
  VideoDevice(const VideoDevice&) = delete;
  VideoDevice& operator=(const VideoDevice&) = delete;
  // Stops a running stream and closes the device.
  virtual ~VideoDevice() = default;

  virtual const VideoDeviceInfo& Info() const = 0;

  // Pixel formats in the device's order; empty when it lists none (it cannot stream then).
  virtual std::vector<PixelFormatInfo> Formats() = 0;
  // Sizes of one of those formats; empty for an unknown format.
  virtual std::vector<FrameSizeRange> FrameSizes(std::uint32_t fourcc) = 0;
  // Intervals of one format at one size; empty when the device lists none.
  virtual std::vector<FrameIntervalRange> FrameIntervals(std::uint32_t fourcc, std::uint32_t width,
                                                         std::uint32_t height) = 0;

  // The format the device is set to now, as applied (see StreamFormat).
  virtual VideoResult GetFormat(StreamFormat& format) = 0;
  // Sets width and height, converted to RGB24 from the native format the device picks, and,
  // when wanted.interval is valid, the nearest frame interval the device has. Refused, leaving
  // the format as it was, when the device cannot deliver exactly that size; Busy while a
  // stream runs (here or on another handle). On Ok, `applied` (when given) holds the result.
  virtual VideoResult SetFormat(const StreamFormat& wanted, StreamFormat* applied) = 0;

  // Controls in the device's order (control classes and unsupported types are left out).
  virtual std::vector<VideoControl> Controls() = 0;
  virtual VideoResult GetControl(std::uint32_t id, std::int32_t& value) = 0;
  // Sets a control; the device may round the value to its step. Refused for a value out of
  // range or a read-only control, NotSupported for an unknown id.
  virtual VideoResult SetControl(std::uint32_t id, std::int32_t value) = 0;

  // Inputs in the device's order; at least one for a device that streams.
  virtual std::vector<VideoInput> Inputs() = 0;
  virtual VideoResult GetInput(std::uint32_t& index) = 0;
  // Busy while a stream runs on another handle; Refused for an index the device lacks.
  virtual VideoResult SelectInput(std::uint32_t index) = 0;

  // The tuner of that index; none when the device has no such tuner.
  virtual std::optional<TunerInfo> Tuner(std::uint32_t index) = 0;
  virtual VideoResult GetFrequency(std::uint32_t tuner, std::uint64_t& hz) = 0;
  // Refused outside the tuner's range.
  virtual VideoResult SetFrequency(std::uint32_t tuner, std::uint64_t hz) = 0;
  // Analogue standards of the current input; empty when it has none.
  virtual std::vector<VideoStandard> Standards() = 0;
  virtual VideoResult GetStandard(std::uint64_t& id) = 0;
  virtual VideoResult SetStandard(std::uint64_t id) = 0;

  // Starts streaming with the current format and clears an earlier Interrupt. Busy when
  // another handle streams; Invalid when this one already does.
  virtual VideoResult StartStreaming() = 0;
  // Waits at most timeoutMs for the next frame. With `rgb`, the frame converted to RGB24 is
  // written into it (resized to info.bytes); without, the frame is only taken, which costs no
  // conversion. Ok, Timeout, Stopped (after Interrupt), Vanished, or Invalid when not
  // streaming. A frame the conversion fails on answers Failed; the stream goes on.
  virtual VideoResult NextFrame(DWORD timeoutMs, FrameInfo& info, std::vector<std::uint8_t>* rgb) = 0;
  // Wakes a NextFrame in progress, and makes later ones answer Stopped at once, until the
  // next StartStreaming. Any thread; never blocks.
  virtual void Interrupt() = 0;
  // Stops streaming and frees the stream's buffers; nothing when not streaming.
  virtual void StopStreaming() = 0;
};

}  // namespace platform
