// The console model with the suite's real capture program: a screen source on a private X
// server and a network camera (the fake multipart camera on 127.0.0.1). The model loads the
// trees, starts one tmvidcap per source after the start delay, follows their announcements
// and a frame client's viewers, writes the pages, keeps the autostart list across a restart,
// and asks the capture programs to quit at shut-down.
#include <algorithm>
#include <signal.h>

#include <filesystem>

#include "ModelTestSupport.h"
#include "Xvfb.h"
#include "capture/netcam/tests/NetCamTestSupport.h"
#include "capture/vidcap/tests/VidCapTestSupport.h"
#include "common/CaptureWindowMessages.h"
#include "common/RegKeyEntry.h"
#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "mediasource/PrivateStruct.h"
#include "platform/imaging/tests/JpegTestSupport.h"
#include "platform/process/Process.h"
#include "tests/fakes/PythonPeer.h"

namespace {

using namespace modeltest;
using platform::DWORD;
using platform::HWND;
using tamrel::testing::PumpUntil;

constexpr int kWait = 30000;
constexpr int kScreenDevice = 12;
constexpr int kCameraDevice = 31;
constexpr DWORD kViewer = 0x0A00007F;  // 127.0.0.10

std::string Real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }
bool Alive(DWORD pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start(1024, 768, 24)) << server.Error();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // the capture programs' control windows
    ResetInstallation();
    // The install folder of the console with a copy of tmvidcap, which finds its instance by
    // "Installed Dir"; this test (one folder below the build's console folder) by "Debug Dir".
    install = tamrel::testing::MakeTempDir("install");
    std::filesystem::create_directories(install / "programs");
    std::filesystem::copy_file(tamrel::testing::BinaryDir() / "programs" / "tmvidcap", install / "programs" / "tmvidcap");
    SetText("", "Installed Dir", Real(install));
    SetText("", "Debug Dir", Real(std::filesystem::path(platform::ProgramPath()).parent_path().parent_path()));
    LayOutPageTemplates(install);
    SetText("", "Start Delay", "100");
    SetDword("Manager", "Use JSIndex", 1);

    vidcaptest::MakeScreenSource("100 50 640 480 320 240 1");
    StartCamera();
    MakeCameraSource();
  }
  void TearDown() override {
    link.Close();
    for (DWORD pid : started) {
      if (Alive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }

  void StartCamera() {
    const auto dir = tamrel::testing::MakeTempDir("frames");
    const auto jpeg = platform::testing::EncodeJpeg(platform::testing::PatternRgb(64, 48), 64, 48, TJPF_RGB, TJSAMP_420);
    tamrel::testing::WriteFile(dir / "frame.jpg", std::string(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(camera.Start("netcam/netcam_fake.py", {"--frames", (dir / "frame.jpg").string()})) << camera.Error();
  }
  // Media source 2: the network camera "Porch".
  void MakeCameraSource() {
    PrivateStructBytes record{};
    InitPrivateStruct(record, 1, 0x101);
    SetText("MediaSource2", "CaptureDevice", "31. Network Video Device:Porch");
    SetBinary("MediaSource2", "PrivateStruct", std::vector<std::uint8_t>(record.begin(), record.end()));
    netcamtest::MakeCamera(kProductKey + "\\MediaSource2\\Source0", "127.0.0.1", static_cast<DWORD>(camera.Port()), "/video");
    SetText("MediaSource2\\Source0", "Title", "Porch");
  }

  // The start-up of the main window as far as the model goes.
  void StartUp(CConsoleModel& model, MainWindow& main) {
    model.CreateModuleSet();
    model.LoadManagerSettings();
    model.BuildTrees();
    ASSERT_EQ(link.Open(main.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
    model.StartAutostarts();
    for (DWORD pid : model.TrustedProcesses()) started.push_back(pid);
    const bool both = PumpUntil([&] { return model.GetCaptureWindow(kScreenDevice) && model.GetCaptureWindow(kCameraDevice); }, kWait);
    std::string alive;
    for (DWORD pid : started) alive += std::to_string(pid) + (Alive(pid) ? " alive " : " gone ");
    ASSERT_TRUE(both) << model.GetCaptureWindow(kScreenDevice) << " " << model.GetCaptureWindow(kCameraDevice) << " " << alive
                      << " main " << main.others.size();
  }
  std::filesystem::path Page(const std::string& name) { return install / "webcast" / "dynamicindex" / (name + ".html"); }

  tamrel::testing::XvfbServer server;
  tamrel::testing::PythonPeer camera;
  std::filesystem::path install;
  CServerLink link;
  std::vector<DWORD> started;
};

TEST_F(EndToEndTest, CaptureProgramsAnnounceServeViewersAndQuit) {
  RecordingView view;
  CConsoleModel model(&view);
  MainWindow main(model);
  StartUp(model, main);
  EXPECT_EQ(started.size(), 2u);  // one capture program per media source
  // The screen source sorts after the network camera (device class 2 after 1).
  ASSERT_EQ(model.Cameras().size(), 2u);
  CSourceNode* porch = model.Cameras()[0];
  CSourceNode* desktop = model.Cameras()[1];
  EXPECT_EQ(porch->Type(), kNodeNetworkCamera);
  EXPECT_EQ(desktop->Type(), kNodeScreenCapture);

  // The pages of both devices, and the dynamic index (the JavaScript index is on).
  for (const char* name : {"cam0av", "cam0vo", "cam1av", "cam1vo"}) {
    ASSERT_TRUE(std::filesystem::exists(Page(name))) << name;
  }
  EXPECT_NE(tamrel::testing::ReadFile(Page("cam1av")).find("width=320 height=240"), std::string::npos);
  EXPECT_NE(tamrel::testing::ReadFile(Page("cam0vo")).find("<title>Porch</title>"), std::string::npos);
  EXPECT_GE(view.dynamicIndexWrites, 2);
  // The display names carry the frame sizes the announced capture programs tell.
  {
    CRegKeyEntry names;
    ASSERT_EQ(names.Open(platform::HKEY_LOCAL_MACHINE, (kProductKey + "\\SourceNames").c_str(), platform::KEY_READ), 0);
    EXPECT_EQ(names.GetStringDefault("12.0.320.240", ""), "Desktop");
    std::vector<std::string> values;
    names.EnumValues(values);
    EXPECT_EQ(std::count_if(values.begin(), values.end(), [](const std::string& v) { return v.rfind("12.0.", 0) == 0; }), 1);
    EXPECT_EQ(std::count_if(values.begin(), values.end(), [](const std::string& v) { return v.rfind("31.0.", 0) == 0; }), 1);
  }

  // Webcasting the screen: running; a frame client's viewer makes it active, its leave running.
  ASSERT_TRUE(model.SetWebcasting(desktop, true, false));
  ASSERT_TRUE(PumpUntil([&] { return desktop->m_state == kStateRunning; }, kWait));
  EXPECT_EQ(desktop->m_ownFlags, kStatusCapturing);
  const HWND capture = model.GetCaptureWindow(kScreenDevice);
  const DWORD id = static_cast<DWORD>(platform::SendMessage(capture, WM_CAPTURE_ADD_CLIENT, 0, kViewer));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(PumpUntil([&] { return desktop->m_state == kStateActive; }, kWait));
  EXPECT_EQ(model.CountViewers(kScreenDevice, 0), 1);
  EXPECT_EQ(desktop->m_ownFlags, kStatusViewed);
  EXPECT_EQ(model.MediaSources()[1]->m_allFlags, kStatusViewed);
  platform::SendMessage(capture, WM_CAPTURE_REMOVE_CLIENT, id, 0);
  ASSERT_TRUE(PumpUntil([&] { return desktop->m_state == kStateRunning; }, kWait));
  EXPECT_EQ(model.CountViewers(kScreenDevice, 0), 0);

  // The autostart list holds the webcast input.
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadBinary("Manager", "Autostarts", bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{kNodeScreenCapture, 1, 0, kScreenDevice, 0}));

  // Shut-down: every capture program is asked to quit, and none is left.
  EXPECT_TRUE(model.CloseCaptureProcesses(true));
  for (DWORD pid : started) EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return !Alive(pid); }, kWait)) << pid;
}

TEST_F(EndToEndTest, TheAutostartsComeBackOnTheNextStart) {
  {
    RecordingView view;
    CConsoleModel model(&view);
    MainWindow main(model);
    StartUp(model, main);
    ASSERT_TRUE(model.SetWebcasting(model.Cameras()[0], true, false));
    EXPECT_TRUE(model.CloseCaptureProcesses(true));
    link.Close();
  }
  for (DWORD pid : started) ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !Alive(pid); }, kWait));
  started.clear();

  RecordingView view;
  CConsoleModel model(&view);
  MainWindow main(model);
  StartUp(model, main);
  CSourceNode* porch = model.Cameras()[0];
  EXPECT_EQ(porch->m_autostart, 1);
  // Switched on again once its capture program runs.
  ASSERT_TRUE(PumpUntil([&] { return porch->m_state == kStateRunning; }, kWait));
  EXPECT_EQ(model.Cameras()[1]->m_autostart, 0);
  EXPECT_TRUE(model.CloseCaptureProcesses(true));
}

}  // namespace
