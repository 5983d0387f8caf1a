#pragma once
// platform::ScreenGrabber: copies a rectangle of the X11 screen (the root window) into packed
// 24-bit pixels in the order R, G, B, rows top to bottom. It uses the MIT-SHM extension when
// the server offers it and lets us attach a segment (XShmGetImage into a segment it keeps
// between grabs), else plain GetImage requests read straight into memory it keeps. Screens of
// TrueColor visuals at 24 or 32 bits per pixel, 16-bit 5-6-5 and any other mask layout of 8 to
// 32 bits are converted; the lower bits of narrow channels are filled by repeating the high
// ones, so full intensity stays 255.
//
// One grabber has its own connection to the server and is used by one thread at a time. X
// errors on its connection are caught and reported as failed grabs; they never end the
// process.

#include <memory>
#include <string>

#include "platform/imaging/Image.h"

namespace platform {

// Whether Open may use the MIT-SHM extension (Off forces plain GetImage requests).
enum class ScreenSharedMemory { Auto, Off };

class ScreenGrabber {
 public:
  ScreenGrabber();
  ~ScreenGrabber();  // Close
  ScreenGrabber(ScreenGrabber&&) noexcept;
  ScreenGrabber& operator=(ScreenGrabber&&) noexcept;
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  // Connects to the display named `display` (empty: $DISPLAY) and reads the root window's
  // size and pixel layout. False, with a reason in Error(), when the display cannot be opened
  // or its default visual is not TrueColor. Closes first when open.
  bool Open(const std::string& display = {}, ScreenSharedMemory sharedMemory = ScreenSharedMemory::Auto);
  // Frees the shared segment and closes the connection; safe when closed.
  void Close();
  bool IsOpen() const;

  // The root window's size and depth as last read (0 when closed).
  int ScreenWidth() const;
  int ScreenHeight() const;
  int Depth() const;
  // True while grabs go through a shared segment; false after Open with Off, on a server
  // without MIT-SHM, or once attaching a segment failed (the grabber then stays with GetImage).
  bool UsesSharedMemory() const;

  // Copies `area` (screen pixels; width and height 1..Image::kMaxDimension) into `out`, which
  // becomes an image of the area's size with 3 channels and rows aligned to 4 bytes; an image
  // of that layout is reused as it is. Parts of the area outside the screen are black. False
  // (Error() says why) when closed, for an area of no or too large size, or when the server
  // refused the copy twice (the screen size is read again between the two tries).
  bool Grab(const Rect& area, Image& out);
  // The whole screen.
  bool GrabScreen(Image& out);

  const std::string& Error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
