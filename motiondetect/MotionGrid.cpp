/*
 * Measures how much of a picture changed between two frames by comparing their green bytes cell by
 * cell. BuildGrid turns geometry and region into cells; CompareFrames brings the green of both
 * frames into two planes, flags the cells that differ and hands their count to
 * LevelFromChangedCells. Resize frees the cells, scales the rectangle, then remakes ring and cells
 * in turn. Neither the grid lock nor the threshold lock is recursive, so a thread that holds one
 * must not call a member that takes the same one.
 */
#include "motiondetect/MotionGrid.h"

#include <cmath>
#include <new>

#include "platform/imaging/ImageStatistics.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAMREL_MOTION_X86 1
#endif

namespace {

// The second byte of every pixel into a one-channel plane. Kept here: the comparison needs only
// this one plane of the packed-to-planar copy.
void CopyGreenScalar(const std::uint8_t* src, int pixelBytes, std::uint8_t* dst, int from, int width) {
  for (int x = from; x < width; ++x) dst[x] = src[x * pixelBytes + 1];
}

#if defined(TAMREL_MOTION_X86)
// Gathers 16 pixels from 48 bytes: their second bytes lie at 1, 4, ... 46, which puts 5 in the
// first load, 6 in the second and 5 in the third. A mask index of -1 yields zero, so OR merges the
// three parts. The loop needs 16 whole pixels left, so it never reads beyond the row; the scalar
// copy finishes the rest.
__attribute__((target("ssse3"))) void CopyGreenRowSsse3(const std::uint8_t* src, std::uint8_t* dst, int width) {
  const __m128i from0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i from1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i from2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const std::uint8_t* p = src + 3 * x;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, from0), _mm_shuffle_epi8(v1, from1)),
                                   _mm_shuffle_epi8(v2, from2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), g);
  }
  CopyGreenScalar(src, 3, dst, x, width);
}

// Asked once and remembered. CopyGreenRowSsse3 is compiled for SSSE3 whatever the build's flags,
// so it may run only after this test.
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

void CopyGreen(const platform::Image& frame, platform::Image& plane) {
  const int width = frame.Width();
  const int pixelBytes = frame.Channels();
  for (int y = 0; y < frame.Height(); ++y) {
#if defined(TAMREL_MOTION_X86)
    if (pixelBytes == 3 && HasSsse3()) {
      CopyGreenRowSsse3(frame.Row(y), plane.Row(y), width);
      continue;
    }
#endif
    CopyGreenScalar(frame.Row(y), pixelBytes, plane.Row(y), 0, width);
  }
}

// Scales an inclusive coordinate to a new frame side, truncating.
int ScaleCoordinate(int v, int newSide, int oldSide) {
  // The product is formed in 64 bits so that it cannot overflow int; 319 on a side of 320 becomes
  // 638 on one of 640.
  return static_cast<int>(static_cast<long long>(v) * newSide / oldSide);
}

}  // namespace

CMotionGrid::CMotionGrid(int width, int height, int columns, int rows, double matchThreshold,
                         double meanDifferenceThreshold, double cellFraction)
    : m_mask(FullRegionMask()), m_meanDifferenceThreshold(meanDifferenceThreshold) {
  m_geometry.width = width;
  m_geometry.height = height;
  m_geometry.columns = columns;
  m_geometry.rows = rows;
  m_geometry.rectangle = {0, 0, width - 1, height - 1};
  m_thresholds = {matchThreshold, cellFraction};
  BuildGrid();
}

void CMotionGrid::SetRegion(RegionType type, const RegionMask& mask) {
  const int t = static_cast<int>(type);
  m_geometry.regionType = t >= 0 && t <= 3 ? type : RegionType::kWholeFrame;
  m_mask = mask;
}

void CMotionGrid::SetRectangle(const GridRectangle& rectangle) { m_geometry.rectangle = rectangle; }

