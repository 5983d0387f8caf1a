// The events.iml reader over arbitrary bytes: every record it accepts lies inside the data, has
// the size of its type, and encodes back to the bytes it was read from (patterns aside).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "motiondetect/EventLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::size_t previousEnd = 0;
  for (const EventLogEntry& entry : ScanEventLog(bytes)) {
    const std::size_t recordSize = entry.record.Size();
    if (recordSize == 0 || entry.offset < previousEnd || entry.offset + recordSize > size) std::abort();
    previousEnd = entry.offset + recordSize;
    std::vector<std::uint8_t> encoded;
    if (!EncodeEventLogRecord(entry.record, encoded) || encoded.size() != recordSize) std::abort();
    // Header and fixed fields are exact; the bytes after a pattern's zero carry no meaning.
    const std::size_t fixed = recordSize == kEventLogEventSize ? recordSize : 16;
    if (std::memcmp(encoded.data(), data + entry.offset, fixed) != 0) std::abort();
  }
  return 0;
}
