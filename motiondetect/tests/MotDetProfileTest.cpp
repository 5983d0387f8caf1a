/*
 * Checks how motion detection profiles get their ids and how their stored registry values turn
 * into settings. Each registry test writes raw values under the product key, calls the allocator
 * or a loader, and compares the result with a fixed expectation. The allocator is also run from
 * several child processes at once, which report their ids back through the registry. Tests of pure
 * conversions, such as sensitivity, source words and region bits, need no registry and so no
 * fixture.
 */
#include "motiondetect/MotDetProfile.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "ProfileStore.h"
#include "motiondetect/ProfileSetupStore.h"

namespace {

namespace fs = std::filesystem;
using namespace motdet_test;
using namespace platform;

// Holds the "MaxID" counter as a value and one subkey per profile, named by its id.
const std::string kMotDet = std::string(kProduct) + "\\MotDet";

// Folders here named "profile" plus a number also reserve that id, so the allocation test empties
// this directory before each case.
fs::path LogRoot() { return tamrel::testing::InstallDir() / "webcast" / "motdet"; }

// Lays the value out lowest byte first, by shifts rather than by copying memory, so the stored
// bytes don't depend on the host's byte order.
std::vector<std::uint8_t> DoubleBytes(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return bytes;
}

// Gives 0xDEAD when the key or the value is missing. No case expects that id, so a counter that
// was never written fails the comparison instead of passing as 0.
DWORD ReadMaxId() {
  HKEY key = nullptr;
  if (RegOpenKey(HKEY_LOCAL_MACHINE, kMotDet.c_str(), KEY_READ, &key) != 0) return 0xDEAD;
  DWORD value = 0xDEAD;
  DWORD size = sizeof value;
  RegQueryValue(key, "MaxID", nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

// args: count. Allocates that many ids and records each as a value "<pid>-<n>" under HKCU\Ids.
TAMREL_CHILD(AllocateIds) {
  // Each failing step has its own exit code, 20 to 23, so the parent's failed check on the code
  // shows which step broke.
  if (!SetProductKey(kProduct)) return 20;
  HKEY ids = nullptr;
  // Opens the key if another child has already made it, so the children may arrive in any order.
  if (RegCreateKey(HKEY_CURRENT_USER, "Ids", 0, KEY_ALL_ACCESS, &ids, nullptr) != 0) return 21;
  for (int n = 0; n < std::stoi(args.at(0)); ++n) {
    const int id = AllocateProfileId();
    if (id <= 0) return 22;
    // The process id keeps the names of different children apart. With the bare number, one child
    // would overwrite another's record and the parent would count too few ids.
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(n);
    const DWORD value = static_cast<DWORD>(id);
    if (RegSetValue(ids, name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != 0) return 23;
  }
  RegCloseKey(ids);
  return 0;
}

class MotDetProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { UseProductKey(); }
};

// The expected id is one more than the highest of the counter, the numeric subkeys and the
// numbered log folders. With counter 5 and folders 3 and 9 that is 10. Names such as "x12",
// "PROFILE3x" and "other99" don't count, nor does the plain file "profile50".
TEST_F(MotDetProfileTest, NewIdIsAboveTheCounterTheKeysAndTheLogFolders) {
  struct Case {
    const char* what;
    std::optional<DWORD> maxId;  // none: no "MaxID"; 0xFFFF...: no MotDet key at all
    std::vector<std::string> keys;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    int expected;
  };
  // A marker for the table only, never written to the registry. It differs from an empty maxId,
  // which makes the key but leaves out "MaxID".
  const std::optional<DWORD> noKey = 0xFFFFFFF0u;
  const Case cases[] = {
      {"counter and folders", 5, {}, {"profile3", "profile9"}, {}, 10},
      {"no MotDet key", noKey, {}, {}, {}, 1},
      {"no MotDet key, a log folder", noKey, {}, {"profile4"}, {}, 5},
      {"no MaxID, profile keys", std::nullopt, {"1", "7", "x12"}, {}, {}, 8},
      {"folder names in any case", 2, {}, {"Profile12", "PROFILE3x", "profiles"}, {"profile50"}, 13},
      {"counter read as -1", 0xFFFFFFFFu, {}, {}, {}, 1},
      {"counter alone", 41, {"3"}, {"profile", "other99"}, {}, 42},
  };
  for (const Case& c : cases) {
    // Both sources of used ids are cleared, since a key or folder left by the case before would
    // raise this one's result.
    RegDeleteTree(HKEY_LOCAL_MACHINE, kMotDet.c_str());
    fs::remove_all(LogRoot());
    fs::create_directories(LogRoot());
    if (c.maxId != noKey) {
      MakeKey(kMotDet);
      if (c.maxId) PutDword(kMotDet, "MaxID", *c.maxId);
    }
    for (const std::string& key : c.keys) MakeKey(kMotDet + "\\" + key);
    for (const std::string& folder : c.folders) fs::create_directories(LogRoot() / folder);
    for (const std::string& file : c.files) tamrel::testing::WriteFile(LogRoot() / file, "");

    EXPECT_EQ(AllocateProfileId(), c.expected) << c.what;
    EXPECT_EQ(ReadMaxId(), static_cast<DWORD>(c.expected)) << c.what << ": the counter holds the id handed out";
  }
  // The last case left the counter at 42.
  EXPECT_EQ(AllocateProfileId(), 43) << "the next call goes on from the counter";
}

// Four children taking 15 ids each must end with exactly 1 to 60. The set drops duplicates, so a
// shared id makes it smaller than 60, and a skipped one pushes the highest value past 60.
TEST_F(MotDetProfileTest, ProcessesAllocatingAtOnceNeverShareAnId) {
  constexpr int kProcesses = 4;
  constexpr int kEach = 15;
  std::vector<tamrel::testing::Process> children;
  for (int i = 0; i < kProcesses; ++i) children.push_back(tamrel::testing::SpawnChild("AllocateIds", {std::to_string(kEach)}));
  for (auto& child : children) EXPECT_EQ(child.Wait(120000), 0);

  HKEY ids = nullptr;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Ids", KEY_READ, &ids), 0);
  std::set<DWORD> seen;
  for (DWORD i = 0;; ++i) {
    char name[64];
    // Both sizes are set again on each pass because the call overwrites them with the lengths it
    // returned.
    DWORD nameLength = sizeof name;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegEnumValue(ids, i, name, &nameLength, nullptr, reinterpret_cast<BYTE*>(&value), &size) != 0) break;
    seen.insert(value);
  }
  RegCloseKey(ids);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kEach));
  EXPECT_EQ(*seen.begin(), 1u);
  EXPECT_EQ(*seen.rbegin(), static_cast<DWORD>(kProcesses * kEach));
}

