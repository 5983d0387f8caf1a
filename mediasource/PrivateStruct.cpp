/*
 * Reads and writes the fixed-size private records of capture sources and network cameras. Numbers
 * pass through little-endian helpers that tolerate short data, and texts through helpers that keep
 * to their field's length. Capture records are set up by InitPrivateStruct and brought to the
 * current version by NormalizePrivateStruct, while camera records have their own layout with
 * Decode and Encode.
 */
#include "mediasource/PrivateStruct.h"

#include <algorithm>
#include <cstring>

using namespace platform;

// Bytes past the end count as zero, so a short record still decodes: 01 02 alone gives 0x0201, and
// an offset beyond the data gives 0.
DWORD ReadLeU32(std::span<const BYTE> bytes, std::size_t offset) {
  DWORD value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (offset + i < bytes.size()) value |= static_cast<DWORD>(bytes[offset + i]) << (8 * i);
  }
  return value;
}

std::uint64_t ReadLeU64(std::span<const BYTE> bytes, std::size_t offset) {
  return static_cast<std::uint64_t>(ReadLeU32(bytes, offset)) |
         static_cast<std::uint64_t>(ReadLeU32(bytes, offset + 4)) << 32;
}

// Bytes that would fall past the end are dropped, so a number at the edge may be written only in
// part.
void WriteLeU32(std::span<BYTE> bytes, std::size_t offset, DWORD value) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (offset + i < bytes.size()) bytes[offset + i] = static_cast<BYTE>(value >> (8 * i));
  }
}

void WriteLeU64(std::span<BYTE> bytes, std::size_t offset, std::uint64_t value) {
  WriteLeU32(bytes, offset, static_cast<DWORD>(value));
  WriteLeU32(bytes, offset + 4, static_cast<DWORD>(value >> 32));
}

// Does not check the version. A record of the old version keeps its settle and precapture values
// at offsets of their own, so it has to go through NormalizePrivateStruct first.
PrivateStructFields PrivateStructFields::Decode(std::span<const BYTE> bytes) {
  namespace o = private_struct;
  PrivateStructFields r;
  r.version = ReadLeU32(bytes, o::kVersion);
  r.size = ReadLeU32(bytes, o::kSize);
  r.type = ReadLeU32(bytes, o::kType);
  r.subtype = ReadLeU32(bytes, o::kSubtype);
  r.reserved = ReadLeU32(bytes, o::kReserved);
  r.settleMs = ReadLeU32(bytes, o::kSettleMs);
  r.precapture = ReadLeU32(bytes, o::kPrecapture);
  r.width = ReadLeU32(bytes, o::kWidth);
  r.height = ReadLeU32(bytes, o::kHeight);
  r.avgTimePerFrame = ReadLeU64(bytes, o::kAvgTimePerFrame);
  return r;
}

// Overwrites only the named fields and keeps all other bytes of the record, which is why it takes
// an existing record instead of returning a new one.
void PrivateStructFields::EncodeInto(PrivateStructBytes& bytes) const {
  namespace o = private_struct;
  WriteLeU32(bytes, o::kVersion, version);
  WriteLeU32(bytes, o::kSize, size);
  WriteLeU32(bytes, o::kType, type);
  WriteLeU32(bytes, o::kSubtype, subtype);
  WriteLeU32(bytes, o::kReserved, reserved);
  WriteLeU32(bytes, o::kSettleMs, settleMs);
  WriteLeU32(bytes, o::kPrecapture, precapture);
  WriteLeU32(bytes, o::kWidth, width);
  WriteLeU32(bytes, o::kHeight, height);
  WriteLeU64(bytes, o::kAvgTimePerFrame, avgTimePerFrame);
}

