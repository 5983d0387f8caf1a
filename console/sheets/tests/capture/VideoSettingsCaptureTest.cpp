// The Video Settings sheet with the suite's real capture program on a private X server: the
// capture area set on the screen source's sheet reaches the running tmvidcap, whose frame
// client then gets frames of the new size; the network camera's sheet asks the running program
// for its values, stores what OK gives, and the camera's frames go on.
#include <utility>

#include <gtest/gtest.h>

#include "RealSourcesFixture.h"
#include "common/RegKeyTree.h"
#include "console/sheets/VideoSettingsDlg.h"

namespace {

using platform::DWORD;
using realsources::kCameraDevice;
using realsources::kScreenDevice;
using realsources::kWait;

// The size of the next frame the capture program gives the consumer.
std::pair<int, int> NextFrameSize(CFrameSource& source, DWORD id) {
  FrameImage frame;
  if (!tamrel::testing::WaitUntil(
          [&] { return source.GetFrame(id, frame, CFrameSource::kFreshFrameMs) == CFrameSource::kFrameGiven; }, kWait)) {
    return {0, 0};
  }
  source.ReleaseFrame(id);
  return {frame->Width(), frame->Height()};
}

class VideoSettingsCapture : public realsources::RealSourcesTest {
 protected:
  void SetUp() override {
    RealSourcesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(store.OpenRoot(modeltest::kProductKey.c_str(), platform::KEY_READ | platform::KEY_WRITE));
  }
  CRegKeyTree store;
};

TEST_F(VideoSettingsCapture, TheScreenSourceServesTheAreaSetOnItsSheet) {
  auto frames = SourceOf(kScreenDevice);
  const auto consumer = frames->AddConsumer(0);
  EXPECT_EQ(NextFrameSize(*frames, consumer.id), std::make_pair(640, 480));

  const std::string key = "MediaSource1\\Source0";
  VideoSource source{key, kScreenDevice, 1, true, model->GetCaptureWindow(kScreenDevice)};
  CVideoSettingsDlg dlg(nullptr, store, source, "Desktop", 128, false, 1, "MediaSource1", main->Hwnd());
  platform::uitest::Later(0, [&] {
    // Screen Capture (0), Performance (1).
    platform::PropertyPage* screen = dlg.GetPage(0);
    EXPECT_EQ(screen->GetDlgItemText(1014), "640");
    screen->SetDlgItemText(1082, "16");
    screen->SetDlgItemText(1083, "8");
    screen->SetDlgItemText(1014, "400");
    screen->SetDlgItemText(1015, "300");
    dlg.GetPage(1)->SetDlgItemText(1026, "10");
    dlg.PressButton(platform::IDOK);
  });
  ASSERT_EQ(dlg.Run(), platform::IDOK);
  EXPECT_EQ(store.GetStringDefault(key.c_str(), "Window", ""), "16 8 400 300 400 300 1");
  EXPECT_EQ(store.GetDwordDefault(key.c_str(), "Period", 0), 100u);

  // Told after the registry was written, the program reads the new area: the frames that
  // follow have its size.
  std::pair<int, int> size;
  EXPECT_TRUE(tamrel::testing::WaitUntil(
      [&] {
        size = NextFrameSize(*frames, consumer.id);
        return size == std::make_pair(400, 300);
      },
      kWait))
      << size.first << " x " << size.second;
  frames->Stop();
}

TEST_F(VideoSettingsCapture, TheNetworkCameraSheetStoresItsValuesWhileTheCameraRuns) {
  auto frames = SourceOf(kCameraDevice);
  const auto consumer = frames->AddConsumer(0);
  EXPECT_EQ(NextFrameSize(*frames, consumer.id), std::make_pair(64, 48));

  const std::string key = "MediaSource2\\Source0";
  VideoSource source{key, kCameraDevice, 1, false, model->GetCaptureWindow(kCameraDevice)};
  CVideoSettingsDlg dlg(nullptr, store, source, "Porch", 384, false, 0, "MediaSource2", main->Hwnd());
  EXPECT_EQ(dlg.Values().frameRate, 5) << "384 kbps without a stored period";
  platform::uitest::Later(0, [&] {
    // Performance (0), Video Driver (1), Advanced (2), Wireless Devices (3).
    EXPECT_EQ(dlg.GetPage(1)->GetDlgItemText(1081).rfind("Porch (Network Video Device)", 0), 0u);
    dlg.GetPage(0)->SetDlgItemText(1026, "25");
    dlg.GetPage(0)->SetDlgItemText(1025, "9");
    dlg.GetPage(2)->CheckDlgButton(1075, platform::BST_CHECKED);
    dlg.PressButton(platform::IDOK);
  });
  ASSERT_EQ(dlg.Run(), platform::IDOK);
  EXPECT_EQ(store.GetDwordDefault(key.c_str(), "Period", 0), 40u);
  EXPECT_EQ(store.GetDwordDefault(key.c_str(), "Max Connections", 0), 9u);
  EXPECT_EQ(store.GetDwordDefault(key.c_str(), "Output BW", 0), 1u);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(NextFrameSize(*frames, consumer.id), std::make_pair(64, 48)) << "the camera is served on";
  frames->Stop();
}

}  // namespace
