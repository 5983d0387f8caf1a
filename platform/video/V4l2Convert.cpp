#include "platform/video/V4l2Convert.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

ssize_t NoRead(void*, int, void*, size_t) {
  errno = ENOSYS;
  return -1;
}
ssize_t NoWrite(void*, int, const void*, size_t) {
  errno = ENOSYS;
  return -1;
}
void NoClose(void*) {}

// The library keeps the values of the controls it adds in software (white balance, flips,
// gamma) in a shared memory object named after the user and the device, so that every program
// on that device sees the same values, and never removes it. A device of our own has nothing to
// share and only lives as long as its program: its object's name goes as soon as the library has
// mapped it (the mapping stays), so that no run of the test devices leaves files in /dev/shm.
void UnlinkControlMemory(const V4l2Convert::IoctlFunction& ioctl) {
  v4l2_capability cap{};
  if (ioctl(VIDIOC_QUERYCAP, &cap) != 0) return;
  // As the library prints them (%s): a name that fills its field runs on into the next one.
  const auto* end = reinterpret_cast<const char*>(&cap) + sizeof cap;
  const auto text = [end](const __u8* field) {
    const auto* from = reinterpret_cast<const char*>(field);
    return std::string(from, std::find(from, end, '\0'));
  };
  // The library's own naming: without a USB device behind it, "/libv4l-<user>:<bus>:<card>",
  // the user by name or else by number, every further '/' made '-'.
  std::string user;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(1024);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    user = entry.pw_name;
  } else {
    user = std::to_string(static_cast<unsigned long>(::geteuid()));
  }
  std::string name = "/libv4l-" + user + ":" + text(cap.bus_info) + ":" + text(cap.card);
  if (name.size() > 255) name.resize(255);
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] == '/') name[i] = '-';
  }
  ::shm_unlink(name.c_str());
}

}  // namespace

int V4l2Convert::IoctlTrampoline(void* priv, int, unsigned long request, void* arg) {
  auto* self = static_cast<V4l2Convert*>(priv);
  return self->m_ioctl(request, arg);
}

bool V4l2Convert::Open(int fd) {
  Close();
  if (fd < 0) return false;
  m_data = v4lconvert_create(fd);
  return m_data != nullptr;
}

bool V4l2Convert::Open(IoctlFunction ioctl) {
  Close();
  if (!ioctl) return false;
  m_ioctl = std::move(ioctl);
  static const libv4l_dev_ops ops = [] {
    libv4l_dev_ops o{};
    o.init = nullptr;
    o.close = &NoClose;
    o.ioctl = &V4l2Convert::IoctlTrampoline;
    o.read = &NoRead;
    o.write = &NoWrite;
    return o;
  }();
  // No descriptor: the library's look-ups of the device in sysfs find nothing and it keeps
  // its defaults, which is what a device of our own wants.
  m_data = v4lconvert_create_with_dev_ops(-1, this, &ops);
  if (m_data == nullptr) {
    m_ioctl = nullptr;
    return false;
  }
  UnlinkControlMemory(m_ioctl);
  return true;
}

void V4l2Convert::Close() {
  if (m_data != nullptr) v4lconvert_destroy(m_data);
  m_data = nullptr;
  m_ioctl = nullptr;
}

bool V4l2Convert::TryFormat(std::uint32_t width, std::uint32_t height, v4l2_format& rgb, v4l2_format& native) {
  if (m_data == nullptr) return false;
  rgb = {};
  rgb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  rgb.fmt.pix.width = width;
  rgb.fmt.pix.height = height;
  rgb.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  rgb.fmt.pix.field = V4L2_FIELD_ANY;
  native = {};
  if (v4lconvert_try_format(m_data, &rgb, &native) != 0) return false;
  // The library answers a native RGB24 format it cannot improve on with itself; anything else
  // than RGB24 would mean it found nothing to convert from.
  if (rgb.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24) return false;
  if (rgb.fmt.pix.width == 0 || rgb.fmt.pix.height == 0 || native.fmt.pix.pixelformat == 0) return false;
  if (rgb.fmt.pix.bytesperline < rgb.fmt.pix.width * 3) rgb.fmt.pix.bytesperline = rgb.fmt.pix.width * 3;
  const std::uint64_t size = static_cast<std::uint64_t>(rgb.fmt.pix.bytesperline) * rgb.fmt.pix.height;
  if (size > INT_MAX) return false;
  rgb.fmt.pix.sizeimage = static_cast<std::uint32_t>(size);
  return true;
}

bool V4l2Convert::NeedsConversion(const v4l2_format& native, const v4l2_format& rgb) {
  if (m_data == nullptr) return true;
  return v4lconvert_needs_conversion(m_data, &native, &rgb) != 0;
}

int V4l2Convert::Convert(const v4l2_format& native, const v4l2_format& rgb, const std::uint8_t* src,
                         std::size_t srcBytes, std::uint8_t* dst, std::size_t dstBytes) {
  if (m_data == nullptr || src == nullptr || dst == nullptr) return -1;
  if (srcBytes > INT_MAX || dstBytes > INT_MAX) return -1;
  // The library takes non-const pointers but only reads the source.
  return v4lconvert_convert(m_data, &native, &rgb, const_cast<std::uint8_t*>(src), static_cast<int>(srcBytes), dst,
                            static_cast<int>(dstBytes));
}

std::string V4l2Convert::LastError() const {
  if (m_data == nullptr) return "no converter";
  const char* text = v4lconvert_get_error_message(m_data);
  return text != nullptr ? text : "";
}

v4l2_format V4l2Convert::RgbFormatFor(const v4l2_format& native) {
  v4l2_format rgb = native;
  rgb.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  if (native.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24 || native.fmt.pix.bytesperline < native.fmt.pix.width * 3)
    rgb.fmt.pix.bytesperline = native.fmt.pix.width * 3;
  rgb.fmt.pix.sizeimage = rgb.fmt.pix.bytesperline * rgb.fmt.pix.height;
  return rgb;
}

}  // namespace platform
