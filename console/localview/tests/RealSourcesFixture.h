#pragma once
// The suite's real capture program for the console's tests: a private X server where a window
// moves a square (the screen source, media source 1, device 12) and the fake multipart network
// camera on 127.0.0.1 (media source 2, device 31), started by a console model whose main
// window is the test thread's. Included once per test executable.
#include <signal.h>

#include <filesystem>

#include "PainterChild.h"
#include "Xvfb.h"
#include "ScreenSourceSupport.h"
#include "capture/netcam/tests/NetCamTestSupport.h"
#include "common/FrameSource.h"
#include "common/ServerLink.h"
#include "console/model/tests/ModelTestSupport.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/MediaSourceTree.h"
#include "mediasource/PrivateStruct.h"
#include "platform/imaging/tests/JpegTestSupport.h"
#include "platform/process/Process.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "tests/fakes/PythonPeer.h"

namespace realsources {

using namespace modeltest;
using platform::DWORD;

constexpr int kWait = 30000;
constexpr int kScreenDevice = 12;
constexpr int kCameraDevice = 31;

inline std::string Real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }
inline bool Alive(DWORD pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }
inline std::filesystem::path ShotDir() {
  const std::filesystem::path dir = "/tmp/shots/sched";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

class RealSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start(1024, 768, 24)) << server.Error();
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return platform::IDOK;
    });
    painter = tamrel::testing::SpawnChild("Painter", {}, {"QT_QPA_PLATFORM=xcb"});
    install = MakeCaptureInstallation();

    // Media source 1: the screen, an area of 640 x 480 served at that size.
    MakeScreenMediaSource();

    // Media source 2: the network camera "Porch" with 64 x 48 frames.
    const auto dir = tamrel::testing::MakeTempDir("frames");
    const auto jpeg = platform::testing::EncodeJpeg(platform::testing::PatternRgb(64, 48), 64, 48, TJPF_RGB, TJSAMP_420);
    tamrel::testing::WriteFile(dir / "frame.jpg", std::string(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(camera.Start("netcam/netcam_fake.py", {"--frames", (dir / "frame.jpg").string()})) << camera.Error();
    PrivateStructBytes record{};
    InitPrivateStruct(record, 1, 0x101);
    SetText("MediaSource2", "CaptureDevice", "31. Network Video Device:Porch");
    SetBinary("MediaSource2", "PrivateStruct", std::vector<std::uint8_t>(record.begin(), record.end()));
    netcamtest::MakeCamera(kProductKey + "\\MediaSource2\\Source0", "127.0.0.1", static_cast<DWORD>(camera.Port()), "/video");
    SetText("MediaSource2\\Source0", "Title", "Porch");

    model = std::make_unique<CConsoleModel>(&view);
    main = std::make_unique<MainWindow>(*model);
    model->CreateModuleSet();
    model->LoadManagerSettings();
    BeforeTrees();
    model->BuildTrees();
    ASSERT_EQ(link.Open(main->Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
    model->StartAutostarts();
    for (DWORD pid : model->TrustedProcesses()) started.push_back(pid);
    ASSERT_TRUE(tamrel::testing::PumpUntil(
        [&] { return model->GetCaptureWindow(kScreenDevice) && model->GetCaptureWindow(kCameraDevice); }, kWait));
  }
  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    if (model) model->CloseCaptureProcesses(true);
    link.Close();
    for (DWORD pid : started) {
      if (!tamrel::testing::WaitUntil([&] { return !Alive(pid); }, 10000)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    painter.Kill();
  }

  // Records the test adds to the store before the model builds its trees.
  virtual void BeforeTrees() {}

  // A frame source of the device bound to its capture program, as the main window keeps one.
  std::unique_ptr<CFrameSource> SourceOf(int device) {
    auto source = std::make_unique<CFrameSource>(device);
    EXPECT_TRUE(source->Start(1));
    source->SetCaptureWindow(model->GetCaptureWindow(device));
    return source;
  }

  tamrel::testing::XvfbServer server;
  tamrel::testing::Process painter;
  tamrel::testing::PythonPeer camera;
  std::filesystem::path install;
  RecordingView view;
  std::unique_ptr<CConsoleModel> model;
  std::unique_ptr<MainWindow> main;
  CServerLink link;
  std::vector<DWORD> started;
  std::vector<std::string> boxes;
};

}  // namespace realsources
