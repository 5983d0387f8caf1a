// The caption buttons' layout, hit test and press/release state machine, and the strip that
// draws them under the offscreen platform.
#include "common/captionbuttons/CaptionButtons.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "common/captionbuttons/CaptionStrip.h"
#include "platform/bus/Bus.h"

namespace {

using namespace captionbuttons;

TEST(CaptionButtons, LayoutOfADialogFrameAndOfASizingBorder) {
  CaptionButtons buttons;
  buttons.LayoutButtons(300, 200, false);
  // Dialog frame 3, caption 19 high less the border: the caption runs from (3, 3) to (297, 21).
  EXPECT_EQ(buttons.Caption(), (Rect{3, 3, 297, 21}));
  // Button 1 ends two pixels left of the close box's place (297 - 18); button 2 ends where
  // button 1 begins (two pixels of button 1 are its shadow).
  EXPECT_EQ(buttons.First(), (Rect{261, 5, 277, 19}));
  EXPECT_EQ(buttons.Second(), (Rect{245, 5, 261, 19}));

  // A sizing border moves everything lower and further in by the larger frame.
  buttons.LayoutButtons(300, 200, true);
  EXPECT_EQ(buttons.Caption(), (Rect{4, 4, 296, 22}));
  EXPECT_EQ(buttons.First(), (Rect{260, 6, 276, 20}));
  EXPECT_EQ(buttons.Second(), (Rect{244, 6, 260, 20}));

  Metrics large;
  large.cxSize = large.cySize = 24;
  large.cyCaption = 25;
  buttons.LayoutButtons(300, 200, false, large);
  EXPECT_EQ(buttons.First(), (Rect{249, 5, 271, 25}));
  EXPECT_EQ(buttons.Second().right, buttons.First().left);
}

TEST(CaptionButtons, NoCaptionAreaDrawsNothing) {
  CaptionButtons buttons;
  buttons.LayoutButtons(6, 200, false);  // frames meet: no width left
  EXPECT_FALSE(buttons.ShouldDraw());
  Metrics noCaption;
  noCaption.cyCaption = 1;
  buttons.LayoutButtons(300, 200, false, noCaption);
  EXPECT_FALSE(buttons.ShouldDraw());
  buttons.LayoutButtons(300, 200, false);
  EXPECT_TRUE(buttons.ShouldDraw());
}

TEST(CaptionButtons, HitTest) {
  CaptionButtons buttons;
  buttons.LayoutButtons(300, 200, false);
  struct Case {
    int x, y, code, result, hot;
  };
  const Case cases[] = {
      {265, 10, HTCAPTION, HTMINBUTTON, 1},
      {261, 5, HTCAPTION, HTMINBUTTON, 1},   // top-left corner is inside
      {277, 10, HTCAPTION, HTCAPTION, 0},    // right edge is outside
      {250, 10, HTCAPTION, HTHELP, 2},
      {250, 19, HTCAPTION, HTCAPTION, 0},    // bottom edge is outside
      {100, 10, HTCAPTION, HTCAPTION, 0},
      {265, 10, HTCLIENT, HTCLIENT, 0},      // only caption points are tested
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buttons.HitTestButtons(c.x, c.y, c.code), c.result) << c.x << "," << c.y;
    EXPECT_EQ(buttons.Hot(), c.hot) << c.x << "," << c.y;
  }
  bool redraw = false;
  buttons.HitTestButtons(250, 10, HTCAPTION, &redraw);
  EXPECT_TRUE(redraw);
  buttons.HitTestButtons(251, 11, HTCAPTION, &redraw);
  EXPECT_FALSE(redraw);  // still the same hot button
}

TEST(CaptionButtons, PressAndReleaseOnAButtonAsksForItsCommand) {
  CaptionButtons buttons;
  buttons.LayoutButtons(300, 200, false);
  bool redraw = false;
  ASSERT_TRUE(buttons.OnButtonDown(buttons.HitTestButtons(265, 10, HTCAPTION), &redraw));
  EXPECT_TRUE(redraw);
  EXPECT_TRUE(buttons.FirstPushed());
  bool handled = false;
  EXPECT_EQ(buttons.OnButtonUp(266, 11, &handled), Release::First);
  EXPECT_TRUE(handled);
  EXPECT_EQ(buttons.Pressed(), 0);

  ASSERT_TRUE(buttons.OnButtonDown(buttons.HitTestButtons(250, 10, HTCAPTION)));
  EXPECT_TRUE(buttons.SecondPushed());
  EXPECT_EQ(buttons.OnButtonUp(250, 10), Release::Second);
}

