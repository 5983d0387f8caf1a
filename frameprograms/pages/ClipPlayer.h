#pragma once
// Playing a clip to a viewer: its JPEG frames one after another at the clip's own rate, the
// whole clip once and then `loop` more times. The frames go to a sink (the server-push writer);
// a sink that fails (the viewer left) ends the play at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "publishing/ClipReader.h"

namespace framepages {

// Bounds of the time between two frames, and the time taken when the clip does not tell
// (the clip recorder's own default frame period).
inline constexpr int kClipMinPeriodMs = 20;
inline constexpr int kClipMaxPeriodMs = 5000;
inline constexpr int kClipDefaultPeriodMs = 200;
// A query may ask for at most this many repeats: each one holds a web server's worker.
inline constexpr int kClipMaxLoops = 100;

// The clip's duration spread over its frames, within the bounds; the default when either is 0.
int ClipFramePeriodMs(std::uint32_t durationMs, int frames);

using ClipFrameSink = std::function<bool(const ClipFrame& frame)>;
using ClipClock = std::chrono::steady_clock;
// Waits until the given time (tests pass one that does not wait).
using ClipWaitUntil = std::function<void(ClipClock::time_point)>;

struct ClipPlayOutcome {
  int framesSent = 0;
  int periodMs = 0;
  bool sinkFailed = false;  // the viewer left
};

// Plays the clip at `path` (already checked to be one that may be served). No frames at all
// when it has no readable frame.
ClipPlayOutcome PlayClip(const std::string& path, int loop, const ClipFrameSink& sink, const ClipWaitUntil& waitUntil);

}  // namespace framepages
