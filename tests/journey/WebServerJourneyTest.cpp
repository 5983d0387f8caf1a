// The suite's web server under clients that hold connections open by sending their request a
// byte at a time: the others are still served, during the hold and after it.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "HoldingClients.h"
#include "Journey.h"
#include "Loopback.h"

namespace {

using tamrel::testing::HoldingClients;
using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::WaitUntil;
using Clock = std::chrono::steady_clock;

// A GET / whose whole answer came, and how long it took.
struct TimedGet {
  int status = 0;
  long ms = 0;
};

TimedGet GetIndex(int port, int boundMs) {
  const auto start = Clock::now();
  const int status = tamrel::testing::HttpGet(port, "/", {}, boundMs).status;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return {status, static_cast<long>(took.count())};
}

// More held connections than the old server had workers (256).
constexpr int kHeld = 300;

TEST(WebServerJourney, ClientsThatHoldConnectionsWithSlowRequestsKeepNobodyElseWaiting) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const int port = suite.UseWebServer();
  ASSERT_NE(port, 0);
  suite.AddScreenSource();  // a configured suite: no first-start wizard
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, "/").status == 200; }, Journey::kWaitMs))
      << suite.Log();

  const int bound = ScaledMs(2000);
  {
    HoldingClients slow(HoldingClients::Kind::SlowHeaders, port, kHeld, 120000);
    // The hold is at its full strength once the server has taken every held connection (and
    // cut it) at least once.
    EXPECT_TRUE(WaitUntil([&] { return slow.Cuts() >= kHeld; }, ScaledMs(60000))) << slow.Cuts() << " cut";
    for (int i = 0; i < 3; ++i) {
      const TimedGet got = GetIndex(port, bound);
      EXPECT_TRUE(got.status == 200 && got.ms <= bound)
          << "while held, GET " << i << ": status " << got.status << " after " << got.ms << " ms";
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  for (int i = 0; i < 2; ++i) {
    const TimedGet got = GetIndex(port, bound);
    EXPECT_TRUE(got.status == 200 && got.ms <= bound)
        << "after the hold, GET " << i << ": status " << got.status << " after " << got.ms << " ms";
  }
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
