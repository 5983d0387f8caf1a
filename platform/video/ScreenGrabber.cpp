#include "platform/video/ScreenGrabber.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "platform/video/ScreenGrabberGetImage.h"
#include "platform/video/ScreenGrabberPixels.h"

namespace platform {
namespace {

using screen_detail::PixelLayout;

// X errors arrive through one process-wide handler. Errors on a grabber's connection are kept
// for that grabber to look at after its request; errors on other connections go to the handler
// that was there before (Xlib's own, or the toolkit's).
std::mutex g_errorMutex;
std::map<Display*, int> g_lastError;  // connections of grabbers, with their last error code
XErrorHandler g_previousHandler = nullptr;
XIOErrorHandler g_previousIoHandler = nullptr;

int HandleXError(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(g_errorMutex);
    if (auto it = g_lastError.find(display); it != g_lastError.end()) {
      if (it->second == 0) it->second = event->error_code;
      return 0;
    }
  }
  return g_previousHandler ? g_previousHandler(display, event) : 0;
}

// A lost connection of a grabber must not end the process: the handler returns for it, and
// Xlib then calls the connection's exit handler (MarkBroken), which returns as well; every
// later call on the connection returns at once. Other connections keep the old behaviour.
int HandleIoError(Display* display) {
  {
    std::lock_guard lock(g_errorMutex);
    if (g_lastError.count(display) != 0) return 0;
  }
  return g_previousIoHandler ? g_previousIoHandler(display) : 0;
}

void InstallErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    g_previousHandler = XSetErrorHandler(HandleXError);
    g_previousIoHandler = XSetIOErrorHandler(HandleIoError);
  });
}

void WatchErrors(Display* display, bool watch) {
  std::lock_guard lock(g_errorMutex);
  if (watch) {
    g_lastError[display] = 0;
  } else {
    g_lastError.erase(display);
  }
}

// The first error on `display` since the last call, and clears it.
int TakeError(Display* display) {
  std::lock_guard lock(g_errorMutex);
  auto it = g_lastError.find(display);
  return it == g_lastError.end() ? 0 : std::exchange(it->second, 0);
}

void MarkBroken(Display*, void* userData) { *static_cast<bool*>(userData) = true; }

}  // namespace

struct ScreenGrabber::Impl {
  Display* display = nullptr;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  int width = 0;
  int height = 0;
  int scanlinePad = 32;
  PixelLayout layout;
  screen_detail::RowConverter convert = nullptr;
  bool broken = false;
  std::string error;

  // MIT-SHM: one segment big enough for the whole screen, attached once; the image header of
  // the last size grabbed.
  bool sharedWanted = false;
  bool sharedAttached = false;
  XShmSegmentInfo segment{};
  std::size_t segmentBytes = 0;
  XImage* sharedImage = nullptr;

  // GetImage without MIT-SHM reads into this buffer, kept between grabs.
  std::vector<std::uint8_t> plain;

  ~Impl() { Close(); }

  bool Fail(std::string reason) {
    error = std::move(reason);
    return false;
  }

  std::size_t RowBytes(int pixels) const {
    const std::size_t bits = static_cast<std::size_t>(pixels) * layout.bitsPerPixel;
    const std::size_t pad = static_cast<std::size_t>(scanlinePad);
    return (bits + pad - 1) / pad * pad / 8;
  }

  bool Open(const std::string& name, ScreenSharedMemory shared);
  void Close();
  bool ReadScreenSize();
  bool ReadPixelLayout();
  void DetachSegment();
  bool AttachSegment();
  bool FetchShared(int x, int y, int w, int h, const std::uint8_t*& data, std::size_t& stride);
  bool FetchPlain(int x, int y, int w, int h, const std::uint8_t*& data, std::size_t& stride);
  bool Grab(const Rect& area, Image& out);
};

bool ScreenGrabber::Impl::Open(const std::string& name, ScreenSharedMemory shared) {
  Close();
  InstallErrorHandler();
  display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) return Fail("cannot open the X display " + (name.empty() ? std::string("$DISPLAY") : name));
  WatchErrors(display, true);
  broken = false;
  XSetIOErrorExitHandler(display, MarkBroken, &broken);
  const int screen = DefaultScreen(display);
  root = RootWindow(display, screen);
  visual = DefaultVisual(display, screen);
  depth = DefaultDepth(display, screen);
  if (!ReadPixelLayout() || !ReadScreenSize()) {
    const std::string reason = error;
    Close();
    return Fail(reason);
  }
  sharedWanted = shared == ScreenSharedMemory::Auto && XShmQueryExtension(display);
  if (sharedWanted) AttachSegment();
  error.clear();
  return true;
}

