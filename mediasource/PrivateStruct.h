#pragma once
// "PrivateStruct": the 256-byte little-endian record of a media source's device parameters
// (REG_BINARY), and NetCamSourcePrivate, the 256-byte record a network camera's input keeps
// under the same value name.
//
// PrivateStruct layout (all bytes not named are 0):
//   0  u32 version      8 (7 in older configurations, whose settle time and precapture
//                       stood at offsets 4 and 8)
//   4  u32 size         256
//   8  u32 device type  1 network camera, 2 DirectShow, 3 Video for Windows, 4 screen
//  12  u32 subtype      0x101, 0x201, 0x301, 2 respectively
//  16  u32 0
//  24  u32 settle time after an input switch, ms        (DirectShow, Video for Windows; 50)
//  28  u32 precapture: frames let pass after a switch   (DirectShow, Video for Windows; 0)
//  32  u32 frame width                                  (DirectShow; 320)
//  36  u32 frame height                                 (DirectShow; 240)
//  40  u64 AvgTimePerFrame, 100 ns units                (DirectShow; 333333)
// The network camera (1, 0x101) and the screen (4, 2) carry the header only.
//
// Values from the store may be short, long or hold anything: decoding copies at most 256 bytes
// and pads with zeros; nothing here trusts a field to size anything.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/base/Win32.h"

inline constexpr std::size_t kPrivateStructSize = 256;
using PrivateStructBytes = std::array<platform::BYTE, kPrivateStructSize>;

inline constexpr platform::DWORD kPrivateStructVersion = 8;
inline constexpr platform::DWORD kPrivateStructOldVersion = 7;

// The device kinds: (type, subtype) pairs.
struct PrivateStructKind {
  platform::DWORD type;
  platform::DWORD subtype;
  friend bool operator==(const PrivateStructKind&, const PrivateStructKind&) = default;
};
inline constexpr PrivateStructKind kNetCamPrivate{1, 0x101};
inline constexpr PrivateStructKind kDShowPrivate{2, 0x201};
inline constexpr PrivateStructKind kVfwPrivate{3, 0x301};
inline constexpr PrivateStructKind kScreenPrivate{4, 2};

// Defaults of the device fields.
inline constexpr platform::DWORD kDefaultSettleMs = 50;
inline constexpr platform::DWORD kDefaultPrecapture = 0;
inline constexpr platform::DWORD kDefaultFrameWidth = 320;
inline constexpr platform::DWORD kDefaultFrameHeight = 240;
inline constexpr std::uint64_t kDefaultAvgTimePerFrame = 333333;

// Field offsets.
namespace private_struct {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kSize = 4;
inline constexpr std::size_t kType = 8;
inline constexpr std::size_t kSubtype = 12;
inline constexpr std::size_t kReserved = 16;
inline constexpr std::size_t kSettleMs = 24;
inline constexpr std::size_t kPrecapture = 28;
inline constexpr std::size_t kWidth = 32;
inline constexpr std::size_t kHeight = 36;
inline constexpr std::size_t kAvgTimePerFrame = 40;
inline constexpr std::size_t kOldSettleMs = 4;    // version 7
inline constexpr std::size_t kOldPrecapture = 8;  // version 7
static_assert(kAvgTimePerFrame + 8 <= kPrivateStructSize);
}  // namespace private_struct

// The named fields of a PrivateStruct, decoded.
struct PrivateStructFields {
  platform::DWORD version = 0;
  platform::DWORD size = 0;
  platform::DWORD type = 0;
  platform::DWORD subtype = 0;
  platform::DWORD reserved = 0;
  platform::DWORD settleMs = 0;
  platform::DWORD precapture = 0;
  platform::DWORD width = 0;
  platform::DWORD height = 0;
  std::uint64_t avgTimePerFrame = 0;

  PrivateStructKind Kind() const { return {type, subtype}; }

  // Decodes the named fields of a record of any length (missing bytes read as 0).
  static PrivateStructFields Decode(std::span<const platform::BYTE> bytes);
  // Writes the named fields into a record; the bytes not named are left as they are.
  void EncodeInto(PrivateStructBytes& bytes) const;
};

// A record from stored bytes: at most 256 bytes are copied and a short value is padded with
// zeros.
PrivateStructBytes PrivateStructFromBytes(std::span<const platform::BYTE> bytes);

