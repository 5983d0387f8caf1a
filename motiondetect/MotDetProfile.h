#pragma once
// MotDetProfile: the stored form of one detection profile, the registry key "%s\MotDet\%d"
// under the product key with the profile id as its name, and the ids of new profiles.
//
// Values ("engine" is what the engine uses when the value is missing or out of range, "new"
// what the setup dialog gives a new profile):
//   value          type               engine  new     range / meaning
//   "Description"  REG_SZ (with zero) 2069    "Motion Detection Profile %d"  the name
//   "Frame Rate"   REG_DWORD          1       0       0-65536 s between logged frames
//   "Clip Length"  REG_DWORD          15      15      0-800000 s of clip per event
//   "Delay"        REG_DWORD          0       0       0-65536 s before the first comparison
//   "Response_%d"  REG_DWORD, 1-3     -1      -1      response profile per level, -1 none
//   "Source"       REG_DWORD          0       device -1, input 1   device << 16 | input from 1
//   "Sensitivity"  REG_BINARY 8       920     500     LE double: slider * 0.00125 - 0.4
//   "ROI"          REG_BINARY 600     all     all     60 rows of 10 bytes; bit x&7 of byte
//                                                     y*10 + (x>>3) set: sample watched
//   "ROI Type"     REG_DWORD          0       -       0 whole, 1 watch rect, 2 ignore rect, 3 mask
//   "Dejitter"     REG_DWORD          0       0       non-zero: remove vertical jitter
//   "Autostart"    REG_DWORD          0       0       non-zero: start with the detector
//   "Log_Level_%d" REG_DWORD, 1-3     1       1       non-zero: log slight/moderate/severe
//   "Log Size"     REG_DWORD          5       200     1-65536 MB of logs
//   "Log Age"      REG_DWORD          30      30      1-65536 days of logged images
//   "Password"     REG_BINARY 32      -       -       see ProfilePassword.h
//   "ClipPeriod"   REG_DWORD          -       -       ms between clip frames (read by the recorder)
// "%s\MotDet" holds "MaxID" (the last id handed out), "LastX" and "LastY".

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "motiondetect/CellGrid.h"
#include "platform/base/Win32.h"

namespace MotDetValue {
inline constexpr const char kDescription[] = "Description";
inline constexpr const char kFrameRate[] = "Frame Rate";
inline constexpr const char kClipLength[] = "Clip Length";
inline constexpr const char kDelay[] = "Delay";
inline constexpr const char kResponseFormat[] = "Response_%d";
inline constexpr const char kSource[] = "Source";
inline constexpr const char kSensitivity[] = "Sensitivity";
inline constexpr const char kRoi[] = "ROI";
inline constexpr const char kRoiType[] = "ROI Type";
inline constexpr const char kDejitter[] = "Dejitter";
inline constexpr const char kAutostart[] = "Autostart";
inline constexpr const char kLogLevelFormat[] = "Log_Level_%d";
inline constexpr const char kLogSize[] = "Log Size";
inline constexpr const char kLogAge[] = "Log Age";
inline constexpr const char kPassword[] = "Password";
inline constexpr const char kClipPeriod[] = "ClipPeriod";
inline constexpr const char kMaxId[] = "MaxID";
inline constexpr const char kLastX[] = "LastX";
inline constexpr const char kLastY[] = "LastY";
}  // namespace MotDetValue

// Ranges of the numeric values (inclusive).
inline constexpr int kFrameRateMax = 65536;
inline constexpr int kClipLengthMax = 800000;
inline constexpr int kDelayMax = 65536;
inline constexpr int kLogSizeMin = 1;
inline constexpr int kLogSizeMax = 65536;
inline constexpr int kLogAgeMin = 1;
inline constexpr int kLogAgeMax = 65536;
inline constexpr int kSliderMax = 1000;
inline constexpr int kRoiTypeMax = 3;

// The texts of strings 2069 and 2058 of the detector's string table.
inline constexpr const char kUnnamedProfileName[] = "Unnamed Motion Detector";
inline constexpr const char kNewProfileNameFormat[] = "Motion Detection Profile %d";
// The name the setup dialog starts a new profile from, before it proposes one.
inline constexpr const char kNewProfilePlaceholder[] = "New Profile";

