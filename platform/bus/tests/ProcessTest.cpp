// Windows and messages between processes: every test starts its peers as child processes of the
// test executable (roles in EchoWindow.cpp) and ends them.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <poll.h>

#include <gtest/gtest.h>

#include "BusTestSupport.h"
#include "TestSupport.h"
#include "platform/bus/Bus.h"

namespace platform::bustest {
namespace {

using tamrel::testing::Process;
using tamrel::testing::SpawnChild;

// Runs the bus between this process and children it spawns: lookups, sends, posts, broadcasts,
// registered numbers, and what is left once a child is killed. Tests that need a reporting window
// build a Parent; its handler runs on the test thread, only while that thread pumps or waits in a
// send, so the collections need no lock and a test pumps until the expected state is reached
// before it checks. The time limits are upper bounds: a run that goes well ends long before them,
// and several tests measure the elapsed time to prove that a call did not simply time out.
constexpr int kStartMs = 20000;

// The test's own window: collects what the children post to it.
class Parent {
 public:
  // The handler captures this, so a Parent has to stay at the address where it was built for as
  // long as its window gets messages.
  Parent() {
    m_broadcast = RegisterWindowMessage("Tamrel.Test.Broadcast");
    m_hwnd = CreateWindow("TestParent", "Parent", [this](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      // For an echo window the report carries the id of its thread in wParam and the handle in
      // lParam; WindowsOfAnotherProcessAreFoundAndDescribed compares that id with
      // GetWindowThreadProcessId.
      if (m == kReady) m_ready.push_back({w, static_cast<HWND>(l)});
      // A child reports a broadcast with its own handle in lParam and the broadcast's wParam. The
      // entry has the same shape as the one made below for this window's own receipt, so one set
      // covers all processes.
      if (m == kGotBroadcast) m_broadcasts.insert({static_cast<HWND>(l), w});
      if (m == kFlushed) m_flushed.insert(static_cast<HWND>(l));
      // Gives handlers in other processes something to send back to while this thread is itself
      // waiting in a send.
      if (m == kAddOne) return l + 1;
      if (m == m_broadcast) m_broadcasts.insert({hwnd, w});
      return 0;
    });
  }
  HWND Hwnd() const { return m_hwnd; }

  // Starts an echo child and waits for its window (and its child window when asked).
  HWND StartEcho(Process* process, const std::string& className, const std::string& title, HWND* child = nullptr) {
    // One Parent can start several children, so earlier reports are counted first and only later
    // ones are taken for this child.
    const std::size_t before = m_ready.size();
    std::vector<std::string> args{Hex(m_hwnd), className, title};
    if (child) args.push_back("child");
    *process = SpawnChild("Echo", args);
    // In the broadcast test the first call asks for a child window: before is 0, two reports are
    // awaited, m_ready[0] is the child window and the last is the top-level one. The second call
    // starts with before at 2 and waits for a third report.
    const std::size_t expected = before + (child ? 2 : 1);
    // A child that fails to report in time gives 0, which callers must check before using the
    // handle.
    if (!PumpUntil([&] { return m_ready.size() >= expected; }, kStartMs)) return 0;
    // Relies on the child window being reported ahead of the top-level one; the other order would
    // swap the two handles.
    if (child) *child = m_ready[before].second;
    return m_ready.back().second;
  }

  std::vector<std::pair<WPARAM, HWND>> m_ready;
  // Being a set, it shows which window got which wParam, but not whether one arrived twice.
  std::set<std::pair<HWND, WPARAM>> m_broadcasts;
  std::set<HWND> m_flushed;

