/*
 * Drives one V4L2 capture node: it opens it, lists and changes its settings, and streams frames
 * converted to RGB24. Requests made by these methods go through Ioctl, which retries interrupted
 * calls and notes in m_vanished that the node is gone; ResultOf turns the remaining errors into
 * results. m_native and m_rgb hold the current device format and its RGB24 counterpart, and must
 * change together because TakeFrame hands both to the converter. Streaming runs from
 * StartStreaming, which maps and queues the buffers, through repeated NextFrame calls to
 * StopStreaming, which undoes it. Interrupt ends a waiting NextFrame through a second descriptor
 * in its poll.
 */
#include "platform/video/V4l2Device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/imaging/ImageView.h"
#include "platform/video/V4l2Enumerator.h"

namespace platform {

namespace {

// A request, not a promise: the driver may grant another number, and StartStreaming works with
// what it grants.
constexpr std::uint32_t kStreamBuffers = 4;
// Bounds on what the driver lists; a driver that lists more is broken, not generous.
constexpr std::uint32_t kMaxListed = 256;

// A steady clock, so that setting the wall clock neither stretches nor shortens the deadline in
// NextFrame.
std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// N is deduced from the array, so the limit passed on is the size of the field itself. V4L2 text
// fields are fixed byte arrays.
template <std::size_t N>
std::string Text(const std::uint8_t (&field)[N]) {
  return FixedText(field, N);
}

}  // namespace

std::unique_ptr<V4l2Device> V4l2Device::Open(const std::string& path, VideoResult* result) {
  return Open(SystemV4l2Io(), path, result);
}

std::unique_ptr<V4l2Device> V4l2Device::Open(V4l2Io& io, const std::string& path, VideoResult* result) {
  auto fail = [&](VideoResult r) -> std::unique_ptr<V4l2Device> {
    if (result != nullptr) *result = r;
    return nullptr;
  };
  // Owned from here on, so a failure below closes whatever was opened through the destructor,
  // which skips a descriptor that is still negative.
  std::unique_ptr<V4l2Device> device(new V4l2Device(io));
  device->m_fd = io.Open(path);
  if (device->m_fd < 0) {
    if (errno == ENOENT || errno == ENODEV || errno == ENXIO) return fail(VideoResult::Vanished);
    if (errno == EBUSY) return fail(VideoResult::Busy);
    return fail(VideoResult::Failed);
  }
  v4l2_capability cap{};
  // errno is read while the argument is evaluated, before the device is destroyed on return and
  // its closing calls can overwrite it.
  if (device->Ioctl(VIDIOC_QUERYCAP, &cap) != 0) return fail(device->ResultOf(errno));
  if (!IsVideoCaptureNode(cap.capabilities, cap.device_caps)) return fail(VideoResult::NotSupported);
  device->m_info = {path, Text(cap.card), Text(cap.bus_info), Text(cap.driver)};
  // The callback keeps a plain pointer. That holds because the device lives on the heap, so moving
  // the unique_ptr does not move it, and its destructor closes the converter before the
  // descriptor.
  V4l2Device* self = device.get();
  // With the system's own io the converter talks to the descriptor directly. Any other io may not
  // have a real node behind its descriptor, so the converter's requests are routed back through
  // that io.
  const bool converter = io.IsSystem() ? device->m_convert.Open(device->m_fd)
                                       : device->m_convert.Open([self](unsigned long request, void* arg) {
                                           return self->m_io.Ioctl(self->m_fd, request, arg);
                                         });
  // The stop descriptor is required as well, since NextFrame polls it next to the node.
  if (!converter || !device->m_stop.Valid()) return fail(VideoResult::Failed);
  // A node without a readable format still opens; it lists no formats and cannot stream.
  device->ReadFormat();
  if (result != nullptr) *result = VideoResult::Ok;
  return device;
}

// The order matters: streaming is stopped and the converter destroyed while the descriptor they
// use is still open.
V4l2Device::~V4l2Device() {
  StopStreaming();
  m_convert.Close();
  if (m_fd >= 0) m_io.Close(m_fd);
}

int V4l2Device::Ioctl(unsigned long request, void* arg) {
  int r;
  do {
    r = m_io.Ioctl(m_fd, request, arg);
  } while (r < 0 && errno == EINTR);
  // The mark stays once set; the setters, the getters that return a result and the streaming calls
  // then answer Vanished without asking the driver again. A signal during the call is retried
  // above and never reaches the callers.
  if (r < 0 && errno == ENODEV) m_vanished = true;
  return r;
}

// The general mapping. Callers that know better what an error means for their request, such as
// SelectInput with EINVAL, decide before falling back to this one.
VideoResult V4l2Device::ResultOf(int error) const {
  switch (error) {
    case ENODEV:
    case ENXIO: return VideoResult::Vanished;
    case EBUSY: return VideoResult::Busy;
    case ERANGE:
    case EACCES:
    case EPERM: return VideoResult::Refused;
    case EINVAL:
    case ENOTTY:
    case ENODATA: return VideoResult::NotSupported;
    default: return VideoResult::Failed;
  }
}

std::vector<PixelFormatInfo> V4l2Device::Formats() {
  std::vector<PixelFormatInfo> list;
  // V4L2 enumerations have no count: the index rises until the driver refuses it. Any failure ends
  // the list, so a node without formats gives an empty one.
  for (std::uint32_t i = 0; i < kMaxListed; ++i) {
    v4l2_fmtdesc desc{};
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(VIDIOC_ENUM_FMT, &desc) != 0) break;
    list.push_back({desc.pixelformat, Text(desc.description), (desc.flags & V4L2_FMT_FLAG_COMPRESSED) != 0});
  }
  return list;
}

