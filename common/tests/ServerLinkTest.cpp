// The server link: its block and names, a creator and its clients in one process and across
// processes, the heartbeat and the ping under an injected clock, the creator's end (closed or
// killed), a new main window, separate installations, the bounded mutex wait and the sender check.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Tick.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace {

using linktest::Hex;
using linktest::ParseHex;
using linktest::PumpUntil;
using linktest::Recorder;
using platform::HWND;
using tamrel::testing::SpawnChild;

constexpr platform::UINT kCloseLink = platform::WM_USER + 12;  // to the creator child: close and end
constexpr platform::UINT kSendBack = platform::WM_USER + 10;   // to the creator child: send kProbe to wParam
constexpr platform::UINT kProbe = platform::WM_USER + 11;

// args: ready file [, "hang"]. A main program: its window answers PING_PONG with itself, records
// the announcements it gets in <ready>.announced and the pings in <ready>.pings, and holds the link
// as creator until kCloseLink. With "hang" it stops pumping once the link is open (a hung main
// program: its window and its link stay, nothing it is sent is handled) until it is killed.
TAMREL_CHILD(LinkCreator) {
  const std::string ready = args.at(0);
  const bool hang = args.size() > 1 && args[1] == "hang";
  CServerLink link;
  bool closing = false;
  int pings = 0;
  const HWND hwnd = platform::CreateWindow("TestMain", "Tamrel", [&](HWND self, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
    if (m == WM_TAMREL_PING_PONG) {
      linktest::WriteReady(ready + ".pings", std::to_string(++pings));
      return static_cast<platform::LRESULT>(self);
    }
    if (m == WM_TAMREL_IDENTIFY && w != 0) linktest::WriteReady(ready + ".announced", Hex(static_cast<HWND>(l)) + " " + std::to_string(w));
    if (m == kSendBack) platform::SendMessage(static_cast<HWND>(w), kProbe, 0, 0);
    if (m == kCloseLink) closing = true;
    return 0;
  });
  if (link.Open(hwnd, 0, 1, kServerLinkWindowClient, 0, true) != 0) return 2;
  linktest::WriteReady(ready, Hex(hwnd));
  if (hang) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  linktest::PumpForever([&] { return closing; });
  link.Close();
  return 0;
}

