// Network cameras added as the README says, one media source each: two media sources given the
// same capture device number are not two capture programs of that device; numbers of their own
// ("31.", "32.") serve both.
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Journey.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::WaitUntil;

// The boxes that name media source 2 as left out.
int LeftOutBoxes(const Journey& suite) {
  int count = 0;
  for (const std::string& box : suite.Boxes()) {
    if (box.find("Media source 2 (") != std::string::npos && box.find("not started") != std::string::npos) ++count;
  }
  return count;
}

TEST(CameraSourcesJourney, TwoMediaSourcesOfOneDeviceNumberStartOneCaptureProgramAndSaySo) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  // The README's camera file imported twice, the second time as media source 2: both "31.".
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch")) << suite.Error();
  ASSERT_TRUE(suite.AddCameraSource(2, "Garden")) << suite.Error();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kCameraDevice) != 0; }, Journey::kWaitMs))
      << suite.Log();
  EXPECT_TRUE(WaitUntil([&] { return LeftOutBoxes(suite) > 0; }, Journey::kWaitMs)) << suite.Log();
  // The start is over once the box has been answered: one capture program, one box.
  ::usleep(static_cast<useconds_t>(ScaledMs(2000)) * 1000);
  EXPECT_EQ(suite.ProcessesNamed("tmvidcap").size(), 1u);
  EXPECT_EQ(LeftOutBoxes(suite), 1) << suite.Log();
  EXPECT_FALSE(suite.Screenshot("one-device").empty());
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();

  // The README's way: the second camera takes "32.". Both run, and nothing is left out.
  suite.Store().SetString("MediaSource2", "CaptureDevice", "32. Network Video Device:Garden");
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  EXPECT_TRUE(WaitUntil([&] {
    return suite.CaptureWindow(Journey::kCameraDevice) != 0 && suite.CaptureWindow(Journey::kCameraDevice + 1) != 0;
  }, Journey::kWaitMs)) << suite.Log();
  EXPECT_EQ(suite.ProcessesNamed("tmvidcap").size(), 2u) << suite.Log();
  EXPECT_EQ(LeftOutBoxes(suite), 1);
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
