/*
 * Loads and saves the values edited for a detection profile, tests names for clashes and removes a
 * profile's logs. A save chains its writes through one flag inside a transaction, so the first
 * failure skips the remaining writes and the commit. FindNameClash looks at both the profile keys
 * and the log folders; IsProfileNameFree and ProposeProfileName rest on it. Paths are built from
 * the product key or the stored install folder, and an empty string from those helpers means that
 * it is not known.
 */
#include "motiondetect/ProfileSetupStore.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <system_error>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/ProfilePassword.h"
#include "platform/registry/Registry.h"

namespace fs = std::filesystem;
using platform::DWORD;

namespace {

std::string MotDetPath() {
  const char* product = GetProductKey();
  return product ? std::string(product) + "\\MotDet" : std::string();
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string Numbered(const char* format, int n) {
  char name[64];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

// "Installed Dir" as stored; empty when it is missing.
std::string StoredInstallDir() {
  const char* product = GetProductKey();
  if (!product) return {};
  CRegKeyEntry root;
  if (root.Open(platform::HKEY_LOCAL_MACHINE, product, platform::KEY_READ) != 0) return {};
  std::string dir;
  if (root.QueryString("Installed Dir", dir, nullptr) != 0) return {};
  return dir;
}

}  // namespace

ProfileSetupValues NewProfileSetup() { return ProfileSetupValues{}; }

ProfileSetupValues LoadProfileSetup(int id) {
  ProfileSetupValues values;
  // When the profile cannot be read, device -1, input 1 and an empty loadedName stay as they were
  // set up.
  if (!ReadProfileValues(id, values.profile)) return values;
  // "Source" as two words: the device may be -1 (none chosen yet).
  values.device = static_cast<std::int16_t>(platform::HIWORD(values.profile.sourceValue));
  // A stored 0xFFFF0001 gives device -1 and input 1; the cast to 16 signed bits above is what
  // turns 0xFFFF into -1 instead of 65535.
  values.input = platform::LOWORD(values.profile.sourceValue);
  if (values.profile.name.size() > kMaxProfileNameLength) values.profile.name.resize(kMaxProfileNameLength);
  // Taken after the cut, so that the edited name and the loaded name start out equal for a long
  // stored name too.
  values.loadedName = values.profile.name == kNewProfilePlaceholder ? std::string() : values.profile.name;
  // A profile without a "Description" keeps the placeholder and an empty name as loaded.
  return values;
}

bool SaveProfileSetup(int id, const ProfileSetupValues& values, std::string* error) {
  auto fail = [error](const char* what) {
    if (error) *error = what;
    return false;
  };
  const std::string base = MotDetPath();
  if (base.empty() || id <= 0) return fail("no product key");
  const MotDetProfile& p = values.profile;
  // Declared before the key, so it outlives it on every return; the early returns leave without
  // reaching Commit.
  platform::RegTransaction transaction;
  CRegKeyEntry key;
  const std::string path = base + "\\" + std::to_string(id);
  if (key.Create(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, nullptr) != 0) {
    return fail("the profile key cannot be created");
  }
  bool ok = key.SetDword(MotDetValue::kFrameRate, static_cast<DWORD>(p.frameRate)) == 0 &&
            key.SetDword(MotDetValue::kDelay, static_cast<DWORD>(p.delay)) == 0 &&
            key.SetDword(MotDetValue::kSource, EncodeProfileSource(values.device, values.input)) == 0 &&
            key.SetDword(MotDetValue::kLogAge, static_cast<DWORD>(p.logAgeDays)) == 0 &&
            key.SetDword(MotDetValue::kLogSize, static_cast<DWORD>(p.logSizeMb)) == 0 &&
            key.SetDword(MotDetValue::kClipLength, static_cast<DWORD>(p.clipLength)) == 0;
  if (ok) {
    const double sensitivity = SensitivityFromSlider(p.slider);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &sensitivity, sizeof bits);
    std::uint8_t bytes[8];
    // Stores the double's bits lowest byte first, whatever the byte order of the machine: 1.0
    // becomes 00 00 00 00 00 00 F0 3F.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    ok = key.SetBinary(MotDetValue::kSensitivity, bytes, sizeof bytes) == 0 &&
         key.SetString(MotDetValue::kDescription, p.name.c_str()) == 0;
  }
  for (int i = 0; ok && i < 3; ++i) {
    // Value names count from 1 and the array from 0: responses[0] goes to the name ending in 1.
    ok = key.SetDword(Numbered(MotDetValue::kResponseFormat, i + 1).c_str(),
                      static_cast<DWORD>(p.responses[static_cast<std::size_t>(i)])) == 0;
  }
  if (ok) {
    // This block decodes to an empty text, so after a save CheckProfilePassword reports no
    // password, whatever was stored before.
    const ProfilePasswordBlock block = MakeProfilePasswordBlock("");
    ok = key.SetDword(MotDetValue::kAutostart, p.autostart ? 1 : 0) == 0 &&
         key.SetDword(MotDetValue::kDejitter, p.dejitter ? 1 : 0) == 0 &&
         key.SetBinary(MotDetValue::kPassword, block.data(), static_cast<DWORD>(block.size())) == 0;
  }
  for (int i = 0; ok && i < 3; ++i) {
    ok = key.SetDword(Numbered(MotDetValue::kLogLevelFormat, i + 1).c_str(),
                      p.logLevels[static_cast<std::size_t>(i)] ? 1 : 0) == 0;
  }
  // Without an edited region the stored mask and its type both stay untouched; with one they are
  // written together, since the type is derived from the mask.
  if (ok && values.regionEdited) {
    const RoiValue roi = EncodeRegionMask(p.mask);
    bool whole = true;
    for (std::uint8_t cell : p.mask) whole = whole && cell != 0;
    // The type is 0 when no cell of the mask is zero; a single zero cell makes it 3.
    ok = key.SetBinary(MotDetValue::kRoi, roi.data(), static_cast<DWORD>(roi.size())) == 0 &&
         key.SetDword(MotDetValue::kRoiType, whole ? 0 : 3) == 0;
  }
  key.Close();
  if (!ok) return fail("a value cannot be written");
  if (transaction.Status() != 0 || transaction.Commit() != 0) return fail("the store did not take the changes");
  return true;
}

// A log folder clash wins over a profile clash: it returns at once, while a profile clash is only
// remembered until the folders have been searched.
NameClash FindNameClash(const std::string& name, int ownId) {
  const std::string base = MotDetPath();
  bool profileClash = false;
  CRegKeyEntry motDet;
  if (!base.empty() && motDet.Open(platform::HKEY_LOCAL_MACHINE, base.c_str(), platform::KEY_READ) == 0) {
    std::vector<std::string> names;
    motDet.EnumSubkeys(names);
    for (const std::string& sub : names) {
      if (sub == std::to_string(ownId)) continue;
      CRegKeyEntry profile;
      if (profile.Open(motDet.Handle(), sub.c_str(), platform::KEY_READ) != 0) continue;
      std::string description;
      if (profile.QueryValueSize(MotDetValue::kDescription) == 0) continue;
      if (profile.QueryString(MotDetValue::kDescription, description, nullptr) != 0) continue;
      if (SameName(description, name)) profileClash = true;
    }
  }
  // This search only reads, so it can fall back on g_installDir; ProfileLogFolder, whose result
  // DeleteProfileLogs removes, returns an empty path instead.
  const std::string dir = StoredInstallDir().empty() ? g_installDir : StoredInstallDir();
  std::error_code ec;
  const fs::path logs = InstallPaths::Join(dir, "Webcast\\MotDet");
  const std::string own = "profile" + std::to_string(ownId);
  // A missing log folder sets ec and ends the loop before its first pass, leaving the answer to
  // the profile keys.
  for (fs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_directory(typeError)) continue;
    // Ignoring case matters here: ProfileLogFolder spells the folder "Profile7", while own is
    // "profile7".
    if (SameName(it->path().filename().string(), own)) continue;
    std::string folderName;
    if (ReadLogFolderName(it->path().string(), folderName) && SameName(folderName, name)) return NameClash::Logs;
  }
  return profileClash ? NameClash::Profile : NameClash::None;
}

