#include "frameprograms/ViewerPacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "common/ConnectionTable.h"
#include "frameprograms/FrameClient.h"
#include "frameprograms/WebcastSettings.h"

namespace {

using platform::DWORD;

struct Sent {
  DWORD at;
  std::size_t bytes;
};

struct PacedRun {
  std::vector<Sent> bytes;       // every piece the viewer's connection took
  std::vector<DWORD> starts;     // when each picture began
  std::vector<int> ages;         // how old the camera's picture was when it began (ms)
};

// A viewer's minute as the relay paces it: a camera making a picture of `pictureBytes` every
// `cameraMs`, a connection that takes whatever it is allowed at once.
PacedRun Simulate(int shareKbps, std::size_t pictureBytes, int cameraMs, int periodMs, DWORD runMs = 60000) {
  PacedRun run;
  DWORD now = 1000;
  CViewerPacer pacer(shareKbps, periodMs, now);
  std::size_t left = 0;
  DWORD lastMade = 0;
  for (const DWORD end = now + runMs; now < end; ++now) {
    if (left == 0) {
      if (pacer.PictureWait(now) > 0) continue;
      // The newest picture the camera has, when it is newer than the one sent last.
      const DWORD made = now - (now % static_cast<DWORD>(cameraMs));
      if (made == lastMade) continue;
      lastMade = made;
      pacer.StartPicture(now);
      pacer.Sent(kPartOverheadBytes);
      run.bytes.push_back({now, kPartOverheadBytes});
      run.starts.push_back(now);
      run.ages.push_back(static_cast<int>(now - made));
      left = pictureBytes;
    }
    while (left > 0) {
      const std::size_t allowed = pacer.Allowance(left, now);
      if (allowed == 0) break;
      pacer.Sent(allowed);
      run.bytes.push_back({now, allowed});
      left -= allowed;
    }
  }
  return run;
}

// Bytes over [from, from + ms).
std::size_t BytesIn(const PacedRun& run, DWORD from, DWORD ms) {
  std::size_t total = 0;
  for (const Sent& s : run.bytes) {
    if (s.at >= from && s.at < from + ms) total += s.bytes;
  }
  return total;
}

TEST(ViewerPacingTest, EveryFiveSecondsKeepWithinATenthOfTheShareAndEachPictureIsTheNewest) {
  struct Case {
    int shareKbps;
    std::size_t pictureBytes;
    int cameraMs;
    int periodMs;
  };
  const Case cases[] = {
      {128, 30000, 66, 66},      // the default budget, a 640 x 480 picture: one every two seconds
      {25, 30000, 66, 66},       // a fifth of it: one every ten seconds, trickled
      {2000, 30000, 66, 66},     // a fair share of a lowered budget
      {200, 12000, 66, 66},
      {1, 9000, 66, 66},         // the least share there is
      {100000, 30000, 66, 66},   // room for every picture: the camera's rate
      {100000, 10000, 66, 601},  // held to the source's rate
      {640, 5000, 200, 66},      // a slow camera
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shareKbps << " kbit/s, " << c.pictureBytes << " bytes, camera " << c.cameraMs
                                      << " ms, period " << c.periodMs << " ms");
    const PacedRun run = Simulate(c.shareKbps, c.pictureBytes, c.cameraMs, c.periodMs);
    const double perFiveSeconds = c.shareKbps / 8.0 * 5000;
    const double needed = static_cast<double>(c.pictureBytes + kPartOverheadBytes) * 5000 / std::max(c.periodMs, 1);
    const bool shareBinds = needed > perFiveSeconds;
    for (DWORD from = 1000; from + 5000 <= 61000; from += 250) {
      const double bytes = static_cast<double>(BytesIn(run, from, 5000));
      // Never above the share; and where the share is what holds the viewer back, all of it.
      EXPECT_LE(bytes, perFiveSeconds * 1.1 + 16) << "from " << from;
      if (shareBinds && from >= 2000) {
        EXPECT_GE(bytes, perFiveSeconds * 0.9 - 16) << "from " << from;
      }
    }
    // Pictures no faster than the source's rate; each the camera's newest when it began.
    for (std::size_t i = 1; i < run.starts.size(); ++i) ASSERT_GE(run.starts[i] - run.starts[i - 1], static_cast<DWORD>(c.periodMs));
    for (const int age : run.ages) ASSERT_LT(age, c.cameraMs);
    // Bytes never stop for long while a picture trickles: well below the web server's 20 s.
    DWORD last = run.bytes.front().at;
    DWORD longest = 0;
    for (const Sent& s : run.bytes) {
      longest = std::max(longest, s.at - last);
      last = s.at;
    }
    EXPECT_LE(longest, std::max<DWORD>(static_cast<DWORD>(c.periodMs), 1000));
    if (!shareBinds) {
      EXPECT_NEAR(static_cast<double>(run.starts.size()), 60000.0 / std::max(c.periodMs, c.cameraMs), 60000.0 / c.periodMs * 0.1);
    }
  }
}

