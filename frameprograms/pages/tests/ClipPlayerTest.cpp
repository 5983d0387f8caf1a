/*
 * Checks the frame period worked out for a clip and the order, number and timing of the frames
 * PlayClip hands out. PlayClip reads a clip file and takes two callbacks: a sink that gets each
 * frame and says whether to go on, and a wait that is given the time the next frame is due. The
 * tests record both calls and return at once, so no test sits through a clip.
 */
#include "frameprograms/pages/ClipPlayer.h"

#include <gtest/gtest.h>

#include "PagesFixture.h"

namespace {

using framepages::ClipClock;
using framepages::PlayClip;
using pagestest::Install;

TEST(ClipPlayer, TheFramePeriodIsTheClipsDurationOverItsFrames) {
  struct Case {
    std::uint32_t durationMs;
    int frames;
    int periodMs;
  };
  // 1000 / 15 is cut to 66; a duration or frame count of 0 gives 200. 100 / 50 = 2 is raised to 20
  // and 600000 / 2 = 300000 lowered to 5000. The largest duration must not turn negative on its
  // way to an int.
  const Case cases[] = {
      {2000, 10, 200}, {1000, 15, 66}, {0, 10, 200}, {5000, 0, 200},
      {100, 50, 20},        // faster than a browser keeps up with
      {600000, 2, 5000},    // slower than a viewer waits for
      {0xFFFFFFFFu, 1, 5000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(framepages::ClipFramePeriodMs(c.durationMs, c.frames), c.periodMs) << c.durationMs << "/" << c.frames;
  }
}

TEST(ClipPlayer, PlaysEveryFrameAtTheClipsRateOnceAndThenLoopMoreTimes) {
  const Install install;
  const std::string path = install.AddClip("door.tmc", Install::Clip("Front door", 900, 3, 32, 24)).string();
  for (const int loop : {0, 2, -5, 100000}) {
    std::vector<std::string> sent;
    std::vector<ClipClock::time_point> waits;
    const framepages::ClipPlayOutcome outcome = PlayClip(
        path, loop,
        [&](const ClipFrame& frame) {
          sent.emplace_back(frame.jpeg.begin(), frame.jpeg.end());
          return true;
        },
        [&](ClipClock::time_point due) { waits.push_back(due); });
    // The first play is not counted as a loop: 0 and -5 give one play, 2 gives three, and 100000
    // is held at kClipMaxLoops before the one is added.
    const int plays = std::clamp(loop, 0, framepages::kClipMaxLoops) + 1;
    EXPECT_EQ(outcome.periodMs, 300) << loop;
    EXPECT_FALSE(outcome.sinkFailed) << loop;
    ASSERT_EQ(outcome.framesSent, 3 * plays) << loop;
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(3 * plays));
    // The frames in the clip's order, each play the same, and a wait before every frame but the first.
    EXPECT_NE(sent[0], sent[1]);
    EXPECT_NE(sent[1], sent[2]);
    for (std::size_t i = 3; i < sent.size(); ++i) EXPECT_EQ(sent[i], sent[i - 3]) << loop << " frame " << i;
    ASSERT_EQ(waits.size(), sent.size() - 1);
    for (std::size_t i = 1; i < waits.size(); ++i) {
      // The due times may lie further apart than 300 ms but not closer.
      EXPECT_GE(waits[i] - waits[i - 1], std::chrono::milliseconds(300)) << i;
    }
  }
}

TEST(ClipPlayer, AViewerWhoLeavesEndsThePlay) {
  const Install install;
  const std::string path = install.AddClip("door.tmc", Install::Clip("Front door", 900, 3, 32, 24)).string();
  int calls = 0;
  const framepages::ClipPlayOutcome outcome =
      PlayClip(path, 5, [&](const ClipFrame&) { return ++calls < 2; }, [](ClipClock::time_point) {});
  EXPECT_TRUE(outcome.sinkFailed);
  EXPECT_EQ(outcome.framesSent, 1);
  EXPECT_EQ(calls, 2);
}

TEST(ClipPlayer, AClipWithoutFramesPlaysNothing) {
  const Install install;
  int calls = 0;
  // This sink never refuses, so a count of 0 can only mean that no frame was offered.
  const auto sink = [&](const ClipFrame&) { return ++calls > 0; };
  const auto wait = [](ClipClock::time_point) {};
  EXPECT_EQ(PlayClip(install.AddClip("empty.tmc", Install::Clip("Empty", 900, 0)).string(), 3, sink, wait).framesSent, 0);
  EXPECT_EQ(PlayClip(install.AddClip("junk.tmc", "junk").string(), 3, sink, wait).framesSent, 0);
  EXPECT_EQ(PlayClip((install.clips / "missing.tmc").string(), 3, sink, wait).framesSent, 0);
  EXPECT_EQ(calls, 0);
}

}  // namespace
