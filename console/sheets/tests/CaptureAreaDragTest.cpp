// The capture area drawn with the mouse on the Screen Capture page, step by step, and the
// bounds of an area typed there.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/sheets/CaptureAreaDrag.h"

namespace {

using Action = CCaptureAreaDrag::Action;

// The anchor may be any corner of the area: the result starts at the smaller x and y and its size
// is the distance between the points. The end pixel is not counted, so 0 to 1279 is 1279 wide.
TEST(CaptureAreaDragTest, TheAreaBetweenAnchorAndPointer) {
  struct Case {
    int anchorX, anchorY, x, y;
    CaptureArea area;
  } cases[] = {
      {100, 80, 420, 320, {100, 80, 320, 240}},  // down and right
      {420, 320, 100, 80, {100, 80, 320, 240}},  // up and left
      {420, 80, 100, 320, {100, 80, 320, 240}},  // down and left
      {100, 80, 100, 80, {100, 80, 0, 0}},       // not moved
      {0, 0, 1279, 799, {0, 0, 1279, 799}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreaBetween(c.anchorX, c.anchorY, c.x, c.y), c.area) << c.anchorX << "," << c.anchorY << " " << c.x << "," << c.y;
  }
}

// Left and Top may reach the last pixel, desktop size minus one, whatever the other values are.
// Width and height are bounded by what remains: 1280 - 1200 = 80. A negative Left or Top counts as
// 0 for that remainder, and a desktop of size 0 as a single pixel.
TEST(CaptureAreaDragTest, AnAreaEndsAtTheDesktopsEdge) {
  struct Case {
    int left, top, desktopWidth, desktopHeight;
    CaptureAreaLimits limits;
  } cases[] = {
      {0, 0, 1280, 800, {1279, 799, 1280, 800}},
      {1200, 0, 1280, 800, {1279, 799, 80, 800}},  // Left 1200 leaves 80 of width
      {0, 700, 1280, 800, {1279, 799, 1280, 100}},
      {1279, 799, 1280, 800, {1279, 799, 1, 1}},
      {1280, 800, 1280, 800, {1279, 799, 0, 0}},    // past the desktop: no width will do
      {-5, -5, 1280, 800, {1279, 799, 1280, 800}},  // refused by its own bound first
      {0, 0, 0, 0, {0, 0, 1, 1}},                   // no screen: one pixel
  };
  for (const Case& c : cases) {
    const CaptureAreaLimits got = LimitsOfCaptureArea(c.left, c.top, c.desktopWidth, c.desktopHeight);
    EXPECT_EQ(got, c.limits) << c.left << "," << c.top << " on " << c.desktopWidth << "x" << c.desktopHeight << ": "
                             << got.left << " " << got.top << " " << got.width << " " << got.height;
  }
}

// One step of a drag: what the user does, what the page is to do, and the area or texts after it.
enum class Input { LeftDown, RightDown, Move, RightUp, LeftUp, Cancel };
// The expected state after one input. The x and y are passed on only for RightDown, Move and
// RightUp, and area is compared only for Anchor, Follow and Finish, so other steps leave it empty.
struct Step {
  Input input;
  int x, y;
  Action action;
  bool capturing, dragging;
  CaptureArea area;
};

// Feeds the steps to a single drag object, so each expectation depends on the steps before it. The
// traces name the walk and the index of the failing step.
void Walk(const std::string& name, const std::vector<Step>& steps) {
  SCOPED_TRACE(name);
  // The field texts as they stood before the drag, handed over at RightDown; values unlike any
  // drawn area make a wrong restore visible.
  const CCaptureAreaDrag::Texts texts{"10", "20", "320", "240"};
  CCaptureAreaDrag drag;
  int index = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    Action got = Action::None;
    switch (s.input) {
      case Input::LeftDown: got = drag.LeftDown(); break;
      case Input::RightDown: got = drag.RightDown(s.x, s.y, texts); break;
      case Input::Move: got = drag.Move(s.x, s.y); break;
      case Input::RightUp: got = drag.RightUp(s.x, s.y); break;
      case Input::LeftUp: got = drag.LeftUp(); break;
      case Input::Cancel: got = drag.Cancel(); break;
    }
    EXPECT_EQ(got, s.action);
    EXPECT_EQ(drag.Capturing(), s.capturing);
    EXPECT_EQ(drag.Dragging(), s.dragging);
    if (s.action == Action::Anchor || s.action == Action::Follow || s.action == Action::Finish) {
      EXPECT_EQ(drag.Area(), s.area);
    }
    // A lost drag must give back the very texts taken at RightDown, not numbers derived from the
    // area.
    if (s.action == Action::Restore) {
      EXPECT_EQ(drag.SavedTexts(), texts);
    }
  }
}