 private:
  HWND m_hwnd = 0;
  UINT m_broadcast = 0;
};

// Four children register the same 40 names at the same time in different orders, so numbers that
// depended on the order within a process would differ between the files.
TEST(Processes, RegisteredNumbersAgreeInEveryProcess) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("WM_TAMREL_TEST_" + std::to_string(i) + "{549E4580-2D71-11d4-BE18-00D0B75DC1D3}");
  std::vector<Process> children;
  std::vector<std::string> files;
  for (int c = 0; c < 4; ++c) {
    std::vector<std::string> args{(tamrel::testing::TempRoot() / ("names" + std::to_string(c))).string()};
    std::vector<std::string> order = names;
    // Child 3, for example, rotates by 30 to get 30..39, 0..29, and the reversal then makes it
    // begin with name 29 and end with name 30.
    std::rotate(order.begin(), order.begin() + c * 10, order.end());
    if (c % 2) std::reverse(order.begin(), order.end());
    for (auto& n : order) {
      // One child uses lower case throughout and must still get the same numbers, since names are
      // matched without regard to case.
      if (c == 3) std::transform(n.begin(), n.end(), n.begin(), [](unsigned char ch) { return std::tolower(ch); });
      args.push_back(n);
    }
    files.push_back(args[0]);
    children.push_back(SpawnChild("RegisterNames", args));
  }
  // The files are complete only after the children exit. It also means that this process registers
  // the names when those that registered them before have gone, and still has to get the same
  // numbers.
  for (auto& child : children) ASSERT_EQ(child.Wait(kStartMs), 0);
  std::map<std::string, UINT> numbers;
  for (const auto& n : names) numbers[n] = RegisterWindowMessage(n.c_str());
  std::set<UINT> distinct;
  for (const auto& [name, number] : numbers) {
    // Registered messages start at 0xC000, above the ranges for system and private window
    // messages.
    EXPECT_GE(number, 0xC000u);
    distinct.insert(number);
  }
  EXPECT_EQ(distinct.size(), names.size());
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string name;
    UINT number = 0;
    int lines = 0;
    while (in >> name >> number) {
      // The lookup ignores case because the file of the lower-case child need not spell the names
      // as the map does.
      auto it = std::find_if(numbers.begin(), numbers.end(), [&](const auto& e) {
        return std::equal(e.first.begin(), e.first.end(), name.begin(), name.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
      });
      ASSERT_NE(it, numbers.end()) << name;
      EXPECT_EQ(number, it->second) << name << " in " << file;
      ++lines;
    }
    // Without the count, an empty or cut-off file would pass, as the loop above would check little
    // or nothing.
    EXPECT_EQ(lines, 40) << file;
  }
}

TEST(Processes, WindowsOfAnotherProcessAreFoundAndDescribed) {
  Parent parent;
  Process child;
  HWND echo = parent.StartEcho(&child, "TestEcho", "Echo One");
  ASSERT_NE(echo, 0u);
  // Class and title are both matched without regard to case, and a null argument matches anything.
  // When both are given, both have to match, so the wrong title below finds nothing.
  EXPECT_EQ(FindWindow("testecho", nullptr), echo);
  EXPECT_EQ(FindWindow(nullptr, "ECHO ONE"), echo);
  EXPECT_EQ(FindWindow("TestEcho", "Echo Two"), 0u);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(echo, &pid), parent.m_ready.back().first);
  EXPECT_EQ(pid, static_cast<DWORD>(child.Pid()));
  EXPECT_EQ(GetClassName(echo), "TestEcho");
  // The title is changed from outside the owning process, and the search by the new title has to
  // see it.
  ASSERT_TRUE(SetWindowText(echo, "Echo Two"));
  EXPECT_EQ(FindWindow("TestEcho", "Echo Two"), echo);
  bool listed = false;
  EnumWindows([&](HWND hwnd) {
    listed |= hwnd == echo;
    return TRUE;
  });
  EXPECT_TRUE(listed);
}

TEST(Processes, SendMessageCarriesParametersAndTheReply) {
  Parent parent;
  Process child;
  HWND echo = parent.StartEcho(&child, "TestEcho", "Echo");
  ASSERT_NE(echo, 0u);
  // The values probe the width and sign of the transfer: 0x7FFFFFFF + 1 no longer fits a signed
  // 32-bit reply, 0x123456789A does not fit 32 bits at all, and -2 must come back as -1.
  for (LPARAM value : {LPARAM{0}, LPARAM{41}, LPARAM{-2}, LPARAM{0x7FFFFFFF}, LPARAM{0x123456789A}, LPARAM{-0x123456789A}}) {
    EXPECT_EQ(SendMessage(echo, kAddOne, 0, value), value + 1);
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeout(echo, kAddOne, 0, value, SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &result));
    EXPECT_EQ(static_cast<LRESULT>(result), value + 1);
  }
}

