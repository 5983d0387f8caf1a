// V4l2Device against a scripted driver behind the system-call seam: what the kernel would
// answer for a YUYV camera with controls, two inputs and a tuner, and its stream buffers.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/video/TestFramePattern.h"
#include "platform/video/V4l2Device.h"

namespace platform {
namespace {

// The kernel clears every field of a query's answer but those the caller filled in, before the
// driver answers. The converter library asks with structures it has not cleared (the input's
// status, whose flip bits make it mirror every frame), so the fake driver clears them too.
template <typename T, typename... Keep>
T& Cleared(void* arg, Keep T::*... keep) {
  T& asked = *static_cast<T*>(arg);
  // The answer starts as a zeroed copy with just the named members carried over, then overwrites
  // the caller's structure. The returned reference is the caller's own memory, so what a case
  // writes afterwards reaches the caller directly.
  T answer{};
  ((answer.*keep = asked.*keep), ...);
  asked = answer;
  return asked;
}

// Plays the kernel's side of the seam. Buffers travel by index: VIDIOC_QBUF appends to m_queued,
// Deliver moves the oldest entry to m_done with a picture in it, and VIDIOC_DQBUF hands it out.
// The device sees an eventfd as its node, which Wake makes readable. Tests drive the far side
// through Deliver and Unplug, the latter from a second thread, so both take the same mutex as
// Ioctl.
class FakeDriver final : public V4l2Io {
 public:
  // The number granted whatever count is asked for; the streaming test expects as many unmaps.
  static constexpr std::uint32_t kBuffers = 3;

  ~FakeDriver() override {
    for (auto& b : m_buffers) b.clear();
  }

  int Open(const std::string& path) override {
    if (path != "/dev/video7") {
      errno = ENOENT;
      return -1;
    }
    // An eventfd is a real descriptor that can be polled: with a count of 0 it is not readable,
    // and a write from Wake makes it so. Without EFD_NONBLOCK the draining read in VIDIOC_DQBUF
    // could block while it holds m_mutex.
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return m_fd;
  }
  void Close(int fd) override { close(fd); }
  void* Map(int, std::size_t length, off_t offset) override {
    std::lock_guard lock(m_mutex);
    // Reverses the offset that VIDIOC_QUERYBUF gave out: 0x200000 / 0x100000 is buffer 2. The
    // length has to match the buffer exactly.
    const std::size_t index = static_cast<std::size_t>(offset) / kOffsetStep;
    if (index >= m_buffers.size() || length != m_buffers[index].size()) return MAP_FAILED;
    // The mapping is the vector's own storage, so what Deliver writes is visible to the device at
    // once. It stays valid until RequestBuffers clears or replaces m_buffers.
    return m_buffers[index].data();
  }
  // Frees nothing, because m_buffers owns the memory; the count lets a test check that the
  // mappings were given back.
  void Unmap(void*, std::size_t) override { ++m_unmaps; }