std::vector<FrameSizeRange> V4l2Device::FrameSizes(std::uint32_t fourcc) {
  std::vector<FrameSizeRange> list;
  for (std::uint32_t i = 0; i < kMaxListed; ++i) {
    v4l2_frmsizeenum size{};
    size.index = i;
    size.pixel_format = fourcc;
    if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      const auto& d = size.discrete;
      // A discrete size becomes a range of one value per axis: 640x480 is stored as 640..640 step
      // 1 and 480..480 step 1. An empty size is skipped, and the listing goes on.
      if (d.width > 0 && d.height > 0) list.push_back({d.width, d.width, 1, d.height, d.height, 1});
      continue;
    }
    const auto& s = size.stepwise;
    // A range with a zero or reversed bound is left out. A step of 0 is raised to 1, so that code
    // walking the range moves forward.
    if (s.min_width > 0 && s.min_height > 0 && s.min_width <= s.max_width && s.min_height <= s.max_height)
      list.push_back({s.min_width, s.max_width, std::max(1u, s.step_width), s.min_height, s.max_height,
                      std::max(1u, s.step_height)});
    break;  // a stepwise or continuous range is the only entry
  }
  return list;
}

std::vector<FrameIntervalRange> V4l2Device::FrameIntervals(std::uint32_t fourcc, std::uint32_t width,
                                                           std::uint32_t height) {
  std::vector<FrameIntervalRange> list;
  for (std::uint32_t i = 0; i < kMaxListed; ++i) {
    v4l2_frmivalenum ival{};
    ival.index = i;
    ival.pixel_format = fourcc;
    ival.width = width;
    ival.height = height;
    if (Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0) break;
    if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      const FrameInterval d{ival.discrete.numerator, ival.discrete.denominator};
      // A single interval is a range whose two ends are equal and whose step is empty.
      if (d.Valid()) list.push_back({d, d, {}});
      continue;
    }
    const FrameInterval lo{ival.stepwise.min.numerator, ival.stepwise.min.denominator};
    const FrameInterval hi{ival.stepwise.max.numerator, ival.stepwise.max.denominator};
    const FrameInterval step{ival.stepwise.step.numerator, ival.stepwise.step.denominator};
    // A continuous range gets an empty step, since any interval between its ends is allowed; a
    // stepwise one keeps the driver's step.
    if (lo.Valid() && hi.Valid()) list.push_back({lo, hi, ival.type == V4L2_FRMIVAL_TYPE_CONTINUOUS ? FrameInterval{} : step});
    break;
  }
  return list;
}

