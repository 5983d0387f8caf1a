/*
 * Cancels vertical jitter by aligning the newest frame with the previous one. DejitterFrame gets a
 * row offset from EstimateShift at four probe columns, averages them and lets ShiftRows move the
 * newest frame in place. The offset's sign ties the two together: positive means the picture sits
 * lower than before and must move up. PasteImage stands apart, as a bounds-checked copy of one
 * image into another.
 */
#include "motiondetect/Dejitter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Samples of column x, one per row.
std::vector<int> ColumnSamples(const platform::Image& image, int x) {
  std::vector<int> samples(static_cast<std::size_t>(image.Height()));
  const int channels = image.Channels();
  for (int y = 0; y < image.Height(); ++y) {
    // Colour is reduced to one brightness value: the weights 28, 91 and 9 add up to 128, so
    // shifting right by 7 keeps the result within 0..255.
    const std::uint8_t* p = image.Row(y) + static_cast<std::ptrdiff_t>(x) * channels;
    // Unsigned bytes: a signed read turns bright pixels negative and misjudges the shift.
    samples[static_cast<std::size_t>(y)] = channels == 1 ? p[0] : (28 * p[0] + 91 * p[1] + 9 * p[2]) >> 7;
  }
  return samples;
}

}  // namespace

int EstimateShift(const platform::Image& current, const platform::Image& previous, int x) {
  if (current.Empty() || !current.SameLayout(previous)) return 0;
  if (current.Height() < 2 * kMaxJitterRows + 1 || x < 0 || x >= current.Width()) return 0;
  // The window on the previous frame stays fixed in the middle, while the one on the current frame
  // slides from row 0 to row 2 * kMaxJitterRows; with n rows each, neither leaves the column.
  const int n = current.Height() - 2 * kMaxJitterRows;
  const std::vector<int> a = ColumnSamples(current, x);
  const std::vector<int> b = ColumnSamples(previous, x);

  long long sumB = 0, sumBB = 0;
  for (int i = 0; i < n; ++i) {
    const long long v = b[static_cast<std::size_t>(kMaxJitterRows + i)];
    sumB += v;
    sumBB += v * v;
  }
  // This is n squared times the variance, kept in integers to avoid rounding. It is computed once
  // because the previous frame's window does not move.
  const __int128 varianceB = static_cast<__int128>(n) * sumBB - static_cast<__int128>(sumB) * sumB;

  int best = 0;
  // Below the lowest possible correlation of -1, so the first shift tried is always taken.
  double bestR = -2.0;
  for (int s = -kMaxJitterRows; s <= kMaxJitterRows; ++s) {
    long long sumA = 0, sumAA = 0, sumAB = 0;
    for (int i = 0; i < n; ++i) {
      const long long va = a[static_cast<std::size_t>(s + kMaxJitterRows + i)];
      const long long vb = b[static_cast<std::size_t>(kMaxJitterRows + i)];
      sumA += va;
      sumAA += va * va;
      sumAB += va * vb;
    }
    const __int128 varianceA = static_cast<__int128>(n) * sumAA - static_cast<__int128>(sumA) * sumA;
    const __int128 covariance = static_cast<__int128>(n) * sumAB - static_cast<__int128>(sumA) * sumB;
    const __int128 product = varianceB * varianceA;
    const double root = std::sqrt(static_cast<double>(product));
    // The common factor n squared cancels out, leaving the ordinary correlation coefficient.
    const double r = root == 0.0 ? 1.0 : static_cast<double>(covariance) / root;
    if (r > bestR) {
      bestR = r;
      best = s;
    }
  }
  return best;
}

void ShiftRows(platform::Image& image, int k) {
  if (image.Empty() || k == 0) return;
  const int height = image.Height();
  const std::size_t stride = static_cast<std::size_t>(image.Stride());
  const int m = std::abs(k);
  if (m >= height) {
    std::memset(image.Data(), 0, image.SizeBytes());
    return;
  }
  const std::size_t moved = static_cast<std::size_t>(height - m) * stride;
  const std::size_t cleared = static_cast<std::size_t>(m) * stride;
  // With k = 2, row 2 moves to row 0 and the last two rows turn black. Source and target overlap,
  // which memmove allows and memcpy does not.
  if (k > 0) {
    std::memmove(image.Row(0), image.Row(m), moved);
    std::memset(image.Row(height - m), 0, cleared);
  } else {
    std::memmove(image.Row(m), image.Row(0), moved);
    std::memset(image.Row(0), 0, cleared);
  }
}

int DejitterFrame(platform::Image& newest, const platform::Image& previous) {
  constexpr int kProbeColumns[] = {5, 15, 25, 35};
  if (newest.Width() <= kProbeColumns[3]) return 0;
  int sum = 0;
  for (int x : kProbeColumns) sum += EstimateShift(newest, previous, x);
  // Rounds the mean to the nearest row, halves away from zero: shifts of 1, 1, 2 and 2 add up to 6
  // and give 8 / 4 = 2, and a sum of -6 gives -2.
  const int shift = sum > 0 ? (sum + 2) / 4 : (sum - 2) / 4;
  ShiftRows(newest, shift);
  return shift;
}

bool PasteImage(const platform::Image& source, platform::Image& destination, int x, int y) {
  if (source.Empty() || destination.Empty() || source.Channels() != destination.Channels()) return false;
  // Subtracting the sizes avoids an overflow that x + width could cause. A source larger than the
  // destination makes the limit negative, so it is refused too.
  if (x < 0 || y < 0 || x > destination.Width() - source.Width() || y > destination.Height() - source.Height())
    return false;
  const std::size_t rowBytes = static_cast<std::size_t>(source.Width()) * source.Channels();
  const std::size_t offset = static_cast<std::size_t>(x) * destination.Channels();
  // Copied by rows because the strides may differ; the two images must not share memory.
  for (int row = 0; row < source.Height(); ++row)
    std::memcpy(destination.Row(y + row) + offset, source.Row(row), rowBytes);
  return true;
}