bool CMotionGrid::BuildGrid() {
  // The layout is worked out before the lock is taken, so readers wait only while it is moved in.
  CellLayout layout = LayoutCells(m_geometry, m_mask);
  int active = 0;
  for (std::uint8_t a : layout.active) active += a;
  {
    std::lock_guard lock(m_gridLock);
    m_layout = std::move(layout);
    m_activeCells = active;
    m_changeMap.assign(m_layout.cells.size(), 0);
  }
  // The test for more than 0 matters when the minimum truncates to 0; by default 20 x 20 x 0.008 =
  // 3.2 asks for 3 cells.
  return m_activeCells > 0 && m_activeCells >= MinimumChanged();
}

void CMotionGrid::FreeGrid() {
  std::lock_guard lock(m_gridLock);
  m_layout = {};
  m_activeCells = 0;
  m_changeMap.clear();
}

int CMotionGrid::MinimumChanged() const {
  return MinimumChangedCells(m_geometry.columns, m_geometry.rows, Thresholds().cellFraction);
}

bool CMotionGrid::AllocateRing() {
  std::lock_guard lock(m_gridLock);
  // The slots keep their addresses while their pixels are replaced, so a remembered address could
  // match a different frame.
  m_greenOf = nullptr;
  try {
    for (platform::Image& image : m_ring) image.Release();
    for (platform::Image& image : m_ring) {
      if (!image.Create(m_geometry.width, m_geometry.height, 3, 8)) {
        for (platform::Image& other : m_ring) other.Release();
        return false;
      }
    }
  } catch (const std::bad_alloc&) {
    for (platform::Image& image : m_ring) image.Release();
    return false;
  }
  return true;
}

bool CMotionGrid::Resize(int width, int height) {
  GridGeometry next = m_geometry;
  next.width = width;
  next.height = height;
  // Checked on a copy, so a refused size leaves everything as it was.
  if (!ValidGridGeometry(next)) return false;
  // The old cells go first, so no reader finds them together with ring images of the new size.
  FreeGrid();
  const int oldWidth = m_geometry.width, oldHeight = m_geometry.height;
  if (oldWidth > 0 && oldHeight > 0) {
    GridRectangle& r = m_geometry.rectangle;
    r.left = ScaleCoordinate(r.left, width, oldWidth);
    r.right = ScaleCoordinate(r.right, width, oldWidth);
    r.top = ScaleCoordinate(r.top, height, oldHeight);
    r.bottom = ScaleCoordinate(r.bottom, height, oldHeight);
  }
  m_geometry.width = width;
  m_geometry.height = height;
  const bool ring = AllocateRing();
  BuildGrid();
  m_fillCounter = kRingSize;
  return ring;
}

bool CMotionGrid::EnsurePlanes() {
  const int w = m_geometry.width, h = m_geometry.height;
  if (m_plane1.Width() == w && m_plane1.Height() == h && m_plane2.Width() == w && m_plane2.Height() == h) return true;
  m_greenOf = nullptr;
  try {
    return m_plane1.Create(w, h, 1, 8) && m_plane2.Create(w, h, 1, 8);
  } catch (const std::bad_alloc&) {
    m_plane1.Release();
    m_plane2.Release();
    return false;
  }
}

