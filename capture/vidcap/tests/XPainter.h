#pragma once
// A client of the test's X server that paints boxes on the root window. It stays connected
// while it lives, since the server resets the screen when its last client leaves. (Kept apart
// from the tests because Xlib's macros clash with the suite's names.)

namespace vidcaptest {

class XPainter {
 public:
  XPainter() = default;
  ~XPainter();
  XPainter(const XPainter&) = delete;
  XPainter& operator=(const XPainter&) = delete;

  // Connects to $DISPLAY; false when it cannot.
  bool Open();
  // Fills a rectangle of the root window with a pixel value of the screen's depth.
  void Fill(int x, int y, int width, int height, unsigned long pixel);
  // Waits until the server has drawn everything asked so far.
  void Sync();

 private:
  void* m_display = nullptr;
};

}  // namespace vidcaptest
