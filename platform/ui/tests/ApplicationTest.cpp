// The application object: InitInstance, the loop, WM_QUIT and its code, ExitInstance, thread
// messages, the command line and termination requests. Each test makes its own QApplication
// through Application::Main (every test runs in its own process).
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"

namespace platform {
namespace {

// Runs app.Main with the given arguments, offscreen; a stuck loop fails after 20 s.
int RunMain(Application& app, std::vector<std::string> args) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static std::vector<std::string> storage;
  storage = std::move(args);
  static std::vector<char*> argv;
  argv.clear();
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  return app.Main(static_cast<int>(storage.size()), argv.data());
}

void FailAfter(int ms) {
  QTimer::singleShot(ms, [] {
    ADD_FAILURE() << "the loop did not end";
    QCoreApplication::exit(99);
  });
}

class QuittingApp : public Application {
 public:
  QuittingApp() : Application("uitest") {}
  bool InitInstance() override {
    FailAfter(20000);
    commandLine = CommandLine();
    guiThread = GetCurrentThreadId();
    // A worker posts two thread messages to the GUI thread; the second one quits.
    worker = std::thread([this] {
      PostThreadMessage(guiThread, WM_APP + 5, 1, 2);
      PostThreadMessage(guiThread, WM_APP + 6, 0, 0);
    });
    return true;
  }
  void OnThreadMessage(const MSG& msg) override {
    threadMessages.push_back(msg.message);
    if (msg.message == WM_APP + 6) PostQuitMessage(42);
  }
  int ExitInstance() override {
    worker.join();
    exitCodeSeen = ExitCode();
    return ExitCode() + 1;
  }
  std::string commandLine;
  DWORD guiThread = 0;
  std::thread worker;
  std::vector<UINT> threadMessages;
  int exitCodeSeen = -1;
};

TEST(Application, QuitEndsTheLoopWithItsCodeAndExitInstanceGivesTheResult) {
  QuittingApp app;
  EXPECT_EQ(RunMain(app, {"/opt/tamrel/programs/tmvidcap", "3", "CP:0x00012345:0", "a b"}), 43);
  EXPECT_EQ(app.exitCodeSeen, 42);
  EXPECT_EQ(app.commandLine, "3 CP:0x00012345:0 \"a b\"");
  EXPECT_EQ(app.Arguments().size(), 4u);
  EXPECT_EQ(app.threadMessages, (std::vector<UINT>{WM_APP + 5, WM_APP + 6}));
}

class QuitInModal : public Dialog {
 public:
  QuitInModal() : Dialog(102) { Map(this).Timer(&QuitInModal::OnTimer); }
  BOOL OnInitDialog() override {
    SetTimer(1, 20);
    return TRUE;
  }
  void OnTimer(UINT_PTR) { PostQuitMessage(9); }
};

class ModalStartApp : public Application {
 public:
  bool InitInstance() override {
    FailAfter(20000);
    QuitInModal dlg;
    modalResult = dlg.DoModal();
    QuitInModal second;
    secondResult = second.DoModal();  // after the quit: returns at once
    return true;
  }
  INT_PTR modalResult = 0;
  INT_PTR secondResult = 0;
};

TEST(Application, AQuitInsideAModalDialogEndsTheProgram) {
  ModalStartApp app;
  EXPECT_EQ(RunMain(app, {"prog"}), 9);
  EXPECT_EQ(app.modalResult, -1);
  EXPECT_EQ(app.secondResult, -1);
}

class MainWindowApp : public Application {
 public:
  bool InitInstance() override {
    FailAfter(20000);
    m_main = std::make_unique<Dialog>(103);
    if (!m_main->Create()) return false;
    SetMainWnd(m_main.get());
    // The window's own close button ends the dialog, and with it the application.
    QTimer::singleShot(20, [this] { m_main->Widget()->close(); });
    return true;
  }
  int ExitInstance() override {
    exitedWithMain = GetMainWnd() != nullptr;
    return 5;
  }
  std::unique_ptr<Dialog> m_main;
  bool exitedWithMain = true;
};

TEST(Application, TheMainWindowsEndEndsTheApplication) {
  MainWindowApp app;
  EXPECT_EQ(RunMain(app, {"prog"}), 5);
  EXPECT_FALSE(app.exitedWithMain);
}

class RefusingApp : public Application {
 public:
  bool InitInstance() override { return false; }
  int ExitInstance() override { return 0x71; }
};

TEST(Application, AFailedInitInstanceSkipsTheLoop) {
  RefusingApp app;
  EXPECT_EQ(RunMain(app, {"prog"}), 0x71);
}

class TerminatedApp : public Application {
 public:
  bool InitInstance() override {
    FailAfter(20000);
    QTimer::singleShot(20, [] { std::raise(SIGTERM); });
    return true;
  }
  void OnTerminateRequest() override {
    terminated = true;
    Application::OnTerminateRequest();
  }
  bool terminated = false;
};

TEST(Application, SigtermAsksTheProgramToEnd) {
  TerminatedApp app;
  EXPECT_EQ(RunMain(app, {"prog"}), 0);
  EXPECT_TRUE(app.terminated);
}

}  // namespace
}  // namespace platform