// The expected pairs lie on the line sensitivity = slider / 800 - 0.4: 500 gives 0.225 and 920
// gives 0.75.
TEST(MotDetProfileValues, SensitivityReadsBackAsTheSliderPosition) {
  EXPECT_EQ(SliderFromSensitivity(0.225), 500);
  EXPECT_EQ(SliderFromSensitivity(0.75), 920);
  EXPECT_EQ(SliderFromSensitivity(-0.4), 0);
  EXPECT_EQ(SliderFromSensitivity(0.85), 1000);
  // Outside the slider's range a position is clamped, as the engine clamps one; a value that is
  // no number gives the engine's own position.
  EXPECT_EQ(SliderFromSensitivity(0.85125), 1000);
  // A huge finite value is clamped, while an infinite one counts as no number and gives 920.
  EXPECT_EQ(SliderFromSensitivity(1e300), 1000);
  EXPECT_EQ(SliderFromSensitivity(-0.41), 0);
  EXPECT_EQ(SliderFromSensitivity(std::nan("")), 920);
  EXPECT_EQ(SliderFromSensitivity(-INFINITY), 920);
  // Every position must survive the round trip. Cutting off the fraction instead of rounding could
  // lose a step where the double falls just below a whole number.
  for (int slider = 0; slider <= kSliderMax; ++slider) {
    ASSERT_EQ(SliderFromSensitivity(SensitivityFromSlider(slider)), slider);
  }
}

// The setup dialog opens a profile at the position its engine runs at, whatever is stored; only
// a missing value leaves each its own default (the dialog's is a new profile's 500).
TEST_F(MotDetProfileTest, TheSetupDialogAndTheEngineReadAStoredSensitivityAlike) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::uint8_t>> stored;
    int engine, dialog;
  };
  // By the same scale 0.95 would be position 1080 and -3.0 would be -2080, so both are clamped.
  // Nine zero bytes must be refused for their length: reading only the first eight would give 0.0,
  // position 320.
  const std::vector<Case> cases = {
      {"in range", DoubleBytes(0.5), 720, 720},
      {"above the range", DoubleBytes(0.95), 1000, 1000},
      {"below the range", DoubleBytes(-3.0), 0, 0},
      {"not a number", DoubleBytes(std::nan("")), 920, 920},
      {"seven bytes", std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}, 920, 920},
      {"nine bytes", std::vector<std::uint8_t>(9, 0), 920, 920},
      {"missing", std::nullopt, 920, 500},
  };
  int id = 40;
  for (const Case& c : cases) {
    // A new id for each case, from 41 on, so no value of an earlier case is read.
    const std::string key = ProfileKey(++id);
    // Written in every case, so that the key exists even when the sensitivity is missing; without
    // a key the load itself would fail.
    PutString(key, "Description", c.what);
    if (c.stored) PutBinary(key, "Sensitivity", *c.stored);
    MotDetProfile engine;
    ASSERT_TRUE(LoadProfile(id, engine)) << c.what;
    EXPECT_EQ(engine.slider, c.engine) << c.what;
    EXPECT_EQ(LoadProfileSetup(id).profile.slider, c.dialog) << c.what;
  }
}

