// The stored values a configuration may hold anything in: the "CaptureDevice" text, the
// PrivateStruct and NetCamSourcePrivate records, and device display names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mediasource/CaptureDeviceList.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/PrivateStruct.h"
#include "mediasource/VideoDeviceList.h"

// Fuzzer entry that reads the same input once as text and once as record bytes. Most calls only
// have to return without a crash; three rules are checked with a trap: a parsed device number is
// not negative, a normalised record has the current version, and a decoded host name keeps within
// its length limit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CaptureDeviceFields fields;
  if (ParseCaptureDevice(text, fields) == CaptureDeviceParse::Ok) {
    if (fields.number < 0) __builtin_trap();
    (void)CaptureDeviceTitle(fields);
  }
  (void)NumberDirectShowDeviceText(text, 21);
  (void)CCaptureDeviceList::DisplayTextFromDevice(text);
  (void)CCaptureDeviceList::ToCaptureDeviceText(text);
  (void)SplitNumberedName(text);

  const std::span<const std::uint8_t> bytes(data, size);
  PrivateStructBytes record = PrivateStructFromBytes(bytes);
  // The type is taken from the raw record before it is normalised, so NormalizePrivateStruct also
  // meets types that no configuration would hold.
  const std::uint32_t type = ReadLeU32(record, 8);
  NormalizePrivateStruct(&record, type, ReadLeU32(record, 12));
  if (PrivateStructVersion(record) != kPrivateStructVersion) __builtin_trap();
  const NetCamSourcePrivate camera = NetCamSourcePrivate::Decode(bytes);
  if (camera.host.size() > NetCamSourcePrivate::kHostLength) __builtin_trap();
  (void)camera.Encode();
  return 0;
}
