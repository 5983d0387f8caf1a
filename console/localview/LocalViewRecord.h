#pragma once
// A local view's record: the REG_BINARY value of 34 bytes named by the view's id under
// "<product key>\Manager\LocalViews", little endian:
//   0 marker -100, 4 left, 8 top, 12 width, 16 height, 20 device, 24 media source,
//   28 video input (from 0), 32 paused (u8), 33 open (u8).
// Main window's thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <QRect>

inline constexpr std::size_t kLocalViewRecordSize = 34;
inline constexpr std::int32_t kLocalViewMarker = -100;

struct LocalViewRecord {
  std::int32_t left = -1, top = -1, width = 0, height = 0;
  std::int32_t device = -1, mediaSource = -1, video = -1;
  std::uint8_t paused = 0, open = 0;
};

std::array<std::uint8_t, kLocalViewRecordSize> EncodeLocalViewRecord(const LocalViewRecord& record);
// None for fewer than 34 bytes or another marker.
std::optional<LocalViewRecord> DecodeLocalViewRecord(std::span<const std::uint8_t> bytes);

// Store access: "MaxLID" for a new id; the record of an id.
int AllocateLocalViewId();
bool SaveLocalViewRecord(int id, const LocalViewRecord& record);
std::optional<LocalViewRecord> LoadLocalViewRecord(int id);

// A stored place is taken again only when enough of it lies on one of the screens of the
// virtual desktop (at least 32 x 32 pixels, or the whole of a smaller window), so a window
// saved on a screen that is gone, or far off to the left or top, opens where the system puts it.
bool IsPlaceOnDesktop(const QRect& place, const std::vector<QRect>& screens);
