// The run gate: spacing by "MinWait", the run time stored also for an inactive action, a run
// time in the future, and the page check of a request's own profile.
#include "response/RunGate.h"

#include <gtest/gtest.h>

#include "response/tests/ResponseFixture.h"

namespace {

using namespace tamrel::testing;
constexpr std::int64_t T = 1'700'000'000;

TEST(RunGateOpen, SpacesRunsByTheMinimumWait) {
  struct Case {
    platform::DWORD runTime;
    platform::DWORD minWait;
    std::int64_t now;
    bool open;
  };
  const Case cases[] = {
      {0, 5, T, true},                 // never ran
      {T, 5, T + 299, false},
      {T, 5, T + 300, true},
      {T, 0, T, true},                 // no wait: every request runs
      {T, 1, T + 59, false},
      {T + 3600, 5, T, true},          // a run time in the future is stale
      {T, 0xFFFFFFFFu, T + 1, false},  // no overflow of the wait
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunGateOpen(c.runTime, c.minWait, c.now), c.open) << c.runTime << " " << c.minWait << " " << c.now;
  }
}

class RunGate : public ::testing::Test {
 protected:
  void SetUp() override { UseTestProduct(); }
  const std::string runTime = ActionValueName(ResponseAction::Sound, ResponseValue::kRunTime);
};

TEST_F(RunGate, PassingStoresTheRunTimeClosedGateWritesNothing) {
  ProfileWriter(7).Active(ResponseAction::Sound, true, 5);
  ResponseProfile profile;
  EXPECT_EQ(PassRunGate(7, ResponseAction::Sound, T, profile), GateResult::Run);
  EXPECT_EQ(ReadProfileNumber(7, runTime), static_cast<platform::DWORD>(T));
  EXPECT_EQ(PassRunGate(7, ResponseAction::Sound, T + 299, profile), GateResult::TooSoon);
  EXPECT_EQ(ReadProfileNumber(7, runTime), static_cast<platform::DWORD>(T));
  EXPECT_EQ(PassRunGate(7, ResponseAction::Sound, T + 300, profile), GateResult::Run);
  EXPECT_EQ(ReadProfileNumber(7, runTime), static_cast<platform::DWORD>(T + 300));
}

// An inactive action still records its run, so a later activation waits for it.
TEST_F(RunGate, InactiveActionRecordsItsRunTime) {
  ProfileWriter(7).Active(ResponseAction::Sound, false, 5);
  ResponseProfile profile;
  EXPECT_EQ(PassRunGate(7, ResponseAction::Sound, T, profile), GateResult::Inactive);
  EXPECT_EQ(ReadProfileNumber(7, runTime), static_cast<platform::DWORD>(T));
  ProfileWriter(7).Active(ResponseAction::Sound, true, 5);
  EXPECT_EQ(PassRunGate(7, ResponseAction::Sound, T + 10, profile), GateResult::TooSoon);
}

TEST_F(RunGate, AClockSetBackDoesNotBlockTheAction) {
  ProfileWriter(7).Active(ResponseAction::Sound, true, 5).Number(runTime, static_cast<platform::DWORD>(T + 86400));
  ResponseProfile profile;
  EXPECT_EQ(PassRunGate(7, ResponseAction::Sound, T, profile), GateResult::Run);
  EXPECT_EQ(ReadProfileNumber(7, runTime), static_cast<platform::DWORD>(T));
}

// The profile's own "_Response Mask" decides which pages it has; the sound page it always has.
TEST_F(RunGate, ActionsWithoutAPageDoNotRun) {
  ProfileWriter(7)
      .Active(ResponseAction::Sound)
      .Active(ResponseAction::Email)
      .Active(ResponseAction::Program)
      .Number(ResponseValue::kResponseMask, 8);
  ResponseProfile profile;
  EXPECT_EQ(PassRunGate(7, ResponseAction::Email, T, profile), GateResult::NoPage);
  EXPECT_EQ(ReadProfileNumber(7, ActionValueName(ResponseAction::Email, ResponseValue::kRunTime)), 0xDEADBEEF);
  EXPECT_EQ(PassRunGate(7, ResponseAction::Program, T, profile), GateResult::Run);
  EXPECT_EQ(PassRunGate(7, ResponseAction::Sound, T, profile), GateResult::Run);
  EXPECT_EQ(PassRunGate(8, ResponseAction::Sound, T, profile), GateResult::NoProfile);
}

}  // namespace
