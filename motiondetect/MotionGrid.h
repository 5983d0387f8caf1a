#pragma once
// The measuring core of a detection engine: the frame geometry, the cell grid, the ring of the
// last four frames, and the comparison of the newest frame with the one before it, cell by cell
// on the green plane, that yields the level value 0..24.
//
// Threads: the detection thread owns the object and calls everything; other threads (the user
// interface) may call only the members marked "any thread". The grid lock guards the cells,
// the active flags, the change map and the ring images: BuildGrid, FreeGrid, Resize and
// CompareFrames take it themselves, and code that writes into a ring image (the frame read,
// dejitter) holds LockGrid() while it does, so that readers never see a torn frame. The
// thresholds have their own small lock; a comparison uses the pair it finds at its start.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "motiondetect/CellGrid.h"
#include "motiondetect/MotionLevel.h"
#include "platform/imaging/Image.h"

class CMotionGrid {
 public:
  static constexpr int kRingSize = 4;

  // The geometry and thresholds of a new engine; the ring is not allocated yet (AllocateRing).
  // An invalid geometry leaves an empty grid until a valid Resize.
  CMotionGrid(int width = 320, int height = 240, int columns = 20, int rows = 20, double matchThreshold = 0.75,
              double meanDifferenceThreshold = 10.0, double cellFraction = 0.008);

  CMotionGrid(const CMotionGrid&) = delete;
  CMotionGrid& operator=(const CMotionGrid&) = delete;

  // Region settings; they take effect at the next BuildGrid. The rectangle is in pixels of the
  // current frame size (inclusive) and is clipped into the frame when the grid is built.
  void SetRegion(RegionType type, const RegionMask& mask);
  void SetRectangle(const GridRectangle& rectangle);
  void SetDejitter(bool on) { m_geometry.dejitter = on; }
  bool Dejitter() const { return m_geometry.dejitter; }
  RegionType Region() const { return m_geometry.regionType; }
  GridRectangle Rectangle() const { return m_geometry.rectangle; }

  // Lays out the cells for the current geometry and region, under the grid lock, and clears the
  // change map. Returns whether the layout can report motion at the current sensitivity: false
  // when fewer cells are active than the minimum count of changed cells (a mask with too few
  // watched cells, or an ignore rectangle over the whole frame), so the caller can warn.
  bool BuildGrid();
  // Releases the cells (under the grid lock); comparisons then report 0 until BuildGrid.
  void FreeGrid();

  // Adapts to a new frame size: scales the rectangle, reallocates the ring, rebuilds the grid and
  // sets the fill counter to 4. False when the size is outside kMinFrame*..Image::kMaxDimension
  // (nothing changes) or the ring cannot be allocated (the ring is then empty and the engine must
  // stop).
  bool Resize(int width, int height);
  // (Re)creates the four ring images at the current size: 3 channels, rows aligned to 8 bytes,
  // zero-filled. False when memory runs out (the ring is left empty).
  bool AllocateRing();

  // Compares the newest frame with the previous one (both 3- or 4-channel images of the current
  // size, green the second byte of a pixel), fills the change map and returns the level value
  // (0, 1..24, or kNoBandMatched). Frames of another size or layout, and an empty grid, give 0
  // with a cleared change map.
  // The green plane of the newest frame is kept: when the next comparison's previous frame is
  // that same image and the ring index was set exactly once in between, the plane serves again.
  // So a frame must not change once compared until the ring has moved on past it.
  int CompareFrames(const platform::Image& newest, const platform::Image& previous);

  // Sensitivity slider 0..1000 (any thread): sets the match threshold and the cell fraction.
  void SetSensitivity(int slider);
  int GetSensitivity() const;
  SensitivityThresholds Thresholds() const;
  double MeanDifferenceThreshold() const { return m_meanDifferenceThreshold; }

  // The ring: slot i (0..3) and the slot the next frame fills; the fill counter counts the frames
  // that only fill the ring after a start or a resize.
  platform::Image& RingImage(int slot) { return m_ring[static_cast<std::size_t>(slot & 3)]; }
  const platform::Image& RingImage(int slot) const { return m_ring[static_cast<std::size_t>(slot & 3)]; }
  int RingIndex() const { return m_ringIndex; }
  void SetRingIndex(int index) {
    m_ringIndex = index & 3;
    ++m_ringMoves;
  }
  int FillCounter() const { return m_fillCounter; }
  void SetFillCounter(int count) { m_fillCounter = count; }

  int Width() const { return m_geometry.width; }
  int Height() const { return m_geometry.height; }
  int Columns() const { return m_geometry.columns; }
  int Rows() const { return m_geometry.rows; }
  // T (cells that count) and the active cells of the current layout.
  int CountedCells() const { return m_layout.countedCells; }
  int ActiveCells() const { return m_activeCells; }
  // Nmin at the current sensitivity.
  int MinimumChanged() const;

  // Any thread: the lock of the cells, change map and ring images.
  std::unique_lock<std::mutex> LockGrid() const { return std::unique_lock<std::mutex>(m_gridLock); }
  // Any thread (take the grid lock themselves): copies of the layout, of the change map (one flag
  // per cell, row by row, 1 = changed in the last comparison) and of a ring image.
  CellLayout LayoutCopy() const;
  std::vector<std::uint8_t> ChangeMapCopy() const;
  bool CopyRingImage(int slot, platform::Image& out) const;
  // Hands the ring image to read under the grid lock, without a copy; false when it is empty.
  bool ReadRingImage(int slot, const std::function<void(const platform::Image&)>& read) const;

  // The detection thread's view of the last comparison's change map (no lock: only the
  // detection thread writes it).
  const std::vector<std::uint8_t>& ChangeMap() const { return m_changeMap; }

 private:
  bool EnsurePlanes();

  GridGeometry m_geometry;
  RegionMask m_mask;
  double m_meanDifferenceThreshold;

  mutable std::mutex m_thresholdLock;
  SensitivityThresholds m_thresholds;

  mutable std::mutex m_gridLock;
  CellLayout m_layout;
  int m_activeCells = 0;
  std::vector<std::uint8_t> m_changeMap;
  std::array<platform::Image, kRingSize> m_ring;
  int m_ringIndex = 0;
  int m_fillCounter = kRingSize;

  // Green planes of the two frames, made once per frame size.
  platform::Image m_plane1;
  platform::Image m_plane2;
  // The image whose green m_plane1 holds, and the count of SetRingIndex calls when it was made.
  const platform::Image* m_greenOf = nullptr;
  unsigned m_ringMoves = 0;
  unsigned m_greenMoves = 0;
};