TEST(Processes, PostedMessagesArriveInOrderEvenWhenTheReceiverLags) {
  constexpr int kCount = 20000;
  std::vector<WPARAM> got;
  bool done = false;
  HWND sink = CreateWindow("Sink", "", [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_USER) got.push_back(w);
    if (m == WM_USER + 1) done = true;
    return 0;
  });
  Process child = SpawnChild("Flood", {Hex(sink), std::to_string(kCount)});
  // Not pumping at first lets the socket buffer fill, so the poster has to wait for room.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // WM_USER + 1 is the end mark. Since order is kept, every number posted before it has been
  // handled once done is set, so the size check below can tell loss from lateness.
  ASSERT_TRUE(PumpUntil([&] { return done; }, 60000));
  EXPECT_EQ(child.Wait(kStartMs), 0);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[i], static_cast<WPARAM>(i));
}

TEST(Processes, PostThreadMessageReachesAWorkerOfAnotherProcess) {
  std::promise<DWORD> started;
  std::vector<WPARAM> got;
  std::thread worker([&] {
    MSG msg;
    // Peeking makes this thread's queue before its id is handed out; otherwise the child could
    // post to a thread that cannot take messages yet.
    PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
    started.set_value(GetCurrentThreadId());
    while (GetMessage(&msg, 0, 0, 0) > 0 && msg.message != WM_USER + 1) got.push_back(msg.wParam);
  });
  const DWORD id = started.get_future().get();
  Process child = SpawnChild("Flood", {"0", "500", std::to_string(id)});
  // Blocking here is fine because the worker empties its own queue; nothing depends on the test
  // thread pumping.
  EXPECT_EQ(child.Wait(kStartMs), 0);
  worker.join();
  ASSERT_EQ(got.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(got[i], static_cast<WPARAM>(i));
}

TEST(Processes, SendMessageTimeoutExpiresAndLaterRepliesStayApart) {
  Parent parent;
  Process child;
  HWND echo = parent.StartEcho(&child, "TestEcho", "Echo");
  ASSERT_NE(echo, 0u);
  // Starts at a value that no reply gives, so that the 0 expected after the time-out shows the
  // call wrote it.
  DWORD_PTR result = 99;
  const auto start = std::chrono::steady_clock::now();
  // The handler sleeps 1500 ms and the caller waits 200 ms, so the time-out comes while the peer
  // is still busy and its reply is yet to come.
  EXPECT_FALSE(SendMessageTimeout(echo, kSleepThenReply, 1500, 0, SMTO_NORMAL, 200, &result));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 0u);
  EXPECT_LT(ElapsedMs(start), 1500) << "did not wait for the handler";
  // The late reply (7) of the send that gave up is not taken for the next one.
  EXPECT_EQ(SendMessage(echo, kAddOne, 0, 5), 6);
}

TEST(Processes, SendToADeadWindowFailsAtOnce) {
  Parent parent;
  Process child;
  HWND echo = parent.StartEcho(&child, "TestEcho", "Echo");
  ASSERT_NE(echo, 0u);
  EXPECT_EQ(SendMessage(echo, kAddOne, 0, 1), 2);  // a cached connection, as in real use
  child.Kill(9);
  DWORD_PTR result = 0;
  const auto start = std::chrono::steady_clock::now();
  // The limit of 30 s is far above the 10 s checked below, so passing means that the death was
  // noticed rather than waited out. The error code tells the two apart as well.
  EXPECT_FALSE(SendMessageTimeout(echo, kAddOne, 0, 1, SMTO_NORMAL, 30000, &result));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostMessage(echo, kAddOne, 0, 0));
  EXPECT_LT(ElapsedMs(start), 10000);
}