  int Ioctl(int, unsigned long request, void* arg) override {
    std::lock_guard lock(m_mutex);
    // Tested before the switch, so after Unplug even VIDIOC_STREAMOFF and the freeing of buffers
    // fail with ENODEV.
    if (m_unplugged) return Fail(ENODEV);
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        *cap = {};
        std::memcpy(cap->driver, "fakecam", 7);
        std::memset(cap->card, 'C', sizeof cap->card);  // a full card name, not terminated
        std::memcpy(cap->bus_info, "usb-1", 5);
        cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in and describes this
        // node.
        cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* f = &Cleared(arg, &v4l2_fmtdesc::index, &v4l2_fmtdesc::type);
        // An enumeration ends with EINVAL at the first index past the last entry. The caller
        // counts up from 0 until then, and the other lists here end the same way.
        if (f->index != 0) return Fail(EINVAL);
        f->pixelformat = V4L2_PIX_FMT_YUYV;
        // Copies ten characters without a terminator; the zeroes left by Cleared end the text.
        std::memcpy(f->description, "YUYV 4:2:2", 10);
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = &Cleared(arg, &v4l2_frmsizeenum::index, &v4l2_frmsizeenum::pixel_format);
        if (s->pixel_format != V4L2_PIX_FMT_YUYV || s->index >= 2) return Fail(EINVAL);
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete = s->index == 0 ? v4l2_frmsize_discrete{320, 240} : v4l2_frmsize_discrete{160, 120};
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        // Width and height are part of the question here, so they have to survive the clearing
        // along with the index and the format.
        auto* i = &Cleared(arg, &v4l2_frmivalenum::index, &v4l2_frmivalenum::pixel_format, &v4l2_frmivalenum::width,
                           &v4l2_frmivalenum::height);
        if (i->index != 0) return Fail(EINVAL);
        i->type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
        // In order the shortest interval, the longest and the step, in seconds per frame: from
        // 1/30 (30 frames a second) to 1/5 (5 frames a second).
        i->stepwise = {{1, 30}, {1, 5}, {1, 1}};
        return 0;
      }
      case VIDIOC_TRY_FMT:
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        // A size the driver lacks is adjusted, not refused. The limit of 240 is halfway between
        // the widths 160 and 320, so a request for 640 x 480 succeeds and comes back as 320 x 240.
        // The caller has to compare the answer with what it asked for.
        const bool small = f->fmt.pix.width < 240;
        v4l2_format out = Native(small ? 160 : 320, small ? 120 : 240);
        if (request == VIDIOC_S_FMT) {
          // The buffers were sized for the current format, so it cannot change under a running
          // stream. VIDIOC_TRY_FMT skips this block and leaves m_format alone.
          if (m_streaming) return Fail(EBUSY);
          m_format = out;
        }
        *f = out;
        return 0;
      }
      case VIDIOC_G_FMT: *static_cast<v4l2_format*>(arg) = m_format; return 0;
      case VIDIOC_G_PARM:
      case VIDIOC_S_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(arg);
        // The interval is stored as given, with no check against the range listed above. Both
        // requests then answer with the stored value, and V4L2_CAP_TIMEPERFRAME says that it can
        // be set.
        if (request == VIDIOC_S_PARM) m_interval = p->parm.capture.timeperframe;
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p->parm.capture.timeperframe = m_interval;
        return 0;
      }
      case VIDIOC_QUERYCTRL: return QueryControl(*static_cast<v4l2_queryctrl*>(arg));
      case VIDIOC_QUERYMENU: {
        auto* m = &Cleared(arg, &v4l2_querymenu::id, &v4l2_querymenu::index);
        // Index 1 lies within the control's range of 0 to 2 but has no item, so a caller must
        // carry on to index 2 instead of stopping at the first EINVAL.
        if (m->id != V4L2_CID_POWER_LINE_FREQUENCY || m->index > 2 || m->index == 1) return Fail(EINVAL);  // a gap
        std::strcpy(reinterpret_cast<char*>(m->name), m->index == 0 ? "Disabled" : "60 Hz");
        return 0;
      }
      case VIDIOC_G_CTRL:
      case VIDIOC_S_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        // The hue control is listed as disabled and ends up here. EINVAL for an unknown control
        // and ERANGE for a bad value let the device tell NotSupported from Refused.
        if (c->id != V4L2_CID_BRIGHTNESS && c->id != V4L2_CID_POWER_LINE_FREQUENCY) return Fail(EINVAL);
        if (request == VIDIOC_S_CTRL) {
          if (c->id == V4L2_CID_BRIGHTNESS && (c->value < 0 || c->value > 255)) return Fail(ERANGE);
          m_controls[c->id] = c->value;
        } else {
          c->value = m_controls[c->id];
        }
        return 0;
      }
      case VIDIOC_ENUMINPUT: {
        auto* in = &Cleared(arg, &v4l2_input::index);
        if (in->index >= 2) return Fail(EINVAL);
        std::strcpy(reinterpret_cast<char*>(in->name), in->index == 0 ? "Composite" : "Television");
        in->type = in->index == 0 ? V4L2_INPUT_TYPE_CAMERA : V4L2_INPUT_TYPE_TUNER;
        // For the television input this is the index to pass to VIDIOC_G_TUNER, which knows just
        // tuner 0.
        in->tuner = 0;
        in->std = V4L2_STD_PAL | V4L2_STD_NTSC;
        return 0;
      }
      case VIDIOC_G_INPUT: *static_cast<int*>(arg) = m_input; return 0;
      case VIDIOC_S_INPUT: {
        const int i = *static_cast<int*>(arg);
        if (i < 0 || i > 1) return Fail(EINVAL);
        m_input = i;
        return 0;
      }
      case VIDIOC_G_TUNER: {
        auto* t = &Cleared(arg, &v4l2_tuner::index);
        if (t->index != 0) return Fail(EINVAL);
        std::strcpy(reinterpret_cast<char*>(t->name), "Tuner");
        t->type = V4L2_TUNER_ANALOG_TV;
        // The capability field stays zero, without V4L2_TUNER_CAP_LOW, and that is what makes the
        // unit 62.5 kHz. One MHz is 16 units, so the range runs from 704 to 15328.
        t->rangelow = 44 * 16;    // 62.5 kHz units
        t->rangehigh = 958 * 16;
        t->signal = 0x8000;
        return 0;
      }
      case VIDIOC_G_FREQUENCY: {
        auto* f = &Cleared(arg, &v4l2_frequency::tuner);
        f->type = V4L2_TUNER_ANALOG_TV;
        f->frequency = m_frequency;
        return 0;
      }
      // Takes any frequency without a range check, so a refusal seen by a test comes from the
      // device's own comparison with the tuner's range.
      case VIDIOC_S_FREQUENCY: m_frequency = static_cast<v4l2_frequency*>(arg)->frequency; return 0;
      case VIDIOC_ENUMSTD: {
        auto* s = &Cleared(arg, &v4l2_standard::index);
        if (s->index >= 2) return Fail(EINVAL);
        s->id = s->index == 0 ? V4L2_STD_PAL : V4L2_STD_NTSC;
        std::strcpy(reinterpret_cast<char*>(s->name), s->index == 0 ? "PAL" : "NTSC");
        return 0;
      }
      case VIDIOC_G_STD: *static_cast<v4l2_std_id*>(arg) = m_standard; return 0;
      case VIDIOC_S_STD: m_standard = *static_cast<v4l2_std_id*>(arg); return 0;
      case VIDIOC_REQBUFS: return RequestBuffers(*static_cast<v4l2_requestbuffers*>(arg));
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= m_buffers.size()) return Fail(EINVAL);
        b->length = static_cast<std::uint32_t>(m_buffers[b->index].size());
        // The offset is a token for Map, not a position in a file: buffer 1 gets 0x100000.
        b->m.offset = b->index * kOffsetStep;
        return 0;
      }
      case VIDIOC_QBUF: m_queued.push_back(static_cast<v4l2_buffer*>(arg)->index); return 0;
      case VIDIOC_DQBUF: {
        // The counter is drained only once no finished frame is left, so the descriptor stays
        // readable while frames wait. After the last frame is taken it is still readable; the next
        // call finds m_done empty, resets the counter and answers EAGAIN, and the caller has to
        // wait again.
        if (m_done.empty()) {
          std::uint64_t v;
          [[maybe_unused]] auto n = read(m_fd, &v, sizeof v);
          return Fail(EAGAIN);
        }
        *static_cast<v4l2_buffer*>(arg) = m_done.front();
        m_done.pop_front();
        return 0;
      }
      case VIDIOC_STREAMON: m_streaming = true; return 0;
      // Stopping drops both queues, so queued buffers and undelivered frames are gone. The memory
      // stays until a VIDIOC_REQBUFS with a count of 0.
      case VIDIOC_STREAMOFF: m_streaming = false; m_queued.clear(); m_done.clear(); return 0;
      // ENOTTY is the kernel's answer to a request that a driver does not implement.
      default: return Fail(ENOTTY);
    }
  }

  // The driver fills the next queued buffer with the test picture of `stamp`.
  bool Deliver(TestFrameStamp stamp) {
    std::lock_guard lock(m_mutex);
    // Fails when the device has not handed a buffer back, which is how a test notices a buffer
    // that was not queued again.
    if (!m_streaming || m_queued.empty()) return false;
    const std::uint32_t index = m_queued.front();
    m_queued.pop_front();
    const int w = static_cast<int>(m_format.fmt.pix.width);
    const int h = static_cast<int>(m_format.fmt.pix.height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    DrawTestFrame({rgb.data(), w, h, 3, w * 3}, stamp);
    // The picture is drawn as packed RGB and converted straight into the mapped buffer, using the
    // line length of the current format.
    RgbToYuyv(ConstImageView{rgb.data(), w, h, 3, w * 3}, m_buffers[index].data(),
              static_cast<int>(m_format.fmt.pix.bytesperline));
    v4l2_buffer b{};
    b.index = index;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.bytesused = m_format.fmt.pix.sizeimage;
    // The stamp's counter doubles as the sequence number, so a test can match a frame's metadata
    // with its pixels.
    b.sequence = stamp.counter;
    b.flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    // Five seconds and no microseconds, which the device reports as 5,000,000 microseconds.
    b.timestamp = {5, 0};
    m_done.push_back(b);
    Wake();
    return true;
  }

  // There is no way back from this. The wake ends a wait in progress, and because Ioctl now fails
  // before it reaches the draining read, the descriptor stays readable and later waits end at once
  // too.
  void Unplug() {
    std::lock_guard lock(m_mutex);
    m_unplugged = true;
    Wake();
  }

  int Unmaps() const { return m_unmaps; }
  // Also true before any buffers were requested, so it proves something only after a stream has
  // started.
  bool BuffersFreed() {
    std::lock_guard lock(m_mutex);
    return m_buffers.empty();
  }
  // In the driver's own units of 62.5 kHz, as it was last set, so tests can check the conversion
  // from Hz.
  std::uint32_t Frequency() {
    std::lock_guard lock(m_mutex);
    return m_frequency;
  }
  v4l2_fract Interval() {
    std::lock_guard lock(m_mutex);
    return m_interval;
  }

 private:
  // Keeps the offsets of neighbouring buffers apart. It exceeds the largest frame, 320 x 240 x 2 =
  // 153,600 bytes, so the ranges do not overlap.
  static constexpr std::size_t kOffsetStep = 0x100000;

  // Gives the failure form of a system call: -1 with the reason in errno.
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  // An eventfd takes exactly eight bytes and adds them to its counter. Several wakes before a read
  // add up, and one read clears them together.
  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(m_fd, &one, sizeof one);
  }
  // YUYV packs two pixels into four bytes, so a line takes two bytes per pixel: 320 x 240 gives
  // lines of 640 bytes and an image of 153,600.
  static v4l2_format Native(std::uint32_t w, std::uint32_t h) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = w;
    f.fmt.pix.height = h;
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    f.fmt.pix.bytesperline = w * 2;
    f.fmt.pix.sizeimage = w * 2 * h;
    return f;
  }
  // Supports just the walk with V4L2_CTRL_FLAG_NEXT_CTRL: the answer is the first control whose id
  // is greater than the one passed in. Starting from 0 the caller gets the class, brightness, hue
  // and the menu in turn, then EINVAL.
  int QueryControl(v4l2_queryctrl& q) {
    // Must stay in ascending order, because the loop returns the first greater id; one listed out
    // of order would be skipped by the walk.
    const std::uint32_t ids[] = {V4L2_CID_USER_CLASS, V4L2_CID_BRIGHTNESS, V4L2_CID_HUE, V4L2_CID_POWER_LINE_FREQUENCY};
    if ((q.id & V4L2_CTRL_FLAG_NEXT_CTRL) == 0) return Fail(EINVAL);
    const std::uint32_t after = q.id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
    for (std::uint32_t id : ids) {
      if (id <= after) continue;
      // This also wipes the caller's id and flag, which is why `after` was taken from them first.
      q = {};
      q.id = id;
      if (id == V4L2_CID_USER_CLASS) {
        // A class is a heading in the walk, with no value to read or set.
        q.type = V4L2_CTRL_TYPE_CTRL_CLASS;
      } else if (id == V4L2_CID_BRIGHTNESS) {
        q.type = V4L2_CTRL_TYPE_INTEGER;
        std::strcpy(reinterpret_cast<char*>(q.name), "Brightness");
        q.maximum = 255;
        q.step = 1;
        q.default_value = 128;
      } else if (id == V4L2_CID_HUE) {
        q.type = V4L2_CTRL_TYPE_INTEGER;
        q.flags = V4L2_CTRL_FLAG_DISABLED;
      } else {
        q.type = V4L2_CTRL_TYPE_MENU;
        std::strcpy(reinterpret_cast<char*>(q.name), "Power Line Frequency");
        // For a menu the range counts item indexes, so 2 is the last index to ask for, not the
        // number of items.
        q.maximum = 2;
        q.step = 1;
        q.flags = V4L2_CTRL_FLAG_INACTIVE;
      }
      return 0;
    }
    return Fail(EINVAL);
  }
  int RequestBuffers(v4l2_requestbuffers& req) {
    // A count of 0 is the request to free the buffers; pointers handed out by Map are dead from
    // here on.
    if (req.count == 0) {
      m_buffers.clear();
      return 0;
    }
    if (m_streaming) return Fail(EBUSY);
    // The count goes both ways: the caller asks, the driver writes back what it granted, and the
    // caller has to go by that.
    req.count = kBuffers;
    // The size comes from the format in force now, so the format has to be set before the buffers
    // are requested.
    m_buffers.assign(kBuffers, std::vector<std::uint8_t>(m_format.fmt.pix.sizeimage));
    return 0;
  }

  // Not recursive: QueryControl and RequestBuffers run under the lock that Ioctl holds and must
  // not take it again.
  std::mutex m_mutex;
  int m_fd = -1;
  v4l2_format m_format = Native(320, 240);
  v4l2_fract m_interval{1, 30};
  std::map<std::uint32_t, std::int32_t> m_controls{{V4L2_CID_BRIGHTNESS, 128}, {V4L2_CID_POWER_LINE_FREQUENCY, 0}};
  int m_input = 0;
  std::uint32_t m_frequency = 175 * 16;
  v4l2_std_id m_standard = V4L2_STD_PAL;
  std::vector<std::vector<std::uint8_t>> m_buffers;
  std::deque<std::uint32_t> m_queued;
  std::deque<v4l2_buffer> m_done;
  bool m_streaming = false;
  bool m_unplugged = false;
  int m_unmaps = 0;
};

