// The Local Display window with the suite's real capture program: a screen source on a private
// X server where a window moves a square, and a network camera (the fake multipart camera on
// 127.0.0.1). The window shows live pictures from the frame source, keeps the aspect when
// resized, snaps back to the native size, pauses, and always closes.
#include <signal.h>

#include <filesystem>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "Xvfb.h"
#include "capture/netcam/tests/NetCamTestSupport.h"
#include "common/FrameSource.h"
#include "common/ServerLink.h"
#include "console/controls/PreviewPane.h"
#include "console/localview/LocalDisplayDlg.h"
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

// A window on the X server whose white square moves across a dark field at 25 frames/s.
TAMREL_CHILD(Painter) {
  static int argc = 1;
  static char name[] = "painter";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  struct Field : QWidget {
    int step = 0;
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.fillRect(rect(), QColor(20, 40, 90));
      p.fillRect(QRect(40 + (step * 12) % 560, 120 + (step * 5) % 300, 80, 80), Qt::white);
      p.fillRect(QRect(0, height() - 60, width(), 60), QColor(200, 120, 30));
    }
  } field;
  field.setWindowFlags(Qt::FramelessWindowHint);
  field.setGeometry(0, 0, 1024, 768);
  field.show();
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++field.step;
    field.update();
  });
  timer.start(40);
  return app.exec();
}

namespace {

using namespace modeltest;
using platform::DWORD;

constexpr int kWait = 30000;
constexpr int kScreenDevice = 12;
constexpr int kCameraDevice = 31;

std::string Real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }
bool Alive(DWORD pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }
std::filesystem::path ShotDir() {
  const std::filesystem::path dir = "/tmp/shots/sched";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

class LocalDisplayProcessTest : public ::testing::Test {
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
    ResetInstallation();
    install = tamrel::testing::MakeTempDir("install");
    std::filesystem::create_directories(install / "programs");
    std::filesystem::copy_file(tamrel::testing::BinaryDir() / "programs" / "tmvidcap", install / "programs" / "tmvidcap");
    SetText("", "Installed Dir", Real(install));
    SetText("", "Debug Dir", Real(std::filesystem::path(platform::ProgramPath()).parent_path().parent_path()));
    LayOutPageTemplates(install);
    SetText("", "Start Delay", "100");

    // Media source 1: the screen, an area of 640 x 480 served at that size.
    CMediaSourceTree tree;
    tree.Settings().SetBaseKey(kProductKey);
    tree.Load();
    MediaSourceRecord* screen = tree.NewMediaSource();
    screen->CaptureDevice = kScreenCaptureDeviceText;
    SourceRecord* input = tree.NewInput();
    input->vidType = 0;
    input->Title = "Desktop";
    ASSERT_EQ(tree.InsertInput(input, 1), 1);
    InitPrivateStruct(screen->PrivateStruct, kScreenPrivate.type, kScreenPrivate.subtype);
    ASSERT_EQ(tree.SaveMediaSource(), 1);
    SetText("MediaSource1\\Source0", "Window", "0 0 640 480 640 480 1");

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

  // A frame source of the device bound to its capture program, as the main window keeps one.
  std::unique_ptr<CFrameSource> SourceOf(int device) {
    auto source = std::make_unique<CFrameSource>(device);
    EXPECT_TRUE(source->Start(1));
    source->SetCaptureWindow(model->GetCaptureWindow(device));
    return source;
  }
  static bool ShowsFrames(CLocalDisplayDlg& dlg, int count) {
    const int from = dlg.FramesShown();
    return platform::uitest::RunUntil([&] { return dlg.FramesShown() >= from + count; }, kWait);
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