// Press on help, move off, release: no command, the press ends and the button is drawn unpressed;
// moving back on draws it pushed again; a release over the other button does not act either.
TEST(CaptionButtons, MovingOffAButtonCancelsIt) {
  CaptionButtons buttons;
  buttons.LayoutButtons(300, 200, false);
  ASSERT_TRUE(buttons.OnButtonDown(buttons.HitTestButtons(250, 10, HTCAPTION)));
  bool redraw = false;
  EXPECT_TRUE(buttons.OnMouseMove(150, 60, &redraw));
  EXPECT_TRUE(redraw);
  EXPECT_FALSE(buttons.SecondPushed());
  EXPECT_TRUE(buttons.OnMouseMove(250, 10, &redraw));
  EXPECT_TRUE(buttons.SecondPushed());
  EXPECT_EQ(buttons.OnButtonUp(150, 60), Release::None);
  EXPECT_EQ(buttons.Pressed(), 0);
  EXPECT_FALSE(buttons.SecondPushed());

  ASSERT_TRUE(buttons.OnButtonDown(buttons.HitTestButtons(250, 10, HTCAPTION)));
  EXPECT_EQ(buttons.OnButtonUp(265, 10), Release::None);

  // Without a press, moves and releases are not the buttons' business.
  bool handled = true;
  EXPECT_FALSE(buttons.OnMouseMove(250, 10));
  EXPECT_EQ(buttons.OnButtonUp(250, 10, &handled), Release::None);
  EXPECT_FALSE(handled);
  EXPECT_FALSE(buttons.OnButtonDown(HTCAPTION));
}

// The main program's first button: hit code 101, and no press while it is inactive.
TEST(CaptionButtons, RestoreVariant) {
  CaptionButtons buttons(Options{FirstButton::Restore});
  buttons.LayoutButtons(300, 200, false);
  EXPECT_EQ(buttons.HitTestButtons(265, 10, HTCAPTION), HTRESTOREBUTTON);
  EXPECT_FALSE(buttons.OnButtonDown(HTMINBUTTON));
  buttons.SetFirstInactive(true);
  EXPECT_FALSE(buttons.OnButtonDown(HTRESTOREBUTTON));
  buttons.SetFirstInactive(false);
  EXPECT_TRUE(buttons.OnButtonDown(HTRESTOREBUTTON));
  EXPECT_EQ(buttons.OnButtonUp(265, 10), Release::First);
}

class CaptionStripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "captionbuttons_tests";
    static char* argv[] = {name, nullptr};
    s_app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete s_app;
    s_app = nullptr;
  }
  static inline QApplication* s_app = nullptr;
};

TEST_F(CaptionStripTest, MouseOnTheStripDrivesTheButtons) {
  QWidget window;
  window.setWindowTitle("Tamrel Response");
  std::vector<Release> releases;
  auto* strip = new CaptionStrip(&window, [&](Release r) { releases.push_back(r); });
  window.resize(300, 200);
  strip->setGeometry(0, 0, 300, strip->sizeHint().height());
  window.show();
  EXPECT_EQ(strip->sizeHint().height(), 24);

  const QPoint first = QRect(261, 5, 16, 14).center();
  const QPoint help = QRect(245, 5, 16, 14).center();
  QTest::mouseClick(strip, Qt::LeftButton, {}, first);
  QTest::mouseClick(strip, Qt::LeftButton, {}, help);
  QTest::mousePress(strip, Qt::LeftButton, {}, help);
  EXPECT_TRUE(strip->Buttons().SecondPushed());
  QTest::mouseMove(strip, QPoint(40, 12));
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(40, 12));
  QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(40, 12));  // the caption, no button
  EXPECT_EQ(releases, (std::vector<Release>{Release::First, Release::Second}));
  EXPECT_EQ(strip->Buttons().Pressed(), 0);

  // It draws: the caption colour fills the strip, the buttons are painted over it.
  const QImage image = strip->grab().toImage();
  const QColor caption = strip->palette().color(QPalette::Highlight);
  EXPECT_EQ(image.pixelColor(100, 12).rgb() & 0xFFFFFF, caption.rgb() & 0xFFFFFF);
  EXPECT_NE(image.pixelColor(first).rgb() & 0xFFFFFF, caption.rgb() & 0xFFFFFF);
}

TEST_F(CaptionStripTest, DialogReleaseHandlerPostsTheSystemCommands) {
  const platform::HWND hwnd = platform::CreateWindow(
      "CaptionTest", "", [](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
        return platform::DefWindowProc(h, m, w, l);
      });
  ASSERT_NE(hwnd, 0u);
  const auto post = PostSystemCommand(hwnd);
  post(Release::First);
  post(Release::Second);
  platform::MSG msg;
  ASSERT_TRUE(platform::PeekMessage(&msg, hwnd, 0, 0, platform::PM_REMOVE));
  EXPECT_EQ(msg.message, platform::WM_SYSCOMMAND);
  EXPECT_EQ(msg.wParam, platform::SC_MINIMIZE);
  EXPECT_EQ(msg.lParam, 0);
  ASSERT_TRUE(platform::PeekMessage(&msg, hwnd, 0, 0, platform::PM_REMOVE));
  EXPECT_EQ(msg.wParam, platform::SC_CONTEXTHELP);
  EXPECT_EQ(msg.lParam, 0);
  platform::DestroyWindow(hwnd);
}

}  // namespace