// Longer input is cut to the record's size and shorter input is filled up with zeros.
PrivateStructBytes PrivateStructFromBytes(std::span<const BYTE> bytes) {
  PrivateStructBytes record{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
  return record;
}

// Wipes the whole record, then writes version, size and kind. Both kDShowPrivate and kVfwPrivate
// get settle and precapture defaults, but only kDShowPrivate gets a frame size and frame time; for
// other kinds these fields stay zero.
void InitPrivateStruct(PrivateStructBytes& record, DWORD type, DWORD subtype) {
  record.fill(0);
  PrivateStructFields fields;
  fields.version = kPrivateStructVersion;
  fields.size = kPrivateStructSize;
  fields.type = type;
  fields.subtype = subtype;
  const PrivateStructKind kind{type, subtype};
  if (kind == kDShowPrivate || kind == kVfwPrivate) {
    fields.settleMs = kDefaultSettleMs;
    fields.precapture = kDefaultPrecapture;
  }
  if (kind == kDShowPrivate) {
    fields.width = kDefaultFrameWidth;
    fields.height = kDefaultFrameHeight;
    fields.avgTimePerFrame = kDefaultAvgTimePerFrame;
  }
  fields.EncodeInto(record);
}

// Works in place and returns the pointer it was given, null included. A record of the current
// version is left untouched, even if its type differs from the arguments. The old version is
// converted, and a record of any other version loses its content and gets the defaults.
PrivateStructBytes* NormalizePrivateStruct(PrivateStructBytes* record, DWORD type, DWORD subtype) {
  if (!record) return nullptr;
  const DWORD version = PrivateStructVersion(*record);
  if (version == kPrivateStructVersion) return record;
  if (version == kPrivateStructOldVersion) {
    // Both values must be read before InitPrivateStruct clears the record they are in.
    const DWORD settle = ReadLeU32(*record, private_struct::kOldSettleMs);
    const DWORD precapture = ReadLeU32(*record, private_struct::kOldPrecapture);
    InitPrivateStruct(*record, type, subtype);
    // Only this kind takes over its old settings; for others the values just read are discarded in
    // favour of what InitPrivateStruct set.
    if (PrivateStructKind{type, subtype} == kVfwPrivate) {
      WriteLeU32(*record, private_struct::kSettleMs, settle);
      WriteLeU32(*record, private_struct::kPrecapture, precapture);
    }
    return record;
  }
  InitPrivateStruct(*record, type, subtype);
  return record;
}

DWORD PrivateStructVersion(const PrivateStructBytes& record) {
  return ReadLeU32(record, private_struct::kVersion);
}

void InvalidatePrivateStructVersion(PrivateStructBytes& record) {
  WriteLeU32(record, private_struct::kVersion, 0);
}

namespace {

// The search for the zero stops at the end of the field or of the data, whichever comes first. A
// field without a zero is returned in full, and an offset past the end gives an empty text.
std::string ReadText(std::span<const BYTE> bytes, std::size_t offset, std::size_t length) {
  if (offset >= bytes.size()) return {};
  const std::size_t available = std::min(length, bytes.size() - offset);
  const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
  const void* zero = std::memchr(start, 0, available);
  return std::string(start, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : available);
}

// Keeps at most length - 1 characters and fills the rest of the field with zeros, so the text is
// always terminated and nothing of a longer earlier text remains. With a length of 32, a text of
// 40 characters is cut to 31. The field must lie inside the record and have a length of at least
// 1, as neither is checked here.
void WriteText(PrivateStructBytes& bytes, std::size_t offset, std::size_t length, const std::string& text) {
  const std::size_t count = std::min(text.size(), length - 1);
  std::memcpy(bytes.data() + offset, text.data(), count);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(offset + count),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + length), BYTE{0});
}

}  // namespace

// Accepts data of any length, so an empty span gives zero numbers and empty texts.
// ReadNetCamSource depends on this when a key has no record.
NetCamSourcePrivate NetCamSourcePrivate::Decode(std::span<const BYTE> bytes) {
  namespace o = netcam_private;
  NetCamSourcePrivate r;
  r.kind = ReadLeU32(bytes, o::kKind);
  r.cameraType = ReadLeU32(bytes, o::kCameraType);
  r.cameraSubtype = ReadLeU32(bytes, o::kCameraSubtype);
  r.port = ReadLeU32(bytes, o::kPort);
  r.host = ReadText(bytes, o::kHost, kHostLength);
  r.user = ReadText(bytes, o::kUser, kUserLength);
  r.password = ReadText(bytes, o::kPassword, kPasswordLength);
  r.width = ReadLeU32(bytes, o::kWidth);
  r.height = ReadLeU32(bytes, o::kHeight);
  return r;
}

// Starts from a zeroed record, so unlike PrivateStructFields::EncodeInto it does not preserve
// bytes outside the named fields. Texts too long for their field come back shortened from the next
// Decode.
PrivateStructBytes NetCamSourcePrivate::Encode() const {
  namespace o = netcam_private;
  PrivateStructBytes bytes{};
  WriteLeU32(bytes, o::kKind, kind);
  WriteLeU32(bytes, o::kCameraType, cameraType);
  WriteLeU32(bytes, o::kCameraSubtype, cameraSubtype);
  WriteLeU32(bytes, o::kPort, port);
  WriteText(bytes, o::kHost, kHostLength, host);
  WriteText(bytes, o::kUser, kUserLength, user);
  WriteText(bytes, o::kPassword, kPasswordLength, password);
  WriteLeU32(bytes, o::kWidth, width);
  WriteLeU32(bytes, o::kHeight, height);
  return bytes;
}
