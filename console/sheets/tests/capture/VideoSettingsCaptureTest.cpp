// The Video Settings sheet with the suite's real capture program on a private X server: the
// capture area set on the screen source's sheet reaches the running tmvidcap, whose frame
// client then gets frames of the new size; the network camera's sheet asks the running program
// for its values, stores what OK gives, and the camera's frames go on; the switching values of a
// card's sheet are asked of the running program and reach it.
#include <cstdlib>
#include <utility>

#include <gtest/gtest.h>

#include "RealSourcesFixture.h"
#include "common/RegKeyTree.h"
#include "console/sheets/VideoSettingsDlg.h"
#include "platform/video/VideoDevices.h"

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

// Media source 3: a card (the test video device "Cam A") with a 50 ms switching delay and no
// precapture in its record.
class VideoSettingsCard : public VideoSettingsCapture {
 protected:
  static constexpr int kCardDevice = 21;
  void BeforeTrees() override {
    PrivateStructBytes record{};
    InitPrivateStruct(record, kDShowPrivate.type, kDShowPrivate.subtype);
    PrivateStructFields fields = PrivateStructFields::Decode(record);
    fields.settleMs = 50;
    fields.precapture = 0;
    fields.width = 160;
    fields.height = 120;
    fields.EncodeInto(record);
    modeltest::SetText("MediaSource3", "CaptureDevice", "21. DirectShow Device:Cam A");
    modeltest::SetBinary("MediaSource3", "PrivateStruct", std::vector<std::uint8_t>(record.begin(), record.end()));
    modeltest::SetText("MediaSource3\\Source0", "Title", "Desk camera");
    modeltest::SetBinary("MediaSource3\\Source0", "VidType", {0, 0});
    // The capture program the model starts finds the test device.
    ::setenv(platform::kTestVideoDevicesVariable, "Cam A?sizes=160x120&fps=10", 1);
  }
  void TearDown() override {
    VideoSettingsCapture::TearDown();
    ::unsetenv(platform::kTestVideoDevicesVariable);
  }
};

TEST_F(VideoSettingsCard, TheSwitchingValuesAreTheRunningProgramsAndReachIt) {
  platform::HWND capture = 0;
  ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return (capture = model->GetCaptureWindow(kCardDevice)) != 0; }, kWait));
  const std::string key = "MediaSource3\\Source0";
  VideoSource source{key, kCardDevice, 1, false, capture};
  // The sheet of an input behind a switcher shows the switching values; the card keeps them for
  // every input it switches.
  CVideoSettingsDlg dlg(nullptr, store, source, "Desk camera", 128, true, 3, "MediaSource3", main->Hwnd());
  EXPECT_EQ(dlg.Values().switchingDelay, 50) << "asked of the program";
  EXPECT_EQ(dlg.Values().precapture, 0);
  platform::uitest::Later(0, [&] {
    // Performance (0), Video Driver (1), Advanced (2), Wireless Devices (3).
    platform::PropertyPage* advanced = dlg.GetPage(2);
    EXPECT_EQ(advanced->GetDlgItemText(1031), "50");
    advanced->SetDlgItemText(1031, "300");
    advanced->SetDlgItemText(1032, "6");
    dlg.PressButton(platform::IDOK);
  });
  ASSERT_EQ(dlg.Run(), platform::IDOK);
  const auto asked = [&](int code) { return platform::SendMessage(capture, WM_TAMREL_GET_PARAM, code, 0); };
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return asked(3) == 300 && asked(4) == 6; }, kWait))
      << asked(3) << " ms, " << asked(4) << " frames";
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
