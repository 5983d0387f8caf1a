#pragma once
// The "CaptureDevice" text of a media source (REG_SZ, at most 127 characters): a decimal
// device number, a dot, the device kind and, for some kinds, a colon and a detail.
//   "12. Screen Capture Device"            the screen (device 12)
//   "%1d. DirectShow Device:" + name       a capture device not yet numbered (the wizard's form
//                                          until the media sources are saved)
//   "21. DirectShow Device:" + name        the same once numbered (21 and up)
//   a driver description                   a Video for Windows driver (no number, no kind)
//   ""                                     a media source not yet bound to a device
// The device name is copied as it stands: a "%" in it is text, never a format.

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kCaptureDeviceTextMax = 127;

inline constexpr char kScreenCaptureDeviceName[] = "Screen Capture Device";      // string 50005
inline constexpr char kScreenCaptureDeviceText[] = "12. Screen Capture Device";
inline constexpr char kDirectShowDeviceKind[] = "DirectShow Device";             // string 1020
inline constexpr char kDirectShowDevicePlaceholder[] = "%1d. DirectShow Device:";
inline constexpr char kDirectShowDeviceMarker[] = ". DirectShow Device:";
inline constexpr int kScreenCaptureDeviceNumber = 12;
inline constexpr int kFirstDirectShowDeviceNumber = 21;

// The parts of a parsed text.
struct CaptureDeviceFields {
  int number = 0;      // the capture device number
  std::string kind;    // "Screen Capture Device", "DirectShow Device", ...
  std::string detail;  // the device name after ':', empty when none
};

// Results of ParseCaptureDevice: 0, or the capture process's set-up step that fails.
enum class CaptureDeviceParse : int {
  Ok = 0,
  NoDot = 722,      // no '.'
  BadNumber = 728,  // the part before the first '.' is not a whole decimal number
  NoKind = 733,     // nothing after the '.'
};

// Parses a text: trimmed on both sides; the part before the first '.' must be digits only (at
// least one, at most INT_MAX); the rest, trimmed on the left, must not be empty. With a ':' in
// it, the kind is the text before the first ':' trimmed on the right and the detail the text
// after it trimmed on the left (may be empty); otherwise the whole rest is the kind. `fields`
// is filled only on success.
CaptureDeviceParse ParseCaptureDevice(std::string_view text, CaptureDeviceFields& fields);

// The capture process's title of a device: "detail (kind)", or the kind alone without detail.
std::string CaptureDeviceTitle(const CaptureDeviceFields& fields);

// "%1d. DirectShow Device:" + name: the stored form of a DirectShow device before numbering.
std::string DirectShowDeviceText(std::string_view name);

// The text with the "%1d" of its "%1d. DirectShow Device:" replaced by the number; the rest is
// copied as it stands. None when the text has no placeholder.
std::optional<std::string> NumberDirectShowDeviceText(std::string_view text, int number);

// The device name after ". DirectShow Device:", none when the text does not contain it.
std::optional<std::string> DirectShowNameFromText(std::string_view text);

// True for a DirectShow device text, numbered or not (it contains ". DirectShow Device:").
bool IsDirectShowDeviceText(std::string_view text);