VideoResult V4l2Device::ReadFormat() {
  v4l2_format native{};
  native.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(VIDIOC_G_FMT, &native) != 0) return ResultOf(errno);
  // The size is checked before the members are touched, so a bad answer leaves the last good
  // format pair in place. The limit also bounds the sizes computed from it for the RGB image.
  if (native.fmt.pix.width == 0 || native.fmt.pix.height == 0 || native.fmt.pix.width > kMaxImageDimension ||
      native.fmt.pix.height > kMaxImageDimension)
    return VideoResult::Failed;
  m_native = native;
  m_rgb = V4l2Convert::RgbFormatFor(native);
  return VideoResult::Ok;
}

FrameInterval V4l2Device::ReadInterval() {
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // An empty interval stands for a rate the device does not report.
  if (Ioctl(VIDIOC_G_PARM, &parm) != 0) return {};
  const auto& t = parm.parm.capture.timeperframe;
  return {t.numerator, t.denominator};
}

VideoResult V4l2Device::ApplyInterval(FrameInterval interval) {
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The current parameters are read first, so that the write below changes the interval and hands
  // the other fields back as the driver gave them.
  if (Ioctl(VIDIOC_G_PARM, &parm) != 0 || (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) == 0)
    return VideoResult::NotSupported;  // the device runs at its own rate
  parm.parm.capture.timeperframe = {interval.numerator, interval.denominator};
  if (Ioctl(VIDIOC_S_PARM, &parm) != 0) return ResultOf(errno);
  return VideoResult::Ok;
}

VideoResult V4l2Device::GetFormat(StreamFormat& format) {
  if (m_vanished) return VideoResult::Vanished;
  // Outside a stream the format is read afresh, because another program with the node open may
  // have changed it. During a stream the cached pair is the one the buffers were set up for and
  // must stay.
  if (!m_streaming) {
    const VideoResult r = ReadFormat();
    if (r != VideoResult::Ok) return r;
  }
  format.width = m_rgb.fmt.pix.width;
  format.height = m_rgb.fmt.pix.height;
  format.interval = ReadInterval();
  format.nativeFormat = m_native.fmt.pix.pixelformat;
  format.bytesPerLine = m_rgb.fmt.pix.bytesperline;
  return VideoResult::Ok;
}

VideoResult V4l2Device::SetFormat(const StreamFormat& wanted, StreamFormat* applied) {
  if (m_vanished) return VideoResult::Vanished;
  // The buffers are sized for the current format, so the stream has to be stopped before it can
  // change.
  if (m_streaming) return VideoResult::Busy;
  if (wanted.width == 0 || wanted.height == 0) return VideoResult::Invalid;
  v4l2_format rgb{};
  v4l2_format native{};
  if (!m_convert.TryFormat(wanted.width, wanted.height, rgb, native)) return VideoResult::NotSupported;
  // Only sizes the device itself delivers: the converter would also crop a larger native
  // frame, which cuts the picture instead of scaling it.
  if (rgb.fmt.pix.width != wanted.width || rgb.fmt.pix.height != wanted.height ||
      native.fmt.pix.width != wanted.width || native.fmt.pix.height != wanted.height)
    return VideoResult::Refused;
  // Kept for the way back: S_FMT changes the device at once and writes what the driver really
  // chose into its argument.
  v4l2_format kept{};
  kept.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  const bool haveKept = Ioctl(VIDIOC_G_FMT, &kept) == 0;
  native.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(VIDIOC_S_FMT, &native) != 0) return ResultOf(errno);
  if (native.fmt.pix.width != wanted.width || native.fmt.pix.height != wanted.height) {
    // The driver adjusted what it had offered: put the old format back and refuse.
    if (haveKept) Ioctl(VIDIOC_S_FMT, &kept);
    // Brings m_native and m_rgb in line with whatever the device holds now, even if restoring the
    // old format failed.
    ReadFormat();
    return VideoResult::Refused;
  }
  m_native = native;
  // Derived from the driver's answer rather than from TryFormat's, since S_FMT may have settled on
  // another line length for the same size.
  m_rgb = V4l2Convert::RgbFormatFor(native);
  // The rate is a wish: a device that cannot set it still gets the new format. A caller that
  // passes `applied` sees the interval actually in force.
  if (wanted.interval.Valid()) ApplyInterval(wanted.interval);
  if (applied != nullptr) return GetFormat(*applied);
  return VideoResult::Ok;
}

