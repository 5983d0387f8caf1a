// The capture-device catalogue over a fake device list, and the media stack's version probe.
#include "mediasource/CaptureDeviceList.h"

#include <gtest/gtest.h>

#include <map>

#include "MediaSourceTestSupport.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/DirectXVersion.h"

using namespace platform;
using namespace mediasource_test;

namespace {

// Supplies the device names and dialog masks from memory, so that the catalogue can be tested
// without hardware. The tests build a CCaptureDeviceList over it, walk the entries, convert them
// to the stored texts and back, and let the list number records and write their dialog masks to
// the settings. The version probe that decides whether devices are listed is passed in as a
// function, and is itself tested at the end with components that fail at a chosen step.
class FakeDevices final : public VideoDeviceList {
 public:
  explicit FakeDevices(std::vector<std::string> names, std::map<std::string, DWORD> masks = {})
      : m_names(std::move(names)), m_masks(std::move(masks)) {}
  std::vector<std::string> FriendlyNames() override { return m_names; }
  // Looks the name up in the masks alone, without checking the device names; a name without a mask
  // gives 0.
  DWORD SettingsDialogMask(std::string_view displayName) override {
    const auto found = m_masks.find(std::string(displayName));
    return found == m_masks.end() ? 0 : found->second;
  }

 private:
  std::vector<std::string> m_names;
  std::map<std::string, DWORD> m_masks;
};

std::unique_ptr<VideoDeviceList> Devices(std::vector<std::string> names, std::map<std::string, DWORD> masks = {}) {
  return std::make_unique<FakeDevices>(std::move(names), std::move(masks));
}

// Collects the entries of a full walk. EnumEntries answers 1 for an entry, 0 at the end and -1 for
// a refusal; the last two both end the loop, so a list that was never built also gives an empty
// result.
std::vector<std::string> Walk(CCaptureDeviceList& list) {
  std::vector<std::string> entries;
  std::string entry;
  for (int r = list.EnumEntries(EntryStep::First, entry); r == 1; r = list.EnumEntries(EntryStep::Next, entry)) {
    entries.push_back(entry);
  }
  return entries;
}

TEST(DeviceNames, EqualNamesAreNumberedAndSplitBack) {
  // Only names that occur more than once get a number, counted from 1 in list order; "TV" and
  // "Web" stay bare.
  EXPECT_EQ(NumberDuplicateNames({"Cam", "TV", "Cam", "Web", "Cam"}),
            (std::vector<std::string>{"Cam(1)", "TV", "Cam(2)", "Web", "Cam(3)"}));
  EXPECT_EQ(NumberDuplicateNames({"A", "B"}), (std::vector<std::string>{"A", "B"}));
  struct Case {
    const char* display;
    const char* name;
    // Only a positive number in the last pair of brackets counts as an occurrence. Anything else,
    // such as "(x)" or "(0)", belongs to the name, and the occurrence is then 1. In "Cam (1)(12)"
    // the 12 is split off and "(1)" stays.
    int occurrence;
  } const cases[] = {
      {"Cam(2)", "Cam", 2}, {"Cam", "Cam", 1}, {"Cam()", "Cam()", 1}, {"Cam(x)", "Cam(x)", 1},
      {"Cam(0)", "Cam(0)", 1}, {"Cam (1)(12)", "Cam (1)", 12}, {"(", "(", 1},
  };
  for (const Case& c : cases) {
    const NumberedDeviceName split = SplitNumberedName(c.display);
    EXPECT_EQ(split.name, c.name) << c.display;
    EXPECT_EQ(split.occurrence, c.occurrence) << c.display;
  }
}

TEST(CaptureDeviceList, BuildListsDevicesThenDriversAndWalksThem) {
  // Pretends that version 0x800 is installed, which is enough for the devices to be listed; with
  // 0x700 further down they are left out.
  CCaptureDeviceList list(Devices({"USB Cam", "TV Card", "USB Cam"}), [] { return DWORD{0x800}; });
  std::string entry;
  EXPECT_EQ(list.EnumEntries(EntryStep::First, entry), -1);  // not built
  list.Build({"Old Driver"});
  // The walk reads on until it gets 0, and that answer ends it. The Next that follows is therefore
  // refused with -1.
  EXPECT_EQ(Walk(list), (std::vector<std::string>{"DirectShow 8.0+: USB Cam(1)", "DirectShow 8.0+: TV Card",
                                                   "DirectShow 8.0+: USB Cam(2)", "VideoForWindows: Old Driver"}));
  EXPECT_EQ(list.GetDShowCount(), 3);
  EXPECT_EQ(list.GetVfwCount(), 1);
  EXPECT_EQ(list.GetCount(), 4);
  // After the end the walk is over; a Next without a walk, or another step, is refused.
  EXPECT_EQ(list.EnumEntries(EntryStep::Next, entry), -1);
  EXPECT_EQ(list.EnumEntries(3, entry), -1);

  // With an older media stack only the drivers are offered.
  CCaptureDeviceList old(Devices({"USB Cam"}), [] { return DWORD{0x700}; });
  old.Build({"Old Driver", "Other"});
  EXPECT_EQ(old.GetDShowCount(), 0);
  EXPECT_EQ(old.GetVfwCount(), 2);
  EXPECT_EQ(Walk(old).front(), "VideoForWindows: Old Driver");

  // Built but empty: the walk ends at once with 0, unlike the -1 of a list that was not built.
  CCaptureDeviceList empty;
  empty.Build({});
  EXPECT_EQ(empty.EnumEntries(EntryStep::First, entry), 0);
  EXPECT_EQ(empty.GetCount(), 0);
}

TEST(CaptureDeviceList, EntriesAndStoredTextsConvertBothWays) {
  struct Case {
    const char* entry;
    const char* stored;
  } const cases[] = {
      {"", ""},
      {"Screen Capture Device", "12. Screen Capture Device"},
      {"DirectShow 8.0+: USB Cam(2)", "%1d. DirectShow Device:USB Cam(2)"},
      {"VideoForWindows: Old Driver", "Old Driver"},
  };
  // The "%1d" in a stored device text is a literal mark for a number not yet given, so the
  // conversion in both directions has to keep it unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(CCaptureDeviceList::ToCaptureDeviceText(c.entry), std::optional<std::string>(c.stored)) << c.entry;
    EXPECT_EQ(CCaptureDeviceList::DisplayTextFromDevice(c.stored), c.entry) << c.stored;
  }
  // Without one of the known prefixes the kind of source cannot be told, so there is no stored
  // text.
  EXPECT_EQ(CCaptureDeviceList::ToCaptureDeviceText("USB Cam"), std::nullopt);
  // A text that already has its number displays just like one that has not; the number is dropped.
  EXPECT_EQ(CCaptureDeviceList::DisplayTextFromDevice("21. DirectShow Device:USB Cam"), "DirectShow 8.0+: USB Cam");
  EXPECT_EQ(CCaptureDeviceList::DShowNameFromText("21. DirectShow Device:USB Cam"), "USB Cam");
  EXPECT_EQ(CCaptureDeviceList::DShowNameFromText("Old Driver"), std::nullopt);
  EXPECT_TRUE(IsDirectShowEntry("DirectShow 8.0+: x"));
  EXPECT_FALSE(IsDirectShowEntry("VideoForWindows: x"));
}

