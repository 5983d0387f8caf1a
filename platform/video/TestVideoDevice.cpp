/*
 * Plays a capture device in memory: it answers format, control, input and tuner calls from a fixed
 * spec and makes frames on a timer. Settings live in TestDeviceState behind its mutex, while each
 * TestVideoDevice handle keeps its own conversion formats, buffers and pacing. A stream goes
 * through StartStreaming, repeated NextFrame calls and StopStreaming, and the state's stream owner
 * pointer keeps a second handle out. NextFrame waits for the due time and ProduceFrame then draws,
 * packs and converts the picture. The mutex is not recursive, so methods release it before they
 * call another one that locks.
 */
#include "platform/video/TestVideoDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>

#include <poll.h>

#include "platform/video/TestFramePattern.h"

namespace platform {

namespace {

// Steady time, so a change of the wall clock moves neither the frame pacing nor the timestamps.
// Values compare only with others from the same clock.
std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The input a switcher ahead of the device picked, as its test writes it; none when the file
// cannot be read or holds no number 0..255.
std::optional<std::uint32_t> InputFromFile(const std::string& path) {
  std::ifstream in(path);
  unsigned value = 0;
  if (!(in >> value) || value > 255) return std::nullopt;
  return value;
}

constexpr std::uint64_t kTunerMinHz = 44'000'000;
constexpr std::uint64_t kTunerMaxHz = 958'000'000;
constexpr std::uint64_t kTunerStepHz = 62'500;
constexpr std::uint64_t kStandards = V4L2_STD_PAL | V4L2_STD_NTSC | V4L2_STD_SECAM;

// The scripted controls: the usual webcam set, with an automatic mode that makes another
// control inactive and a menu.
std::vector<VideoControl> ScriptedControls() {
  std::vector<VideoControl> list;
  // The returned pointer goes into the vector and is valid only until the next add, which may move
  // the elements. The menu entry below can use it because it is added last.
  auto add = [&](std::uint32_t id, ControlType type, const char* name, int lo, int hi, int step, int def) {
    VideoControl c;
    c.id = id;
    c.type = type;
    c.name = name;
    c.minimum = lo;
    c.maximum = hi;
    c.step = step;
    c.defaultValue = def;
    list.push_back(std::move(c));
    return &list.back();
  };
  add(V4L2_CID_BRIGHTNESS, ControlType::Integer, "Brightness", 0, 255, 1, 128);
  add(V4L2_CID_CONTRAST, ControlType::Integer, "Contrast", 0, 255, 1, 32);
  add(V4L2_CID_SATURATION, ControlType::Integer, "Saturation", 0, 100, 1, 64);
  add(V4L2_CID_SHARPNESS, ControlType::Integer, "Sharpness", 0, 255, 8, 24);
  add(V4L2_CID_AUTO_WHITE_BALANCE, ControlType::Boolean, "White Balance, Automatic", 0, 1, 1, 1);
  add(V4L2_CID_WHITE_BALANCE_TEMPERATURE, ControlType::Integer, "White Balance Temperature", 2800, 6500, 10, 4600);
  VideoControl* menu =
      add(V4L2_CID_POWER_LINE_FREQUENCY, ControlType::Menu, "Power Line Frequency", 0, 2, 1, 1);
  menu->menu = {{0, "Disabled", 0}, {1, "50 Hz", 0}, {2, "60 Hz", 0}};
  return list;
}

// The result points into the caller's list, so that list must outlive it.
const VideoControl* FindControl(const std::vector<VideoControl>& list, std::uint32_t id) {
  for (const VideoControl& c : list)
    if (c.id == id) return &c;
  return nullptr;
}

std::uint32_t BytesPerPixel(std::uint32_t fourcc) { return fourcc == V4L2_PIX_FMT_YUYV ? 2 : 3; }

// Text longer than size - 1 bytes is cut, which leaves room for the closing zero. The size must be
// at least 1.
void CopyName(std::uint8_t* dst, std::size_t size, const std::string& text) {
  std::memset(dst, 0, size);
  std::memcpy(dst, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// The first listed size and rate are the starting format. With no sizes the format stays 0 x 0,
// and the handles treat such a device as one without formats.
TestDeviceState::TestDeviceState(TestVideoDeviceSpec spec) : m_spec(std::move(spec)) {
  if (!m_spec.sizes.empty()) {
    m_now.width = m_spec.sizes.front().first;
    m_now.height = m_spec.sizes.front().second;
  }
  if (!m_spec.framesPerSecond.empty()) m_now.interval = {1, m_spec.framesPerSecond.front()};
  m_now.frequencyHz = 175'250'000;
  // A device with one plain input and no tuner starts without a standard.
  m_now.standard = m_spec.tuner || m_spec.inputs.size() > 1 ? V4L2_STD_PAL : 0;
  if (m_spec.controls)
    for (const VideoControl& c : ScriptedControls()) m_controlValues.emplace_back(c.id, c.defaultValue);
}

// Returns a copy, so the caller reads fields that belong together without holding the lock.
// Another handle may change the state right after, so a decision that must hold needs its own
// check under the mutex.
TestDeviceState::Snapshot TestDeviceState::Take() const {
  std::lock_guard lock(m_mutex);
  return m_now;
}

// Takes the mutex itself, so it must not be called with the mutex held.
std::int32_t TestDeviceState::ControlValue(std::uint32_t id) const {
  std::lock_guard lock(m_mutex);
  for (const auto& [cid, value] : m_controlValues)
    if (cid == id) return value;
  return 0;
}

// The flag and the wake signal change under one lock. The flag answers later calls, and the signal
// ends a poll that is already waiting in NextFrame.
void TestDeviceState::Vanish() {
  std::lock_guard lock(m_mutex);
  m_now.vanished = true;
  m_unplugged.Set();
}

bool TestDeviceState::Vanished() const {
  std::lock_guard lock(m_mutex);
  return m_now.vanished;
}

TestVideoDevice::TestVideoDevice(std::shared_ptr<TestDeviceState> state, VideoDeviceInfo info)
    : m_state(std::move(state)), m_info(std::move(info)) {
  {
    std::lock_guard lock(m_state->m_mutex);
    ++m_state->m_now.openHandles;
  }
  // The callback captures this and reads m_state and m_info, which are declared before m_convert
  // and so are ready by now and outlive it.
  m_convert.Open([this](unsigned long request, void* arg) { return AnswerIoctl(request, arg); });
}

// StopStreaming comes first because it gives up stream ownership and takes the mutex for itself.
// Locking before that call would deadlock.
TestVideoDevice::~TestVideoDevice() {
  StopStreaming();
  std::lock_guard lock(m_state->m_mutex);
  --m_state->m_now.openHandles;
}

// The ioctl requests libv4lconvert asks while it picks and converts formats.
int TestVideoDevice::AnswerIoctl(unsigned long request, void* arg) {
  const TestVideoDeviceSpec& spec = m_state->Spec();
  const bool hasFormat = spec.formats && !spec.sizes.empty();
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      *cap = {};
      CopyName(cap->driver, sizeof cap->driver, "tamrel-test");
      CopyName(cap->card, sizeof cap->card, m_info.card);
      CopyName(cap->bus_info, sizeof cap->bus_info, m_info.busInfo);
      cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* fmt = static_cast<v4l2_fmtdesc*>(arg);
      // There is one native format, so every index but 0 ends the enumeration.
      if (!hasFormat || fmt->index != 0 || fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) break;
      fmt->pixelformat = spec.nativeFormat;
      fmt->flags = 0;
      CopyName(fmt->description, sizeof fmt->description, FourCcText(spec.nativeFormat));
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(arg);
      if (!hasFormat || size->pixel_format != spec.nativeFormat || size->index >= spec.sizes.size()) break;
      size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      size->discrete.width = spec.sizes[size->index].first;
      size->discrete.height = spec.sizes[size->index].second;
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* ival = static_cast<v4l2_frmivalenum*>(arg);
      if (!hasFormat || ival->pixel_format != spec.nativeFormat || ival->index >= spec.framesPerSecond.size()) break;
      ival->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      ival->discrete = {1, spec.framesPerSecond[ival->index]};
      return 0;
    }
    case VIDIOC_TRY_FMT: {
      auto* fmt = static_cast<v4l2_format*>(arg);
      if (!hasFormat || fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) break;
      // The nearest size of the list, as a driver adjusts.
      auto best = spec.sizes.front();
      // The score is the sum of the width and height differences, in signed 64 bits so that a
      // smaller size does not wrap around. Asked for 300 x 200 with the default list, 320 x 240
      // scores 20 + 40 = 60 and wins over 160 x 120 with 220. On a tie the earlier size stays.
      std::int64_t bestScore = INT64_MAX;
      for (const auto& s : spec.sizes) {
        const std::int64_t score = std::abs(static_cast<std::int64_t>(s.first) - fmt->fmt.pix.width) +
                                   std::abs(static_cast<std::int64_t>(s.second) - fmt->fmt.pix.height);
        if (score < bestScore) {
          bestScore = score;
          best = s;
        }
      }
      *fmt = NativeFormat(best.first, best.second);
      return 0;
    }
    case VIDIOC_G_FMT: {
      auto* fmt = static_cast<v4l2_format*>(arg);
      if (!hasFormat) break;
      // The size comes from the shared state, so a change made through another handle shows here.
      // Take locks the mutex, so the converter must not be called while it is held.
      const TestDeviceState::Snapshot now = m_state->Take();
      *fmt = NativeFormat(now.width, now.height);
      return 0;
    }
    default:
      errno = ENOTTY;
      return -1;
  }
  errno = EINVAL;
  return -1;
}

v4l2_format TestVideoDevice::NativeFormat(std::uint32_t width, std::uint32_t height) const {
  const TestVideoDeviceSpec& spec = m_state->Spec();
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = width;
  fmt.fmt.pix.height = height;
  fmt.fmt.pix.pixelformat = spec.nativeFormat;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  // The padding belongs to the row length and so also counts in sizeimage. A YUYV row of 640
  // pixels with 16 bytes of padding takes 640 * 2 + 16 = 1296 bytes, and 480 rows take 622080.
  fmt.fmt.pix.bytesperline = width * BytesPerPixel(spec.nativeFormat) + spec.rowPadding;
  fmt.fmt.pix.sizeimage = fmt.fmt.pix.bytesperline * height;
  fmt.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
  return fmt;
}

// Asks the converter for an RGB format and the native format it would read for it. The two members
// change together and only on success, because ProduceFrame passes them to Convert as a pair. Call
// it without the mutex, since the converter's questions come back through AnswerIoctl.
bool TestVideoDevice::UpdateConversion(std::uint32_t width, std::uint32_t height) {
  v4l2_format rgb{};
  v4l2_format native{};
  if (!m_convert.TryFormat(width, height, rgb, native)) return false;
  // Only sizes the device itself delivers: the converter would also crop a larger native
  // frame, which cuts the picture instead of scaling it.
  if (rgb.fmt.pix.width != width || rgb.fmt.pix.height != height || native.fmt.pix.width != width ||
      native.fmt.pix.height != height)
    return false;
  m_rgb = rgb;
  m_native = native;
  return true;
}

// An empty list is also how the other methods recognise a device that cannot stream.
std::vector<PixelFormatInfo> TestVideoDevice::Formats() {
  const TestVideoDeviceSpec& spec = m_state->Spec();
  if (!spec.formats || spec.sizes.empty()) return {};
  const bool yuyv = spec.nativeFormat == V4L2_PIX_FMT_YUYV;
  return {{spec.nativeFormat, yuyv ? "YUYV 4:2:2" : "24-bit RGB 8-8-8", false}};
}

std::vector<FrameSizeRange> TestVideoDevice::FrameSizes(std::uint32_t fourcc) {
  const TestVideoDeviceSpec& spec = m_state->Spec();
  std::vector<FrameSizeRange> list;
  if (!spec.formats || fourcc != spec.nativeFormat) return list;
  // A fixed size is written as a range whose minimum and maximum are equal.
  for (const auto& [w, h] : spec.sizes) list.push_back({w, w, 1, h, h, 1});
  return list;
}

std::vector<FrameIntervalRange> TestVideoDevice::FrameIntervals(std::uint32_t fourcc, std::uint32_t width,
                                                                std::uint32_t height) {
  const TestVideoDeviceSpec& spec = m_state->Spec();
  std::vector<FrameIntervalRange> list;
  if (!spec.formats || fourcc != spec.nativeFormat) return list;
  // Rates are listed only for a size the device has, so any other size gets an empty list.
  if (std::find(spec.sizes.begin(), spec.sizes.end(), std::make_pair(width, height)) == spec.sizes.end()) return list;
  for (std::uint32_t fps : spec.framesPerSecond) {
    const FrameInterval i{1, fps};
    list.push_back({i, i, {}});
  }
  return list;
}

VideoResult TestVideoDevice::GetFormat(StreamFormat& format) {
  if (m_state->Vanished()) return VideoResult::Vanished;
  if (Formats().empty()) return VideoResult::NotSupported;
  const TestDeviceState::Snapshot now = m_state->Take();
  // The size may have been set through another handle since the last call, so this handle's
  // conversion is brought up to date before its row length is reported.
  if (!UpdateConversion(now.width, now.height)) return VideoResult::Failed;
  format.width = now.width;
  format.height = now.height;
  format.interval = now.interval;
  format.nativeFormat = m_native.fmt.pix.pixelformat;
  format.bytesPerLine = m_rgb.fmt.pix.bytesperline;
  return VideoResult::Ok;
}

// Refused while any handle streams, this one included. A size outside the device's list is refused
// rather than adjusted, but the rate is moved to the nearest one listed.
VideoResult TestVideoDevice::SetFormat(const StreamFormat& wanted, StreamFormat* applied) {
  if (m_state->Vanished()) return VideoResult::Vanished;
  if (Formats().empty()) return VideoResult::NotSupported;
  {
    std::lock_guard lock(m_state->m_mutex);
    if (m_state->m_streamOwner != nullptr) return VideoResult::Busy;
  }
  const v4l2_format keptRgb = m_rgb;
  const v4l2_format keptNative = m_native;
  if (!UpdateConversion(wanted.width, wanted.height)) {
    m_rgb = keptRgb;
    m_native = keptNative;
    return VideoResult::Refused;
  }
  {
    std::lock_guard lock(m_state->m_mutex);
    // Checked again because the mutex was free during the conversion setup, and another handle may
    // have started a stream meanwhile.
    if (m_state->m_streamOwner != nullptr) return VideoResult::Busy;
    m_state->m_now.width = wanted.width;
    m_state->m_now.height = wanted.height;
    if (wanted.interval.Valid()) {
      // The nearest rate the device has.
      const double want = static_cast<double>(wanted.interval.denominator) / wanted.interval.numerator;
      std::uint32_t best = m_state->Spec().framesPerSecond.front();
      for (std::uint32_t fps : m_state->Spec().framesPerSecond)
        if (std::abs(fps - want) < std::abs(best - want)) best = fps;
      m_state->m_now.interval = {1, best};
    }
  }
  // The lock's block has ended by here, which matters because GetFormat locks the mutex again.
  if (applied != nullptr) return GetFormat(*applied);
  return VideoResult::Ok;
}

std::vector<VideoControl> TestVideoDevice::Controls() {
  if (!m_state->Spec().controls) return {};
  // The list is built anew on each call and carries no current values, which come from GetControl.
  // Only the inactive flag depends on the state.
  std::vector<VideoControl> list = ScriptedControls();
  // The temperature follows the automatic white balance, as on a real camera.
  const bool automatic = m_state->ControlValue(V4L2_CID_AUTO_WHITE_BALANCE) != 0;
  for (VideoControl& c : list)
    if (c.id == V4L2_CID_WHITE_BALANCE_TEMPERATURE) c.inactive = automatic;
  return list;
}

VideoResult TestVideoDevice::GetControl(std::uint32_t id, std::int32_t& value) {
  if (m_state->Vanished()) return VideoResult::Vanished;
  // A spec without controls leaves the value list empty, so each id ends in NotSupported.
  std::lock_guard lock(m_state->m_mutex);
  for (const auto& [cid, v] : m_state->m_controlValues) {
    if (cid == id) {
      value = v;
      return VideoResult::Ok;
    }
  }
  return VideoResult::NotSupported;
}

// Range and step come from the scripted list, and the value goes into the shared state, where all
// handles see it. The inactive flag is not looked at, so a white balance temperature can be set
// while the automatic mode is on.
VideoResult TestVideoDevice::SetControl(std::uint32_t id, std::int32_t value) {
  if (m_state->Vanished()) return VideoResult::Vanished;
  const std::vector<VideoControl> list = ScriptedControls();
  const VideoControl* c = m_state->Spec().controls ? FindControl(list, id) : nullptr;
  if (c == nullptr) return VideoResult::NotSupported;
  if (value < c->minimum || value > c->maximum || c->readOnly) return VideoResult::Refused;
  // Rounds to the nearest step counted from the minimum, halves upward. For Sharpness with step 8,
  // 19 becomes 16 and 20 becomes 24.
  if (c->step > 1) value = c->minimum + (value - c->minimum + c->step / 2) / c->step * c->step;
  // Rounding can pass the maximum: Sharpness 255 becomes 256 above and is brought back to 255.
  value = std::min(value, c->maximum);
  std::lock_guard lock(m_state->m_mutex);
  for (auto& [cid, v] : m_state->m_controlValues)
    if (cid == id) v = value;
  return VideoResult::Ok;
}

// An input's index is its place in the list, and the tuner input comes after the named ones. With
// the default single input, "Television" is index 1.
std::vector<VideoInput> TestVideoDevice::Inputs() {
  const TestVideoDeviceSpec& spec = m_state->Spec();
  std::vector<VideoInput> list;
  for (const std::string& name : spec.inputs) {
    VideoInput input;
    input.index = static_cast<std::uint32_t>(list.size());
    input.name = name;
    // The name decides this: an input with "Camera" in it has no standards, so Standards is empty
    // while it is selected.
    input.standards = name.find("Camera") == std::string::npos ? kStandards : 0;
    list.push_back(std::move(input));
  }
  if (spec.tuner) {
    VideoInput tv;
    tv.index = static_cast<std::uint32_t>(list.size());
    tv.name = "Television";
    tv.type = InputType::Tuner;
    tv.standards = kStandards;
    list.push_back(std::move(tv));
  }
  return list;
}

VideoResult TestVideoDevice::GetInput(std::uint32_t& index) {
  if (m_state->Vanished()) return VideoResult::Vanished;
  index = m_state->Take().input;
  return VideoResult::Ok;
}

VideoResult TestVideoDevice::SelectInput(std::uint32_t index) {
  if (m_state->Vanished()) return VideoResult::Vanished;
  if (index >= Inputs().size()) return VideoResult::Refused;
  std::lock_guard lock(m_state->m_mutex);
  // The streaming handle itself may switch inputs. ProduceFrame reads the input for each frame, so
  // the next one already carries the new number.
  if (m_state->m_streamOwner != nullptr && m_state->m_streamOwner != this) return VideoResult::Busy;
  m_state->m_now.input = index;
  return VideoResult::Ok;
}

// There is one tuner, number 0, and it can be asked about whichever input is selected. The signal
// is full only while the tuner input is the current one.
std::optional<TunerInfo> TestVideoDevice::Tuner(std::uint32_t index) {
  if (!m_state->Spec().tuner || index != 0) return std::nullopt;
  TunerInfo info;
  info.name = "Test Tuner";
  info.minFrequencyHz = kTunerMinHz;
  info.maxFrequencyHz = kTunerMaxHz;
  const std::vector<VideoInput> inputs = Inputs();
  const std::uint32_t current = m_state->Take().input;
  info.signal = current < inputs.size() && inputs[current].type == InputType::Tuner ? 65535 : 0;
  return info;
}

VideoResult TestVideoDevice::GetFrequency(std::uint32_t tuner, std::uint64_t& hz) {
  if (m_state->Vanished()) return VideoResult::Vanished;
  // Tuner returns nothing for an unknown number or a device without a tuner, so it serves as the
  // check here and in SetFrequency.
  if (!Tuner(tuner)) return VideoResult::NotSupported;
  hz = m_state->Take().frequencyHz;
  return VideoResult::Ok;
}

VideoResult TestVideoDevice::SetFrequency(std::uint32_t tuner, std::uint64_t hz) {
  if (m_state->Vanished()) return VideoResult::Vanished;
  if (!Tuner(tuner)) return VideoResult::NotSupported;
  if (hz < kTunerMinHz || hz > kTunerMaxHz) return VideoResult::Refused;
  std::lock_guard lock(m_state->m_mutex);
  // Rounds to the nearest tuning step: 175260000 becomes 175250000. Both range limits are whole
  // multiples of the step, so the result stays within them.
  m_state->m_now.frequencyHz = (hz + kTunerStepHz / 2) / kTunerStepHz * kTunerStepHz;
  return VideoResult::Ok;
}

// The answer depends on the selected input, so GetStandard and SetStandard can turn to
// NotSupported after SelectInput.
std::vector<VideoStandard> TestVideoDevice::Standards() {
  const std::vector<VideoInput> inputs = Inputs();
  const std::uint32_t current = m_state->Take().input;
  if (current >= inputs.size() || inputs[current].standards == 0) return {};
  return {{V4L2_STD_PAL, "PAL"}, {V4L2_STD_NTSC, "NTSC"}, {V4L2_STD_SECAM, "SECAM"}};
}

VideoResult TestVideoDevice::GetStandard(std::uint64_t& id) {
  if (m_state->Vanished()) return VideoResult::Vanished;
  if (Standards().empty()) return VideoResult::NotSupported;
  id = m_state->Take().standard;
  return VideoResult::Ok;
}

VideoResult TestVideoDevice::SetStandard(std::uint64_t id) {
  if (m_state->Vanished()) return VideoResult::Vanished;
  const std::vector<VideoStandard> list = Standards();
  if (list.empty()) return VideoResult::NotSupported;
  // One known bit is enough. Unknown bits are dropped when the value is stored, and a mask with
  // several standards is kept as it is.
  if ((id & kStandards) == 0) return VideoResult::Refused;
  std::lock_guard lock(m_state->m_mutex);
  m_state->m_now.standard = id & kStandards;
  return VideoResult::Ok;
}

// All that can fail comes before the stream is claimed, so a failed start leaves the device free
// for other handles.
VideoResult TestVideoDevice::StartStreaming() {
  if (m_state->Vanished()) return VideoResult::Vanished;
  if (m_streaming) return VideoResult::Invalid;
  if (Formats().empty()) return VideoResult::NotSupported;
  if (!m_stop.Valid()) return VideoResult::Failed;
  const TestDeviceState::Snapshot now = m_state->Take();
  if (!UpdateConversion(now.width, now.height)) return VideoResult::Failed;
  {
    std::lock_guard lock(m_state->m_mutex);
    // The test and the claim share one lock, so two handles that start together cannot both become
    // the owner.
    if (m_state->m_streamOwner != nullptr) return VideoResult::Busy;
    m_state->m_streamOwner = this;
    m_state->m_now.streaming = true;
    ++m_state->m_now.streamStarts;
  }
  // Clears an Interrupt left from before, which would otherwise end the first NextFrame at once.
  m_stop.Clear();
  m_streaming = true;
  // Only the count for stallAfter starts over. framesDelivered goes on across streams, so stamp
  // numbers do not repeat after a restart.
  m_streamFrames = 0;
  // The first frame is due at once, and the pacing starts from here.
  m_nextDueUs = NowUs();
  return VideoResult::Ok;
}

// Each round checks in a fixed order: stop, vanished, frame due, timeout. A frame that is already
// due is therefore delivered even with a timeout of 0. The deadline is a point in time, so early
// wakeups do not lengthen the wait.
VideoResult TestVideoDevice::NextFrame(DWORD timeoutMs, FrameInfo& info, std::vector<std::uint8_t>* rgb) {
  if (!m_streaming) return VideoResult::Invalid;
  const TestVideoDeviceSpec& spec = m_state->Spec();
  const std::int64_t deadline = NowUs() + static_cast<std::int64_t>(timeoutMs) * 1000;
  for (;;) {
    if (m_stop.IsSet()) return VideoResult::Stopped;
    if (m_state->Vanished()) return VideoResult::Vanished;
    const bool silent = spec.stallAfter >= 0 && m_streamFrames >= spec.stallAfter;
    const std::int64_t now = NowUs();
    if (!silent && now >= m_nextDueUs) return ProduceFrame(info, rgb);
    if (now >= deadline) return VideoResult::Timeout;
    // A silent stream has no next frame, so it waits for the full deadline. The stop and unplug
    // signals still wake it.
    const std::int64_t until = silent ? deadline : std::min(deadline, m_nextDueUs);
    pollfd fds[2] = {{m_stop.Fd(), POLLIN, 0}, {m_state->m_unplugged.Fd(), POLLIN, 0}};
    // Rounds up to whole milliseconds: 1500 us waits 2 ms. Rounding down would turn the last part
    // of a millisecond into a wait of 0 and a busy loop.
    const int waitMs = static_cast<int>((until - now + 999) / 1000);
    // The poll result is not examined further, because the next round reads the signals and the
    // clock itself. An interrupted poll simply goes round again.
    if (poll(fds, 2, waitMs) < 0 && errno != EINTR) return VideoResult::Failed;
  }
}

// Claims a frame number under the lock, sets the next due time, and only then does the slow
// drawing and conversion without the lock. A conversion that fails has still used up its number.
VideoResult TestVideoDevice::ProduceFrame(FrameInfo& info, std::vector<std::uint8_t>* rgb) {
  const TestVideoDeviceSpec& spec = m_state->Spec();
  std::uint32_t counter = 0;
  std::uint32_t input = 0;
  std::int64_t now = 0;
  {
    std::lock_guard lock(m_state->m_mutex);
    // With vanishAfter 3, frames 0, 1 and 2 are delivered and the next call reports the device
    // gone. The count covers the device's whole life, not one stream.
    if (spec.vanishAfter >= 0 && m_state->m_now.framesDelivered >= static_cast<std::uint32_t>(spec.vanishAfter)) {
      m_state->m_now.vanished = true;
      m_state->m_unplugged.Set();
      return VideoResult::Vanished;
    }
    counter = m_state->m_now.framesDelivered++;
    input = m_state->m_now.input;
    // The frame is taken now: its capture time goes with its number, so a frame counted in
    // framesDelivered is never stamped later than that count was read.
    now = NowUs();
  }
  // A readable number in the file replaces the selected input in the stamp. Otherwise the selected
  // input stays. The file is read after the lock is released, so slow storage does not hold up
  // other handles.
  if (!spec.inputFile.empty()) input = InputFromFile(spec.inputFile).value_or(input);
  ++m_streamFrames;
  const FrameInterval interval = m_state->Take().interval;
  // One thirtieth of a second gives 33333 us, and an interval that is not valid falls back to the
  // same period.
  const std::int64_t periodUs =
      interval.Valid() ? static_cast<std::int64_t>(interval.numerator) * 1'000'000 / interval.denominator : 33'333;
  // A reader that falls behind gets no burst of missed frames. If a frame due at 0 is fetched at
  // 100000 us, the next is due at 100000, not 33333, and the pacing goes on from there.
  m_nextDueUs = std::max(m_nextDueUs + periodUs, now);

  // The size is the one agreed with the converter, so buffers and conversion match even if the
  // shared state changes.
  const std::uint32_t w = m_native.fmt.pix.width;
  const std::uint32_t h = m_native.fmt.pix.height;
  info = {};
  info.width = w;
  info.height = h;
  info.bytesPerLine = m_rgb.fmt.pix.bytesperline;
  info.sequence = counter;
  info.timestampUs = now;
  // Without a buffer the frame is still numbered and paced but not drawn, and info.bytes stays at
  // its default.
  if (rgb == nullptr) return VideoResult::Ok;

  // Draw the picture, lay it out as the native rows, and let the converter make RGB24 of it.
  m_patternFrame.resize(static_cast<std::size_t>(w) * h * 3);
  const ImageView pattern{m_patternFrame.data(), static_cast<int>(w), static_cast<int>(h), 3, static_cast<int>(w * 3)};
  DrawTestFrame(pattern, {counter, input});
  const std::uint32_t nativeLine = m_native.fmt.pix.bytesperline;
  // Filling with zeros also sets the padding bytes, which the row copies below do not write.
  m_nativeFrame.assign(static_cast<std::size_t>(nativeLine) * h, 0);
  if (spec.nativeFormat == V4L2_PIX_FMT_YUYV) {
    RgbToYuyv(pattern, m_nativeFrame.data(), static_cast<int>(nativeLine));
  } else {
    for (std::uint32_t y = 0; y < h; ++y)
      std::memcpy(m_nativeFrame.data() + static_cast<std::size_t>(y) * nativeLine, pattern.Row(static_cast<int>(y)),
                  static_cast<std::size_t>(w) * 3);
  }
  // The buffer gets the full image size for the converter to write into and is then cut to the
  // bytes it reports.
  rgb->resize(m_rgb.fmt.pix.sizeimage);
  const int n = m_convert.Convert(m_native, m_rgb, m_nativeFrame.data(), m_nativeFrame.size(), rgb->data(), rgb->size());
  if (n < 0) return VideoResult::Failed;
  rgb->resize(static_cast<std::size_t>(n));
  info.bytes = static_cast<std::size_t>(n);
  return VideoResult::Ok;
}

// Only raises the signal and leaves the stream open. NextFrame answers Stopped from then on until
// a new StartStreaming clears it.
void TestVideoDevice::Interrupt() { m_stop.Set(); }

// Does nothing when this handle is not streaming, so a repeated call and the one from the
// destructor do no harm.
void TestVideoDevice::StopStreaming() {
  if (!m_streaming) return;
  m_streaming = false;
  std::lock_guard lock(m_state->m_mutex);
  // Ownership is released only if it is this handle's, so another handle's stream is left alone.
  if (m_state->m_streamOwner == this) {
    m_state->m_streamOwner = nullptr;
    m_state->m_now.streaming = false;
  }
}

}  // namespace platform