// Starts from Failed, so Ok has to come from Open itself. Tests declare the driver before the
// device, so the device is destroyed first, while its driver still exists.
std::unique_ptr<V4l2Device> OpenFake(FakeDriver& driver) {
  VideoResult r = VideoResult::Failed;
  auto device = V4l2Device::Open(driver, "/dev/video7", &r);
  EXPECT_EQ(r, VideoResult::Ok);
  return device;
}

TEST(V4l2DeviceFake, OpensAndReadsWhatTheDriverOffers) {
  FakeDriver driver;
  VideoResult r = VideoResult::Ok;
  EXPECT_EQ(V4l2Device::Open(driver, "/dev/video9", &r), nullptr);
  EXPECT_EQ(r, VideoResult::Vanished);
  auto device = OpenFake(driver);
  ASSERT_NE(device, nullptr);
  // The driver fills all 32 bytes of the card name, so the device must stop at the end of the
  // field instead of looking for a terminator.
  EXPECT_EQ(device->Info().card, std::string(32, 'C'));
  EXPECT_EQ(device->Info().busInfo, "usb-1");
  ASSERT_EQ(device->Formats().size(), 1u);
  EXPECT_EQ(device->FrameSizes(V4L2_PIX_FMT_YUYV).size(), 2u);
  const auto intervals = device->FrameIntervals(V4L2_PIX_FMT_YUYV, 320, 240);
  ASSERT_EQ(intervals.size(), 1u);
  EXPECT_FALSE(intervals[0].Discrete());
  EXPECT_EQ(intervals[0].maximum, (FrameInterval{1, 5}));

  // The disabled control and the class are left out; the menu keeps its gap out.
  const auto controls = device->Controls();
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].name, "Brightness");
  EXPECT_EQ(controls[1].type, ControlType::Menu);
  EXPECT_TRUE(controls[1].inactive);
  ASSERT_EQ(controls[1].menu.size(), 2u);
  // The item in second place keeps the driver's index 2, since that index is the value to set.
  EXPECT_EQ(controls[1].menu[1].index, 2);
  EXPECT_EQ(device->SetControl(V4L2_CID_BRIGHTNESS, 300), VideoResult::Refused);
  EXPECT_EQ(device->SetControl(V4L2_CID_HUE, 3), VideoResult::NotSupported);
  ASSERT_EQ(device->SetControl(V4L2_CID_BRIGHTNESS, 40), VideoResult::Ok);
  std::int32_t value = 0;
  ASSERT_EQ(device->GetControl(V4L2_CID_BRIGHTNESS, value), VideoResult::Ok);
  EXPECT_EQ(value, 40);

  const auto inputs = device->Inputs();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[1].type, InputType::Tuner);
  EXPECT_EQ(device->SelectInput(5), VideoResult::Refused);
  ASSERT_EQ(device->SelectInput(1), VideoResult::Ok);
  const auto tuner = device->Tuner(0);
  ASSERT_TRUE(tuner.has_value());
  EXPECT_EQ(tuner->minFrequencyHz, 44'000'000u);
  EXPECT_EQ(tuner->maxFrequencyHz, 958'000'000u);
  // 1 GHz is above the tuner's 958 MHz.
  EXPECT_EQ(device->SetFrequency(0, 1'000'000'000), VideoResult::Refused);
  ASSERT_EQ(device->SetFrequency(0, 479'250'000), VideoResult::Ok);
  EXPECT_EQ(driver.Frequency(), 7668u);  // 479.25 MHz in 62.5 kHz units
  std::uint64_t hz = 0;
  ASSERT_EQ(device->GetFrequency(0, hz), VideoResult::Ok);
  EXPECT_EQ(hz, 479'250'000u);
  EXPECT_EQ(device->Standards().size(), 2u);
}

TEST(V4l2DeviceFake, SetsTheFormatAndRefusesSizesTheDriverLacks) {
  FakeDriver driver;
  auto device = OpenFake(driver);
  StreamFormat applied;
  ASSERT_EQ(device->SetFormat({160, 120, {1, 15}}, &applied), VideoResult::Ok);
  EXPECT_EQ(applied.width, 160u);
  // Three bytes per pixel of converted RGB, 160 x 3, not the 320 bytes of the driver's YUYV line.
  EXPECT_EQ(applied.bytesPerLine, 480u);
  EXPECT_EQ(applied.nativeFormat, V4L2_PIX_FMT_YUYV);
  EXPECT_EQ(applied.interval, (FrameInterval{1, 15}));
  EXPECT_EQ(driver.Interval().denominator, 15u);
  // The driver would settle for 320 x 240, but the device reports a refusal instead. The width
  // read back below is still 160, so the refused request changed nothing.
  EXPECT_EQ(device->SetFormat({640, 480, {}}, &applied), VideoResult::Refused);
  StreamFormat now;
  ASSERT_EQ(device->GetFormat(now), VideoResult::Ok);
  EXPECT_EQ(now.width, 160u);
  ASSERT_EQ(device->SetFormat({320, 240, {}}, nullptr), VideoResult::Ok);
}

TEST(V4l2DeviceFake, StreamsMappedBuffersConvertedToRgb) {
  FakeDriver driver;
  auto device = OpenFake(driver);
  ASSERT_EQ(device->StartStreaming(), VideoResult::Ok);
  EXPECT_EQ(device->SetFormat({160, 120, {}}, nullptr), VideoResult::Busy);
  FrameInfo info;
  std::vector<std::uint8_t> rgb;
  EXPECT_EQ(device->NextFrame(30, info, &rgb), VideoResult::Timeout);
  for (std::uint32_t n = 1; n <= 5; ++n) {  // more frames than buffers: each goes back to the driver
    // With three buffers, rounds four and five succeed only if earlier buffers were queued again.
    ASSERT_TRUE(driver.Deliver({n, 1}));
    ASSERT_EQ(device->NextFrame(5000, info, &rgb), VideoResult::Ok);
    EXPECT_EQ(info.sequence, n);
    EXPECT_EQ(info.timestampUs, 5'000'000);
    EXPECT_EQ(info.bytesPerLine, 960u);
    ASSERT_EQ(rgb.size(), 960u * 240);
    // Reading the stamp back out of the pixels shows that the picture survived the way through
    // YUYV and the mapped buffer.
    const auto stamp = DecodeTestFrame(ConstImageView{rgb.data(), 320, 240, 3, 960});
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(*stamp, (TestFrameStamp{n, 1}));
  }
  // The interrupt may arrive before the wait begins or during it, and both must end in Stopped.
  // The long limit keeps a timeout from getting there first.
  std::thread stopper([&] { device->Interrupt(); });
  EXPECT_EQ(device->NextFrame(60'000, info, &rgb), VideoResult::Stopped);
  stopper.join();
  device->StopStreaming();
  EXPECT_EQ(driver.Unmaps(), static_cast<int>(FakeDriver::kBuffers));
  EXPECT_TRUE(driver.BuffersFreed());
}

TEST(V4l2DeviceFake, AnUnpluggedNodeIsReportedAsVanished) {
  FakeDriver driver;
  auto device = OpenFake(driver);
  ASSERT_EQ(device->StartStreaming(), VideoResult::Ok);
  std::thread unplug([&] { driver.Unplug(); });
  FrameInfo info;
  EXPECT_EQ(device->NextFrame(60'000, info, nullptr), VideoResult::Vanished);
  unplug.join();
  // The loss is lasting: a second wait must report it again and not sit out its minute.
  EXPECT_EQ(device->NextFrame(60'000, info, nullptr), VideoResult::Vanished);
  StreamFormat format;
  EXPECT_EQ(device->GetFormat(format), VideoResult::Vanished);
  std::int32_t value = 0;
  EXPECT_EQ(device->GetControl(V4L2_CID_BRIGHTNESS, value), VideoResult::Vanished);
  // Stopping has to cope with a driver that fails each request it gets.
  device->StopStreaming();
}

}  // namespace
}  // namespace platform
