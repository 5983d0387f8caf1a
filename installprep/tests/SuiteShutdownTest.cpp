// Closing the suite's programs: windows of other processes on the bus get the message their
// program ends on, in the order the check asks them, and one that stays is reported.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessagePump.h"
#include "TestSupport.h"
#include "common/SuiteMessages.h"
#include "installprep/SuiteShutdown.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

namespace {

using platform::HWND;
using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;

// A window of a program of the suite in a child process: args class, title, the message that
// ends it ("quit", "close", "command", "syscommand", or "never"), and a file where it notes
// every message it got ("<message name> <wParam>").
TAMREL_CHILD(SuiteWindow) {
  const std::string className = args.at(0), title = args.at(1), endsOn = args.at(2), log = args.at(3);
  bool done = false;
  const HWND hwnd = platform::CreateWindow(className, title, [&](HWND, UINT m, WPARAM w, LPARAM) -> platform::LRESULT {
    std::string name;
    if (m == WM_TAMREL_QUIT.Get()) name = "quit";
    if (m == platform::WM_CLOSE) name = "close";
    if (m == platform::WM_COMMAND) name = "command";
    if (m == platform::WM_SYSCOMMAND) name = "syscommand";
    if (name.empty()) return 0;
    std::ofstream(log, std::ios::app) << name << " " << static_cast<long long>(static_cast<std::int32_t>(w)) << "\n";
    if (name == endsOn) done = true;
    return 0;
  });
  if (!hwnd) return 3;
  std::ofstream(log, std::ios::app) << "ready\n";
  tamrel::testing::PumpUntil([&] { return done; }, 60000);
  platform::DestroyWindow(hwnd);
  return done ? 0 : 1;
}

struct Window {
  tamrel::testing::Process process;
  std::filesystem::path log;
  std::string Log() const { return std::filesystem::exists(log) ? tamrel::testing::ReadFile(log) : std::string(); }
};

Window Start(const std::string& className, const std::string& title, const std::string& endsOn) {
  Window w;
  w.log = tamrel::testing::MakeTempDir("win") / "log";
  w.process = tamrel::testing::SpawnChild("SuiteWindow", {className, title, endsOn, w.log.string()});
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return w.Log().find("ready") != std::string::npos; }, 20000));
  return w;
}

// Short waits: five steps of 300 ms.
constexpr ShutdownTimings kShort{300, 5, 20};

TEST(SuiteShutdown, TheMainProgramIsAskedToQuitAndTheSupervisorThatStaysIsReported) {
  Window tamrel = Start("TamrelMain", "Tamrel", "quit");
  Window server = Start("QuorvexServerWnd", "Quorvex Server", "never");
  int longWaits = 0;
  const ShutdownReport report = CloseSuitePrograms(kShort, {{}, [&] { ++longWaits; }});
  EXPECT_EQ(tamrel.process.Wait(20000), 0);
  EXPECT_EQ(tamrel.Log(), "ready\nquit 0\n");
  // The supervisor is the main program's to end: the check only waits for it, and reports it.
  EXPECT_EQ(server.Log(), "ready\n");
  EXPECT_EQ(report.notClosed, std::vector<std::string>{"Quorvex Server"});
  EXPECT_EQ(longWaits, 1);
  EXPECT_EQ(report.asked, std::vector<std::string>{"asked \"Tamrel\" to quit"});
}

TEST(SuiteShutdown, ASupervisorWithoutMainProgramGetsItsExitCommand) {
  Window server = Start("QuorvexServerWnd", "Quorvex Server", "command");
  const ShutdownReport report = CloseSuitePrograms(kShort, {});
  EXPECT_EQ(server.process.Wait(20000), 0);
  EXPECT_EQ(server.Log(), "ready\ncommand 40009\n");
  EXPECT_TRUE(report.notClosed.empty());
}

TEST(SuiteShutdown, ModulesThatOutlivedTheirMainProgramAndOlderVersionsAreClosed) {
  // An older version's switcher program and its server window.
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex, Inc.\\Quorvex\\2.3.0\\CapDevice0", 0,
                                   platform::KEY_ALL_ACCESS, &key, nullptr),
            0);
  for (const auto& [name, text] : {std::pair<const char*, std::string>{"Description", "Card A"}, {"Server Window", "Old Server"}}) {
    platform::RegSetValue(key, name, platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(text.c_str()),
                          static_cast<platform::DWORD>(text.size() + 1));
  }
  platform::RegCloseKey(key);
  Window switcher = Start("OldSwitcher", "Quorvex Switcher - Card A", "close");
  Window oldServer = Start("OldServer", "Old Server", "syscommand");
  Window msgproc = Start("Msgproc", "msgproc", "close");
  Window detector = Start("#32770", "Tamrel Motion Detection", "quit");
  Window capture = Start("#32770", "tmVidcap - USB Camera (DirectShow Device)", "never");
  const ShutdownReport report = CloseSuitePrograms(kShort, {});
  for (Window* w : {&switcher, &oldServer, &msgproc, &detector}) EXPECT_EQ(w->process.Wait(20000), 0) << w->Log();
  EXPECT_EQ(oldServer.Log(), "ready\nsyscommand 48\n");
  EXPECT_EQ(detector.Log(), "ready\nquit -1\n");
  EXPECT_EQ(capture.Log(), "ready\nclose 0\n");
  EXPECT_EQ(report.notClosed, std::vector<std::string>{"tmVidcap - USB Camera (DirectShow Device)"});
  EXPECT_EQ(report.asked.size(), 5u);
}

TEST(SuiteShutdown, NothingRunningAsksNothing) {
  const ShutdownReport report = CloseSuitePrograms(kShort, {});
  EXPECT_TRUE(report.asked.empty());
  EXPECT_TRUE(report.notClosed.empty());
}

}  // namespace
