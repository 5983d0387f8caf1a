#pragma once
// Conversion of a device's native frames to RGB24 through libv4lconvert: the converter picks
// the native format and size that give an RGB24 stream closest to the size asked for, and
// converts each frame (YUYV, MJPEG, Bayer, ... to RGB24, with the library's per-device fixes).
//
// It asks its device about formats: an open V4L2 node, or, for devices of our own (the test
// device), a function that answers the same ioctl requests. One converter per open device;
// one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <linux/videodev2.h>

struct v4lconvert_data;

namespace platform {

class V4l2Convert {
 public:
  // Answers a V4L2 ioctl request: 0, or -1 with errno set, as ioctl(2) does.
  using IoctlFunction = std::function<int(unsigned long request, void* arg)>;

  V4l2Convert() = default;
  V4l2Convert(const V4l2Convert&) = delete;
  V4l2Convert& operator=(const V4l2Convert&) = delete;
  ~V4l2Convert() { Close(); }

  // Over an open V4L2 node, which must stay open until Close. False when the library refuses.
  bool Open(int fd);
  // Over a device of our own that answers the format queries (VIDIOC_QUERYCAP, ENUM_FMT,
  // ENUM_FRAMESIZES, ENUM_FRAMEINTERVALS, TRY_FMT, G_FMT, QUERYCTRL) through `ioctl`.
  bool Open(IoctlFunction ioctl);
  void Close();
  bool IsOpen() const { return m_data != nullptr; }

  // The native format to set on the device for an RGB24 stream of about width x height:
  // `rgb` receives the RGB24 format that results (its size may differ from the one asked for),
  // `native` the device format to set. False when the device has no format to convert from.
  bool TryFormat(std::uint32_t width, std::uint32_t height, v4l2_format& rgb, v4l2_format& native);

  // True when frames of `native` must be converted to become `rgb` (false: a plain copy).
  bool NeedsConversion(const v4l2_format& native, const v4l2_format& rgb);

  // Converts one frame; the bytes written to dst, or -1 (LastError says why) when the frame is
  // damaged or dst is too small.
  int Convert(const v4l2_format& native, const v4l2_format& rgb, const std::uint8_t* src, std::size_t srcBytes,
              std::uint8_t* dst, std::size_t dstBytes);

  std::string LastError() const;

  // The RGB24 format of a native format of the same size, as Convert delivers it.
  static v4l2_format RgbFormatFor(const v4l2_format& native);

 private:
  static int IoctlTrampoline(void* priv, int fd, unsigned long request, void* arg);

  v4lconvert_data* m_data = nullptr;
  IoctlFunction m_ioctl;
};

}  // namespace platform