TEST(CaptureDeviceList, SavingNumbersDirectShowSourcesFrom21AndSetsEachKind) {
  CCaptureDeviceList list;
  auto source = [](const char* text) {
    auto record = std::make_unique<MediaSourceRecord>();
    record->CaptureDevice = text;
    return record;
  };
  auto first = source("%1d. DirectShow Device:Cam %s 50%");
  auto driver = source("Old Driver");
  auto second = source("%1d. DirectShow Device:TV Card");
  auto screen = source("12. Screen Capture Device");
  auto unbound = source("");
  auto saved = source("23. DirectShow Device:Kept");  // numbered by an earlier save
  // Numbers are handed out in the order of these calls: the first unnumbered device gets 21 and
  // the second 22. The driver and the screen source between them use none up.
  for (auto* record : {first.get(), driver.get(), second.get(), screen.get(), unbound.get(), saved.get()}) {
    list.AssignDeviceNumber(*record);
  }
  // Only the leading mark is replaced. The "%s" and the last "%" belong to the device name and
  // must not be read as a format.
  EXPECT_EQ(first->CaptureDevice.View(), "21. DirectShow Device:Cam %s 50%");
  EXPECT_EQ(driver->CaptureDevice.View(), "Old Driver");
  EXPECT_EQ(second->CaptureDevice.View(), "22. DirectShow Device:TV Card");
  EXPECT_EQ(saved->CaptureDevice.View(), "23. DirectShow Device:Kept");
  EXPECT_EQ(list.NextDeviceNumber(), 23);
  EXPECT_EQ(PrivateStructFields::Decode(first->PrivateStruct).Kind(), kDShowPrivate);
  EXPECT_EQ(PrivateStructFields::Decode(driver->PrivateStruct).Kind(), kVfwPrivate);
  EXPECT_EQ(PrivateStructFields::Decode(screen->PrivateStruct).Kind(), kScreenPrivate);
  EXPECT_EQ(PrivateStructFields::Decode(saved->PrivateStruct).Kind(), kDShowPrivate);
  EXPECT_EQ(PrivateStructVersion(unbound->PrivateStruct), 0u);  // untouched
  // The driver's text is in the list although it has no number; the screen source and the empty
  // text are not.
  EXPECT_EQ(list.NumberedTexts(), (std::vector<std::string>{"21. DirectShow Device:Cam %s 50%", "Old Driver",
                                                             "22. DirectShow Device:TV Card",
                                                             "23. DirectShow Device:Kept"}));
  // A record that already has version 8 keeps its parameters.
  auto tuned = source("%1d. DirectShow Device:Cam");
  InitPrivateStruct(tuned->PrivateStruct, 2, 0x201);
  // Written after the record was initialised, so finding 640 again shows that AssignDeviceNumber
  // did not initialise it a second time.
  WriteLeU32(tuned->PrivateStruct, private_struct::kWidth, 640);
  list.AssignDeviceNumber(*tuned);
  EXPECT_EQ(PrivateStructFields::Decode(tuned->PrivateStruct).width, 640u);
}

