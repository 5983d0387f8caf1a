// The main window end to end with the suite's real capture program on a private X server: a
// schedule on the screen input, with the scheduler's clock injected, starts tmvidcap's webcast
// of the input on timer 306 inside its window and stops it after; Preview Video opens the Local
// Display on the running source and Create Web Page sizes the new page from it; the shut-down
// stores the view to be opened again at the next start, which does so, and Stop closes it.
#include <signal.h>

#include <filesystem>

#include <QApplication>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Xvfb.h"
#include "common/RegKeyTree.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/tests/ModalTestSupport.h"
#include "console/localview/tests/ScreenSourceSupport.h"
#include "console/model/tests/ModelTestSupport.h"
#include "platform/bus/Bus.h"
#include "platform/process/Process.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using namespace modeltest;

constexpr int kWait = 30000;
constexpr int kScreenDevice = 12;

std::time_t At(int hour) { return 1798675200 + hour * 3600; }  // 2027-01-01, UTC

// The program's main window over the test installation, started in the tray, its scheduler's
// clock at `now`.
struct Console {
  Console(CRegKeyTree& store, const std::string& installDir) : link(store, installDir, host), window(host, link, store) {
    link.Scheduler().Scheduler().SetClock([this] { return now; });
    window.SetStartInTray(true);
  }
  std::time_t now = At(8);
  ManagerHost host;
  ModelLink link;
  CManagerDlg window;
};

class ScheduleEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_TRUE(server.Start(1024, 768, 24)) << server.Error();
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return platform::IDOK;
    });
    install = realsources::MakeCaptureInstallation();
    installDir = install.string();
    SetDword("Manager", "Setup", 1);
    SetDword("Manager", "NoWarnOnline", 1);
    SetDword("Manager", "NoWarnShutdown", 1);
    SetText("Dynamic DNS", "Host Name", "desk");

    realsources::MakeScreenMediaSource();
    // Every day 09:00-17:00 on the screen input.
    realsources::StoreDailySchedule(kNodeScreenCapture, kScreenDevice << 16 | 1, 9, 17);
    ASSERT_TRUE(store.OpenRoot(kProductKey.c_str(), platform::KEY_READ | platform::KEY_WRITE));
  }
  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    for (platform::DWORD pid : captured) {
      if (!tamrel::testing::WaitUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 10000)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
      }
    }
  }
  // The capture program's pid, kept so that the test ends it should the shut-down not.
  void Remember(const CConsoleModel& model) {
    platform::DWORD pid = 0;
    if (const platform::HWND window = model.GetCaptureWindow(kScreenDevice)) platform::GetWindowThreadProcessId(window, &pid);
    if (pid) captured.push_back(pid);
  }
  void Tick(CManagerDlg& window) { window.SendMessage(platform::WM_TIMER, kSchedulerTimer, 0); }

  tamrel::testing::XvfbServer server;
  std::filesystem::path install;
  std::string installDir;
  CRegKeyTree store;
  std::vector<std::string> boxes;
  std::vector<platform::DWORD> captured;
};

