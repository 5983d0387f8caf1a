// The detector's per-frame comparison (400 cells on the green plane) against OpenCV's
// matchTemplate (TM_CCOEFF_NORMED) over the same cells and against a plain scalar loop; and the
// thumbnail-sheet JPEG encoder against libjpeg-turbo at the same settings.

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "motiondetect/CellGrid.h"
#include "motiondetect/JpegEncoder.h"
#include "motiondetect/MotionGrid.h"
#include "motiondetect/MotionLevel.h"

namespace {

// Two frames of a textured scene in which a block has moved: a few dozen cells change.
struct FramePair {
  platform::Image previous, newest;
};

// The fixed seed gives each variant the same pixels. Noise is drawn separately for the two frames,
// so cells outside the block differ slightly too and the comparison has to tolerate that.
FramePair MakeFrames(int width, int height) {
  FramePair f{platform::Image(width, height, 3, 8), platform::Image(width, height, 3, 8)};
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> noise(-4, 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int base = 100 + static_cast<int>(60 * std::sin(x * 0.11) * std::cos(y * 0.07));
      // The strict bounds keep the block inside the frame: at 320x240 it covers x 107 to 159 and y
      // 61 to 119.
      const bool moved = x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2;
      for (int c = 0; c < 3; ++c) {
        f.previous.Row(y)[3 * x + c] = static_cast<std::uint8_t>(std::clamp(base + noise(rng) + 10 * c, 0, 255));
        // Half the contrast, inverted: base 40 becomes 210 and base 160 becomes 150. The block's
        // texture therefore runs against the old one and its mean rises, which moves both the
        // correlation and the mean test.
        const int now = moved ? 230 - base / 2 : base;
        f.newest.Row(y)[3 * x + c] = static_cast<std::uint8_t>(std::clamp(now + noise(rng) + 10 * c, 0, 255));
      }
    }
  return f;
}

void Ours(benchmark::State& state, int width, int height) {
  const FramePair f = MakeFrames(width, height);
  // Built before the loop, so its setup is not timed; the same grid serves each iteration.
  CMotionGrid grid(width, height);
  int level = 0;
  for (auto _ : state) {
    level = grid.CompareFrames(f.newest, f.previous);
    benchmark::DoNotOptimize(level);
  }
  state.counters["level"] = level;
  state.counters["changed"] = static_cast<double>(std::count(grid.ChangeMap().begin(), grid.ChangeMap().end(), 1));
}

// The same comparison written as plain loops.
void Scalar(benchmark::State& state, int width, int height) {
  const FramePair f = MakeFrames(width, height);
  GridGeometry geometry;
  geometry.width = width;
  geometry.height = height;
  // Peer fills its geometry identically, so both walk the same cells.
  geometry.rectangle = {0, 0, width - 1, height - 1};
  const CellLayout layout = LayoutCells(geometry, FullRegionMask());
  const SensitivityThresholds t = ThresholdsForSensitivity(kDefaultSensitivity);
  std::vector<std::uint8_t> g1(static_cast<std::size_t>(width) * height), g2(g1.size()), map(layout.cells.size());
  int level = 0;
  for (auto _ : state) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Offset 1 picks green from the interleaved pixel. The copy is timed, as Peer's
        // extractChannel is, and leaves packed planes indexed by width whatever the image's
        // stride.
        g1[static_cast<std::size_t>(y) * width + x] = f.newest.Row(y)[3 * x + 1];
        g2[static_cast<std::size_t>(y) * width + x] = f.previous.Row(y)[3 * x + 1];
      }
    int changed = 0;
    for (std::size_t i = 0; i < layout.cells.size(); ++i) {
      const platform::Rect& c = layout.cells[i];
      long long sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int y = c.y; y < c.y + c.height; ++y)
        for (int x = c.x; x < c.x + c.width; ++x) {
          const int a = g1[static_cast<std::size_t>(y) * width + x], b = g2[static_cast<std::size_t>(y) * width + x];
          sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
        }
      const double n = static_cast<double>(c.width) * c.height;
      // Correlation from running sums. For a = 10, 20 and b = 40, 20: sa 30, sb 60, saa 500, sbb
      // 2000, sab 800, so the numerator is 1600 - 1800 = -200, den is sqrt(100 * 400) = 200 and r
      // is -1. The differences are whole numbers that a double holds exactly, so a flat cell gives
      // exactly 0.
      const double den = std::sqrt((n * saa - double(sa) * sa) * (n * sbb - double(sb) * sb));
      // A flat cell has no texture to correlate and counts as a full match, whatever its
      // brightness did.
      double r = den == 0 ? 1.0 : (n * sab - double(sa) * sb) / den;
      // An exact zero is also read as a match; Peer applies the same rule, which keeps the two
      // levels comparable.
      if (r == 0) r = 1.0;
      // Both tests must hold: weak correlation and a mean shift of at least 10 grey levels. The
      // stored 0 or 1 is then added to the count.
      map[i] = r < t.matchThreshold && std::fabs(double(sa - sb)) / n >= 10.0;
      changed += map[i];
    }
    level = LevelFromChangedCells(changed, layout.countedCells, 20, 20, t.cellFraction);
    benchmark::DoNotOptimize(level);
  }
  state.counters["level"] = level;
}

