// The hand-over between "/run" starts, across real processes on the bus: the second start's
// request reaches the runner; an editor's window is never taken for a runner; a burst of starts
// while the runner ends loses no request.
#include "response/RunnerHandover.h"

#include <gtest/gtest.h>

#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "response/tests/BusRunnerHost.h"
#include "response/tests/ResponseFixture.h"

namespace {

using namespace tamrel::testing;
namespace fs = std::filesystem;

// The whole start of a "/run": args = record folder, profile id, mask, and a file whose
// existence lets the actions end ("-" for none).
TAMREL_CHILD(RunStart) {
  UseTestProduct();
  const fs::path folder = args.at(0);
  const int id = std::stoi(args.at(1));
  const int mask = std::stoi(args.at(2));
  SingleInstance instance;
  switch (ClaimOrHandOver(instance, id, mask)) {
    case RunStart::Failed: return 2;
    case RunStart::HandedOver: return 0;
    case RunStart::Runner: break;
  }
  WriteFile(folder / ("runner-" + std::to_string(::getpid())), "");
  BusRunnerHost host(instance, RecordingExecutor(folder, args.at(3) == "-" ? "" : args.at(3)));
  host.Run(id, mask);
  return 0;
}

// A window that does not answer the probe (as an editing instance's dialog), until killed.
TAMREL_CHILD(Editor) {
  const platform::HWND hwnd = platform::CreateWindow(
      "QuorRespTest", "Tamrel Response",
      [](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
        return platform::DefWindowProc(h, m, w, l);
      });
  WriteFile(args.at(0), "");
  platform::MSG msg;
  while (platform::GetMessage(&msg, 0, 0, 0) > 0) platform::DispatchMessage(&msg);
  return hwnd != 0 ? 0 : 1;
}

// A runner that is ending: it still answers the probe but refuses every request.
TAMREL_CHILD(EndingRunner) {
  const platform::HWND hwnd = platform::CreateWindow(
      "QuorRespTest", "Tamrel Response",
      [](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
        if (m == WM_RESP_FINDOTHER) return WM_RESP_FINDOTHER.Get();
        if (m == WM_RESP_STARTPROFILE) return kRequestRefused;
        return platform::DefWindowProc(h, m, w, l);
      });
  WriteFile(args.at(0), "");
  platform::MSG msg;
  while (platform::GetMessage(&msg, 0, 0, 0) > 0) platform::DispatchMessage(&msg);
  return hwnd != 0 ? 0 : 1;
}

class HandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestProduct();
    folder = MakeTempDir("runs");
  }
  static void SoundProfile(int id) { ProfileWriter(id).Active(ResponseAction::Sound, true, 0); }
  int Runners() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().filename().string().rfind("runner-", 0) == 0;
    return count;
  }
  fs::path folder;
};


// "/run 7" runs long; "/run 8 1" started meanwhile hands over and ends; the runner runs both.
TEST_F(HandoverTest, SecondStartHandsItsRequestToTheRunner) {
  SoundProfile(7);
  SoundProfile(8);
  const fs::path release = MakeTempDir("release") / "go";
  auto runner = SpawnChild("RunStart", {folder.string(), "7", "1", release.string()});
  const std::string runnerPid = std::to_string(runner.Pid());
  ASSERT_TRUE(WaitUntil([&] { return Runners() == 1; }, 30000));
  ASSERT_TRUE(WaitUntil([&] { return FindOtherInstance(WM_RESP_FINDOTHER, 1) != 0; }, 30000));
  auto second = SpawnChild("RunStart", {folder.string(), "8", "1", "-"});
  EXPECT_EQ(second.Wait(30000), 0);
  WriteFile(release, "");
  EXPECT_EQ(runner.Wait(60000), 0);
  EXPECT_EQ(Runners(), 1);
  EXPECT_EQ(ReadFile(folder / "7-0"), runnerPid);
  EXPECT_EQ(ReadFile(folder / "8-0"), runnerPid);
}

// Only a runner answers: with an editor's window open and the mutex held by no runner, a start
// finds nobody and runs its request itself.
TEST_F(HandoverTest, AnEditorIsNeverTakenForTheRunner) {
  SoundProfile(7);
  const fs::path ready = folder / "editor-ready";
  auto editor = SpawnChild("Editor", {ready.string()});
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(ready); }, 30000));
  EXPECT_EQ(FindOtherInstance(WM_RESP_FINDOTHER, 2, 50), 0u);

  // A start that sees the mutex held (by this test) but finds no runner becomes one.
  SingleInstance held;
  ASSERT_EQ(held.Claim(kRespInstance, 50), SingleInstance::Result::First);
  auto start = SpawnChild("RunStart", {folder.string(), "7", "1", "-"});
  const std::string startPid = std::to_string(start.Pid());
  EXPECT_EQ(start.Wait(60000), 0);
  EXPECT_EQ(ReadFile(folder / "7-0"), startPid);
  editor.Kill();
}

// A refusal (the runner found is ending) makes the start a runner of its own.
TEST_F(HandoverTest, ARefusedRequestIsRunByTheStartItself) {
  const fs::path ready = folder / "ending-ready";
  auto ending = SpawnChild("EndingRunner", {ready.string()});
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(ready); }, 30000));
  SingleInstance held;
  ASSERT_EQ(held.Claim(kRespInstance, 50), SingleInstance::Result::First);
  SingleInstance second;
  HandoverOptions options;
  options.gapMs = 50;
  EXPECT_EQ(ClaimOrHandOver(second, 7, 1, options), RunStart::Runner);
  ending.Kill();
  ending.Wait(10000);
  // A runner that died is no runner either.
  EXPECT_FALSE(SendRequest(FindOtherInstance(WM_RESP_FINDOTHER, 1, 50), 7, 1, 1000));
}

// Starts arrive in a burst while runners end: every request runs exactly once.
TEST_F(HandoverTest, NoRequestIsLostWhileARunnerEnds) {
  constexpr int kStarts = 12;
  for (int id = 1; id <= kStarts; ++id) SoundProfile(id);
  std::vector<Process> starts;
  for (int id = 1; id <= kStarts; ++id) {
    starts.push_back(SpawnChild("RunStart", {folder.string(), std::to_string(id), "1", "-"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(id % 3 == 0 ? 120 : 10));
  }
  for (auto& start : starts) EXPECT_EQ(start.Wait(90000), 0);
  for (int id = 1; id <= kStarts; ++id) EXPECT_TRUE(fs::exists(folder / (std::to_string(id) + "-0"))) << id;
}

}  // namespace
