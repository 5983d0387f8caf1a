// Packets from other processes: the decoder takes any bytes, and whatever it accepts encodes back
// to the same bytes (no field is dropped or misread).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/bus/Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::bus::Packet packet;
  if (!platform::bus::DecodePacket(data, size, &packet)) return 0;
  std::uint8_t again[platform::bus::kPacketSize];
  platform::bus::EncodePacket(packet, again);
  if (std::memcmp(again, data, sizeof again) != 0) std::abort();
  return 0;
}
