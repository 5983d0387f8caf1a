/*
 * Paints solid boxes straight onto the X root window over one connection held between calls. Open
 * has to succeed first, because Fill and Sync silently do nothing without it.
 */
#include "XPainter.h"

#include <X11/Xlib.h>

namespace vidcaptest {

XPainter::~XPainter() {
  if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

bool XPainter::Open() {
  m_display = XOpenDisplay(nullptr);
  return m_display != nullptr;
}

void XPainter::Fill(int x, int y, int width, int height, unsigned long pixel) {
  auto* display = static_cast<Display*>(m_display);
  if (!display) return;
  const Window root = DefaultRootWindow(display);
  GC gc = XCreateGC(display, root, 0, nullptr);
  XSetForeground(display, gc, pixel);
  XFillRectangle(display, root, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(display, gc);
}

void XPainter::Sync() {
  // False leaves received events in the queue instead of discarding them.
  if (m_display) XSync(static_cast<Display*>(m_display), False);
}

}  // namespace vidcaptest