// OpenCV: green planes by extractChannel, one matchTemplate per cell, sums for the mean test.
void Peer(benchmark::State& state, int width, int height) {
  const FramePair f = MakeFrames(width, height);
  GridGeometry geometry;
  geometry.width = width;
  geometry.height = height;
  geometry.rectangle = {0, 0, width - 1, height - 1};
  const CellLayout layout = LayoutCells(geometry, FullRegionMask());
  const SensitivityThresholds t = ThresholdsForSensitivity(kDefaultSensitivity);
  // The Mat only wraps the frame's memory, so f must outlive it. The cast is needed because the
  // constructor takes a non-const pointer; the pixels are only read.
  const cv::Mat a(height, width, CV_8UC3, const_cast<std::uint8_t*>(f.newest.Data()), f.newest.Stride());
  const cv::Mat b(height, width, CV_8UC3, const_cast<std::uint8_t*>(f.previous.Data()), f.previous.Stride());
  cv::Mat ga, gb, result;
  int level = 0;
  for (auto _ : state) {
    cv::extractChannel(a, ga, 1);
    cv::extractChannel(b, gb, 1);
    int changed = 0;
    for (std::size_t i = 0; i < layout.cells.size(); ++i) {
      const platform::Rect& c = layout.cells[i];
      const cv::Rect roi(c.x, c.y, c.width, c.height);
      // Image and template have the same size, so the result is a single score at (0, 0).
      cv::matchTemplate(ga(roi), gb(roi), result, cv::TM_CCOEFF_NORMED);
      float r = result.at<float>(0, 0);
      if (std::isnan(r) || r == 0.0f) r = 1.0f;
      // The sums are computed only for cells that fail the correlation, as the && in Scalar skips
      // its mean test.
      if (r < t.matchThreshold) {
        const double d = std::fabs(cv::sum(ga(roi))[0] - cv::sum(gb(roi))[0]) / (double(c.width) * c.height);
        changed += d >= 10.0;
      }
    }
    level = LevelFromChangedCells(changed, layout.countedCells, 20, 20, t.cellFraction);
    benchmark::DoNotOptimize(level);
  }
  state.counters["level"] = level;
}

