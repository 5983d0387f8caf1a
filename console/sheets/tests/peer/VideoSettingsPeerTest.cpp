// The Video Settings sheet of a screen source with the real tmvidcap on a private X server: the
// capture area and frame rate set on the sheet reach the running capture process, and a frame
// client is then served frames of the new size.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "MessagePump.h"
#include "TestSupport.h"
#include "Xvfb.h"
#include "common/FrameSource.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "common/ServerLink.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "console/sheets/VideoSettingsDlg.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/MediaSourceTree.h"
#include "mediasource/PrivateStruct.h"
#include "platform/bus/Bus.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using platform::DWORD;
using platform::HWND;

// Instance 1 of the product; paths such as kInput are relative to this key.
const std::string kProductKey = std::string(kProductBaseKey) + "\\1";
constexpr int kMediaSource = 1;
constexpr int kScreenDevice = 12;
constexpr int kWait = 30000;
constexpr int kTestFolderLevels = 2;  // the test lies two folders below the build folder
const std::string kInput = "MediaSource1\\Source0";

// Returns void because ASSERT_EQ leaves the function with a plain return.
void SetText(const std::string& path, const char* name, const std::string& text) {
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr),
            platform::ERROR_SUCCESS);
  // The length counts the closing zero of the string, so "Desk" is stored as 5 bytes.
  platform::RegSetValue(key, name, platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
  platform::RegCloseKey(key);
}

// The size of the next frame the capture process serves the consumer.
std::pair<int, int> NextFrameSize(CFrameSource& source, DWORD id) {
  FrameImage frame;
  // Asks again until a frame is given or 30 seconds have passed. A timeout gives 0 x 0, which
  // equals no expected size, so the caller's comparison fails.
  if (!tamrel::testing::WaitUntil(
          [&] { return source.GetFrame(id, frame, CFrameSource::kFreshFrameMs) == CFrameSource::kFrameGiven; }, kWait)) {
    return {0, 0};
  }
  source.ReleaseFrame(id);
  return {frame->Width(), frame->Height()};
}

// Prepares all that the capture process reads or talks to: the X server, the registry records, the
// main window and the server link. The process itself is started by the test through StartVidCap
// and announces its window to m_main, which is how m_capture gets its value.
class VideoSettingsPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The screen must hold the captured area: 640 x 480 at (100, 50) ends at (740, 530), inside
    // 1024 x 768.
    ASSERT_TRUE(m_server.Start(1024, 768, 24)) << m_server.Error();
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    SetText(kProductKey, "Installed Dir", std::filesystem::canonical(tamrel::testing::BinaryDir()).string());
    SetText(kProductKey, "Debug Dir", std::filesystem::canonical(tamrel::testing::BinaryDir()).string());
    ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
    // The screen media source as the wizard saves it, one input whose area is 640 x 480 at
    // (100, 50), served at its captured size.
    CMediaSourceTree tree;
    tree.Settings().SetBaseKey(kProductKey);
    tree.Load();
    MediaSourceRecord* screen = tree.NewMediaSource();
    // The number is fixed in kInput and in the capture command line, so the new source must be the
    // first one.
    ASSERT_EQ(screen->number, kMediaSource);
    screen->GroupTitle = "Desk";
    screen->CaptureDevice = kScreenCaptureDeviceText;
    SourceRecord* input = tree.NewInput();
    input->vidType = 0;
    input->Title = "Desktop";
    ASSERT_EQ(tree.InsertInput(input, 1), 1);
    InitPrivateStruct(screen->PrivateStruct, kScreenPrivate.type, kScreenPrivate.subtype);
    ASSERT_EQ(tree.SaveMediaSource(), 1);
    // Position, captured size and served size, in this order; the sheet later writes the same
    // layout.
    SetText(kProductKey + "\\" + kInput, "Window", "100 50 640 480 640 480 1");

    m_main = platform::CreateWindow("TamrelTestMain", "Tamrel", [this](HWND, platform::UINT m, platform::WPARAM w,
                                                                        platform::LPARAM l) {
      // Keeps the first window announced. A low byte of 8 is passed over, the value by which
      // WebServicesPeerTest knows the supervisor's window.
      if (m == WM_TAMREL_IDENTIFY.Get() && m_capture == 0 && (w & 0xFF) != 8) m_capture = static_cast<HWND>(l);
      return platform::LRESULT{0};
    });
    ASSERT_EQ(m_link.Open(m_main, 0, kTestFolderLevels, kServerLinkWindowClient, 0, true), kServerLinkOpened);
    ASSERT_TRUE(m_store.OpenRoot(kProductKey.c_str(), platform::KEY_READ | platform::KEY_WRITE));
  }

  void TearDown() override {
    // The process is asked to quit and gets 30 seconds before it is killed, while the link and the
    // window it talks to still exist. TearDown also runs after a SetUp that failed halfway, hence
    // the checks on the handles.
    if (m_capture) platform::PostMessage(m_capture, WM_TAMREL_QUIT, static_cast<platform::WPARAM>(-1), 0);
    if (m_vidcap.Running() && m_vidcap.Wait(kWait) == -1) m_vidcap.Kill();
    m_link.Close();
    if (m_main) platform::DestroyWindow(m_main);
  }

  // tmvidcap as the main program starts it.
  void StartVidCap() {
    const std::string program = (tamrel::testing::BinaryDir() / "programs" / "tmvidcap").string();
    m_vidcap = tamrel::testing::SpawnProgram(
        platform::SplitCommandLine(BuildCaptureCommandLine(program, kMediaSource, m_main)), {"QT_QPA_PLATFORM=offscreen"});
    // The announcement is a message to m_main, whose handler sets m_capture, so the wait has to
    // pump messages. The exit code is asked for only when the wait fails.
    ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return m_capture != 0; }, kWait)) << "exit " << m_vidcap.Wait(0);
  }

  // Declared first and so destroyed last, after the process and the link.
  tamrel::testing::XvfbServer m_server;
  tamrel::testing::Process m_vidcap;
  HWND m_main = 0;
  HWND m_capture = 0;
  CServerLink m_link;
  CRegKeyTree m_store;
};