TEST(CaptureAreaDragTest, TheStepsOfADrag) {
  // LeftDown starts the capture, RightDown fixes the corner and RightUp ends both, which is why
  // the LeftUp that follows finds nothing to do.
  Walk("drawn and taken",
       {{Input::LeftDown, 0, 0, Action::Capture, true, false, {}},
        {Input::Move, 30, 30, Action::None, true, false, {}},  // on the way to the corner
        {Input::RightDown, 100, 80, Action::Anchor, true, true, {100, 80, 0, 0}},
        {Input::Move, 300, 200, Action::Follow, true, true, {100, 80, 200, 120}},
        {Input::Move, 420, 320, Action::Follow, true, true, {100, 80, 320, 240}},
        {Input::RightUp, 420, 320, Action::Finish, false, false, {100, 80, 320, 240}},
        {Input::LeftUp, 0, 0, Action::None, false, false, {}},
        {Input::Move, 500, 500, Action::None, false, false, {}}});
  // Once the corner is fixed the left button no longer matters. The pointer then crosses to the
  // other side of the anchor, and Finish takes the release point, not the last move: from 100,80
  // to 60,50 is 40 x 30.
  Walk("the left button let go first",
       {{Input::LeftDown, 0, 0, Action::Capture, true, false, {}},
        {Input::RightDown, 100, 80, Action::Anchor, true, true, {100, 80, 0, 0}},
        {Input::LeftUp, 0, 0, Action::None, true, true, {}},
        {Input::Move, 50, 40, Action::Follow, true, true, {50, 40, 50, 40}},
        {Input::RightUp, 60, 50, Action::Finish, false, false, {60, 50, 40, 30}}});
  // Letting go of the left button before a corner exists ends the capture, so a right button
  // pressed afterwards must not start a drag.
  Walk("no corner taken",
       {{Input::LeftDown, 0, 0, Action::Capture, true, false, {}},
        {Input::LeftUp, 0, 0, Action::Release, false, false, {}},
        {Input::RightDown, 100, 80, Action::None, false, false, {}},
        {Input::RightUp, 100, 80, Action::None, false, false, {}}});
  // Cancel during a drag asks for the old texts back, once; a second Cancel is ignored, as are the
  // moves and the button release still to come.
  Walk("lost while dragging",
       {{Input::LeftDown, 0, 0, Action::Capture, true, false, {}},
        {Input::RightDown, 100, 80, Action::Anchor, true, true, {100, 80, 0, 0}},
        {Input::Move, 300, 200, Action::Follow, true, true, {100, 80, 200, 120}},
        {Input::Cancel, 0, 0, Action::Restore, false, false, {}},
        {Input::Move, 400, 400, Action::None, false, false, {}},
        {Input::RightUp, 400, 400, Action::None, false, false, {}},
        {Input::Cancel, 0, 0, Action::None, false, false, {}},
        // The next capture starts from its first step.
        {Input::LeftDown, 0, 0, Action::Capture, true, false, {}},
        {Input::Move, 400, 400, Action::None, true, false, {}}});
  // With no corner fixed there are no saved texts, so the answer is Release and not Restore.
  Walk("lost before the corner",
       {{Input::LeftDown, 0, 0, Action::Capture, true, false, {}},
        {Input::Cancel, 0, 0, Action::Release, false, false, {}}});
  // Repeated button presses must not restart anything: the move to 200,200 still measures from
  // 100,80 and gives 100 x 120.
  Walk("a second right button down keeps the anchor",
       {{Input::LeftDown, 0, 0, Action::Capture, true, false, {}},
        {Input::LeftDown, 0, 0, Action::None, true, false, {}},
        {Input::RightDown, 100, 80, Action::Anchor, true, true, {100, 80, 0, 0}},
        {Input::RightDown, 200, 200, Action::None, true, true, {}},
        {Input::Move, 200, 200, Action::Follow, true, true, {100, 80, 100, 120}}});
}

}  // namespace