bool ScreenGrabber::Impl::ReadPixelLayout() {
  if (visual->c_class != TrueColor) return Fail("the screen's visual is not TrueColor");
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bitsPerPixel = 0;
  for (int i = 0; formats && i < count; ++i) {
    if (formats[i].depth == depth) {
      bitsPerPixel = formats[i].bits_per_pixel;
      scanlinePad = formats[i].scanline_pad;
    }
  }
  if (formats) XFree(formats);
  layout.bitsPerPixel = bitsPerPixel;
  layout.redMask = static_cast<std::uint32_t>(visual->red_mask);
  layout.greenMask = static_cast<std::uint32_t>(visual->green_mask);
  layout.blueMask = static_cast<std::uint32_t>(visual->blue_mask);
  layout.msbFirst = ImageByteOrder(display) == MSBFirst;
  if (!screen_detail::IsSupportedLayout(layout) || (scanlinePad != 8 && scanlinePad != 16 && scanlinePad != 32)) {
    return Fail("the screen's pixel layout (" + std::to_string(bitsPerPixel) + " bits per pixel) is not supported");
  }
  convert = screen_detail::SelectConverter(layout);
  return true;
}

// The root window's size now; it changes when the screen is reconfigured.
bool ScreenGrabber::Impl::ReadScreenSize() {
  Window rootReturn = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, rootDepth = 0;
  TakeError(display);
  if (!XGetGeometry(display, root, &rootReturn, &x, &y, &w, &h, &border, &rootDepth) || TakeError(display) != 0 ||
      broken) {
    return Fail("cannot read the size of the screen");
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

void ScreenGrabber::Impl::DetachSegment() {
  if (sharedImage) {
    sharedImage->data = nullptr;  // the segment is not the image's to free
    XDestroyImage(sharedImage);
    sharedImage = nullptr;
  }
  if (sharedAttached && display && !broken) {
    XShmDetach(display, &segment);
    XSync(display, False);
    TakeError(display);
  }
  sharedAttached = false;
  if (segment.shmaddr && segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
  segment = {};
  segmentBytes = 0;
}

// A segment for the whole screen. Removed from the system at once after the server attached
// it, so that it goes away with the last process that maps it, however that process ends.
// A server that cannot attach it (another machine, other rights) leaves the grabber on GetImage.
bool ScreenGrabber::Impl::AttachSegment() {
  DetachSegment();
  const std::size_t bytes = RowBytes(width) * static_cast<std::size_t>(height);
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment.shmid < 0) {
    sharedWanted = false;
    return false;
  }
  segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(segment.shmid, IPC_RMID, nullptr);
    segment = {};
    sharedWanted = false;
    return false;
  }
  segment.readOnly = False;
  TakeError(display);
  const bool attached = XShmAttach(display, &segment) && (XSync(display, False), TakeError(display) == 0) && !broken;
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(segment.shmaddr);
    segment = {};
    sharedWanted = false;
    return false;
  }
  sharedAttached = true;
  segmentBytes = bytes;
  return true;
}

bool ScreenGrabber::Impl::FetchShared(int x, int y, int w, int h, const std::uint8_t*& data, std::size_t& stride) {
  if (!sharedImage || sharedImage->width != w || sharedImage->height != h) {
    if (sharedImage) {
      sharedImage->data = nullptr;
      XDestroyImage(sharedImage);
    }
    sharedImage = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment,
                                  static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!sharedImage) return false;
    if (static_cast<std::size_t>(sharedImage->bytes_per_line) * static_cast<std::size_t>(h) > segmentBytes ||
        sharedImage->bits_per_pixel != layout.bitsPerPixel) {
      sharedImage->data = nullptr;
      XDestroyImage(sharedImage);
      sharedImage = nullptr;
      return false;
    }
    sharedImage->data = segment.shmaddr;
  }
  TakeError(display);
  if (!XShmGetImage(display, root, sharedImage, x, y, AllPlanes) || TakeError(display) != 0 || broken) return false;
  data = reinterpret_cast<const std::uint8_t*>(sharedImage->data);
  stride = static_cast<std::size_t>(sharedImage->bytes_per_line);
  return true;
}

// A GetImage request whose reply is read straight into the kept buffer: Xlib's XGetImage would
// allocate a new image of the whole size for every frame.
bool ScreenGrabber::Impl::FetchPlain(int x, int y, int w, int h, const std::uint8_t*& data, std::size_t& stride) {
  stride = RowBytes(w);
  const std::size_t bytes = stride * static_cast<std::size_t>(h);
  if (plain.size() < bytes) plain.resize(bytes);
  TakeError(display);
  const bool ok = screen_detail::ReadImageInto(display, root, x, y, w, h, depth, plain.data(), bytes);
  if (!ok || TakeError(display) != 0 || broken) return false;
  data = plain.data();
  return true;
}

