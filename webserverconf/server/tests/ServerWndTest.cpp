// The hidden window in this process, over a stand-in web server (a script that writes its pid
// file and records the signals it gets): its commands, the restart prompt, the end messages and
// who may send what.
#include "webserverconf/server/ServerWnd.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "ServerUiTestSupport.h"
#include "TestSupport.h"
#include "common/SuiteMessages.h"
#include "platform/firewall/FirewallBackend.h"
#include "platform/ui/BusPump.h"
#include "webserverconf/FirewallPortMap.h"
#include "webserverconf/server/ConfigurationSheet.h"
#include "webserverconf/server/ServerAboutDlg.h"

namespace {

namespace fs = std::filesystem;
using platform::HWND;
using platform::WM_COMMAND;
using platform::WM_TIMER;
using platform::uitest::RunUntil;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;
using tamrel::testing::WriteFile;

constexpr std::time_t kNoon = 1709640000;  // 12:00:00 UTC, Tuesday, March 05, 2024

std::string Hex(HWND hwnd) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", hwnd);
  return text;
}

// args: window, message, wParam, lParam ("self": a window of this process). Sends and exits.
TAMREL_CHILD(SendToWindow) {
  const auto target = static_cast<HWND>(std::stoul(args.at(0), nullptr, 16));
  const HWND self = platform::CreateWindow("TamrelTestOther", "Other", platform::DefWindowProc);
  const auto message = static_cast<platform::UINT>(std::stoul(args.at(1)));
  const auto wParam = static_cast<platform::WPARAM>(std::stoull(args.at(2)));
  const auto lParam = args.at(3) == "self" ? static_cast<platform::LPARAM>(self) : std::stoll(args.at(3));
  platform::SendMessage(target, message, wParam, lParam);
  // Whatever the supervisor posted back is in the queue by now.
  platform::MSG msg;
  int posted = 0;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) ++posted;
  return posted;
}

class ServerWnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform::ResetQuitReceived();
    m_paths = HttpdConfPaths::FromInstallFolder(tamrel::testing::InstallDir().string());
    int port = 0;
    ASSERT_TRUE(WriteDefaultHttpdConf(m_paths, port).ok);
    m_context = std::make_unique<CServerContext>(m_paths);
    m_context->SetCurrentPort(port);
    m_state = tamrel::testing::MakeTempDir("server");

    WebServerSettings settings;
    settings.serverArgv = {"/bin/sh", (tamrel::testing::SourceDir() / "webserverconf/tests/data/fake_tws.sh").string(),
                           m_paths.PidFile(), m_state.string()};
    settings.serverRoot = m_paths.serverRoot;
    settings.pidFile = m_paths.PidFile();
    settings.computerName = "cam-pc";
    settings.stopWaitMs = 5000;
    m_control = std::make_unique<CWebServerControl>(settings, m_firewall);
    m_control->SetCurrentPort(port);
    ASSERT_TRUE(m_log.Open(LogPath().string()));
    m_wnd = std::make_unique<CServerWnd>(*m_context, *m_control, m_log, m_link);
    ASSERT_TRUE(m_wnd->Create());
    m_wnd->SetMainWindow(m_main.Handle());
  }
  void TearDown() override {
    m_wnd.reset();
    m_control.reset();
    platform::ResetQuitReceived();
  }

  fs::path LogPath() const { return fs::path(m_paths.installFolder) / "logs/tmserver_httpd.log"; }
  std::string Signals() const { return fs::exists(m_state / "signals") ? ReadFile(m_state / "signals") : ""; }
  std::string Checks() const { return fs::exists(m_state / "checks") ? ReadFile(m_state / "checks") : ""; }
  // The server has written its pid file whole (it is created before its line is written).
  bool PidFileWritten() {
    return WaitUntil([&] {
      return fs::exists(m_paths.PidFile()) && ReadFile(m_paths.PidFile()) == std::to_string(m_control->ServerPid()) + "\n";
    }, 20000);
  }
  bool ServerUp() { return m_control->StartWebServer() && PidFileWritten(); }
  void Tick() { m_wnd->SendMessage(WM_TIMER, CServerWnd::kTimerId); }
  void Command(platform::UINT id) { m_wnd->SendMessage(WM_COMMAND, id); }
  // Lets the bus pump deliver what was posted to the test's main window.
  void Deliver(size_t atLeast) {
    EXPECT_TRUE(RunUntil([&] { return m_main.received.size() >= atLeast; }, 20000));
  }
  int QuitsToMain() const {
    return m_main.Count(WM_TAMREL_QUIT, 8, static_cast<platform::LPARAM>(m_hwndSeen ? m_hwndSeen : m_wnd->GetSafeHwnd()));
  }
  int ChildSends(platform::UINT message, platform::WPARAM wParam, const std::string& lParam = "0") {
    auto child = tamrel::testing::SpawnChild("SendToWindow", {Hex(m_wnd->GetSafeHwnd()), std::to_string(message),
                                                              std::to_string(wParam), lParam});
    int code = -1;
    EXPECT_TRUE(RunUntil([&] { return (code = child.Wait(0)) != -1; }, 30000));
    return code;
  }

  servertest::ScriptedBoxes m_boxes;
  servertest::RecordingWindow m_main;
  HttpdConfPaths m_paths;
  std::unique_ptr<CServerContext> m_context;
  fs::path m_state;
  CFirewallPortMap m_firewall{platform::CreateDefaultFirewallBackend()};
  std::unique_ptr<CWebServerControl> m_control;
  CServerLog m_log{[] { return kNoon; }};
  CServerLink m_link;
  std::unique_ptr<CServerWnd> m_wnd;
  HWND m_hwndSeen = 0;
};

