/*
 * Holds the device-independent arithmetic and text helpers: frame time conversion, the wait limit,
 * format codes and size checks. They keep no state and touch no device. The interval conversions
 * answer unusable input with 0/0 one way and 0 the other.
 */
#include "platform/video/VideoDevice.h"

#include <algorithm>
#include <numeric>

namespace platform {

const char* VideoResultName(VideoResult result) {
  switch (result) {
    case VideoResult::Ok: return "ok";
    case VideoResult::Timeout: return "timeout";
    case VideoResult::Stopped: return "stopped";
    case VideoResult::Vanished: return "vanished";
    case VideoResult::Busy: return "busy";
    case VideoResult::Refused: return "refused";
    case VideoResult::NotSupported: return "not supported";
    case VideoResult::Invalid: return "invalid";
    case VideoResult::Failed: return "failed";
  }
  return "?";
}

namespace {
constexpr std::int64_t kUnitsPerSecond = 10'000'000;  // AvgTimePerFrame counts 100 ns
}

FrameInterval IntervalFromAvgTimePerFrame(std::int64_t avgTimePerFrame) {
  if (avgTimePerFrame <= 0) return {};
  // A frame time beyond an hour is no video; keep the numbers within 32 bits.
  const std::int64_t time = std::min<std::int64_t>(avgTimePerFrame, 3600 * kUnitsPerSecond);
  // A time of 400000 shares the divisor 400000 with 10000000, giving 1/25.
  const std::int64_t divisor = std::gcd(time, kUnitsPerSecond);
  std::int64_t numerator = time / divisor;
  std::int64_t denominator = kUnitsPerSecond / divisor;
  // Only times above about 429 s that reduce poorly get here: 35999999999/10000000 becomes
  // 3599999999/1000000, giving up one digit to fit.
  while (numerator > 0xFFFFFFFFll) {
    numerator /= 10;
    denominator = std::max<std::int64_t>(1, denominator / 10);
  }
  return {static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(denominator)};
}

std::int64_t AvgTimePerFrameFromInterval(FrameInterval interval) {
  if (!interval.Valid()) return 0;
  // Rounded to the nearest unit: 1/30 s gives 333333.
  const std::int64_t n = static_cast<std::int64_t>(interval.numerator) * kUnitsPerSecond;
  return (n + interval.denominator / 2) / interval.denominator;
}

DWORD FrameWaitMs(FrameInterval interval) {
  if (!interval.Valid()) return 2000;
  // Rounded up to whole milliseconds: 1/30 s gives 34, then 34 * 5 + 1000 = 1170, which the clamp
  // lifts to 2000; 1/1 s gives 6000.
  const std::uint64_t periodMs =
      (static_cast<std::uint64_t>(interval.numerator) * 1000 + interval.denominator - 1) / interval.denominator;
  const std::uint64_t wait = std::min<std::uint64_t>(periodMs, 15000) * 5 + 1000;
  return static_cast<DWORD>(std::clamp<std::uint64_t>(wait, 2000, 15000));
}

std::string FourCcText(std::uint32_t fourcc) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first character, the order in which FourCc packs them.
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    text[static_cast<std::size_t>(i)] = (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

bool FrameSizeRange::Contains(std::uint32_t width, std::uint32_t height) const {
  auto inAxis = [](std::uint32_t v, std::uint32_t lo, std::uint32_t hi, std::uint32_t step) {
    if (v < lo || v > hi) return false;
    // A step of 0 must not reach the modulo. Steps count from the minimum: from 160 by 16, 176
    // fits and 170 does not.
    return step <= 1 || (v - lo) % step == 0;
  };
  return inAxis(width, minWidth, maxWidth, stepWidth) && inAxis(height, minHeight, maxHeight, stepHeight);
}

}  // namespace platform
