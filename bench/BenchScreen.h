#pragma once
// Fills the root window of a fresh X server with noise. A fresh Xvfb's frame buffer is pages the
// kernel has never written: every read of them comes from one shared zero page, always in the
// cache, and a grab of such a screen measures much less than a grab of a real desktop.
// Include last: Xlib's macros (Status, Bool, ...) clash with declarations of other headers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bench {

inline bool PaintNoise(const std::string& displayName) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return false;
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  bool painted = false;
  XImage* image =
      XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                   ZPixmap, 0, nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (image) {
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    image->data = static_cast<char*>(std::malloc(bytes));
    if (image->data) {
      std::uint32_t state = 2463534242u;  // xorshift: cheap noise the grab cannot compress away
      for (std::size_t i = 0; i < bytes; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image->data[i] = static_cast<char>(state);
      }
      const GC gc = DefaultGC(display, screen);
      XPutImage(display, RootWindow(display, screen), gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
      XSync(display, False);
      painted = true;
    }
    XDestroyImage(image);  // frees data too
  }
  XCloseDisplay(display);
  return painted;
}

}  // namespace bench
