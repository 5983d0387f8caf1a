// Fuzzes the wireless device record decoder over arbitrary stored bytes; a record that decodes
// must encode back to a record that decodes to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "publishing/WirelessRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WirelessRecord record;
  if (!DecodeWirelessRecord(data, size, &record)) return 0;
  const std::vector<std::uint8_t> bytes = EncodeWirelessRecord(record);
  WirelessRecord again;
  if (!DecodeWirelessRecord(bytes.data(), bytes.size(), &again)) std::abort();
  if (again.name != record.name || again.width != record.width || again.inputIndex != record.inputIndex) std::abort();
  return 0;
}