// The high word is the device and the low word the input counted from 1, so 0x000C0003 is device
// 12, input 2. Subtracting 1 from the whole of 0x00150000 would give 0x0014FFFF and wrongly name
// device 20.
TEST(MotDetProfileValues, SourceWordsAreDecodedSeparately) {
  struct Case {
    DWORD value;
    std::optional<int> device, input;
  };
  const Case cases[] = {
      {0x00150001, 21, 0},             // device 21, first input
      {0x000C0003, 12, 2},
      {0x00000000, std::nullopt, {}},  // no source
      {0x00150000, std::nullopt, {}},  // input word 0 must not borrow from the device
      {0xFFFF0001, std::nullopt, {}},  // device -1: a new profile without a source
  };
  for (const Case& c : cases) {
    const std::optional<ProfileSource> source = DecodeProfileSource(c.value);
    ASSERT_EQ(source.has_value(), c.device.has_value()) << std::hex << c.value;
    if (source) {
      EXPECT_EQ(source->device, *c.device);
      EXPECT_EQ(source->input, *c.input);
    }
  }
  EXPECT_EQ(EncodeProfileSource(-1, 1), 0xFFFF0001u);
  // Encoding takes the input as it is stored, counted from 1, while decoding gives it counted from
  // 0. This word therefore decodes to input 1.
  EXPECT_EQ(EncodeProfileSource(21, 2), 0x00150002u);
}

// The value holds 60 rows of 10 bytes, and the lowest bit of a byte is its leftmost sample. Bit 2
// of byte 1 in a row is x = 8 + 2 = 10.
TEST(MotDetProfileValues, RegionBitsMapToSamples) {
  RoiValue roi{};
  roi[0] = 0x01;
  RegionMask mask = DecodeRegionMask(roi);
  EXPECT_EQ(mask[0], 1);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 1);

  roi = {};
  roi[59 * 10 + 9] = 0x80;  // x 79 of row 59
  roi[10 + 1] = 0x04;       // x 10 of row 1
  mask = DecodeRegionMask(roi);
  EXPECT_EQ(mask[59 * 80 + 79], 1);
  EXPECT_EQ(mask[1 * 80 + 10], 1);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 2);
  EXPECT_EQ(EncodeRegionMask(mask), roi);
  const RoiValue full = EncodeRegionMask(FullRegionMask());
  EXPECT_EQ(std::count(full.begin(), full.end(), 0xFF), 600);
}

TEST_F(MotDetProfileTest, EngineReadsEveryValueOfTheRecord) {
  const std::string key = ProfileKey(4);
  const std::string longName(2000, 'n');
  PutString(key, "Description", longName);
  PutDword(key, "Frame Rate", 3);
  // The highest clip length accepted; 800001 is refused in the next test.
  PutDword(key, "Clip Length", 800000);
  PutDword(key, "Delay", 65536);
  PutDword(key, "Response_1", 7);
  // Read as a signed number this is -1, the same value a missing response gives.
  PutDword(key, "Response_2", 0xFFFFFFFF);
  PutDword(key, "Response_3", 9);
  PutDword(key, "Source", 0x00150001);
  PutBinary(key, "Sensitivity", DoubleBytes(0.225));
  std::vector<std::uint8_t> roi(600, 0);
  roi[0] = 0x01;
  PutBinary(key, "ROI", roi);
  PutDword(key, "ROI Type", 3);
  PutDword(key, "Dejitter", 2);
  PutDword(key, "Autostart", 1);
  PutDword(key, "Log_Level_1", 0);
  PutDword(key, "Log_Level_3", 1);
  PutDword(key, "Log Size", 65536);
  PutDword(key, "Log Age", 7);

  MotDetProfile profile;
  ASSERT_TRUE(LoadProfile(4, profile));
  EXPECT_EQ(profile.name, longName) << "a name of any length";
  EXPECT_EQ(profile.frameRate, 3);
  EXPECT_EQ(profile.clipLength, 800000);
  EXPECT_EQ(profile.delay, 65536);
  EXPECT_EQ(profile.responses, (std::array<int, 3>{7, -1, 9}));
  ASSERT_TRUE(profile.Source());
  EXPECT_EQ(profile.Source()->device, 21);
  EXPECT_EQ(profile.Source()->input, 0);
  EXPECT_EQ(profile.slider, 500);
  EXPECT_EQ(std::count(profile.mask.begin(), profile.mask.end(), 1), 1);
  EXPECT_EQ(profile.mask[0], 1);
  EXPECT_EQ(profile.roiType, 3);
  EXPECT_TRUE(profile.dejitter);
  EXPECT_TRUE(profile.autostart);
  // Level 2 isn't stored and so comes out switched on.
  EXPECT_EQ(profile.logLevels, (std::array<bool, 3>{false, true, true}));
  // 65536 MB is 2 to the power 36 bytes, more than 32 bits can hold, so the shift must be done in
  // 64 bits.
  EXPECT_EQ(profile.LogSizeLimitBytes(), std::int64_t{65536} << 20);
  EXPECT_EQ(profile.LogAgeLimitSeconds(), 7 * 86400);
}