TEST_F(ScheduleEndToEndTest, TimerRunsTheScheduleOnTheRealCaptureProgramAndLocalViewsComeBack) {
  int viewId = -1;
  {
    Console console(store, installDir);
    ModelLink& link = console.link;
    CManagerDlg& window = console.window;
    std::time_t& now = console.now;
    ASSERT_TRUE(window.Create());
    CConsoleModel& model = link.Model();
    ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return model.GetCaptureWindow(kScreenDevice) != 0; }, kWait));
    Remember(model);
    ASSERT_EQ(model.Schedules().size(), 1u);
    CSourceNode* schedule = model.Schedules()[0];
    CSourceNode* desktop = schedule->Parent();
    ASSERT_NE(desktop, nullptr);

    // 08:00, before the window: the start-up's own pass left the input alone.
    MainWindow::Drain();
    EXPECT_FALSE(desktop->IsWebcast());
    EXPECT_EQ(desktop->m_state, kStateStopped);

    // 12:00: timer 306 starts the webcast and shows the schedule active.
    now = At(12);
    Tick(window);
    ASSERT_TRUE(tamrel::testing::PumpUntil(
        [&] { return desktop->m_state == kStateRunning && schedule->m_state == kStateRunning; }, kWait))
        << desktop->m_state << " " << schedule->m_state;
    EXPECT_TRUE(desktop->IsWebcast());
    now += 5;
    Tick(window);
    MainWindow::Drain();
    EXPECT_EQ(desktop->m_byHand, 0);

    // Preview Video on the running input: a Local Display with live pictures.
    link.SelectNode(desktop);
    window.SendMessage(platform::WM_COMMAND, 32807, 0);
    ASSERT_EQ(link.LocalViews().size(), 1u);
    CLocalDisplayDlg* display = link.LocalViews()[0]->Window();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->GetWindowText(), "Desktop - Idle");
    ASSERT_TRUE(platform::uitest::RunUntil([&] { return display->FramesShown() >= 2; }, kWait));
    EXPECT_EQ(display->FrameSize(), QSize(640, 480));
    viewId = link.LocalViews()[0]->Id();
    // The same command again reuses the view.
    window.SendMessage(platform::WM_COMMAND, 32807, 0);
    EXPECT_EQ(link.LocalViews().size(), 1u);

    // Create Web Page on the running input: the new page takes the capture program's frame size.
    modaltest::OnModal([&](platform::Dialog& pages) {
      EXPECT_EQ(pages.GetWindowText(), "Web Pages");
      modaltest::OnModal([&](platform::Dialog& page) {
        EXPECT_EQ(page.GetWindowText(), "New Web Page for Desktop");
        EXPECT_EQ(page.GetDlgItemText(1018), "640");
        EXPECT_EQ(page.GetDlgItemText(1019), "480");
        modaltest::Shot(page, "new-web-page.png");
        page.SendMessage(platform::WM_COMMAND, platform::IDCANCEL, 0);
      });
      pages.SendMessage(platform::WM_COMMAND, 1145, 0);
      pages.SendMessage(platform::WM_COMMAND, platform::IDCANCEL, 0);
    });
    window.SendMessage(platform::WM_COMMAND, 32810, 0);
    EXPECT_FALSE(window.ModalDialog());

    // 17:00: the window has ended; the webcast stops.
    now = At(17);
    Tick(window);
    ASSERT_TRUE(tamrel::testing::PumpUntil(
        [&] { return desktop->m_state == kStateStopped && schedule->m_state == kStateStopped; }, kWait))
        << desktop->m_state << " " << schedule->m_state;
    EXPECT_FALSE(desktop->IsWebcast());

    // The shut-down closes the view as the program, not the user, did.
    window.Shutdown(0);
    EXPECT_TRUE(link.LocalViews().empty());
    window.DestroyWindow();
  }
  const auto stored = LoadLocalViewRecord(viewId);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->open, 1);
  EXPECT_EQ(stored->device, kScreenDevice);

  // The capture program has ended (a new one would leave the media source to it otherwise).
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return ::kill(static_cast<pid_t>(captured[0]), 0) != 0; }, kWait));
  // The shut-down ended with a quit request to the thread, as when the program ends; the test
  // goes on, so the request is taken off the queue.
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
  }
  // The shut-down ended every child of this process, and here the X server is one: a new one
  // stands in for the screen.
  ASSERT_TRUE(server.Start(1024, 768, 24)) << server.Error();
  // The next start opens it again (hidden while the window starts in the tray).
  Console console(store, installDir);
  ModelLink& link = console.link;
  CManagerDlg& window = console.window;
  ASSERT_TRUE(window.Create());
  Remember(link.Model());
  ASSERT_EQ(link.LocalViews().size(), 1u);
  CLocalDisplayDlg* reopened = link.LocalViews()[0]->Window();
  ASSERT_NE(reopened, nullptr);
  EXPECT_FALSE(reopened->Widget()->isVisible());
  // Coming back from the tray shows it; going there again hides it.
  window.RestoreFromTray();
  EXPECT_TRUE(reopened->Widget()->isVisible());
  // It shows the input's live picture again, from the new capture program.
  ASSERT_TRUE(platform::uitest::RunUntil([&] { return reopened->FramesShown() >= 2; }, kWait));
  window.MinimizeToTray();
  EXPECT_FALSE(reopened->Widget()->isVisible());
  window.RestoreFromTray();
  // Stop on the input closes its window as the user would: it stays closed at the next start.
  link.SelectNode(link.Model().FindNode(kNodeScreenCapture, kScreenDevice << 16 | 1));
  window.SendMessage(platform::WM_COMMAND, 32785, 0);
  ASSERT_EQ(link.LocalViews().size(), 1u);
  EXPECT_EQ(link.LocalViews()[0]->Window(), nullptr);
  EXPECT_EQ(LoadLocalViewRecord(viewId)->open, 0);
  window.Shutdown(0);
  window.DestroyWindow();
  // The installation has neither the audio program nor the host-name client, whose starts report
  // that; nothing else.
  std::erase_if(boxes, [](const std::string& box) { return box.starts_with("Unable to start "); });
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