TEST(ViewerPacingTest, TheRequestPaysForEveryPictureAtTheSourcesRate) {
  struct Case {
    std::size_t bytes;
    int periodMs;
    int kbps;
  };
  // (bytes + 96) x 8 bits x 1.25 per period; bits per ms are kbit/s.
  const Case cases[] = {{30000, 66, 4560}, {10000, 601, 168}, {0, 66, 15}, {30000, 1000, 301}, {1000000, 66, 151530}};
  for (const Case& c : cases) EXPECT_EQ(RequestKbps(c.bytes, c.periodMs), c.kbps) << c.bytes << " " << c.periodMs;
}

TEST(ViewerPacingTest, TheShareBeforeTheGrantIsTheShareOutsOwn) {
  struct Case {
    std::vector<std::int32_t> requests;
    std::int32_t budget;
    std::vector<std::int32_t> grants;
  };
  const Case cases[] = {
      {{10, 30, 100}, 100, {10, 30, 60}},
      {{25, 25, 25, 25}, 100, {25, 25, 25, 25}},
      {{10, 10, 10, 10, 10}, 2, {1, 1, 1, 1, 1}},
      {{4561, 4561, 4561, 4561, 4561}, 128, {25, 25, 25, 25, 25}},  // five viewers of the default budget
      {{-5, 500, 20}, 100, {0, 80, 20}},                             // a negative request adds nothing
      {{4561}, 10000, {4561}},                                       // one viewer gets what it needs
      {{}, 100, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MaxMinShares(c.requests, c.budget), c.grants);
}

// A new viewer is held to its share from its first picture: before the main program's grant, the
// share its share-out will give, itself counted.
TEST(ViewerPacingTest, ANewViewersShareIsTheOneTheShareOutWillGrant) {
  CConnectionTable table;
  ASSERT_TRUE(table.Create(200, 128));
  if (!table.HasView()) GTEST_SKIP() << "another connection table runs on this machine";
  const std::int32_t requests[] = {30, 4560, 4560, 4560};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(table.Register(12, static_cast<platform::WORD>(100 + i)));
    ASSERT_TRUE(table.Lock());
    ConnectionSlot slot;
    ASSERT_TRUE(table.ReadSlot(table.RegisteredSlot(), slot));
    slot.requested = requests[i];
    ASSERT_TRUE(table.WriteSlot(table.RegisteredSlot(), slot));
    table.Unlock();
  }
  ASSERT_TRUE(table.Lock());
  // 128 kbit/s: the small request is met, the other three share the rest.
  EXPECT_EQ(ShareBeforeGrant(table, 1, 128), 30);
  EXPECT_EQ(ShareBeforeGrant(table, 4, 128), 32);
  EXPECT_EQ(ShareBeforeGrant(table, 4, 100000), 4560);
  EXPECT_EQ(ShareBeforeGrant(table, 4, 2), 1);  // never "no limit", never 0
  EXPECT_EQ(ShareBeforeGrant(table, 9, 128), 1);  // not a viewer's slot
  table.Unlock();
  // The main program's share-out grants the same.
  ASSERT_TRUE(table.Rebalance());
  ASSERT_TRUE(table.Lock());
  ConnectionSlot slot;
  ASSERT_TRUE(table.ReadSlot(4, slot));
  EXPECT_EQ(slot.granted, 32);
  table.Unlock();
}

TEST(ViewerPacingTest, TheSourcesSettingsGiveQualityAndRate) {
  struct Quality {
    long long compression;
    int quality;
  };
  for (const Quality& q : {Quality{65, 35}, Quality{0, 95}, Quality{100, 5}, Quality{40, 60}, Quality{-3, 95}, Quality{1000, 5}}) {
    EXPECT_EQ(QualityFromCompression(q.compression), q.quality) << q.compression;
  }
  struct Period {
    long long period;
    int ceiling;
    int ms;
  };
  for (const Period& p : {Period{0, 128, 601}, Period{0, 10000, 66}, Period{0, 0, 1000}, Period{200, 128, 200}, Period{5, 128, 66},
                          Period{5000, 128, 1000}}) {
    EXPECT_EQ(PeriodFromSetting(p.period, p.ceiling), p.ms) << p.period << " " << p.ceiling;
  }
}

}  // namespace
