/*
 * Drives a detection thread through its message queue against the fixture's capture peer. Tests
 * post start, tick and quit messages, wait on the thread's events, then compare its state with
 * what the peer and tick service recorded. The order matters: the quit goes into the queue behind
 * the other messages, so results checked after it include their effects.
 */
#include "motiondetect/DetectionThread.h"

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace {

using namespace motdet_test;

class DetectionThreadTest : public EngineTest {
 protected:
  void TearDown() override {
    // The thread was given a pointer to the fixture's tick service and posts to the peer's window,
    // so it goes before the base class takes its part down.
    m_thread.reset();
    EngineTest::TearDown();
  }
  // The thread is built on first use, so a test can rewrite the profile before anything runs, as
  // the failed start test does.
  CDetectionThread& Thread() {
    if (!m_thread) {
      m_thread = std::make_unique<CDetectionThread>(kId, true, &m_ticks);
      m_thread->SetStatusWindow(m_peer.MainWindow());
      m_thread->SetPreviewWindow(m_peer.MainWindow());
      EXPECT_TRUE(m_thread->CreateThread());
    }
    return *m_thread;
  }
  // Leaves m_thread in place after the join, so its events and state can still be read.
  void Quit() {
    Thread().PostThreadMessage(WM_DETECT_QUIT);
    ASSERT_EQ(Thread().ExitEvent().Wait(20000), platform::WAIT_OBJECT_0);
    Thread().Join();
  }
  std::unique_ptr<CDetectionThread> m_thread;
};

TEST_F(DetectionThreadTest, FrameTicksThatPiledUpMakeOneStep) {
  Thread().PostThreadMessage(WM_DETECT_START, 1);
  ASSERT_EQ(Thread().StartDone().Wait(20000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(Thread().GetState(), 2);
  EXPECT_TRUE(HasTick(WM_DETECT_FRAME_TICK, 25));

  // The thread is busy in a frame request while ticks arrive.
  m_peer.HoldNextRequest();
  // This tick takes the thread into the held request; WaitEntered proves it is stuck there before
  // the next five are posted.
  Thread().PostThreadMessage(WM_DETECT_FRAME_TICK);
  ASSERT_TRUE(m_peer.WaitEntered());
  for (int i = 0; i < 5; ++i) Thread().PostThreadMessage(WM_DETECT_FRAME_TICK);
  m_peer.Release();
  Quit();
  // The held request is one, and the five waiting ticks together add only one more.
  EXPECT_EQ(m_peer.FrameRequests(), 2);
  m_peer.Sync();
  EXPECT_EQ(m_peer.StatusWords().back(), 0x1004u);
  // An ended thread leaves no registration behind.
  EXPECT_EQ(m_ticks.ActiveCount(), 0u);
}

TEST_F(DetectionThreadTest, AStartForARunningEngineSetsNoStartDone) {
  Thread().PostThreadMessage(WM_DETECT_START, 1);
  ASSERT_EQ(Thread().StartDone().Wait(20000), platform::WAIT_OBJECT_0);
  // Clears the event set by the first start, so that a set event at the end could only come from
  // the second.
  Thread().StartDone().Reset();
  Thread().PostThreadMessage(WM_DETECT_START, 1);
  Quit();
  EXPECT_FALSE(Thread().StartDone().IsSet());
  EXPECT_EQ(m_peer.AddClients(), 1);
}

TEST_F(DetectionThreadTest, AFailedStartStillSetsStartDoneAndLeavesTheEngineStopped) {
  ProfileValues values;
  values.device = 23;  // no capture process
  values.delay = 30;
  WriteProfile(kId, values);
  Thread().PostThreadMessage(WM_DETECT_START, 1);
  ASSERT_EQ(Thread().StartDone().Wait(20000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(Thread().GetState(), 0);
  // The delay tick is registered although the start failed; quitting must remove it too.
  EXPECT_TRUE(HasTick(WM_DETECT_DELAY_OVER));
  Quit();
  EXPECT_EQ(m_ticks.ActiveCount(), 0u);
}

TEST_F(DetectionThreadTest, AccessorsReadTheEngineFromAnotherThread) {
  EXPECT_EQ(Thread().GetProfileName(), "Driveway");
  EXPECT_EQ(Thread().GetProfileId(), kId);
  // Device 21 sits in the high word and input 0 in the low word, which gives 1376256.
  EXPECT_EQ(Thread().GetSource(), (21 << 16) | 0);
  int columns = 0, rows = 0;
  Thread().GetGridSize(columns, rows);
  EXPECT_EQ(columns, 20);
  EXPECT_EQ(rows, 20);
  EXPECT_TRUE(Thread().GetCurrentFrame().Empty());
  const std::vector<std::uint32_t> cells = Thread().GetCellMap();
  EXPECT_EQ(cells.size(), 400u);
  // A changed name reaches a running thread through its own queue.
  PutString(ProfileKey(kId), "Description", "Back yard");
  Thread().SetProfileId(kId);
  // The engine takes the name first and then writes it to the profile's folder.
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return Thread().GetProfileName() == "Back yard"; }, 10000));
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return ReadText(ProfileFolder(kId) / "desc.txt") == "Back yard"; }, 10000))
      << ReadText(ProfileFolder(kId) / "desc.txt");
  Quit();
}

}  // namespace
