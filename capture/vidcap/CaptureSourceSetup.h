#pragma once
// What the control window reads of its media source before it makes the devices: the
// "CaptureDevice" text (capture device number, kind and detail) and the "PrivateStruct" record
// that selects the device class. Failures are the set-up's step codes.

#include <string>
#include <string_view>

#include "mediasource/PrivateStruct.h"
#include "platform/base/Win32.h"

// 0, or the step of the set-up that failed.
enum SetUpStep : int {
  kSetUpDone = 0,
  kSetUpNoMediaSource = 701,     // "MediaSource%d" does not open
  kSetUpNoCaptureDevice = 712,   // "CaptureDevice" cannot be read
  kSetUpNoDot = 722,             // no '.' in the text
  kSetUpBadNumber = 728,         // the part before the '.' is not a whole number
  kSetUpNoKind = 733,            // nothing after the '.'
  kSetUpNoPrivateStruct = 769,   // "PrivateStruct" cannot be read
  kSetUpOldRecord = 787,         // not version 8 (and not a DirectShow device, which is renewed)
  kSetUpBadVersion = 792,
  kSetUpBadSize = 794,           // the size word is not 256
  kSetUpUnknownDevice = 814,     // no device class for the record's type and subtype
  kSetUpNoDevices = 819,         // the device class set up nothing
};

inline constexpr std::size_t kCaptureDeviceValueMax = 256;  // bytes of "CaptureDevice" read

struct CaptureSourceSetup {
  int deviceNumber = -1;
  std::string kind;
  std::string detail;
  std::string titleText;  // "detail (kind)", or the kind alone
  PrivateStructBytes privateStruct{};

  // (low 16 bits of the subtype << 16) | low 16 bits of the type: selects the device class.
  platform::DWORD ClassKey() const;
};

// Reads HKEY_LOCAL_MACHINE "<product key>\MediaSource<n>". `directShowKind` is the kind text
// whose record is renewed for a DirectShow device before the checks (string 1020). The record
// is read as at most 256 bytes, zero-padded when shorter. 0 or a SetUpStep; `setup` is filled
// as far as the steps went.
int ReadCaptureSource(int mediaSource, std::string_view directShowKind, CaptureSourceSetup& setup);