TEST(Processes, ASendWaitingOnAProcessThatDiesEndsAtOnce) {
  Parent parent;
  Process child;
  HWND echo = parent.StartEcho(&child, "TestEcho", "Echo");
  ASSERT_NE(echo, 0u);
  const auto mark = tamrel::testing::TempRoot() / ("entered-" + std::to_string(child.Pid()));
  // The mark file shows that the handler has been entered, so the kill lands while the send waits
  // for its reply and not before delivery. If the file never appears nobody kills the child, and
  // the send ends with another error.
  std::thread killer([&] {
    if (tamrel::testing::WaitUntil([&] { return std::filesystem::exists(mark); }, kStartMs)) ::kill(child.Pid(), 9);
  });
  DWORD_PTR result = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendMessageTimeout(echo, kSleepThenReply, 60000, 0, SMTO_NORMAL, 60000, &result));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_LT(ElapsedMs(start), 30000);
  // The checks since the thread was started are EXPECTs, which carry on after a failure. An ASSERT
  // would return before this join, and destroying a joinable thread ends the whole program.
  killer.join();
}

TEST(Processes, AbortIfHungGivesUpOnAPeerThatStoppedPumping) {
  Parent parent;
  Process child;
  HWND echo = parent.StartEcho(&child, "TestEcho", "Echo");
  ASSERT_NE(echo, 0u);
  // A sent message, so that it is handled before the send below (posted ones wait behind sends).
  ASSERT_TRUE(SendNotifyMessage(echo, kStopPumping, 0, 0));
  DWORD_PTR result = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendMessageTimeout(echo, kAddOne, 0, 1, SMTO_ABORTIFHUNG, 60000, &result));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_LT(ElapsedMs(start), 30000) << "gave up long before the time-out";
  // Now hung for more than 5 s: the next call fails at once.
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendMessageTimeout(echo, kAddOne, 0, 1, SMTO_BLOCK | SMTO_ABORTIFHUNG, 60000, &result));
  // The bound is below the 5 s after which a peer counts as hung, so the call cannot have waited
  // out a second such period.
  EXPECT_LT(ElapsedMs(start), 3000);
}

TEST(Processes, BroadcastsReachEveryTopLevelWindowOnly) {
  Parent parent;
  Process one, two;
  HWND inner = 0;
  HWND a = parent.StartEcho(&one, "TestEcho", "A", &inner);
  HWND b = parent.StartEcho(&two, "TestEcho", "B");
  ASSERT_TRUE(a && b && inner);
  const UINT message = RegisterWindowMessage("Tamrel.Test.Broadcast");
  const std::set<HWND> expected{parent.Hwnd(), a, b};
  struct Case {
    const char* how;
    std::function<void()> broadcast;
  };
  const Case cases[] = {
      {"post", [&] { EXPECT_TRUE(PostMessage(HWND_BROADCAST, message, 1, 0)); }},
      {"send", [&] {
         DWORD_PTR r = 5;
         EXPECT_TRUE(SendMessageTimeout(HWND_BROADCAST, message, 2, 0, SMTO_ABORTIFHUNG, 5000, &r));
       }},
      {"notify", [&] { EXPECT_TRUE(SendNotifyMessage(HWND_BROADCAST, message, 3, 0)); }},
  };
  // Counts along with the wParam written into each case: post is 1, send is 2, notify is 3. A new
  // case has to go at the end with the next number, or its receipts are looked up under the wrong
  // one.
  WPARAM how = 0;
  for (const Case& c : cases) {
    ++how;
    c.broadcast();
    // A flush posted behind the broadcast proves the inner window has had its chance.
    parent.m_flushed.clear();
    ASSERT_TRUE(PostMessage(inner, WM_USER + 100, 0, 0));
    // Earlier rounds stay in m_broadcasts, so only entries with this round's number count.
    // Comparing for equality also means that an extra window would keep the wait from ever
    // succeeding.
    ASSERT_TRUE(PumpUntil([&] {
      std::set<HWND> reached;
      for (const auto& [hwnd, w] : parent.m_broadcasts) {
        if (w == how) reached.insert(hwnd);
      }
      return reached == expected && parent.m_flushed.count(inner);
    }, kStartMs)) << c.how;
    EXPECT_EQ(parent.m_broadcasts.count({inner, how}), 0u) << c.how << " reached a child window";
  }
}

