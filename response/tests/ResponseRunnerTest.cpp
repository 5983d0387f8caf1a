// The run mode's core, driven as the window drives it: requests judged by their own profiles,
// worker tokens counted, the end only when no worker runs and no request waits, and no request
// taken once the end is decided.
#include "response/ResponseRunner.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "response/tests/ResponseFixture.h"

namespace {

using namespace tamrel::testing;
using platform::DWORD;

class FakeHost : public IRunnerHost {
 public:
  void PostActionDone(DWORD token) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done.push_back(token);
    m_changed.notify_all();
  }
  void SchedulePump() override { ++pumps; }
  void ScheduleIdleCheck(int delayMs) override { idleChecks.push_back(delayMs); }
  void Finish() override { ++finishes; }

  // Waits (bounded) for the next worker's end and returns its token; 0 when none came.
  DWORD NextDone() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return !m_done.empty(); })) return 0;
    const DWORD token = m_done.front();
    m_done.erase(m_done.begin());
    return token;
  }

  int pumps = 0;
  std::vector<int> idleChecks;
  int finishes = 0;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<DWORD> m_done;
};

// Records what ran; a job of a profile in `held` waits until Release().
class Recorder {
 public:
  ActionExecutor Executor() {
    return [this](const ActionJob& job) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_ran.emplace_back(job.profileId, job.action);
      m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return !m_held.count(job.profileId); });
    };
  }
  void Hold(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.insert(id);
  }
  void Release(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.erase(id);
    m_changed.notify_all();
  }
  std::vector<std::pair<int, ResponseAction>> Ran() {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto ran = m_ran;
    std::sort(ran.begin(), ran.end());
    return ran;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::set<int> m_held;
  std::vector<std::pair<int, ResponseAction>> m_ran;
};

constexpr std::int64_t T = 1'700'000'000;

class ResponseRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { UseTestProduct(); }
  void FinishWorkers(CResponseRunner& runner, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const DWORD token = host.NextDone();
      ASSERT_NE(token, 0u);
      runner.OnActionDone(token);
    }
  }
  FakeHost host;
  Recorder recorder;
  std::int64_t now = T;
  RunClock clock = [this] { return now; };
};

TEST_F(ResponseRunnerTest, MaskZeroRunsEveryActiveActionThenEnds) {
  ProfileWriter(7)
      .Active(ResponseAction::Sound)
      .Active(ResponseAction::Email)
      .Active(ResponseAction::Ftp, false)
      .Active(ResponseAction::Program);
  CResponseRunner runner(host, recorder.Executor(), clock);
  ASSERT_TRUE(runner.Accept(7, 0));
  EXPECT_EQ(host.pumps, 1);
  runner.OnPump();
  EXPECT_EQ(runner.RunningWorkers(), 3u);
  FinishWorkers(runner, 3);
  EXPECT_EQ(recorder.Ran(), (std::vector<std::pair<int, ResponseAction>>{
                                {7, ResponseAction::Sound}, {7, ResponseAction::Email}, {7, ResponseAction::Program}}));
  EXPECT_EQ(host.finishes, 1);
  EXPECT_TRUE(runner.Ended());
  EXPECT_FALSE(runner.Accept(7, 1));  // an ended runner takes nothing more
}

// "_Response Mask" 9: sound and program pages only; a request for e-mail and FTP starts
// nothing, and the runner ends after the idle pause.
TEST_F(ResponseRunnerTest, NothingToStartEndsAfterThePause) {
  ProfileWriter(7)
      .Active(ResponseAction::Email)
      .Active(ResponseAction::Ftp)
      .Number(ResponseValue::kResponseMask, 9);
  CResponseRunner runner(host, recorder.Executor(), clock);
  runner.Accept(7, 6);
  runner.OnPump();
  EXPECT_EQ(runner.RunningWorkers(), 0u);
  EXPECT_EQ(host.idleChecks, std::vector<int>{CResponseRunner::kIdleDelayMs});
  EXPECT_EQ(host.finishes, 0);
  runner.OnIdleCheck();
  EXPECT_EQ(host.finishes, 1);
  EXPECT_TRUE(recorder.Ran().empty());
}

// A handed-over request is judged by its own profile: the first profile has only the sound
// page, the second runs its program action all the same.
TEST_F(ResponseRunnerTest, EachRequestUsesItsOwnProfilesPages) {
  ProfileWriter(7).Active(ResponseAction::Sound).Active(ResponseAction::Program).Number(ResponseValue::kResponseMask, 0);
  ProfileWriter(8).Active(ResponseAction::Program).Number(ResponseValue::kResponseMask, 8);
  recorder.Hold(7);
  CResponseRunner runner(host, recorder.Executor(), clock);
  runner.Accept(7, kActionAll);
  runner.OnPump();
  ASSERT_EQ(runner.RunningWorkers(), 1u);
  runner.Accept(8, kActionAll);
  runner.OnPump();
  FinishWorkers(runner, 1);  // profile 8's program
  EXPECT_EQ(host.finishes, 0);
  recorder.Release(7);
  FinishWorkers(runner, 1);
  EXPECT_EQ(recorder.Ran(), (std::vector<std::pair<int, ResponseAction>>{{7, ResponseAction::Sound},
                                                                       {8, ResponseAction::Program}}));
  EXPECT_EQ(host.finishes, 1);
}

// A second request for the same profile within its minimum wait does not run again, also
// when it is handed to the same running process.
TEST_F(ResponseRunnerTest, TheGateHoldsAcrossRequestsOfOneRunner) {
  ProfileWriter(7).Active(ResponseAction::Sound, true, 5);
  recorder.Hold(7);
  CResponseRunner runner(host, recorder.Executor(), clock);
  runner.Accept(7, kActionSound);
  runner.OnPump();
  now = T + 299;
  runner.Accept(7, kActionSound);
  runner.OnPump();
  EXPECT_EQ(runner.RunningWorkers(), 1u);
  recorder.Release(7);
  FinishWorkers(runner, 1);
  EXPECT_EQ(recorder.Ran().size(), 1u);
}

// A request that arrives while the last worker ends keeps the runner alive until its own
// actions are done; an idle check that finds a queued request does not end it either.
TEST_F(ResponseRunnerTest, ARequestInTheQueueKeepsTheRunnerAlive) {
  ProfileWriter(7).Active(ResponseAction::Sound);
  ProfileWriter(8).Active(ResponseAction::Sound);
  CResponseRunner runner(host, recorder.Executor(), clock);
  runner.Accept(7, kActionSound);
  runner.OnPump();
  const DWORD token = host.NextDone();
  ASSERT_NE(token, 0u);
  ASSERT_TRUE(runner.Accept(8, kActionSound));  // queued, not yet pumped
  runner.OnActionDone(token);
  runner.OnIdleCheck();
  EXPECT_EQ(host.finishes, 0);
  runner.OnPump();
  FinishWorkers(runner, 1);
  EXPECT_EQ(host.finishes, 1);
  EXPECT_EQ(recorder.Ran().size(), 2u);
}

TEST_F(ResponseRunnerTest, AMissingProfileStartsNothing) {
  CResponseRunner runner(host, recorder.Executor(), clock);
  runner.Accept(42, kActionAll);
  runner.OnPump();
  runner.OnIdleCheck();
  EXPECT_EQ(host.finishes, 1);
  EXPECT_TRUE(recorder.Ran().empty());
}

}  // namespace