TEST_F(ServerWnd, TheWindowIsHiddenAndFoundByItsTitleAndReportsThePortToTheMainWindow) {
  EXPECT_EQ(platform::FindWindow("Quorvex Server", "Quorvex Server"), m_wnd->GetSafeHwnd());
  EXPECT_FALSE(platform::IsWindowVisible(m_wnd->GetSafeHwnd()));
  Deliver(1);
  EXPECT_EQ(m_main.Count(WM_TAMREL_SET_PARAM, 257, 8080), 1);
  // A rewrite with a new port tells the main program, and the next mapping uses it.
  HttpdConfValues v;
  ASSERT_TRUE(ParseHttpdConf(m_paths.Configuration(), v).ok);
  v.port = 8181;
  ASSERT_TRUE(m_context->Rewrite(v).ok);
  Deliver(2);
  EXPECT_EQ(m_main.Count(WM_TAMREL_SET_PARAM, 257, 8181), 1);
  EXPECT_EQ(m_control->CurrentPort(), 8181);
}

TEST_F(ServerWnd, ChangesWhileTheServerRunsAskOnceForARestartThatIsCheckedFirst) {
  ASSERT_TRUE(ServerUp());
  m_context->CountChange();
  m_context->CountChange();
  m_boxes.answers = {platform::IDYES};
  // The timer keeps running while the box is open; it must not open a second one.
  m_boxes.whileShown = [&](const platform::MessageBoxRequest&) {
    EXPECT_TRUE(m_wnd->PromptOpen());
    Tick();
  };
  Tick();
  m_boxes.whileShown = nullptr;
  ASSERT_EQ(m_boxes.asked.size(), 1u);
  EXPECT_EQ(m_boxes.asked[0].text, "Restart the web server");
  EXPECT_EQ(m_boxes.asked[0].caption, "Configuration changed");
  EXPECT_EQ(m_boxes.asked[0].flags & platform::MB_TYPEMASK, platform::MB_YESNO);
  EXPECT_EQ(m_context->Changes(), 0u);
  EXPECT_EQ(Checks(), "check\n");
  EXPECT_TRUE(WaitUntil([&] { return Signals() == "USR1\n"; }, 20000));
  Tick();
  EXPECT_EQ(m_boxes.asked.size(), 1u);

  // A change made while the box is open is asked about at the next tick, not lost.
  m_context->CountChange();
  m_boxes.answers = {platform::IDNO, platform::IDNO};
  m_boxes.whileShown = [&](const platform::MessageBoxRequest&) { m_context->CountChange(); };
  Tick();
  m_boxes.whileShown = nullptr;
  EXPECT_EQ(m_context->Changes(), 1u);
  Tick();
  EXPECT_EQ(m_boxes.asked.size(), 3u);
  EXPECT_EQ(Signals(), "USR1\n");  // No restarts nothing
}