// args: ready file. Holds the link's mutex until killed.
TAMREL_CHILD(LinkMutexHolder) {
  platform::NamedMutex mutex;
  if (mutex.Create(ServerLinkMutexName("")) != 0 || mutex.Wait(0) != platform::WAIT_OBJECT_0) return 2;
  linktest::WriteReady(args.at(0), "held");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// args: window. Sends it kProbe from a process that is not the main program.
TAMREL_CHILD(LinkStranger) {
  platform::SendMessage(ParseHex(args.at(0)), kProbe, 0, 0);
  return 0;
}

struct Creator {
  tamrel::testing::Process process;
  HWND hwnd = 0;
  std::string ready;
};

Creator StartCreator(bool hang = false) {
  static int serial = 0;
  Creator c;
  c.ready = linktest::ReadyFile("creator-" + std::to_string(++serial));
  std::vector<std::string> args{c.ready};
  if (hang) args.push_back("hang");
  c.process = SpawnChild("LinkCreator", args);
  const std::string text = linktest::WaitReady(c.ready);
  c.hwnd = text.empty() ? 0 : ParseHex(text);
  return c;
}

std::string FileText(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? tamrel::testing::ReadFile(path) : std::string();
}

// Runs the client's next watch step and waits until it is done.
// Runs one watch step that begins after everything the test changed before the call (a step
// already under way when it is called may have read the clock before the change).
bool Step(CServerLink& link, int timeoutMs = 20000) {
  const unsigned begun = link.WatchStepsBegun();
  link.WakeWatch();
  return PumpUntil([&] { return link.WatchStepCount() > begun; }, timeoutMs);
}

TEST(ServerLinkBlock, LittleEndianLayoutNamesAndCreatorWait) {
  std::uint8_t bytes[8];
  EncodeServerLinkBlock({0x00012345, 0xA1B2C3D4}, bytes);
  const std::uint8_t expected[8] = {0x45, 0x23, 0x01, 0x00, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
  const ServerLinkBlock back = DecodeServerLinkBlock(bytes);
  EXPECT_EQ(back.mainWindow, 0x00012345u);
  EXPECT_EQ(back.heartbeat, 0xA1B2C3D4u);
  EXPECT_EQ(ServerLinkMutexName("1"), "55131B40-0655-11d5-975A-0001021CC060M_1");
  EXPECT_EQ(ServerLinkMappingName(""), "55131B40-0655-11d5-975A-0001021CC060_");
  EXPECT_EQ(ServerLinkQuitEventName("3.5"), "55131B40-0655-11d5-975A-0001021CC060Q_3.5");
  struct Case {
    platform::DWORD now, written, wait;
  };
  const Case cases[] = {
      {1000, 1000, 40000},
      {11000, 1000, 30000},
      {41000, 1000, 0},           // exactly due
      {141000, 1000, 0},          // a late step: no 49-day wait
      {5000, 0xFFFFF000, 40000 - (5000 + 0x1000)},  // across the wrap
      {0xFFFFF000, 5000, 0},      // the clock went back: refresh at once
  };
  for (const Case& c : cases) EXPECT_EQ(CServerLink::CreatorWaitMs(c.now, c.written), c.wait) << c.now << " " << c.written;
}

TEST(ServerLink, AClientBeforeAnyCreatorFailsWithStep3) {
  Recorder own;
  CServerLink client;
  EXPECT_EQ(client.Open(own.Hwnd(), 4, 1, kServerLinkWindowClient, 0, false), kServerLinkMappingFailed);
  EXPECT_FALSE(client.IsOpen());
  client.Close();  // safe on a half-open link
  CServerLink lookup;
  EXPECT_EQ(lookup.Open(0, 0, 1, kServerLinkLookup, 0, false), kServerLinkMappingFailed);
  EXPECT_EQ(lookup.GetMainWindow(), 0u);
}

TEST(ServerLink, ClientsAnnounceThemselvesAndLearnTheMainWindow) {
  Creator main = StartCreator();
  ASSERT_NE(main.hwnd, 0u);
  Recorder own("tmvidcap");
  CServerLink client;
  const platform::WPARAM word = MakeIdentifyWord(ModuleKind::VideoCapture, 21);
  ASSERT_EQ(client.Open(own.Hwnd(), word, 1, kServerLinkWindowClient, 0, false), kServerLinkOpened);
  // The own window learns the main window; the main window gets the announcement.
  ASSERT_TRUE(PumpUntil([&] { return own.Count(WM_TAMREL_IDENTIFY, 0) == 1; }));
  EXPECT_EQ(static_cast<HWND>(own.Last(WM_TAMREL_IDENTIFY)->lParam), main.hwnd);
  EXPECT_EQ(client.GetMainWindow(), main.hwnd);
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !FileText(main.ready + ".announced").empty(); }, 20000));
  EXPECT_EQ(FileText(main.ready + ".announced"), Hex(own.Hwnd()) + " " + std::to_string(word));

  CServerLink lookup;  // QuorResp's use: the window at once, no thread, no announcement
  ASSERT_EQ(lookup.Open(0, 0, 1, kServerLinkLookup, 0, false), kServerLinkOpened);
  EXPECT_EQ(lookup.GetMainWindow(), main.hwnd);
  EXPECT_EQ(lookup.WatchStepCount(), 0u);

  // The creator ends normally: every client is told to quit with 0x8153.
  platform::PostMessage(main.hwnd, kCloseLink, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return own.Count(WM_TAMREL_QUIT, kQuitLinkClosed) == 1; }));
  EXPECT_EQ(main.process.Wait(20000), 0);
}

TEST(ServerLink, AStaleHeartbeatIsPingedAndAKilledCreatorIsNoticed) {
  platform::TestClock clock(5000000);  // shared with the creator child
  Creator main = StartCreator();
  ASSERT_NE(main.hwnd, 0u);
  Recorder own("QuorMotDet");
  CServerLink client;
  ASSERT_EQ(client.Open(own.Hwnd(), 4, 1, kServerLinkWindowClient, 0, false), kServerLinkOpened);
  ASSERT_TRUE(PumpUntil([&] { return client.WatchStepCount() >= 1; }));

  clock.Advance(CServerLink::kStaleMs - 1000);  // 119 s: still fresh
  ASSERT_TRUE(Step(client));
  EXPECT_EQ(FileText(main.ready + ".pings"), "");
  clock.Advance(2000);  // 121 s: the main window is asked, and answers with itself
  ASSERT_TRUE(Step(client));
  EXPECT_EQ(FileText(main.ready + ".pings"), "1");
  EXPECT_EQ(own.Count(WM_TAMREL_QUIT, kQuitNoAnswer), 0u);

  // kill -9: the client follows the main program's process, so 0x8154 comes at once, with no
  // step and no stale heartbeat; then again at every stale step.
  main.process.Kill(9);
  ASSERT_TRUE(PumpUntil([&] { return own.Count(WM_TAMREL_QUIT, kQuitNoAnswer) == 1; }));
  ASSERT_TRUE(Step(client));
  EXPECT_TRUE(PumpUntil([&] { return own.Count(WM_TAMREL_QUIT, kQuitNoAnswer) == 2; }));

  // A new main program after the crash: the next step follows it and announces the client.
  Creator second = StartCreator();
  ASSERT_NE(second.hwnd, 0u);
  ASSERT_TRUE(Step(client));
  ASSERT_TRUE(PumpUntil([&] {
    const auto* last = own.Last(WM_TAMREL_IDENTIFY);
    return last && static_cast<HWND>(last->lParam) == second.hwnd;
  }));
  EXPECT_EQ(client.GetMainWindow(), second.hwnd);
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return !FileText(second.ready + ".announced").empty(); }, 20000));
  platform::PostMessage(second.hwnd, kCloseLink, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return own.Count(WM_TAMREL_QUIT, kQuitLinkClosed) == 1; }));
}

