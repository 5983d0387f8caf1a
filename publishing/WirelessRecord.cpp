/*
 * Converts a wireless record to and from the bytes of its registry value. Both directions rely on
 * the same fixed header of twelve 4-byte fields followed by the name, so a change to the layout
 * must be made in both. The decoder checks all sizes before it writes to the caller's record.
 */
#include "publishing/WirelessRecord.h"

#include <cstring>

#include "platform/base/LittleEndian.h"

namespace {

constexpr std::size_t kNameSizeOffset = 44;

}  // namespace

std::vector<std::uint8_t> EncodeWirelessRecord(const WirelessRecord& record) {
  // A std::string can hold zero bytes inside; measuring it as C text stops at the first, where a
  // reader would stop as well.
  const std::size_t nameLength = std::strlen(record.name.c_str());
  // The 2 is the terminating zero and the pad byte: the name "cam" gives 48 + 3 + 2 = 53 bytes,
  // with 4 as its stored name size.
  std::vector<std::uint8_t> bytes(kWirelessHeaderSize + nameLength + 2, 0);
  const std::uint32_t fields[] = {
      static_cast<std::uint32_t>(record.width),       static_cast<std::uint32_t>(record.height),
      record.grayscale,                               static_cast<std::uint32_t>(record.reserved),
      static_cast<std::uint32_t>(record.kind),        static_cast<std::uint32_t>(record.sourceType),
      record.sourceId,                                static_cast<std::uint32_t>(record.reservedId1),
      static_cast<std::uint32_t>(record.reservedId2), static_cast<std::uint32_t>(record.device),
      static_cast<std::uint32_t>(record.inputIndex),  static_cast<std::uint32_t>(nameLength + 1),
  };
  // The position in the array sets the offset, 4 times the index. A field added without enlarging
  // the header size stops the build here.
  static_assert(sizeof fields == kWirelessHeaderSize);
  for (std::size_t i = 0; i < std::size(fields); ++i) platform::StoreU32(&bytes[4 * i], fields[i]);
  std::memcpy(&bytes[kWirelessHeaderSize], record.name.data(), nameLength);
  // The terminating zero and the pad byte are already 0.
  return bytes;
}

bool DecodeWirelessRecord(const std::uint8_t* bytes, std::size_t size, WirelessRecord* record) {
  if (!bytes || !record || size < kWirelessHeaderSize + 1 || size > kWirelessRecordMaxSize) return false;
  // Held in 64 bits so that adding the header size to a huge stored value such as 0xFFFFFFFF
  // cannot wrap round and pass the test below.
  const std::uint64_t nameSize = platform::LoadU32(&bytes[kNameSizeOffset]);
  // The value may be longer than header and name together, so the pad byte is accepted but not
  // required.
  if (nameSize == 0 || kWirelessHeaderSize + nameSize > size) return false;
  const std::uint8_t* name = &bytes[kWirelessHeaderSize];
  if (name[nameSize - 1] != 0) return false;

  record->width = platform::LoadI32(&bytes[0]);
  record->height = platform::LoadI32(&bytes[4]);
  record->grayscale = platform::LoadU32(&bytes[8]);
  record->reserved = platform::LoadI32(&bytes[12]);
  record->kind = platform::LoadI32(&bytes[16]);
  record->sourceType = platform::LoadI32(&bytes[20]);
  record->sourceId = platform::LoadU32(&bytes[24]);
  record->reservedId1 = platform::LoadI32(&bytes[28]);
  record->reservedId2 = platform::LoadI32(&bytes[32]);
  record->device = platform::LoadI32(&bytes[36]);
  record->inputIndex = platform::LoadI32(&bytes[40]);
  record->name.assign(reinterpret_cast<const char*>(name));  // up to the first zero, which exists
  return true;
}