TEST_F(ServerWnd, AConfigurationTheServerRejectsIsShownAndNotSignalled) {
  ASSERT_TRUE(ServerUp());
  WriteFile(m_state / "reject", "Invalid command 'Bogus'\n");
  m_context->CountChange();
  m_boxes.answers = {platform::IDYES};
  Tick();
  ASSERT_EQ(m_boxes.asked.size(), 2u);
  EXPECT_EQ(m_boxes.asked[1].text,
            "The web server did not accept the changed configuration and goes on with the one it has:\n\n"
            "Invalid command 'Bogus'\n");
  EXPECT_EQ(Signals(), "");
  EXPECT_TRUE(m_control->HasProcess());
}

TEST_F(ServerWnd, ChangesWhileTheServerIsStoppedWaitForItsStart) {
  m_context->CountChange();
  Tick();
  EXPECT_TRUE(m_boxes.asked.empty());
  EXPECT_EQ(m_context->Changes(), 1u);
  m_boxes.fallback = platform::IDNO;
  Command(CServerWnd::kStartServer);
  ASSERT_TRUE(PidFileWritten());
  Tick();
  EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Restart the web server"});
}

TEST_F(ServerWnd, StopStartAndTheSheetByCommand) {
  ASSERT_TRUE(ServerUp());
  const pid_t first = m_control->ServerPid();
  Command(CServerWnd::kStopServer);
  EXPECT_FALSE(m_control->HasProcess());
  EXPECT_FALSE(fs::exists(m_paths.PidFile()));
  EXPECT_EQ(::kill(first, 0), -1);  // waited for and reaped
  // A start right after the stop is not lost.
  Command(CServerWnd::kStartServer);
  ASSERT_TRUE(m_control->HasProcess());
  EXPECT_NE(m_control->ServerPid(), first);

  Command(CServerWnd::kOpenSheet);
  CConfigurationSheet* sheet = m_wnd->Sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_NE(sheet->GetSafeHwnd(), 0u);
  Command(CServerWnd::kOpenSheet);
  EXPECT_EQ(m_wnd->Sheet(), sheet);

  // 40009: the server stops, the window goes and the program's loop ends.
  const pid_t second = m_control->ServerPid();
  const HWND hwnd = m_wnd->GetSafeHwnd();
  Command(CServerWnd::kExit);
  EXPECT_FALSE(m_control->HasProcess());
  EXPECT_EQ(::kill(second, 0), -1);
  EXPECT_FALSE(platform::IsWindow(hwnd));
  EXPECT_EQ(m_wnd->Sheet(), nullptr);
  EXPECT_TRUE(RunUntil([] { return platform::QuitReceived(); }, 20000));
}

TEST_F(ServerWnd, TheAboutBoxShowsTheVersion) {
  std::string text;
  platform::uitest::Later(30, [&] {
    auto* about = servertest::ActiveModal<CServerAboutDlg>();
    ASSERT_NE(about, nullptr);
    text = about->GetDlgItemText(1019);
    servertest::Click(about->GetDlgItem(platform::IDOK));
  });
  Command(CServerWnd::kAbout);
  // No product key here: the default version.
  EXPECT_NE(text.find("\nVersion 3.5\nBuild: "), std::string::npos) << text;
}

TEST_F(ServerWnd, QuitWritesItsLineStopsTheServerAndTellsTheMainProgram) {
  ASSERT_TRUE(ServerUp());
  const pid_t pid = m_control->ServerPid();
  m_hwndSeen = m_wnd->GetSafeHwnd();
  m_wnd->SendMessage(WM_TAMREL_QUIT, static_cast<platform::WPARAM>(-1), 0);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_FALSE(fs::exists(m_paths.PidFile()));
  EXPECT_EQ(ReadFile(LogPath()), "TWS Ended with WM_TAMREL_QUIT: 12:00:00 Tuesday, March 05, 2024 WParam=-1 LParam=0 \n");
  EXPECT_TRUE(RunUntil([&] { return QuitsToMain() == 1 && platform::QuitReceived(); }, 20000));
}