std::vector<VideoControl> V4l2Device::Controls() {
  std::vector<VideoControl> list;
  v4l2_queryctrl q{};
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  for (std::uint32_t n = 0; n < kMaxListed && Ioctl(VIDIOC_QUERYCTRL, &q) == 0; ++n) {
    const std::uint32_t id = q.id;
    // The id for the next round is set before anything can skip this control. With the flag added,
    // the driver answers with the next higher id; without this step a skipped control would be
    // queried again until the count ran out.
    q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
    if ((q.flags & V4L2_CTRL_FLAG_DISABLED) != 0) continue;
    VideoControl c;
    switch (q.type) {
      case V4L2_CTRL_TYPE_INTEGER: c.type = ControlType::Integer; break;
      case V4L2_CTRL_TYPE_BOOLEAN: c.type = ControlType::Boolean; break;
      case V4L2_CTRL_TYPE_MENU: c.type = ControlType::Menu; break;
      case V4L2_CTRL_TYPE_INTEGER_MENU: c.type = ControlType::IntegerMenu; break;
      case V4L2_CTRL_TYPE_BUTTON: c.type = ControlType::Button; break;
      // This continue belongs to the for loop, so the control is dropped and the walk goes on.
      default: continue;  // classes, strings, 64-bit and compound controls have no page
    }
    c.id = id;
    c.name = Text(q.name);
    c.minimum = q.minimum;
    c.maximum = q.maximum;
    // A step of 0, or a negative one, is raised to 1.
    c.step = std::max(1, q.step);
    c.defaultValue = q.default_value;
    c.readOnly = (q.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
    c.inactive = (q.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
    if (c.type == ControlType::Menu || c.type == ControlType::IntegerMenu) {
      // Menus list indexes minimum..maximum with gaps; a silly range is cut short.
      const std::int64_t last = std::min<std::int64_t>(q.maximum, static_cast<std::int64_t>(q.minimum) + kMaxListed);
      // Menu indexes are unsigned, so a negative minimum starts at 0. The 64-bit counter keeps
      // minimum + kMaxListed and the final increment from overflowing when the driver reports
      // extreme bounds.
      for (std::int64_t i = std::max(0, q.minimum); i <= last; ++i) {
        v4l2_querymenu m{};
        m.id = id;
        m.index = static_cast<std::uint32_t>(i);
        // A gap in the menu: the index is passed over, and the items that follow keep their own
        // index.
        if (Ioctl(VIDIOC_QUERYMENU, &m) != 0) continue;
        ControlMenuItem item;
        item.index = static_cast<std::int32_t>(i);
        if (c.type == ControlType::Menu) {
          item.name = Text(m.name);
        } else {
          item.value = m.value;
          // Integer menus carry numbers instead of names, so the number is also used as the text
          // to show.
          item.name = std::to_string(m.value);
        }
        c.menu.push_back(std::move(item));
      }
    }
    list.push_back(std::move(c));
  }
  return list;
}

VideoResult V4l2Device::GetControl(std::uint32_t id, std::int32_t& value) {
  if (m_vanished) return VideoResult::Vanished;
  v4l2_control c{id, 0};
  if (Ioctl(VIDIOC_G_CTRL, &c) != 0) return ResultOf(errno);
  value = c.value;
  return VideoResult::Ok;
}

VideoResult V4l2Device::SetControl(std::uint32_t id, std::int32_t value) {
  if (m_vanished) return VideoResult::Vanished;
  v4l2_control c{id, value};
  if (Ioctl(VIDIOC_S_CTRL, &c) != 0) return errno == EINVAL ? VideoResult::NotSupported : ResultOf(errno);
  return VideoResult::Ok;
}

std::vector<VideoInput> V4l2Device::Inputs() {
  std::vector<VideoInput> list;
  for (std::uint32_t i = 0; i < kMaxListed; ++i) {
    v4l2_input in{};
    in.index = i;
    if (Ioctl(VIDIOC_ENUMINPUT, &in) != 0) break;
    VideoInput input;
    input.index = in.index;
    input.name = Text(in.name);
    // Whatever is not a tuner, analog inputs such as composite included, counts as a camera. The
    // tuner index and the set of standards are copied as reported.
    input.type = in.type == V4L2_INPUT_TYPE_TUNER ? InputType::Tuner : InputType::Camera;
    input.tuner = in.tuner;
    input.standards = in.std;
    list.push_back(std::move(input));
  }
  return list;
}

VideoResult V4l2Device::GetInput(std::uint32_t& index) {
  if (m_vanished) return VideoResult::Vanished;
  int i = 0;
  if (Ioctl(VIDIOC_G_INPUT, &i) != 0) return ResultOf(errno);
  index = static_cast<std::uint32_t>(i);
  return VideoResult::Ok;
}

VideoResult V4l2Device::SelectInput(std::uint32_t index) {
  if (m_vanished) return VideoResult::Vanished;
  int i = static_cast<int>(index);
  // Here EINVAL means the device has no such input, which is a refused choice; the general mapping
  // would call it an unsupported feature.
  if (Ioctl(VIDIOC_S_INPUT, &i) != 0) return errno == EINVAL ? VideoResult::Refused : ResultOf(errno);
  return VideoResult::Ok;
}

std::optional<TunerInfo> V4l2Device::Tuner(std::uint32_t index) {
  v4l2_tuner t{};
  t.index = index;
  if (Ioctl(VIDIOC_G_TUNER, &t) != 0) return std::nullopt;
  // Frequencies count 62.5 kHz, or 62.5 Hz for tuners with the low-frequency capability.
  const std::uint64_t unitHz = (t.capability & V4L2_TUNER_CAP_LOW) != 0 ? 62'500 : 62'500'000;
  TunerInfo info;
  info.index = index;
  info.name = Text(t.name);
  info.minFrequencyHz = static_cast<std::uint64_t>(t.rangelow) * unitHz / 1000;
  info.maxFrequencyHz = static_cast<std::uint64_t>(t.rangehigh) * unitHz / 1000;
  info.signal = static_cast<std::uint32_t>(std::clamp(t.signal, 0, 65535));
  return info;
}

VideoResult V4l2Device::GetFrequency(std::uint32_t tuner, std::uint64_t& hz) {
  if (m_vanished) return VideoResult::Vanished;
  v4l2_tuner t{};
  t.index = tuner;
  // The tuner is asked first because its capability decides the unit of the frequency and its type
  // must be filled into the request.
  if (Ioctl(VIDIOC_G_TUNER, &t) != 0) return ResultOf(errno);
  v4l2_frequency f{};
  f.tuner = tuner;
  f.type = static_cast<v4l2_tuner_type>(t.type);
  if (Ioctl(VIDIOC_G_FREQUENCY, &f) != 0) return ResultOf(errno);
  const std::uint64_t unitHz = (t.capability & V4L2_TUNER_CAP_LOW) != 0 ? 62'500 : 62'500'000;
  hz = static_cast<std::uint64_t>(f.frequency) * unitHz / 1000;
  return VideoResult::Ok;
}

VideoResult V4l2Device::SetFrequency(std::uint32_t tuner, std::uint64_t hz) {
  if (m_vanished) return VideoResult::Vanished;
  v4l2_tuner t{};
  t.index = tuner;
  if (Ioctl(VIDIOC_G_TUNER, &t) != 0) return ResultOf(errno);
  const std::uint64_t unitHz = (t.capability & V4L2_TUNER_CAP_LOW) != 0 ? 62'500 : 62'500'000;
  // Rounds to the nearest unit. 100,040,000 Hz in the coarse unit is 1600.64 units and becomes
  // 1601, which GetFrequency reads back as 100,062,500 Hz.
  const std::uint64_t units = (hz * 1000 + unitHz / 2) / unitHz;
  // The limits are compared in the tuner's own unit, after rounding. Passing them also means the
  // value fits the 32-bit field below.
  if (units < t.rangelow || units > t.rangehigh) return VideoResult::Refused;
  v4l2_frequency f{};
  f.tuner = tuner;
  f.type = static_cast<v4l2_tuner_type>(t.type);
  f.frequency = static_cast<std::uint32_t>(units);
  if (Ioctl(VIDIOC_S_FREQUENCY, &f) != 0) return ResultOf(errno);
  return VideoResult::Ok;
}

std::vector<VideoStandard> V4l2Device::Standards() {
  std::vector<VideoStandard> list;
  for (std::uint32_t i = 0; i < kMaxListed; ++i) {
    v4l2_standard s{};
    s.index = i;
    if (Ioctl(VIDIOC_ENUMSTD, &s) != 0) break;
    list.push_back({s.id, Text(s.name)});
  }
  return list;
}

VideoResult V4l2Device::GetStandard(std::uint64_t& id) {
  if (m_vanished) return VideoResult::Vanished;
  v4l2_std_id s = 0;
  if (Ioctl(VIDIOC_G_STD, &s) != 0) return ResultOf(errno);
  id = s;
  return VideoResult::Ok;
}

VideoResult V4l2Device::SetStandard(std::uint64_t id) {
  if (m_vanished) return VideoResult::Vanished;
  v4l2_std_id s = id;
  // EINVAL means that the current input does not take this standard, so the choice is refused.
  if (Ioctl(VIDIOC_S_STD, &s) != 0) return errno == EINVAL ? VideoResult::Refused : ResultOf(errno);
  return VideoResult::Ok;
}

VideoResult V4l2Device::StartStreaming() {
  if (m_vanished) return VideoResult::Vanished;
  if (m_streaming) return VideoResult::Invalid;
  // Another program may have changed the format since it was last read; the conversion must match
  // what the driver is about to deliver.
  const VideoResult format = ReadFormat();
  if (format != VideoResult::Ok) return format;
  v4l2_requestbuffers req{};
  req.count = kStreamBuffers;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Ioctl(VIDIOC_REQBUFS, &req) != 0) return ResultOf(errno);
  // The driver may grant fewer or more buffers than asked. With one buffer it would have nothing
  // to fill while a frame is being converted.
  if (req.count < 2 || req.count > 32) {
    ReleaseBuffers();
    return VideoResult::Failed;
  }
  // The entries start out empty, so that ReleaseBuffers after a failure halfway unmaps those
  // already mapped and skips the rest.
  m_buffers.assign(req.count, {});
  for (std::uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (Ioctl(VIDIOC_QUERYBUF, &buf) != 0) {
      // The result is taken first, because ReleaseBuffers makes further requests that can
      // overwrite errno.
      const VideoResult r = ResultOf(errno);
      ReleaseBuffers();
      return r;
    }
    void* start = m_io.Map(m_fd, buf.length, static_cast<off_t>(buf.m.offset));
    if (start == MAP_FAILED) {
      ReleaseBuffers();
      return VideoResult::Failed;
    }
    // Recorded before the buffer is queued, so that a refused QBUF still gets it unmapped.
    m_buffers[i] = {start, buf.length};
    if (Ioctl(VIDIOC_QBUF, &buf) != 0) {
      const VideoResult r = ResultOf(errno);
      ReleaseBuffers();
      return r;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(VIDIOC_STREAMON, &type) != 0) {
    const VideoResult r = ResultOf(errno);
    ReleaseBuffers();
    return r;
  }
  // Drops an Interrupt left over from an earlier stream, which would otherwise end the first wait
  // of this one. An Interrupt sent before this point is therefore lost.
  m_stop.Clear();
  m_streaming = true;
  return VideoResult::Ok;
}

VideoResult V4l2Device::NextFrame(DWORD timeoutMs, FrameInfo& info, std::vector<std::uint8_t>* rgb) {
  if (!m_streaming) return VideoResult::Invalid;
  const std::int64_t deadline = NowUs() + static_cast<std::int64_t>(timeoutMs) * 1000;
  for (;;) {
    if (m_vanished) return VideoResult::Vanished;
    const std::int64_t now = NowUs();
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop.Fd(), POLLIN, 0}};
    // Rounded up to whole milliseconds: with 1500 us left it waits 2 ms. Rounding down would turn
    // the last fraction into polls that do not wait. A timeout of 0 looks once without waiting.
    const int waitMs = now >= deadline ? 0 : static_cast<int>((deadline - now + 999) / 1000);
    const int n = poll(fds, 2, waitMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return VideoResult::Failed;
    }
    // Checked before the node, so a stop request wins even when a frame is ready. The flag is not
    // cleared here, so later calls stop as well until StartStreaming clears it.
    if ((fds[1].revents & POLLIN) != 0) return VideoResult::Stopped;
    if (n == 0) return VideoResult::Timeout;
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0) {
      // POLLERR alone is also how a node that was unplugged shows; DQBUF tells which.
      bool gotFrame = false;
      const VideoResult r = TakeFrame(info, rgb, gotFrame);
      // Ok without a frame means that nothing was ready or that the buffer was damaged, and the
      // wait goes on. A failed conversion sets gotFrame too, but returns Failed.
      if (gotFrame || r != VideoResult::Ok) return r;
      if ((fds[0].revents & POLLNVAL) != 0) return VideoResult::Failed;
      if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 && NowUs() < deadline) {
        // An error without a frame: wait a little instead of spinning on the flag.
        poll(&fds[1], 1, 10);
      }
    }
  }
}

