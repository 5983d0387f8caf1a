// The suite as a new user first meets it: tamrel started from its install folder with the screen
// and a network camera as media sources and the web server on, serving the index it wrote;
// Exit ends every program it started.
#include <gtest/gtest.h>

#include "Journey.h"
#include "Loopback.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

TEST(SuiteJourney, AStartedSuiteServesItsIndexAndExitLeavesNothingRunning) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const int port = suite.UseWebServer();
  ASSERT_NE(port, 0);
  suite.AddScreenSource();
  ASSERT_TRUE(suite.AddCameraSource(2, "Porch")) << suite.Error();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();

  tamrel::testing::HttpReply reply;
  EXPECT_TRUE(WaitUntil([&] { return (reply = tamrel::testing::HttpGet(port, "/")).status == 200; }, Journey::kWaitMs))
      << "status " << reply.status << "\n" << suite.Log();
  EXPECT_NE(reply.body.find("Tamrel Main Page"), std::string::npos);
  EXPECT_FALSE(suite.ProcessesNamed("apache2").empty());
  EXPECT_FALSE(suite.Screenshot("running").empty());

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
