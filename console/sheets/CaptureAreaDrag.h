#pragma once
// The capture area of a screen source as the user draws it with the mouse on the Screen Capture
// page, and the bounds of an area typed there.
//
// The drag: a left click on the page captures the mouse; with the left button held the user goes
// to one corner of the area and presses the right button as well, which anchors the area there;
// the area follows the pointer while both are held and is taken when the right button comes up.
// Letting go of the left button first ends the capture with nothing changed; a capture the page
// loses (Escape, another window, the page going away) puts back the four texts the fields had.
// Plain logic: the page feeds each step the pointer in screen coordinates and does what the step
// answers.
//
//   CCaptureAreaDrag drag;
//   drag.LeftDown();                          // Action::Capture: grab the mouse
//   drag.RightDown(100, 80, texts);           // Action::Anchor: fields to drag.Area(), band drawn
//   drag.Move(420, 320);                      // Action::Follow: {100, 80, 320, 240}
//   drag.RightUp(420, 320);                   // Action::Finish: band erased, mouse released

#include <array>
#include <string>

struct CaptureArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const CaptureArea&) const = default;
};

// The area between the anchor and the pointer: the smaller x and y, and the distances.
CaptureArea AreaBetween(int anchorX, int anchorY, int x, int y);

// The largest value each field of an area may take on a desktop of `desktopWidth` x
// `desktopHeight` (at least 1 x 1), with the left and top typed: the area starts on the desktop
// and ends at its edge at the latest. The smallest values are 0 for left and top and 1 for width
// and height; a left or top past the desktop leaves a largest width or height of 0.
struct CaptureAreaLimits {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const CaptureAreaLimits&) const = default;
};
CaptureAreaLimits LimitsOfCaptureArea(int left, int top, int desktopWidth, int desktopHeight);

class CCaptureAreaDrag {
 public:
  // What the page does after a step.
  enum class Action {
    None,     // nothing
    Capture,  // capture the mouse
    Anchor,   // the four fields show Area() (width and height "0"); the first band is drawn
    Follow,   // the four fields show Area(); the band is redrawn around it
    Finish,   // the four fields show Area(); the band is erased and the mouse released
    Release,  // the mouse is released; the fields stay as they are
    Restore,  // the band is erased, the mouse released and the fields get SavedTexts() back
  };
  // The texts of left, top, width and height, in this order.
  using Texts = std::array<std::string, 4>;

  // Left button down on the page: Capture, unless a capture runs already.
  Action LeftDown();
  // Right button down at (x, y) while capturing and not dragging: the fields' `texts` are kept
  // and the area is anchored there (Anchor); otherwise None.
  Action RightDown(int x, int y, const Texts& texts);
  // The pointer at (x, y): Follow while dragging, None otherwise.
  Action Move(int x, int y);
  // Right button up at (x, y) while dragging: Finish; None otherwise.
  Action RightUp(int x, int y);
  // Left button up while capturing and not dragging: Release; None otherwise.
  Action LeftUp();
  // The capture is lost: Restore while dragging, Release while only capturing, None otherwise.
  Action Cancel();

  bool Capturing() const { return m_capturing; }
  bool Dragging() const { return m_dragging; }
  const CaptureArea& Area() const { return m_area; }
  const Texts& SavedTexts() const { return m_saved; }

 private:
  bool m_capturing = false;
  bool m_dragging = false;
  int m_anchorX = 0;
  int m_anchorY = 0;
  CaptureArea m_area;
  Texts m_saved;
};