// Zeroes all 256 bytes and writes the header {8, 256, type, subtype, 0}; (2, 0x201) gets the
// DirectShow defaults (50, 0, 320, 240, 333333) and (3, 0x301) the Video for Windows defaults
// (50, 0); other kinds the header only.
void InitPrivateStruct(PrivateStructBytes& record, platform::DWORD type, platform::DWORD subtype);

// Brings a record to version 8 for the kind: a version-8 record stays as it is (whatever its
// kind); a version-7 record is initialised for the kind, and a Video for Windows one (3, 0x301)
// keeps its settle time and precapture, moved from offsets 4 and 8 to 24 and 28; any other
// version is initialised. Returns the record, null for none.
PrivateStructBytes* NormalizePrivateStruct(PrivateStructBytes* record, platform::DWORD type, platform::DWORD subtype);

// The version word (offset 0).
platform::DWORD PrivateStructVersion(const PrivateStructBytes& record);
// Sets the version word to 0, so that the record is rebuilt by the next normalisation.
void InvalidatePrivateStructVersion(PrivateStructBytes& record);

// NetCamSourcePrivate: a network camera's parameters, written by the source set-up program.
//   0 u32 record kind (the camera is used only when it is below 258)
//   4 u32 camera type (netcams.ini "Type")     8 u32 camera subtype ("SubType")
//  12 u32 port                                20 char[128] host
// 148 char[32] user name                     180 char[32] password
// 212 u32 picture width (0 means 320)        216 u32 picture height (0 means 240)
// The user name and password are the camera's credentials: hand them only to the HTTP
// connection; never log, show or write them anywhere else.
struct NetCamSourcePrivate {
  static constexpr std::size_t kHostLength = 128;
  static constexpr std::size_t kUserLength = 32;
  static constexpr std::size_t kPasswordLength = 32;
  static constexpr platform::DWORD kUsableKindLimit = 258;

  platform::DWORD kind = 0;
  platform::DWORD cameraType = 0;
  platform::DWORD cameraSubtype = 0;
  platform::DWORD port = 0;
  std::string host;      // each text: up to its zero or the end of its field
  std::string user;
  std::string password;
  platform::DWORD width = 0;
  platform::DWORD height = 0;

  bool Usable() const { return kind < kUsableKindLimit; }
  platform::DWORD PictureWidth() const { return width ? width : kDefaultFrameWidth; }
  platform::DWORD PictureHeight() const { return height ? height : kDefaultFrameHeight; }

  // Decodes a record of any length (missing bytes read as 0; a text ends at its zero or at
  // the end of its field).
  static NetCamSourcePrivate Decode(std::span<const platform::BYTE> bytes);
  // The 256-byte record: texts cut to their field less one byte and zero-filled, bytes not
  // named 0.
  PrivateStructBytes Encode() const;
};

namespace netcam_private {
inline constexpr std::size_t kKind = 0;
inline constexpr std::size_t kCameraType = 4;
inline constexpr std::size_t kCameraSubtype = 8;
inline constexpr std::size_t kPort = 12;
inline constexpr std::size_t kHost = 20;
inline constexpr std::size_t kUser = 148;
inline constexpr std::size_t kPassword = 180;
inline constexpr std::size_t kWidth = 212;
inline constexpr std::size_t kHeight = 216;
static_assert(kHost + NetCamSourcePrivate::kHostLength == kUser);
static_assert(kUser + NetCamSourcePrivate::kUserLength == kPassword);
static_assert(kPassword + NetCamSourcePrivate::kPasswordLength == kWidth);
static_assert(kHeight + 4 <= kPrivateStructSize);
}  // namespace netcam_private

// Little-endian access to record bytes; reads past the end give 0, writes past it do nothing.
platform::DWORD ReadLeU32(std::span<const platform::BYTE> bytes, std::size_t offset);
std::uint64_t ReadLeU64(std::span<const platform::BYTE> bytes, std::size_t offset);
void WriteLeU32(std::span<platform::BYTE> bytes, std::size_t offset, platform::DWORD value);
void WriteLeU64(std::span<platform::BYTE> bytes, std::size_t offset, std::uint64_t value);
