#include "motiondetect/MotDetProfile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <strings.h>
#include <system_error>
#include <vector>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "platform/base/LittleEndian.h"
#include "platform/kernel/NamedMutex.h"

using namespace platform;

namespace {

// The double stored for a position p may lie a hair below p * 0.00125 - 0.4, and a plain trunc
// would then read p - 1 (0.75, stored for 920, reads 919.9999999999999).
constexpr double kSliderMargin = 1e-7;

std::string ProfileKeyPath(const char* product, int id) {
  char path[kProductStringMax + 32];
  std::snprintf(path, sizeof path, "%s\\MotDet\\%d", product, id);
  return path;
}

// A 4-byte REG_DWORD, as a signed number; none for a value that is missing or of another form.
std::optional<std::int64_t> ReadDword(CRegKeyEntry& key, const char* name) {
  std::uint8_t bytes[4];
  DWORD type = 0;
  DWORD size = sizeof bytes;
  if (key.QueryValue(name, &type, bytes, &size) != ERROR_SUCCESS || type != REG_DWORD || size != 4) return std::nullopt;
  return platform::LoadI32(bytes);
}

// A REG_SZ or REG_EXPAND_SZ of any length, up to its first zero.
std::optional<std::string> ReadText(CRegKeyEntry& key, const char* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (key.QueryValue(name, &type, nullptr, &size) != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  std::string text(size, '\0');
  if (size > 0 && key.QueryValue(name, &type, text.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  text.resize(std::min<std::size_t>(size, text.size()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The value when it exists as a DWORD in [low, high]; otherwise `field` keeps what it holds.
void ReadRanged(CRegKeyEntry& key, const char* name, int low, int high, int& field) {
  const std::optional<std::int64_t> value = ReadDword(key, name);
  if (value && *value >= low && *value <= high) field = static_cast<int>(*value);
}

void ReadFlag(CRegKeyEntry& key, const char* name, bool& field) {
  if (const std::optional<std::int64_t> value = ReadDword(key, name)) field = *value != 0;
}

template <std::size_t N>
bool ReadExactBinary(CRegKeyEntry& key, const char* name, std::array<std::uint8_t, N>& bytes) {
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(N);
  return key.QueryValue(name, &type, bytes.data(), &size) == ERROR_SUCCESS && type == REG_BINARY && size == N;
}

// The engine and the setup dialog read a stored "Sensitivity" the same way, so that the dialog
// opens at the position the engine runs at; only a missing value leaves each its own default.
void ReadSensitivity(CRegKeyEntry& key, int& slider) {
  std::array<std::uint8_t, 8> bytes{};
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(bytes.size());
  const LONG status = key.QueryValue(MotDetValue::kSensitivity, &type, bytes.data(), &size);
  if (status == ERROR_FILE_NOT_FOUND) return;
  if (status != ERROR_SUCCESS || type != REG_BINARY || size != bytes.size()) {
    slider = kEngineSlider;
    return;
  }
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[static_cast<std::size_t>(i)];
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  slider = SliderFromSensitivity(value);
}

void ReadValues(CRegKeyEntry& key, MotDetProfile& profile) {
  if (std::optional<std::string> name = ReadText(key, MotDetValue::kDescription)) profile.name = std::move(*name);
  ReadRanged(key, MotDetValue::kFrameRate, 0, kFrameRateMax, profile.frameRate);
  ReadRanged(key, MotDetValue::kClipLength, 0, kClipLengthMax, profile.clipLength);
  ReadRanged(key, MotDetValue::kDelay, 0, kDelayMax, profile.delay);
  for (int i = 0; i < 3; ++i) {
    char valueName[16];
    std::snprintf(valueName, sizeof valueName, MotDetValue::kResponseFormat, i + 1);
    ReadRanged(key, valueName, INT_MIN, INT_MAX, profile.responses[static_cast<std::size_t>(i)]);
  }
  if (const std::optional<std::int64_t> source = ReadDword(key, MotDetValue::kSource)) {
    profile.sourceValue = static_cast<DWORD>(*source);
  }
  ReadSensitivity(key, profile.slider);
  RoiValue roi{};
  if (ReadExactBinary(key, MotDetValue::kRoi, roi)) profile.mask = DecodeRegionMask(roi);
  ReadRanged(key, MotDetValue::kRoiType, 0, kRoiTypeMax, profile.roiType);
  ReadFlag(key, MotDetValue::kDejitter, profile.dejitter);
  ReadFlag(key, MotDetValue::kAutostart, profile.autostart);
  for (int i = 0; i < 3; ++i) {
    char valueName[16];
    std::snprintf(valueName, sizeof valueName, MotDetValue::kLogLevelFormat, i + 1);
    bool on = profile.logLevels[static_cast<std::size_t>(i)];
    ReadFlag(key, valueName, on);
    profile.logLevels[static_cast<std::size_t>(i)] = on;
  }
  ReadRanged(key, MotDetValue::kLogSize, kLogSizeMin, kLogSizeMax, profile.logSizeMb);
  ReadRanged(key, MotDetValue::kLogAge, kLogAgeMin, kLogAgeMax, profile.logAgeDays);
}

// The number that follows `prefix` (compared without regard to case) in `name`, read as its
// leading digits (none reads as 0); none when the name does not begin with the prefix or the
// number is too large for an id.
std::optional<int> NumberAfter(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size() || strncasecmp(name.data(), prefix.data(), prefix.size()) != 0) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  std::int64_t number = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number >= INT_MAX) return std::nullopt;
  }
  return static_cast<int>(number);
}

// The largest id a numeric subkey of the MotDet key already uses; 0 when none.
int LargestKeyId(CRegKeyEntry& motDet) {
  std::vector<std::string> names;
  motDet.EnumSubkeys(names);
  int largest = 0;
  for (const std::string& name : names) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (const std::optional<int> id = NumberAfter(name, "")) largest = std::max(largest, *id);
  }
  return largest;
}

// The largest n of the "profile<n>" log folders; -1 when there are none.
int LargestFolderId() {
  char installDir[kProductStringMax];
  ReadProductString(nullptr, "Installed Dir", ".", installDir, sizeof installDir);
  const std::filesystem::path folder = InstallPaths::Join(installDir, "Webcast\\MotDet");
  int largest = -1;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (!it->is_directory(typeError)) continue;
    if (const std::optional<int> n = NumberAfter(it->path().filename().string(), "profile")) {
      largest = std::max(largest, *n);
    }
  }
  return largest;
}

}  // namespace

RegionMask DecodeRegionMask(const RoiValue& value) {
  RegionMask mask{};
  for (int y = 0; y < kRegionMaskHeight; ++y) {
    for (int x = 0; x < kRegionMaskWidth; ++x) {
      const std::uint8_t byte = value[static_cast<std::size_t>(y * 10 + (x >> 3))];
      mask[static_cast<std::size_t>(y * kRegionMaskWidth + x)] = (byte >> (x & 7)) & 1;
    }
  }
  return mask;
}

RoiValue EncodeRegionMask(const RegionMask& mask) {
  RoiValue value{};
  for (int y = 0; y < kRegionMaskHeight; ++y) {
    for (int x = 0; x < kRegionMaskWidth; ++x) {
      if (mask[static_cast<std::size_t>(y * kRegionMaskWidth + x)] != 0) {
        value[static_cast<std::size_t>(y * 10 + (x >> 3))] |= static_cast<std::uint8_t>(1u << (x & 7));
      }
    }
  }
  return value;
}

double SensitivityFromSlider(int slider) { return slider * 0.00125 - 0.4; }

int SliderFromSensitivity(double value) {
  if (!std::isfinite(value)) return kEngineSlider;
  const double position = std::trunc((value + 0.4) * 800 + kSliderMargin);
  return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(kSliderMax)));
}