bool ScreenGrabber::Impl::Grab(const Rect& area, Image& out) {
  if (!display) return Fail("the grabber is not open");
  if (broken) return Fail("the connection to the X server is lost");
  if (area.width < 1 || area.height < 1 || area.width > Image::kMaxDimension || area.height > Image::kMaxDimension) {
    return Fail("the area's size is outside 1.." + std::to_string(Image::kMaxDimension));
  }
  if (out.Width() != area.width || out.Height() != area.height || out.Channels() != 3 || out.Alignment() != 4) {
    if (!out.Create(area.width, area.height, 3, 4)) return Fail("cannot allocate the image");
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The part of the area on the screen, in 64 bits: the area's numbers come from settings.
    const std::int64_t left = std::max<std::int64_t>(area.x, 0);
    const std::int64_t top = std::max<std::int64_t>(area.y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{area.x} + area.width, width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{area.y} + area.height, height);
    const bool whole = left == area.x && top == area.y && right - left == area.width && bottom - top == area.height;
    if (!whole) std::memset(out.Data(), 0, out.SizeBytes());
    if (right <= left || bottom <= top) return true;

    const int x = static_cast<int>(left), y = static_cast<int>(top);
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    bool fetched = sharedAttached && FetchShared(x, y, w, h, data, stride);
    if (!fetched && !broken) fetched = FetchPlain(x, y, w, h, data, stride);
    if (fetched) {
      const int column = static_cast<int>(left - area.x);
      const int firstRow = static_cast<int>(top - area.y);
      // Rows without padding on both sides are one long row for the converter.
      const std::size_t pixelBytes = static_cast<std::size_t>(layout.bitsPerPixel / 8);
      if (whole && stride == pixelBytes * static_cast<std::size_t>(w) &&
          static_cast<std::size_t>(out.Stride()) == std::size_t{3} * static_cast<std::size_t>(w)) {
        convert(data, out.Data(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h), layout);
        return true;
      }
      for (int row = 0; row < h; ++row) {
        convert(data + static_cast<std::size_t>(row) * stride, out.Row(firstRow + row) + 3 * column,
                static_cast<std::size_t>(w), layout);
      }
      return true;
    }
    if (broken) break;
    // The screen may have changed its size under us: read it again, and grow the segment.
    const int oldWidth = width, oldHeight = height;
    if (!ReadScreenSize()) break;
    if (sharedWanted && (width > oldWidth || height > oldHeight || !sharedAttached)) AttachSegment();
  }
  return Fail(broken ? "the connection to the X server is lost" : "the X server refused to copy the screen");
}

void ScreenGrabber::Impl::Close() {
  DetachSegment();
  if (display) {
    WatchErrors(display, false);
    XCloseDisplay(display);
  }
  display = nullptr;
  root = 0;
  visual = nullptr;
  depth = width = height = 0;
  sharedWanted = false;
  broken = false;
  plain.clear();
  plain.shrink_to_fit();
}

ScreenGrabber::ScreenGrabber() : m_impl(std::make_unique<Impl>()) {}
ScreenGrabber::~ScreenGrabber() = default;
ScreenGrabber::ScreenGrabber(ScreenGrabber&&) noexcept = default;
ScreenGrabber& ScreenGrabber::operator=(ScreenGrabber&&) noexcept = default;

bool ScreenGrabber::Open(const std::string& display, ScreenSharedMemory sharedMemory) {
  if (!m_impl) m_impl = std::make_unique<Impl>();
  return m_impl->Open(display, sharedMemory);
}

void ScreenGrabber::Close() {
  if (m_impl) m_impl->Close();
}

bool ScreenGrabber::IsOpen() const { return m_impl && m_impl->display; }
int ScreenGrabber::ScreenWidth() const { return m_impl ? m_impl->width : 0; }
int ScreenGrabber::ScreenHeight() const { return m_impl ? m_impl->height : 0; }
int ScreenGrabber::Depth() const { return m_impl ? m_impl->depth : 0; }
bool ScreenGrabber::UsesSharedMemory() const { return m_impl && m_impl->sharedAttached; }

bool ScreenGrabber::Grab(const Rect& area, Image& out) {
  if (!m_impl) m_impl = std::make_unique<Impl>();
  return m_impl->Grab(area, out);
}

bool ScreenGrabber::GrabScreen(Image& out) { return Grab({0, 0, ScreenWidth(), ScreenHeight()}, out); }

const std::string& ScreenGrabber::Error() const {
  static const std::string kNone;
  return m_impl ? m_impl->error : kNone;
}

}  // namespace platform