TEST(ServerLink, AHungMainWindowTimesOutThePing) {
  platform::TestClock clock(5000000);  // shared with the creator child
  Creator main = StartCreator(true);
  ASSERT_NE(main.hwnd, 0u);
  Recorder own("tmvidcap");
  CServerLink client;
  ASSERT_EQ(client.Open(own.Hwnd(), 4, 1, kServerLinkWindowClient, 0, false), kServerLinkOpened);
  ASSERT_TRUE(PumpUntil([&] { return own.Count(WM_TAMREL_IDENTIFY, 0) == 1; }));
  EXPECT_EQ(client.GetMainWindow(), main.hwnd);

  clock.Advance(CServerLink::kStaleMs + 1000);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Step(client, 60000));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(PumpUntil([&] { return own.Count(WM_TAMREL_QUIT, kQuitNoAnswer) == 1; }));
  // The window is still there and the ping really waited for it (a window found gone fails at
  // once), but only for the ping's time-out, not for ever.
  EXPECT_TRUE(platform::IsWindow(main.hwnd));
  EXPECT_GE(elapsed, std::chrono::milliseconds(CServerLink::kPingTimeoutMs - 1000));
  EXPECT_LT(elapsed, std::chrono::seconds(30));
  EXPECT_EQ(FileText(main.ready + ".pings"), "");
  main.process.Kill(9);
}

TEST(ServerLink, AMainWindowThatAnswersWithAnotherWindowCountsAsNoAnswer) {
  platform::TestClock clock(100);
  // Creator and client in one process; the main window answers PING_PONG with 0 at first.
  bool answerRight = false;
  Recorder main("Tamrel", [&](platform::UINT m, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    return m == WM_TAMREL_PING_PONG && answerRight ? static_cast<platform::LRESULT>(main.Hwnd()) : 0;
  });
  CServerLink creator;
  ASSERT_EQ(creator.Open(main.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  EXPECT_TRUE(creator.IsCreator());
  Recorder own("QuorvexServer");
  CServerLink client;
  ASSERT_EQ(client.Open(own.Hwnd(), 8, 1, kServerLinkWindowClient, 0, false), kServerLinkOpened);
  ASSERT_TRUE(PumpUntil([&] { return main.Count(WM_TAMREL_IDENTIFY, 8) == 1; }));
  clock.Advance(CServerLink::kStaleMs + 1);
  ASSERT_TRUE(Step(client));
  ASSERT_TRUE(PumpUntil([&] { return own.Count(WM_TAMREL_QUIT, kQuitNoAnswer) == 1; }));
  ASSERT_EQ(main.Count(WM_TAMREL_PING_PONG, 0), 1u);
  EXPECT_EQ(static_cast<HWND>(main.Last(WM_TAMREL_PING_PONG)->lParam), own.Hwnd());  // the ping names the client

  // The creator refreshes its heartbeat; the client, whose last ping failed, asks again, and this
  // time the answer is right: no quit, and the fresh heartbeat is taken.
  ASSERT_TRUE(Step(creator));
  answerRight = true;
  ASSERT_TRUE(Step(client));
  EXPECT_EQ(main.Count(WM_TAMREL_PING_PONG, 0), 2u);
  ASSERT_TRUE(Step(client));  // fresh now: no ping
  EXPECT_EQ(main.Count(WM_TAMREL_PING_PONG, 0), 2u);
  EXPECT_EQ(own.Count(WM_TAMREL_QUIT, kQuitNoAnswer), 1u);
  client.Close();
  creator.Close();
}

void SetInstance(const char* name, const std::string& folder) {
  using namespace platform;
  HKEY key = nullptr;
  const std::string path = std::string(kProductBaseKey) + "\\" + name;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), 0);
  ASSERT_EQ(RegSetValue(key, "Installed Dir", REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()), static_cast<DWORD>(folder.size() + 1)), 0);
  RegCloseKey(key);
}