DWORD EncodeProfileSource(int device, int inputFrom1) {
  return (static_cast<DWORD>(device & 0xFFFF) << 16) | static_cast<DWORD>(inputFrom1 & 0xFFFF);
}

std::optional<ProfileSource> DecodeProfileSource(DWORD value) {
  // Each word on its own: taking 1 off the whole value would borrow from the device word.
  const int device = static_cast<std::int16_t>(HIWORD(value));
  const int input = static_cast<int>(LOWORD(value)) - 1;
  if (device < 0 || input < 0) return std::nullopt;
  return ProfileSource{device, input};
}

MotDetProfile NewProfileDefaults() {
  MotDetProfile profile;
  profile.name = kNewProfilePlaceholder;
  profile.frameRate = 0;
  profile.sourceValue = EncodeProfileSource(-1, 1);
  profile.slider = 500;
  profile.logSizeMb = 200;
  return profile;
}

bool LoadProfile(int id, MotDetProfile& profile) {
  MotDetProfile defaults;
  defaults.clipLength = profile.clipLength;
  defaults.mask = profile.mask;
  profile = std::move(defaults);
  return ReadProfileValues(id, profile);
}

bool ReadProfileValues(int id, MotDetProfile& profile) {
  const char* product = GetProductKey();
  if (id <= 0 || !product) return false;
  CRegKeyEntry key;
  if (key.Open(HKEY_LOCAL_MACHINE, ProfileKeyPath(product, id).c_str(), KEY_READ) != ERROR_SUCCESS) return false;
  ReadValues(key, profile);
  return true;
}

int AllocateProfileId() {
  const char* product = GetProductKey();
  if (!product) return -1;
  NamedMutex lock;
  if (lock.Create(kProfileIdMutexName) != ERROR_SUCCESS) return -1;
  const DWORD wait = lock.Wait(kProfileIdLockWaitMs);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0) return -1;

  int id = -1;
  CRegKeyEntry motDet;
  const std::string path = std::string(product) + "\\MotDet";
  if (motDet.Create(HKEY_LOCAL_MACHINE, path.c_str(), REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE) ==
      ERROR_SUCCESS) {
    // "MaxID" alone can lag behind: a profile whose key or log folder exists keeps its id.
    const std::int64_t last = std::max<std::int64_t>(ReadDword(motDet, MotDetValue::kMaxId).value_or(0), 0);
    const std::int64_t next =
        std::max({last, static_cast<std::int64_t>(LargestKeyId(motDet)), static_cast<std::int64_t>(LargestFolderId())}) + 1;
    if (next < INT_MAX && motDet.SetDword(MotDetValue::kMaxId, static_cast<DWORD>(next)) == ERROR_SUCCESS) {
      id = static_cast<int>(next);
    }
  }
  lock.Release();
  return id;
}