bool IsProfileNameFree(const std::string& name, int ownId) { return FindNameClash(name, ownId) == NameClash::None; }

std::string ProposeProfileName(int ownId) {
  for (int k = 1;; ++k) {
    std::string name = Numbered(kNewProfileNameFormat, k);
    // With the names for 1 and 2 taken, 3 is returned. The loop is bounded: at 100000 the name is
    // returned even if it is taken. Each try repeats the whole search of keys and folders.
    if (IsProfileNameFree(name, ownId) || k >= 100000) return name;
  }
}

std::string ProfileLogFolder(int id) {
  const std::string dir = StoredInstallDir();
  if (dir.empty() || id <= 0) return {};
  return InstallPaths::Join(dir, "Webcast\\MotDet\\Profile" + std::to_string(id));
}

bool DeleteProfileLogs(int id) {
  const std::string folder = ProfileLogFolder(id);
  if (folder.empty()) return false;
  std::error_code ec;
  // The folder itself is never a link to somewhere else; remove_all does not follow links inside.
  if (fs::is_symlink(folder, ec)) return fs::remove(folder, ec) && !ec;
  fs::remove_all(folder, ec);
  // Success is judged by the folder being absent, so one that never existed counts as deleted:
  // remove_all reports no error for it.
  return !ec && !fs::exists(folder, ec);
}