TEST(Processes, PostsToAHungReceiverFailOnceItsQueueIsFull) {
  Parent parent;
  Process child;
  HWND echo = parent.StartEcho(&child, "TestEcho", "Echo");
  ASSERT_NE(echo, 0u);
  ASSERT_TRUE(SendNotifyMessage(echo, kStopPumping, 0, 0));
  // The cap turns a queue that never fills into a failure instead of an endless loop.
  int posted = 0;
  while (PostMessage(echo, WM_USER + 50, 0, 0)) ASSERT_LT(++posted, 1000000);
  // The error must be the one for a full queue, which tells a hung receiver from a window that is
  // gone.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  EXPECT_GT(posted, 100) << "a burst fits before the queue is full";
  // While it stays full, posts fail without waiting again.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PostMessage(echo, WM_USER + 50, 0, 0));
  EXPECT_FALSE(PostMessage(echo, WM_USER + 50, 0, 0));
  EXPECT_LT(ElapsedMs(start), 1500);
}

TEST(Processes, ForeignLoopIsWokenByOtherProcesses) {
  std::vector<WPARAM> got;
  HWND hwnd = CreateWindow("Gui", "", [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_USER) got.push_back(w);
    return 0;
  });
  const int fd = GetQueueEventFd();
  ASSERT_GE(fd, 0);
  Process child = SpawnChild("Flood", {Hex(hwnd), "3"});
  bool ended = false;
  // 200 rounds of at most 100 ms bound the wait to about 20 s. A round without input just polls
  // again, and messages are handled only after the descriptor has signalled, so a missing wake-up
  // shows as a failure.
  for (int round = 0; round < 200 && !ended; ++round) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) == 1) {
      int code = 0;
      EXPECT_TRUE(DispatchPendingMessages(&code));
    }
    ended = got.size() == 3;
  }
  EXPECT_EQ(got, (std::vector<WPARAM>{0, 1, 2}));
  EXPECT_EQ(child.Wait(kStartMs), 0);
}

TEST(Processes, AFullTableIsReclaimedFromAKilledProcess) {
  Parent parent;
  Process hoard = SpawnChild("Hoard", {Hex(parent.Hwnd())});
  ASSERT_TRUE(PumpUntil([&] { return !parent.m_ready.empty(); }, 60000));
  EXPECT_GT(parent.m_ready.back().first, 4000u);
  // While the hoarding process lives its entries must not be taken away, so this creation has to
  // fail.
  EXPECT_EQ(CreateWindow("Late", "", DefWindowProc), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  hoard.Kill(9);
  // Nothing is pumped or swept by hand after the kill: creating a window has to be enough to get
  // the dead process's entries back.
  HWND late = CreateWindow("Late", "", DefWindowProc);
  EXPECT_NE(late, 0u);
  EXPECT_EQ(FindWindow("Late", nullptr), late);
  EXPECT_EQ(FindWindow("Hoard", nullptr), 0u);
}

TEST(Processes, SendsBackAndAroundDoNotDeadlock) {
  Parent parent;
  Process one, two;
  HWND b = parent.StartEcho(&one, "TestEcho", "B");
  HWND c = parent.StartEcho(&two, "TestEcho", "C");
  ASSERT_TRUE(b && c);
  // A -> B, whose handler sends back to A while A waits.
  EXPECT_EQ(SendMessage(b, kAskBack, parent.Hwnd(), 4), 50);
  // A -> B -> C -> A.
  EXPECT_EQ(SendMessage(b, kRelay, c, static_cast<LPARAM>(parent.Hwnd())), 1060);
  DWORD_PTR result = 0;
  // The same ring with SMTO_ABORTIFHUNG: processes that are only waiting in a send of their own
  // must not be taken for hung.
  ASSERT_TRUE(SendMessageTimeout(b, kRelay, c, static_cast<LPARAM>(parent.Hwnd()), SMTO_ABORTIFHUNG, 10000, &result));
  EXPECT_EQ(result, 1060u);
}

TEST(Processes, TheReceiverKnowsTheSendingProcess) {
  std::vector<MessageSender> senders;
  HWND hwnd = CreateWindow("Who", "", [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m != kSenderPid) return 0;
    MessageSender s;
    // The sender can be asked for only while its message is being handled, so it is stored here
    // for the checks after the pump. A failure returns -1, which the child cannot mistake for its
    // own id.
    if (!GetMessageSender(&s)) return -1;
    senders.push_back(s);
    return static_cast<LRESULT>(s.processId);
  });
  Process child = SpawnChild("AskSender", {Hex(hwnd)});
  const DWORD childPid = static_cast<DWORD>(child.Pid());
  ASSERT_TRUE(PumpUntil([&] { return senders.size() == 2; }, kStartMs));
  EXPECT_EQ(child.Wait(kStartMs), 0) << "the send's reply was the child's own id";
  for (const auto& s : senders) {
    EXPECT_EQ(s.processId, childPid);
    EXPECT_EQ(s.userId, static_cast<DWORD>(::geteuid()));
    EXPECT_FALSE(s.sameProcess);
  }
}

