/*
 * Plays a clip in repeated passes over one frame reader. A first pass only counts the frames, so
 * that the duration can be spread evenly over them; each later pass rewinds and hands the frames
 * to the sink, waiting for the due time between two of them.
 */
#include "frameprograms/pages/ClipPlayer.h"

#include <algorithm>

namespace framepages {

int ClipFramePeriodMs(std::uint32_t durationMs, int frames) {
  if (durationMs == 0 || frames <= 0) return kClipDefaultPeriodMs;
  // Whole milliseconds: 10000 ms over 300 frames gives 33, while 1000 ms over 100 frames gives 10,
  // raised to 20.
  const std::uint64_t period = durationMs / static_cast<std::uint64_t>(frames);
  return static_cast<int>(std::clamp<std::uint64_t>(period, kClipMinPeriodMs, kClipMaxPeriodMs));
}

ClipPlayOutcome PlayClip(const std::string& path, int loop, const ClipFrameSink& sink, const ClipWaitUntil& waitUntil) {
  ClipPlayOutcome outcome;
  std::uint32_t durationMs = 0;
  {
    CScopedClipFile file(OpenClipFile(path, ClipAccess::Read));
    if (file && ReadClipDuration(file.Get(), &durationMs) != ClipResult::Success) durationMs = 0;
  }
  CClipFrameReader reader;
  if (!reader.Open(path)) return outcome;
  int frames = 0;
  while (reader.Next()) ++frames;
  outcome.periodMs = ClipFramePeriodMs(durationMs, frames);
  if (frames == 0) return outcome;

  const auto period = std::chrono::milliseconds(outcome.periodMs);
  auto due = ClipClock::now();
  // Loop 0 or less plays once; 500 is cut to 100 and plays 101 times.
  const int plays = std::clamp(loop, 0, kClipMaxLoops) + 1;
  for (int play = 0; play < plays; ++play) {
    reader.Rewind();
    while (std::optional<ClipFrame> frame = reader.Next()) {
      if (outcome.framesSent > 0) waitUntil(due);
      if (!sink(*frame)) {
        outcome.sinkFailed = true;
        return outcome;
      }
      ++outcome.framesSent;
      // A sink slower than the clip does not pile up frames to catch up with.
      due = std::max(due + period, ClipClock::now());
    }
  }
  return outcome;
}

}  // namespace framepages
