/*
 * Converts a local view's record to its registry bytes and back, and judges whether a stored place
 * is still usable. Saving encodes the whole record into one value named by the id; loading reads
 * that value into a fixed buffer and leaves it to the decoder to accept or refuse it. Decoding
 * checks only the size and the marker, so a caller has to test the loaded place itself.
 */
#include "console/localview/LocalViewRecord.h"

#include <algorithm>
#include <string>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "console/schedule/ManagerCounter.h"
#include "platform/registry/Registry.h"

namespace {

std::string LocalViewsKey() {
  const char* product = GetProductKey();
  return std::string(product ? product : "") + "\\Manager\\LocalViews";
}

// Shifting the unsigned copy puts the low byte first whatever the host's byte order: -100 is
// stored as 9C FF FF FF.
void Put(std::uint8_t* at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t Get(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::array<std::uint8_t, kLocalViewRecordSize> EncodeLocalViewRecord(const LocalViewRecord& r) {
  std::array<std::uint8_t, kLocalViewRecordSize> out{};
  // The order is the layout: word i lands at offset 4 * i, so video, the eighth, fills bytes 28 to
  // 31, just before the flags.
  const std::int32_t words[] = {kLocalViewMarker, r.left, r.top, r.width, r.height, r.device, r.mediaSource, r.video};
  for (std::size_t i = 0; i < std::size(words); ++i) Put(out.data() + 4 * i, words[i]);
  out[32] = r.paused;
  out[33] = r.open;
  return out;
}

std::optional<LocalViewRecord> DecodeLocalViewRecord(std::span<const std::uint8_t> bytes) {
  // The size is tested first because Get does not check its bounds.
  if (bytes.size() < kLocalViewRecordSize || Get(bytes, 0) != kLocalViewMarker) return std::nullopt;
  LocalViewRecord r;
  r.left = Get(bytes, 4);
  r.top = Get(bytes, 8);
  r.width = Get(bytes, 12);
  r.height = Get(bytes, 16);
  r.device = Get(bytes, 20);
  r.mediaSource = Get(bytes, 24);
  r.video = Get(bytes, 28);
  r.paused = bytes[32];
  r.open = bytes[33];
  return r;
}

int AllocateLocalViewId() { return AllocateManagerId("MaxLID"); }

bool SaveLocalViewRecord(int id, const LocalViewRecord& record) {
  CRegKeyEntry key;
  if (key.Create(platform::HKEY_LOCAL_MACHINE, LocalViewsKey().c_str(), 0, platform::KEY_ALL_ACCESS) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  const auto bytes = EncodeLocalViewRecord(record);
  return key.SetBinary(std::to_string(id).c_str(), bytes.data(), static_cast<platform::DWORD>(bytes.size())) ==
         platform::ERROR_SUCCESS;
}

std::optional<LocalViewRecord> LoadLocalViewRecord(int id) {
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, LocalViewsKey().c_str(), platform::KEY_READ) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::array<std::uint8_t, kLocalViewRecordSize> bytes{};
  platform::DWORD got = 0;
  if (key.QueryBinary(std::to_string(id).c_str(), bytes.data(), static_cast<platform::DWORD>(bytes.size()), nullptr, 0,
                      &got) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Passing only the bytes read makes a short value fail the size test rather than decode with
  // zeros.
  return DecodeLocalViewRecord(std::span<const std::uint8_t>(bytes.data(), got));
}

bool IsPlaceOnDesktop(const QRect& place, const std::vector<QRect>& screens) {
  if (!place.isValid()) return false;
  // A 400 x 300 window at left -380 shows 20 columns on a screen starting at 0 and is refused; a
  // window 20 wide needs only its 20.
  const int needX = std::min(place.width(), 32);
  const int needY = std::min(place.height(), 32);
  return std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
    const QRect common = place.intersected(screen);
    return common.width() >= needX && common.height() >= needY;
  });
}
