#pragma once
// The stored form of a wireless device node: one REG_BINARY value, little-endian.
//
//   offset  size  field
//        0     4  width
//        4     4  height
//        8     4  grayscale, 1 or 0
//       12     4  reserved, 1
//       16     4  kind
//       20     4  source type
//       24     4  source id
//       28     4  reserved id, -1
//       32     4  reserved id, -1
//       36     4  device
//       40     4  input index
//       44     4  name size: the name's length + 1
//       48     n  the name and its terminating zero
//   48 + n     1  pad byte, 0
//
// The value is 48 + name length + 2 bytes long.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kWirelessHeaderSize = 48;
// Records longer than this are refused on reading: no name comes near it.
inline constexpr std::size_t kWirelessRecordMaxSize = 4096;

struct WirelessRecord {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t grayscale = 0;
  std::int32_t reserved = 1;
  std::int32_t kind = 0;
  std::int32_t sourceType = 0;
  std::uint32_t sourceId = 0;
  std::int32_t reservedId1 = -1;
  std::int32_t reservedId2 = -1;
  std::int32_t device = 0;
  std::int32_t inputIndex = 0;
  std::string name;  // up to its first zero byte
};

// The record's bytes. The name is written up to its first zero byte.
std::vector<std::uint8_t> EncodeWirelessRecord(const WirelessRecord& record);

// Takes a stored value apart. False, with `record` unchanged, when it is shorter than the
// header plus a terminated name, longer than kWirelessRecordMaxSize, its name size is 0 or
// reaches past the value, or the name's last byte is not zero.
bool DecodeWirelessRecord(const std::uint8_t* bytes, std::size_t size, WirelessRecord* record);