// A server that ends unasked is not started again: the supervisor tells the main program that
// it ends, gives up its window (a new supervisor may start at once), tells the user once and ends.
TEST_F(ServerWnd, AServerThatEndsUnaskedEndsTheSupervisorAfterOneBox) {
  ASSERT_TRUE(ServerUp());
  Tick();
  m_hwndSeen = m_wnd->GetSafeHwnd();
  bool windowGoneFirst = false;
  m_boxes.whileShown = [&](const platform::MessageBoxRequest&) { windowGoneFirst = !platform::IsWindow(m_hwndSeen); };
  ::kill(m_control->ServerPid(), SIGKILL);
  ASSERT_TRUE(RunUntil([&] {
    if (m_wnd->GetSafeHwnd()) Tick();
    return !m_boxes.asked.empty();
  }, 20000));
  m_boxes.whileShown = nullptr;
  EXPECT_EQ(m_boxes.Texts(),
            std::vector<std::string>{"The web server has stopped. The web pages are not served until it is started again."});
  EXPECT_TRUE(windowGoneFirst);
  EXPECT_FALSE(m_control->HasProcess());
  EXPECT_TRUE(RunUntil([&] { return QuitsToMain() == 1 && platform::QuitReceived(); }, 20000));
}

TEST_F(ServerWnd, CloseEndsTheProgramAsExitDoes) {
  ASSERT_TRUE(ServerUp());
  const pid_t pid = m_control->ServerPid();
  m_hwndSeen = m_wnd->GetSafeHwnd();
  m_wnd->SendMessage(platform::WM_CLOSE);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_FALSE(platform::IsWindow(m_hwndSeen));
  EXPECT_EQ(ReadFile(LogPath()), "TWS Ended with WM_CLOSE: 12:00:00 Tuesday, March 05, 2024\n");
  EXPECT_TRUE(RunUntil([&] { return QuitsToMain() == 1 && platform::QuitReceived(); }, 20000));
}

TEST_F(ServerWnd, TheEndOfTheSessionStopsTheServerAndWritesOneLine) {
  ASSERT_TRUE(ServerUp());
  m_hwndSeen = m_wnd->GetSafeHwnd();
  EXPECT_EQ(m_wnd->SendMessage(platform::WM_ENDSESSION, TRUE), TRUE);
  EXPECT_FALSE(m_control->HasProcess());
  EXPECT_EQ(ReadFile(LogPath()), "TWS Ended with WM_ENDSESSION: 12:00:00 Tuesday, March 05, 2024\n");
  // The window lives on until a quit follows.
  EXPECT_TRUE(platform::IsWindow(m_hwndSeen));
  EXPECT_TRUE(RunUntil([&] { return QuitsToMain() >= 1; }, 20000));
  EXPECT_FALSE(platform::QuitReceived());
}

TEST_F(ServerWnd, OtherProgramsMayEndTheSupervisorButNotCommandIt) {
  ASSERT_TRUE(ServerUp());
  // Neither the main program nor this process: refused, and nothing is posted back.
  for (const platform::UINT id : {CServerWnd::kStopServer, CServerWnd::kOpenSheet, CServerWnd::kAbout, 40034u}) {
    EXPECT_EQ(ChildSends(WM_COMMAND, id), 0) << id;
  }
  EXPECT_EQ(ChildSends(platform::WM_ENDSESSION, TRUE), 0);
  EXPECT_EQ(ChildSends(platform::WM_QUERYENDSESSION, 0), 0);
  EXPECT_TRUE(m_control->HasProcess());
  EXPECT_EQ(m_wnd->Sheet(), nullptr);
  EXPECT_TRUE(m_boxes.asked.empty());
  // A program that names its own window as the main one gets no port and does not replace it.
  EXPECT_EQ(ChildSends(WM_TAMREL_IDENTIFY, 0, "self"), 0);
  EXPECT_EQ(ChildSends(WM_TAMREL_PING_PONG, 0, "self"), 0);
  EXPECT_EQ(m_wnd->MainWindow(), m_main.Handle());
  EXPECT_EQ(ReadFile(LogPath()), "");

  // 40009 is the installer's too.
  const pid_t pid = m_control->ServerPid();
  const HWND hwnd = m_wnd->GetSafeHwnd();
  EXPECT_EQ(ChildSends(WM_COMMAND, CServerWnd::kExit), 0);
  EXPECT_FALSE(platform::IsWindow(hwnd));
  EXPECT_EQ(::kill(pid, 0), -1);
}

}  // namespace