// The first 320 is only the capture's label; the following two numbers are the width and height
// passed on.
BENCHMARK_CAPTURE(Ours, 320, 320, 240)->Name("CompareFrames320/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Scalar, 320, 320, 240)->Name("CompareFrames320/scalar")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Peer, 320, 320, 240)->Name("CompareFrames320/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, 640, 640, 480)->Name("CompareFrames640/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Scalar, 640, 640, 480)->Name("CompareFrames640/scalar")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Peer, 640, 640, 480)->Name("CompareFrames640/peer")->Unit(benchmark::kMicrosecond);

// The event sheet: 4 x 4 thumbnails of a scene with captions, 563 x 475.
platform::Image MakeSheet() {
  // Tiles repeat every 141 x 119 pixels; 4 * 141 - 1 = 563 and 4 * 119 - 1 = 475, so the last
  // column and row are one pixel short.
  platform::Image sheet(563, 475, 3, 4);
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> noise(-5, 5);
  for (int y = 0; y < 475; ++y)
    for (int x = 0; x < 563; ++x) {
      const int tx = x % 141, ty = y % 119;
      const bool caption = ty < 13;
      const bool edge = (tx / 12 + ty / 9) % 5 == 0;
      for (int c = 0; c < 3; ++c) {
        // Captions are hard two-colour patterns without noise; the picture area is a smooth wave
        // with noise and brighter diagonal bands. Its values stay between 15 and 235, so the clamp
        // does not flatten them.
        int v = caption ? ((tx / 4 + ty) % 3 == 0 ? (c == 0 ? 0 : 255) : 0)
                        : 70 + c * 25 + static_cast<int>(50 * std::sin(tx * 0.09 + c) * std::cos(ty * 0.06)) +
                              (edge ? 60 : 0) + noise(rng);
        sheet.Row(y)[3 * x + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
  return sheet;
}

// Expects a JPEG of the 563 x 475 sheet and returns 0 if decoding fails. Both encoders are judged
// through this same decoder.
double PsnrOf(const platform::Image& original, const unsigned char* jpeg, unsigned long size) {
  tjhandle h = tjInitDecompress();
  std::vector<unsigned char> rgb(563 * 475 * 3);
  double psnr = 0;
  if (tjDecompress2(h, jpeg, size, rgb.data(), 563, 0, 475, TJPF_RGB, TJFLAG_ACCURATEDCT) == 0) {
    double sum = 0;
    for (int y = 0; y < 475; ++y)
      for (int x = 0; x < 563 * 3; ++x) {
        const double e = original.Row(y)[x] - rgb[static_cast<std::size_t>(y) * 563 * 3 + x];
        sum += e * e;
      }
    // Mean squared error against the peak of 255: an error of 65.025 gives 10 * log10(1000) = 30
    // dB. Identical pixels would give infinity.
    psnr = 10 * std::log10(255.0 * 255.0 / (sum / (563.0 * 475 * 3)));
  }
  tjDestroy(h);
  return psnr;
}

void JpegOurs(benchmark::State& state) {
  const platform::Image sheet = MakeSheet();
  CJpegEncoder encoder;
  encoder.SetSource(sheet.Data(), 563, 475, 3, sheet.Stride(), CJpegEncoder::kSourceRgb);
  encoder.SetParams(50, CJpegEncoder::kSampling422, CJpegEncoder::kJpegYCbCr, 0);
  std::vector<std::uint8_t> out(563 * 475 + 4096);
  int size = 0;
  for (auto _ : state) {
    // Encode takes the capacity in size and leaves the byte count there, so it is reset each time;
    // otherwise the next call would see only the last JPEG's length as room.
    size = static_cast<int>(out.size());
    if (encoder.Encode(out.data(), size) != 0) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = size;
  state.counters["psnr"] = PsnrOf(sheet, out.data(), static_cast<unsigned long>(size));
}

void JpegPeer(benchmark::State& state) {
  const platform::Image sheet = MakeSheet();
  tjhandle h = tjInitCompress();
  // TJFLAG_NOREALLOC forbids the library to grow the buffer, so it must hold the worst case for
  // this size and subsampling from the start.
  std::vector<unsigned char> out(tjBufSize(563, 475, TJSAMP_422));
  unsigned long size = 0;
  for (auto _ : state) {
    unsigned char* buffer = out.data();
    size = out.size();
    if (tjCompress2(h, sheet.Data(), 563, sheet.Stride(), 475, TJPF_RGB, &buffer, &size, TJSAMP_422, 50,
                    TJFLAG_NOREALLOC) != 0)
      state.SkipWithError("tjCompress2 failed");
    benchmark::DoNotOptimize(buffer);
  }
  // The JPEG bytes belong to out, not to the handle, so PsnrOf can still read them afterwards.
  tjDestroy(h);
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["psnr"] = PsnrOf(sheet, out.data(), size);
}

BENCHMARK(JpegOurs)->Name("JpegSheet563/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(JpegPeer)->Name("JpegSheet563/peer")->Unit(benchmark::kMicrosecond);

}  // namespace