// The liveness and endpoint files in the bus folder, by kind.
struct BusFiles {
  std::vector<std::string> live, endpoints, other;
};

BusFiles ListBusFiles() {
  BusFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(tamrel::testing::RuntimeDir() / "bus")) {
    const std::string name = entry.path().filename().string();
    // The name must be longer than the ending, so a file called just ".live" counts as other.
    auto ends = [&](std::string_view tail) { return name.size() > tail.size() && name.ends_with(tail); };
    (ends(".live") ? files.live : ends(".ep") ? files.endpoints : files.other).push_back(name);
  }
  return files;
}

TEST(Processes, AJoiningProcessSweepsTheFilesOfKilledOnes) {
  constexpr std::size_t kKilled = 50;
  Parent parent;
  std::vector<Process> children(kKilled);
  for (std::size_t i = 0; i < kKilled; ++i) {
    // Spawned directly rather than through StartEcho, which would wait for each child before
    // starting the next.
    children[i] = SpawnChild("Echo", {Hex(parent.Hwnd()), "Swept", std::to_string(i)});
  }
  ASSERT_TRUE(PumpUntil([&] { return parent.m_ready.size() == kKilled; }, 60000)) << parent.m_ready.size();
  for (auto& child : children) child.Kill(9);
  EXPECT_GE(ListBusFiles().endpoints.size(), kKilled) << "killed processes leave their files";

  // What the joiner registers does not matter; using the bus makes it join, and joining does the
  // sweep. It has exited by the time the folder is listed, so its own liveness file has to be gone
  // too.
  Process joiner = SpawnChild("RegisterNames", {(tamrel::testing::TempRoot() / "joined").string(), "Tamrel.Test.Join"});
  ASSERT_EQ(joiner.Wait(kStartMs), 0);
  const BusFiles after = ListBusFiles();
  ASSERT_EQ(after.live.size(), 1u) << "only this process lives";
  // The first 16 characters of a file name are the token of the owning process, shared by its
  // liveness file and its endpoints.
  const std::string token = after.live[0].substr(0, 16);
  for (const auto& name : after.endpoints) EXPECT_EQ(name.substr(0, 16), token) << name;
  EXPECT_GE(after.endpoints.size(), 1u);
  EXPECT_LE(after.endpoints.size(), 2u) << "this process's own endpoints only";
}

TEST(Processes, WindowsOfAKilledProcessDisappear) {
  Parent parent;
  Process child;
  HWND inner = 0;
  HWND echo = parent.StartEcho(&child, "Doomed", "Doomed", &inner);
  ASSERT_TRUE(echo && inner);
  EXPECT_TRUE(IsWindow(echo));
  child.Kill(9);
  EXPECT_FALSE(IsWindow(echo));
  EXPECT_FALSE(IsWindow(inner));
  EXPECT_EQ(FindWindow("Doomed", nullptr), 0u);
  EXPECT_EQ(GetWindowThreadProcessId(echo, nullptr), 0u);
  EnumWindows([&](HWND hwnd) {
    EXPECT_NE(hwnd, echo);
    return TRUE;
  });
  EXPECT_EQ(GetWindowText(echo), "");
  // An empty text alone could also come from a window without a title; the error code shows that
  // the window itself is gone.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
}  // namespace platform::bustest
