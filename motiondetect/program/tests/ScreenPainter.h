#pragma once
// Draws on the X server's root window ($DISPLAY) with plain Xlib requests: a checkerboard of
// 8 x 8 blocks of two grey levels, and in the motion area the same board with the levels
// inverted, so that the area's cells lose their correlation and their mean at once. The area is
// drawn into two pixmaps first and copied in one request, so that a grab sees all or nothing of
// a change. One object per thread (its own connection).

#include <memory>

class ScreenPainter {
 public:
  static constexpr int kAreaX = 160, kAreaY = 120, kAreaWidth = 160, kAreaHeight = 120;

  ScreenPainter();
  ~ScreenPainter();
  bool Ok() const;
  // The board over the whole screen.
  void Background(int width, int height);
  // Shows the motion area the other way round.
  void Toggle();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