// Takes one filled buffer from the driver, converts it and queues it again. A null `rgb` skips the
// conversion: the frame's data is filled in except for the byte count.
VideoResult V4l2Device::TakeFrame(FrameInfo& info, std::vector<std::uint8_t>* rgb, bool& gotFrame) {
  gotFrame = false;
  v4l2_buffer buf{};
  buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buf.memory = V4L2_MEMORY_MMAP;
  if (Ioctl(VIDIOC_DQBUF, &buf) != 0) {
    // No buffer was ready after all, which is no error: gotFrame stays false and the caller waits
    // again.
    if (errno == EAGAIN) return VideoResult::Ok;
    // On a running stream EINVAL does not mean a missing feature, so NotSupported is reported as a
    // plain failure.
    return ResultOf(errno) == VideoResult::NotSupported ? VideoResult::Failed : ResultOf(errno);
  }
  if (buf.index >= m_buffers.size()) return VideoResult::Failed;
  const MappedBuffer& mapped = m_buffers[buf.index];
  VideoResult result = VideoResult::Ok;
  // A buffer the driver marked as damaged, or an empty one, is not reported as a frame but is
  // still queued again below.
  if ((buf.flags & V4L2_BUF_FLAG_ERROR) == 0 && buf.bytesused > 0) {
    gotFrame = true;
    info = {};
    info.width = m_rgb.fmt.pix.width;
    info.height = m_rgb.fmt.pix.height;
    info.bytesPerLine = m_rgb.fmt.pix.bytesperline;
    info.sequence = buf.sequence;
    // Driver times on the monotonic clock are kept, as they are closer to the capture; for other
    // clocks the time of arrival is used.
    info.timestampUs = (buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC
                           ? static_cast<std::int64_t>(buf.timestamp.tv_sec) * 1'000'000 + buf.timestamp.tv_usec
                           : NowUs();
    if (rgb != nullptr) {
      // The driver's byte count is capped at the mapped length, so the converter does not read
      // beyond the mapping.
      const std::size_t used = std::min<std::size_t>(buf.bytesused, mapped.length);
      // Sized for a full image before the conversion, then cut to the bytes really written.
      rgb->resize(m_rgb.fmt.pix.sizeimage);
      const int n = m_convert.Convert(m_native, m_rgb, static_cast<const std::uint8_t*>(mapped.start), used,
                                      rgb->data(), rgb->size());
      if (n < 0) {
        // No early return here: the buffer must still go back to the driver, or the stream would
        // run out of buffers after a few damaged frames.
        result = VideoResult::Failed;
      } else {
        rgb->resize(static_cast<std::size_t>(n));
        info.bytes = static_cast<std::size_t>(n);
      }
    }
  }
  // Give the buffer back; a node that went meanwhile shows on the next wait.
  Ioctl(VIDIOC_QBUF, &buf);
  return result;
}

void V4l2Device::Interrupt() { m_stop.Set(); }

// Does nothing without a stream, so the destructor can call it in any state. STREAMOFF comes
// before the unmapping, so the driver no longer fills the buffers when they go.
void V4l2Device::StopStreaming() {
  if (!m_streaming) return;
  m_streaming = false;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  Ioctl(VIDIOC_STREAMOFF, &type);
  ReleaseBuffers();
}

void V4l2Device::ReleaseBuffers() {
  for (const MappedBuffer& b : m_buffers)
    if (b.start != nullptr) m_io.Unmap(b.start, b.length);
  // The mappings go before the request below, because a driver may refuse with EBUSY to free
  // buffers that are still mapped. A count of 0 asks it to free them, after which the format can
  // be changed again.
  m_buffers.clear();
  v4l2_requestbuffers req{};
  req.count = 0;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  Ioctl(VIDIOC_REQBUFS, &req);
}

}  // namespace platform