// Values are refused for a wrong type, a wrong length or a number out of range. Most settings then
// take a fixed default, but the clip length and the mask keep what the caller's structure held
// before the load.
TEST_F(MotDetProfileTest, MissingWrongAndOutOfRangeValuesGiveTheEngineDefaults) {
  const std::string key = ProfileKey(5);
  PutDword(key, "Description", 5);
  PutString(key, "Frame Rate", "3");
  PutDword(key, "Clip Length", 800001);
  PutDword(key, "Delay", 0xFFFFFFFF);
  PutDword(key, "Source", 0x00150000);
  PutBinary(key, "Sensitivity", {1, 2, 3, 4, 5, 6, 7});
  PutBinary(key, "ROI", std::vector<std::uint8_t>(599, 0));
  PutDword(key, "ROI Type", 9);
  PutDword(key, "Log Size", 0);
  PutDword(key, "Log Age", 65537);
  // Four zero bytes would read as "off" if the type were ignored; the level must stay on.
  PutBinary(key, "Log_Level_2", {0, 0, 0, 0});

  MotDetProfile profile;
  profile.clipLength = 33;  // the engine's value, kept while the record gives none
  profile.mask.fill(0);
  profile.mask[5] = 1;
  // Unlike the clip length, this must not survive: the refused string "3" gives the default 1.
  profile.frameRate = 99;
  ASSERT_TRUE(LoadProfile(5, profile));
  EXPECT_EQ(profile.name, kUnnamedProfileName);
  EXPECT_EQ(profile.frameRate, 1);
  EXPECT_EQ(profile.clipLength, 33);
  EXPECT_EQ(profile.delay, 0);
  EXPECT_FALSE(profile.Source()) << "input word 0 names no source";
  EXPECT_EQ(profile.slider, 920);
  EXPECT_EQ(profile.mask[5], 1) << "the mask keeps its contents";
  EXPECT_EQ(std::count(profile.mask.begin(), profile.mask.end(), 1), 1);
  EXPECT_EQ(profile.roiType, 0);
  EXPECT_EQ(profile.logSizeMb, 5);
  EXPECT_EQ(profile.logAgeDays, 30);
  EXPECT_EQ(profile.logLevels, (std::array<bool, 3>{true, true, true}));
  EXPECT_EQ(profile.responses, (std::array<int, 3>{-1, -1, -1}));

  // A failed load still resets the structure, so 99 becomes 1 even though the result is false.
  MotDetProfile none;
  none.frameRate = 99;
  EXPECT_FALSE(LoadProfile(0, none));
  EXPECT_EQ(none.frameRate, 1) << "id 0 leaves the defaults";
  EXPECT_FALSE(LoadProfile(77, none)) << "no such key";
  EXPECT_FALSE(none.Source());
}

// The engine's fallbacks for missing values are frame rate 1, slider 920 and a 5 MB log; a new
// profile starts from other numbers. Its source word has device -1, which decodes to no source,
// and all 80 x 60 = 4800 samples are watched.
TEST(MotDetProfileValues, NewProfileDefaultsDifferFromTheEngine) {
  const MotDetProfile fresh = NewProfileDefaults();
  EXPECT_EQ(fresh.name, "New Profile");
  EXPECT_EQ(fresh.frameRate, 0);
  EXPECT_EQ(fresh.clipLength, 15);
  EXPECT_EQ(fresh.slider, 500);
  EXPECT_EQ(fresh.logSizeMb, 200);
  EXPECT_EQ(fresh.logAgeDays, 30);
  EXPECT_EQ(fresh.sourceValue, 0xFFFF0001u);
  EXPECT_EQ(std::count(fresh.mask.begin(), fresh.mask.end(), 1), 4800);
}

}  // namespace
