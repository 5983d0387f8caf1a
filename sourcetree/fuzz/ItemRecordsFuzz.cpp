// Fuzzes the item records the console reads from the store: a schedule record over arbitrary
// bytes (one that decodes must encode back to the same fields) and a recording line over the
// same bytes taken as text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "sourcetree/RecordingItem.h"
#include "sourcetree/ScheduleItem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto record = DecodeScheduleRecord(std::span<const std::uint8_t>(data, size))) {
    const auto bytes = EncodeScheduleRecord(*record);
    auto again = DecodeScheduleRecord(bytes);
    if (!again || again->name != record->name || again->targetId != record->targetId || again->kind != record->kind) {
      std::abort();
    }
  }
  const std::string line(reinterpret_cast<const char*>(data), size);
  if (auto place = ParseRecordingPlace(line, size > 0 ? data[0] << 16 | 21 : 7)) {
    if (place->device < 0) std::abort();
  }
  return 0;
}