// The stored "ROI" value packs the region mask (CellGrid.h) at one bit a sample.
inline constexpr int kRegionMaskWidth = kMaskWidth;
inline constexpr int kRegionMaskHeight = kMaskHeight;
inline constexpr std::size_t kRoiValueSize = 600;
using RoiValue = std::array<std::uint8_t, kRoiValueSize>;

RegionMask DecodeRegionMask(const RoiValue& value);
RoiValue EncodeRegionMask(const RegionMask& mask);

// The slider position the engine runs at when a profile gives none it can use.
inline constexpr int kEngineSlider = 920;

// The threshold stored as "Sensitivity" for a slider position, and back. The reading takes
// trunc((value + 0.4) * 800) with a margin for the rounding of the stored double, so that every
// position reads back as itself, clamped to the slider's range 0 to 1000, as the engine clamps
// a position; a value that is not a number reads as kEngineSlider. The engine and the setup
// dialog both read a stored value this way (a value of the wrong type or size reads as
// kEngineSlider too).
double SensitivityFromSlider(int slider);
int SliderFromSensitivity(double value);

// A source as the engine uses it: capture device and input counted from 0.
struct ProfileSource {
  int device = 0;
  int input = 0;
};

// "Source" holds the device in the high 16 bits and the input counted from 1 in the low 16.
platform::DWORD EncodeProfileSource(int device, int inputFrom1);
// The two words decoded separately, the input made to count from 0. None for a value that
// names no source: a device word below 0 (as 0xFFFF, device -1) or an input word of 0 (so a
// missing "Source", 0, is no source).
std::optional<ProfileSource> DecodeProfileSource(platform::DWORD value);

// One profile's values as the engine reads them.
struct MotDetProfile {
  std::string name = kUnnamedProfileName;
  int frameRate = 1;
  int clipLength = 15;
  int delay = 0;
  std::array<int, 3> responses = {-1, -1, -1};
  platform::DWORD sourceValue = 0;  // "Source" as stored
  int slider = kEngineSlider;
  RegionMask mask = FullRegionMask();
  int roiType = 0;
  bool dejitter = false;
  bool autostart = false;
  std::array<bool, 3> logLevels = {true, true, true};  // slight, moderate, severe
  int logSizeMb = 5;
  int logAgeDays = 30;

  // The source in the engine's form; none when "Source" names none.
  std::optional<ProfileSource> Source() const { return DecodeProfileSource(sourceValue); }
  // The log limits, wide enough for the largest settings.
  std::int64_t LogSizeLimitBytes() const { return static_cast<std::int64_t>(logSizeMb) << 20; }
  std::int64_t LogAgeLimitSeconds() const { return static_cast<std::int64_t>(logAgeDays) * 86400; }
};

// The "new" column: what the setup dialog starts a new profile from (name "New Profile").
MotDetProfile NewProfileDefaults();

// The engine's reading of profile `id`: every field takes the engine's default except
// clipLength and mask, which keep what `profile` holds; then each value that exists, has its
// type and lies in its range replaces its field ("Description" at any length; "ROI" only as
// exactly 600 bytes). False, after the defaults, for an id of 0 or below, no product key, or a
// profile key that cannot be opened. Reads the store only; any thread.
bool LoadProfile(int id, MotDetProfile& profile);

// Reads each value of profile `id` that exists, has its type and lies in its range into
// `profile`, leaving every other field as it is. False when the key cannot be opened.
bool ReadProfileValues(int id, MotDetProfile& profile);

// The id for a new profile: one above the largest of "MaxID", the numeric subkeys of
// "%s\MotDet" and the numbers of the "profile<n>" folders under the install folder's
// "webcast\motdet" ("Installed Dir", default "."), at least 1; written back as "MaxID" before
// the id lock is released, so that two callers in any processes never get the same id.
// -1 when there is no product key, the id lock is not had within 10 s, or "MaxID" cannot be
// written.
int AllocateProfileId();
// The machine-wide named mutex that serialises AllocateProfileId.
inline constexpr const char kProfileIdMutexName[] = "QuorMotDet-MaxID-{549E4580-2D71-11d4-BE18-00D0B75DC1D1}";
inline constexpr platform::DWORD kProfileIdLockWaitMs = 10000;
