// The splash: progress clamping, the bar's parts with and without a frame, lines, and the picture
// as painted from the project's bitmap.
#include <QWidget>

#include <gtest/gtest.h>

#include "console/app/SplashWnd.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

TEST(SplashLayoutTest, ProgressIsClampedAndTheBarSplitsAtThePosition) {
  SplashLayout layout;
  layout.SetProgress(QRect(346, 24, 191, 10), 5, 0x244EE4, 0x18C596, 0);
  struct Case {
    int position;
    int stored;
  } cases[] = {{7, 5}, {5, 5}, {3, 3}, {0, 0}, {-4, 0}};
  for (const Case& c : cases) {
    layout.SetProgressPos(c.position);
    EXPECT_EQ(layout.Position(), c.stored) << c.position;
  }
  // Frame black: an outline and the fill inside it.
  layout.SetProgressPos(7);
  SplashLayout::BarParts parts = layout.Bar();
  EXPECT_EQ(parts.frame, QRect(346, 24, 191, 10));
  EXPECT_EQ(parts.filled, QRect(347, 25, 189, 8));
  EXPECT_TRUE(parts.empty.isEmpty());
  layout.SetProgressPos(0);
  parts = layout.Bar();
  EXPECT_TRUE(parts.filled.isEmpty());
  EXPECT_EQ(parts.empty, QRect(347, 25, 189, 8));
  // No frame: the whole rectangle is filled.
  layout.SetProgress(QRect(0, 0, 100, 10), 4, 0x0000FF, 0x00FF00, kNoColor);
  layout.SetProgressPos(1);
  parts = layout.Bar();
  EXPECT_TRUE(parts.frame.isEmpty());
  EXPECT_EQ(parts.filled, QRect(0, 0, 25, 10));
  EXPECT_EQ(parts.empty, QRect(25, 0, 75, 10));
}

TEST(SplashLayoutTest, EmptyLinesAreRefused) {
  SplashLayout layout;
  EXPECT_EQ(layout.AddLine(0, 0, "", 0, -18, kAlignRight), -1);
  EXPECT_EQ(layout.AddLine(537, 232, "Version 3.5 Linux", 0, -18, kAlignRight), 0);
  EXPECT_EQ(layout.AddLine(10, 10, "two", 0, -12, kAlignLeft), 1);
  EXPECT_EQ(layout.Lines().size(), 2u);
}

TEST(SplashWndTest, PaintsTheBarAndTheTextsOverTheBitmap) {
  platform::uitest::Qt();
  platform::SetResourceProgram("tamrel");
  CSplashWnd splash;
  splash.SetProgress(QRect(346, 24, 191, 10), 5, 0x244EE4, 0x18C596, 0);
  splash.SetStatusFormat(346, 6, 0xFFFFFF);
  ASSERT_TRUE(splash.Create(nullptr, 174));
  EXPECT_EQ(splash.Widget()->size(), QSize(550, 250));
  const QImage empty = splash.Grab();
  splash.SetStatus(3, 2224);
  EXPECT_EQ(splash.Layout().StatusText(), "Starting capture system");
  const QImage image = splash.Grab();
  EXPECT_EQ(image.pixelColor(346, 24), QColor(0, 0, 0));        // the frame
  EXPECT_EQ(image.pixelColor(350, 29), QColor(150, 197, 24));   // filled
  EXPECT_EQ(image.pixelColor(530, 29), QColor(228, 78, 36));    // empty
  EXPECT_NE(empty.copy(346, 6, 180, 14), image.copy(346, 6, 180, 14)) << "the status line is drawn";
  // A missing bitmap: no window, the setters only keep their values.
  CSplashWnd none;
  EXPECT_FALSE(none.Create(nullptr, 9999));
  none.SetProgress(QRect(0, 0, 10, 10), 5, 0, 0, 0);
  none.SetProgressPos(2);
  EXPECT_EQ(none.Layout().Position(), 2);
}

}  // namespace