TEST(ServerLink, TwoInstallationsKeepSeparateLinks) {
  // Installation "1" is the test program's folder (0 levels up), "2" the folder above it.
  const std::filesystem::path folder = std::filesystem::path(platform::ProgramPath()).parent_path();
  SetInstance("1", folder.string());
  SetInstance("2", folder.parent_path().string());
  Recorder mainOne("Tamrel 1"), mainTwo("Tamrel 2"), own("client");
  CServerLink one;
  ASSERT_EQ(one.Open(mainOne.Hwnd(), 0, 0, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  CServerLink lookupTwo;
  EXPECT_EQ(lookupTwo.Open(0, 0, 1, kServerLinkLookup, 0, false), kServerLinkMappingFailed);  // no main program for "2"
  CServerLink two;
  ASSERT_EQ(two.Open(mainTwo.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  CServerLink lookupOne, lookupBoth;
  ASSERT_EQ(lookupOne.Open(0, 0, 0, kServerLinkLookup, 0, false), kServerLinkOpened);
  ASSERT_EQ(lookupBoth.Open(0, 0, 1, kServerLinkLookup, 0, false), kServerLinkOpened);
  EXPECT_EQ(lookupOne.GetMainWindow(), mainOne.Hwnd());
  EXPECT_EQ(lookupBoth.GetMainWindow(), mainTwo.Hwnd());
  // Closing one installation's link quits only its clients.
  CServerLink clientTwo;
  ASSERT_EQ(clientTwo.Open(own.Hwnd(), 4, 1, kServerLinkWindowClient, 0, false), kServerLinkOpened);
  one.Close();
  CServerLink probeOne;
  EXPECT_EQ(probeOne.Open(0, 0, 0, kServerLinkLookup, 0, false), kServerLinkOpened);  // lookupOne still holds it
  ASSERT_TRUE(PumpUntil([&] { return own.Count(WM_TAMREL_IDENTIFY, 0) == 1; }));
  EXPECT_EQ(own.Count(WM_TAMREL_QUIT, kQuitLinkClosed), 0u);
  two.Close();
  EXPECT_TRUE(PumpUntil([&] { return own.Count(WM_TAMREL_QUIT, kQuitLinkClosed) == 1; }));
}

TEST(ServerLink, TheMutexWaitIsBoundedAndAnAbandonedMutexCounts) {
  const std::string ready = linktest::ReadyFile("mutex-holder");
  auto holder = SpawnChild("LinkMutexHolder", {ready});
  ASSERT_EQ(linktest::WaitReady(ready), "held");
  Recorder main("Tamrel");
  CServerLink creator;
  creator.SetMutexWait(3, 100);  // the supervisor's rounds, shortened
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(creator.Open(main.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkMutexFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  holder.Kill(9);  // dies holding it
  EXPECT_EQ(creator.Open(main.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
}

TEST(ServerLink, OnlyTheMainProgramPassesTheSenderCheck) {
  Creator main = StartCreator();
  ASSERT_NE(main.hwnd, 0u);
  CServerLink link;
  std::vector<bool> fromMain;
  const HWND own = platform::CreateWindow("TestClient", "client", [&](HWND, platform::UINT m, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    if (m == kProbe) fromMain.push_back(link.IsFromMainProgram());
    return 0;
  });
  ASSERT_EQ(link.Open(own, 4, 1, kServerLinkLookup, 0, false), kServerLinkOpened);
  EXPECT_TRUE(link.IsMainWindow(main.hwnd));
  EXPECT_FALSE(link.IsMainWindow(own));
  EXPECT_FALSE(link.IsMainWindow(0));
  platform::PostMessage(main.hwnd, kSendBack, own, 0);  // the main program sends
  ASSERT_TRUE(PumpUntil([&] { return fromMain.size() == 1; }));
  auto stranger = SpawnChild("LinkStranger", {Hex(own)});  // another process of the same user
  ASSERT_TRUE(PumpUntil([&] { return fromMain.size() == 2; }));
  platform::PostMessage(own, kProbe, 0, 0);  // this process itself (its link's own posts)
  ASSERT_TRUE(PumpUntil([&] { return fromMain.size() == 3; }));
  EXPECT_EQ(fromMain, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(stranger.Wait(20000), 0);
  platform::PostMessage(main.hwnd, kCloseLink, 0, 0);
  EXPECT_EQ(main.process.Wait(20000), 0);
  platform::DestroyWindow(own);
}

}  // namespace
