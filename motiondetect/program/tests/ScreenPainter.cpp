/*
 * Paints a grey checkerboard on the root window and flips one rectangle of it between two pixmaps
 * rendered in the constructor. Both public drawing calls need an open display, so Ok() must hold
 * first. They end in XSync, so the server has handled the change when they return.
 */
#include "ScreenPainter.h"

#include <X11/Xlib.h>

struct ScreenPainter::Impl {
  Display* display = nullptr;
  Window root = 0;
  GC gc = nullptr;
  Pixmap area[2] = {0, 0};
  bool inverted = false;

  // Blocks of the screen from (x0, y0) on, drawn at the drawable's own origin when it is a pixmap.
  void Board(Drawable target, bool isRoot, int x0, int y0, int width, int height, bool invert) {
    // The parity below uses screen coordinates and only the drawing is shifted, so the area lines
    // up with the background: block (160, 120) lands at the pixmap's (0, 0).
    const int dx = isRoot ? 0 : -x0, dy = isRoot ? 0 : -y0;
    for (int y = y0; y < y0 + height; y += 8)
      for (int x = x0; x < x0 + width; x += 8) {
        const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
        // Inverted is 255 minus the level: block (160, 120) gives 20 + 15 = 35, odd, so 100
        // becomes 155.
        const unsigned long level = invert ? (dark ? 235 : 155) : (dark ? 20 : 100);
        XSetForeground(display, gc, level << 16 | level << 8 | level);
        XFillRectangle(display, target, gc, x + dx, y + dy, 8, 8);
      }
  }
};

ScreenPainter::ScreenPainter() : m_impl(std::make_unique<Impl>()) {
  Impl& p = *m_impl;
  p.display = XOpenDisplay(nullptr);
  if (!p.display) return;
  p.root = DefaultRootWindow(p.display);
  p.gc = XCreateGC(p.display, p.root, 0, nullptr);
  // XCopyArea requires source and target of equal depth.
  const unsigned depth = static_cast<unsigned>(DefaultDepth(p.display, DefaultScreen(p.display)));
  for (int i = 0; i < 2; ++i) {
    p.area[i] = XCreatePixmap(p.display, p.root, kAreaWidth, kAreaHeight, depth);
    p.Board(p.area[i], false, kAreaX, kAreaY, kAreaWidth, kAreaHeight, i == 1);
  }
  XSync(p.display, False);
}

ScreenPainter::~ScreenPainter() {
  Impl& p = *m_impl;
  if (!p.display) return;
  for (Pixmap pixmap : p.area) XFreePixmap(p.display, pixmap);
  XFreeGC(p.display, p.gc);
  XCloseDisplay(p.display);
}

bool ScreenPainter::Ok() const { return m_impl->display != nullptr; }

void ScreenPainter::Background(int width, int height) {
  Impl& p = *m_impl;
  p.Board(p.root, true, 0, 0, width, height, false);
  XSync(p.display, False);
}

void ScreenPainter::Toggle() {
  Impl& p = *m_impl;
  // The first call shows area[1], the inverted board; Background does not reset this flag.
  p.inverted = !p.inverted;
  XCopyArea(p.display, p.area[p.inverted ? 1 : 0], p.root, p.gc, 0, 0, kAreaWidth, kAreaHeight, kAreaX, kAreaY);
  XSync(p.display, False);
}