int CMotionGrid::CompareFrames(const platform::Image& newest, const platform::Image& previous) {
  const SensitivityThresholds thresholds = Thresholds();
  const bool usable = !newest.Empty() && newest.SameLayout(previous) && newest.Width() == m_geometry.width &&
                      newest.Height() == m_geometry.height && newest.Channels() >= 3;
  if (!usable || !EnsurePlanes()) {
    m_greenOf = nullptr;
    std::lock_guard lock(m_gridLock);
    std::fill(m_changeMap.begin(), m_changeMap.end(), std::uint8_t{0});
    return 0;
  }
  // The address alone is not enough, because a slot is refilled as the ring turns. If the last
  // comparison was made at move 7, the plane serves only at move 8; a skipped comparison makes it
  // 9 and forces a copy.
  if (m_greenOf == &previous && m_ringMoves == m_greenMoves + 1) {
    std::swap(m_plane1, m_plane2);  // the previous frame was the newest one last time
  } else {
    CopyGreen(previous, m_plane2);
  }
  CopyGreen(newest, m_plane1);
  m_greenOf = &newest;
  m_greenMoves = m_ringMoves;

  const double meanThreshold = m_meanDifferenceThreshold;
  const int stride1 = m_plane1.Stride(), stride2 = m_plane2.Stride();
  int changed = 0;
  int counted = 0;
  {
    std::lock_guard lock(m_gridLock);
    const std::size_t count = m_layout.cells.size();
    for (std::size_t i = 0; i < count; ++i) {
      const platform::Rect& cell = m_layout.cells[i];
      std::uint8_t flag = 0;
      if (m_layout.active[i] != 0 && cell.width > 0 && cell.height > 0) {
        const platform::PatchMoments m =
            platform::ComputePatchMoments(m_plane1.Row(cell.y) + cell.x, stride1, m_plane2.Row(cell.y) + cell.x,
                                          stride2, cell.width, cell.height);
        float c = platform::CorrelationCoefficient(m);
        // A flat cell correlates as "not a number" (or 0): it never counts as changed through it.
        if (std::isnan(c) || c == 0.0f) c = 1.0f;
        // A cell must pass two tests: correlation strictly below the threshold, and a mean
        // difference of at least the limit. In a 16 x 12 cell, sums 1920 apart give 1920 / 192 =
        // 10, which just meets the default of 10.
        if (static_cast<double>(c) < thresholds.matchThreshold) {
          const double sumA = static_cast<double>(m.sumA), sumB = static_cast<double>(m.sumB);
          const double d = std::fabs(sumA - sumB) / (static_cast<double>(cell.width) * cell.height);
          if (d >= meanThreshold) {
            flag = 1;
            ++changed;
          }
        }
      }
      m_changeMap[i] = flag;
    }
    counted = m_layout.countedCells;
  }
  return LevelFromChangedCells(changed, counted, m_geometry.columns, m_geometry.rows, thresholds.cellFraction);
}

void CMotionGrid::SetSensitivity(int slider) {
  std::lock_guard lock(m_thresholdLock);
  // Leaves the pair alone when the slider already reads this value, so a fraction given to the
  // constructor survives setting the same position. GetSensitivity would take the lock a second
  // time, hence the direct calculation.
  if (SensitivityForMatchThreshold(m_thresholds.matchThreshold) == slider) return;
  m_thresholds = ThresholdsForSensitivity(slider);
}

int CMotionGrid::GetSensitivity() const {
  std::lock_guard lock(m_thresholdLock);
  return SensitivityForMatchThreshold(m_thresholds.matchThreshold);
}

SensitivityThresholds CMotionGrid::Thresholds() const {
  std::lock_guard lock(m_thresholdLock);
  return m_thresholds;
}

CellLayout CMotionGrid::LayoutCopy() const {
  std::lock_guard lock(m_gridLock);
  return m_layout;
}

std::vector<std::uint8_t> CMotionGrid::ChangeMapCopy() const {
  std::lock_guard lock(m_gridLock);
  return m_changeMap;
}

bool CMotionGrid::CopyRingImage(int slot, platform::Image& out) const {
  std::lock_guard lock(m_gridLock);
  // The mask wraps the slot: 4 means 0 and -1 means 3.
  const platform::Image& image = m_ring[static_cast<std::size_t>(slot & 3)];
  if (image.Empty()) return false;
  out = image;
  return true;
}

// The callback runs with the grid lock held, so it must not call a member that takes that lock.
bool CMotionGrid::ReadRingImage(int slot, const std::function<void(const platform::Image&)>& read) const {
  std::lock_guard lock(m_gridLock);
  const platform::Image& image = m_ring[static_cast<std::size_t>(slot & 3)];
  if (image.Empty()) return false;
  read(image);
  return true;
}