TEST(CaptureDeviceList, SettingsDialogsAreWrittenForDirectShowSourcesOnly) {
  // The mask is filed under "Cam(2)", the name with its number, as that is the name the record's
  // text holds.
  CCaptureDeviceList list(Devices({"Cam"}, {{"Cam(2)", 0x290}}));
  CRegSettings settings(kConfigKey);
  MediaSourceRecord camera;
  camera.number = 3;
  camera.CaptureDevice = "%1d. DirectShow Device:Cam(2)";
  list.AssignDeviceNumber(camera);
  ASSERT_TRUE(list.SaveSettingsDialogs(camera, settings));
  // The record's number 3 selects the key "MediaSource3".
  const StoredValue mask = ReadStored(std::string(kConfigKey) + "\\MediaSource3", "SettingsDialogs");
  EXPECT_EQ(mask.type, REG_DWORD);
  // 0x290 as four little-endian bytes. The length is given because the text contains zero bytes,
  // at which a plain literal would end.
  EXPECT_EQ(mask.bytes, std::string("\x90\x02\0\0", 4));

  // A device that cannot be asked gives an empty mask.
  MediaSourceRecord unknown;
  unknown.number = 4;
  unknown.CaptureDevice = "%1d. DirectShow Device:Gone";
  list.AssignDeviceNumber(unknown);
  ASSERT_TRUE(list.SaveSettingsDialogs(unknown, settings));
  // An unknown device is no failure: a zero mask is written, all four bytes of it.
  EXPECT_EQ(ReadStored(std::string(kConfigKey) + "\\MediaSource4", "SettingsDialogs").bytes, std::string(4, '\0'));

  MediaSourceRecord driver;
  driver.number = 5;
  driver.CaptureDevice = "Old Driver";
  list.AssignDeviceNumber(driver);
  // A driver is refused before anything is stored, so not even its key may exist.
  EXPECT_FALSE(list.SaveSettingsDialogs(driver, settings));
  EXPECT_FALSE(KeyPresent(std::string(kConfigKey) + "\\MediaSource5"));
}

TEST(DirectXVersion, TheFirstFailingComponentDecides) {
  // Answers yes to every step but one and notes the order in which it was asked. With -1 no step
  // matches and all succeed.
  class Components final : public DirectXComponents {
   public:
    explicit Components(int failing) : m_failing(failing) {}
    bool Probe(DirectXProbeStep step) override {
      asked.push_back(static_cast<int>(step));
      return static_cast<int>(step) != m_failing;
    }
    std::vector<int> asked;

   private:
    int m_failing;
  };
  struct Case {
    int failing;
    DWORD version;
    const char* line;
  } const cases[] = {
      {0, 0, ""},
      {1, 0, "Couldn't LoadLibrary DDraw\r\n"},
      {2, 0, "Couldn't create DDraw\r\n"},
      {3, 0x100, "Couldn't QI DDraw2\r\n"},
      {4, 0x200, "Couldn't LoadLibrary DInput\r\n"},
      {5, 0x200, "Couldn't GetProcAddress DInputCreate\r\n"},
      {6, 0, "Couldn't Set coop level\r\n"},
      {7, 0, "Couldn't CreateSurface\r\n"},
      {8, 0x300, ""},
      {9, 0x500, ""},
      {10, 0x600, "Couldn't create CLSID_DirectMusic\r\n"},
      {11, 0x601, ""},
      {12, 0x700, ""},
      {-1, 0x800, ""},
  };
  for (const Case& c : cases) {
    Components components(c.failing);
    std::string lines;
    EXPECT_EQ(ProbeDirectXVersion(components, [&](std::string_view line) { lines += line; }), c.version) << c.failing;
    EXPECT_EQ(lines, c.line) << c.failing;
    // Nothing is asked after the failing step.
    EXPECT_EQ(components.asked.size(), c.failing < 0 ? 13u : static_cast<std::size_t>(c.failing) + 1) << c.failing;
  }
  EXPECT_EQ(GetDirectXVersion(), 0x800u);
}

}  // namespace