TEST_F(VideoSettingsPeer, TheRunningCaptureProcessServesTheAreaSetOnTheSheet) {
  StartVidCap();
  CFrameSource frames(kScreenDevice);
  ASSERT_TRUE(frames.Start(1));
  const auto consumer = frames.AddConsumer(0);
  frames.SetCaptureWindow(m_capture);
  // Registration with the capture window completes some time after the window is set, so the test
  // waits for it before asking for frames.
  ASSERT_TRUE(tamrel::testing::WaitUntil(
      [&] { return frames.RegistrationState() == CFrameSource::Registration::Registered; }, kWait));
  // The size before the change; without it the later 400 x 300 would not prove that the sheet had
  // an effect.
  EXPECT_EQ(NextFrameSize(frames, consumer.id), std::make_pair(640, 480));

  VideoSource source{kInput, kScreenDevice, 1, true, m_capture};
  // For a screen source the sheet begins with the Screen Capture page, which moves Performance to
  // index 1.
  CVideoSettingsDlg dlg(nullptr, m_store, source, "Desktop", 128, false, 1, "MediaSource1", m_main);
  platform::uitest::Later(0, [&] {
    // Screen Capture (0), Performance (1).
    platform::PropertyPage* screen = dlg.GetPage(0);
    // Shows that the sheet loaded the stored area before the test overwrites it.
    EXPECT_EQ(screen->GetDlgItemText(1014), "640");
    screen->SetDlgItemText(1082, "0");
    screen->SetDlgItemText(1083, "0");
    screen->SetDlgItemText(1014, "400");
    screen->SetDlgItemText(1015, "300");
    // Ten frames per second are stored as a period of 1000 / 10 = 100 ms, checked below.
    dlg.GetPage(1)->SetDlgItemText(1026, "10");
    dlg.PressButton(platform::IDOK);
  });
  ASSERT_EQ(dlg.Run(), platform::IDOK);
  // The size typed once appears twice, as captured and as served size.
  EXPECT_EQ(m_store.GetStringDefault(kInput.c_str(), "Window", ""), "0 0 400 300 400 300 1");
  EXPECT_EQ(m_store.GetDwordDefault(kInput.c_str(), "Period", 0), 100u);

  // The capture process reads the new area when told; the frames that follow have its size.
  std::pair<int, int> size;
  // Frames of the old size may still arrive after OK, so sizes are read until one fits. The last
  // one seen is kept outside the lambda for the failure message.
  EXPECT_TRUE(tamrel::testing::WaitUntil(
      [&] {
        size = NextFrameSize(frames, consumer.id);
        return size == std::make_pair(400, 300);
      },
      kWait))
      << size.first << " x " << size.second;
  frames.Stop();
}

}  // namespace
