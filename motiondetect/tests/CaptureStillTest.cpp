// The still the region editor is drawn on: registration, the frame request and the read from
// the device's frame channel, against a capture window of the test.
#include "motiondetect/CaptureStill.h"

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "platform/base/LittleEndian.h"

namespace {

using namespace motdet_test;

class CaptureStillTest : public EngineTest {
 protected:
  StillTimings Short() const {
    StillTimings timings;
    timings.registerTimeoutMs = 600;
    timings.frameTimeoutMs = 400;
    return timings;
  }
  const std::string m_temporary = (tamrel::testing::InstallDir() / "temp").string();
};

TEST_F(CaptureStillTest, TheStillComesFromTheChannelAndTheClientAlwaysLeaves) {
  const platform::Image& frame = m_frames.Motion(0);
  CapturePeer::Step ready;
  ready.before = [this, frame] { m_writer.Write(frame.Data(), frame.Width(), frame.Height(), frame.Alignment()); };
  m_peer.SetDefault(ready);
  const StillResult still = CaptureStill(kDevice, 0, m_temporary, Short());
  ASSERT_EQ(still.status, StillStatus::Ok);
  ASSERT_GE(still.dib.size(), 40u);
  EXPECT_EQ(platform::LoadI32(still.dib.data() + 4), frame.Width());
  EXPECT_EQ(platform::LoadI32(still.dib.data() + 8), -frame.Height());  // top-down
  EXPECT_EQ(m_peer.AddClients(), 1);
  EXPECT_EQ(m_peer.RemoveClients(), 1);
  EXPECT_EQ(m_peer.LastRequestInput(), 0);

  // No frame in time: "Error capturing image", and the client still leaves.
  CapturePeer::Step none;
  none.reply = CapturePeer::kNoFrameYet;
  m_peer.SetDefault(none);
  EXPECT_EQ(CaptureStill(kDevice, 0, m_temporary, Short()).status, StillStatus::NoFrame);
  EXPECT_EQ(m_peer.RemoveClients(), 2);

  // Never taken as a client: "Unable to connect to Tamrel software.", nothing to leave.
  m_peer.AcceptAfter(-1);
  EXPECT_EQ(CaptureStill(kDevice, 0, m_temporary, Short()).status, StillStatus::NotConnected);
  EXPECT_EQ(m_peer.RemoveClients(), 2);
}

}  // namespace
