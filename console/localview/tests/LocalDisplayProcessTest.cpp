// The Local Display window with the suite's real capture program: a screen source on a private
// X server where a window moves a square, and a network camera (the fake multipart camera on
// 127.0.0.1). The window shows live pictures from the frame source, keeps the aspect when
// resized, snaps back to the native size, pauses, and always closes.
#include "RealSourcesFixture.h"
#include "console/controls/PreviewPane.h"
#include "console/localview/LocalDisplayDlg.h"

namespace {

using namespace realsources;
using LocalDisplayProcessTest = RealSourcesTest;

bool ShowsFrames(CLocalDisplayDlg& dlg, int count) {
  const int from = dlg.FramesShown();
  return platform::uitest::RunUntil([&] { return dlg.FramesShown() >= from + count; }, kWait);
}

TEST_F(LocalDisplayProcessTest, AMovingScreenIsShownLiveResizedAndClosed) {
  auto source = SourceOf(kScreenDevice);
  CLocalDisplayDlg dlg(source.get(), kScreenDevice, 0);
  dlg.SetCaptionName("Desktop");
  dlg.SetViewerCount(0);
  ASSERT_TRUE(dlg.Create(nullptr, false));
  EXPECT_EQ(dlg.GetWindowText(), "Desktop - Idle");
  ASSERT_TRUE(ShowsFrames(dlg, 3)) << dlg.FramesShown();
  EXPECT_EQ(dlg.FrameSize(), QSize(640, 480));
  EXPECT_TRUE(dlg.Native());
  EXPECT_EQ(dlg.PictureRect().size(), QSize(640, 480));
  const QImage first = dlg.Pane()->Composed();
  // The square moves: a later picture differs.
  ASSERT_TRUE(platform::uitest::RunUntil(
      [&] { return !dlg.Pane()->Composed().isNull() && dlg.Pane()->Composed() != first; }, kWait));
  dlg.Widget()->grab().save(QString::fromStdString((ShotDir() / "local-display-screen.png").string()));

  // A smaller window keeps the aspect; the picture is scaled on the GUI thread.
  dlg.Widget()->resize(400, 400);
  ASSERT_TRUE(ShowsFrames(dlg, 2));
  EXPECT_EQ(dlg.PictureRect().size(), QSize(392, 294));
  EXPECT_FALSE(dlg.Native());
  EXPECT_EQ(dlg.Widget()->size(), QSize(400, 302));
  EXPECT_EQ(dlg.Pane()->Composed().size(), QSize(392, 294));
  dlg.Widget()->grab().save(QString::fromStdString((ShotDir() / "local-display-screen-small.png").string()));
  // Never below the minimum picture.
  dlg.Widget()->resize(10, 10);
  EXPECT_GE(dlg.Widget()->width(), dlg.MinimumWindowSize().width());
  // Back to the native size.
  dlg.ShowNativeSize();
  EXPECT_TRUE(dlg.Native());
  EXPECT_EQ(dlg.PictureRect().size(), QSize(640, 480));

  // Paused and hidden windows take no frames.
  dlg.SetPaused(true);
  platform::uitest::RunUntil([] { return false; }, 300);
  const int paused = dlg.FramesShown();
  platform::uitest::RunUntil([] { return false; }, 500);
  EXPECT_LE(dlg.FramesShown(), paused + 1);
  dlg.SetPaused(false);
  ASSERT_TRUE(ShowsFrames(dlg, 2));

  // Closing while frames flow always completes, and the consumer leaves the frame source.
  EXPECT_TRUE(dlg.DestroyWindow());
  EXPECT_EQ(dlg.GetSafeHwnd(), 0u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(LocalDisplayProcessTest, ANetworkCameraIsShownAtTheMinimumPicture) {
  auto source = SourceOf(kCameraDevice);
  auto dlg = std::make_unique<CLocalDisplayDlg>(source.get(), kCameraDevice, 0);
  dlg->SetCaptionName("Porch");
  ASSERT_TRUE(dlg->Create(nullptr, false));
  EXPECT_EQ(dlg->GetWindowText(), "Porch - Offline");
  ASSERT_TRUE(ShowsFrames(*dlg, 2));
  EXPECT_EQ(dlg->FrameSize(), QSize(64, 48));
  // 64 x 48 is below the smallest picture: shown at 80 x 60, scaled.
  EXPECT_EQ(dlg->PictureRect().size(), QSize(80, 60));
  EXPECT_FALSE(dlg->Native());
  dlg->Widget()->resize(400, 400);
  ASSERT_TRUE(ShowsFrames(*dlg, 1));
  EXPECT_EQ(dlg->PictureRect().size(), QSize(392, 294));
  dlg->Widget()->grab().save(QString::fromStdString((ShotDir() / "local-display-netcam.png").string()));
  // Destroyed with frames in flight: the destructor stops the reader too.
  dlg.reset();
  source->Stop();
}

TEST_F(LocalDisplayProcessTest, TheUserClosingTheWindowIsReported) {
  auto source = SourceOf(kScreenDevice);
  CLocalDisplayDlg dlg(source.get(), kScreenDevice, 0);
  bool closed = false;
  dlg.onClosedByUser = [&] {
    closed = true;
    dlg.DestroyWindow();
  };
  ASSERT_TRUE(dlg.Create(nullptr, false));
  ASSERT_TRUE(ShowsFrames(dlg, 1));
  dlg.Widget()->close();
  ASSERT_TRUE(platform::uitest::RunUntil([&] { return closed; }, kWait));
  EXPECT_EQ(dlg.GetSafeHwnd(), 0u);
}

}  // namespace
