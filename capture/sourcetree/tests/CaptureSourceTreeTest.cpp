// The capture process's media-source layer over stored configurations and scripted switchers.
#include "capture/sourcetree/CaptureSourceTree.h"

#include <gtest/gtest.h>

#include "mediasource/tests/MediaSourceTestSupport.h"

namespace {

using mediasource_test::ImportFixture;
using mediasource_test::ImportText;
using mediasource_test::kConfigKey;
using mediasource_test::KeyPresent;
using mediasource_test::ReadStored;
using platform::DWORD;

// A capture tree over scripted ports "COM1" and "COM2", based at the configuration key.
struct Fixture {
  // The tree is built from the ports, so ports must be declared first. Members are destroyed in
  // reverse order, so the tree also goes before the ports it uses.
  Fixture() : tree(ports.Make({{"COM1", "/dev/s1"}, {"COM2", "/dev/s2"}})) { tree.Settings().SetBaseKey(kConfigKey); }
  switcher_test::ScriptedPorts ports;
  CCaptureSourceTree tree;
};

const std::string kMedia2 = std::string(kConfigKey) + "\\MediaSource2";

TEST(CaptureSourceKind, FollowsTheSwitchersAndTheDeviceText) {
  struct Case {
    platform::WORD switchers;
    const char* device;
    DWORD kind;
  };
  // The second row shows that an empty device text outranks the switchers, and the row with one
  // switcher that the switchers outrank the screen's name.
  const Case cases[] = {
      {0, "", kCaptureSourceNone},
      {2, "", kCaptureSourceNone},
      {0, "21. DirectShow Device:USB Camera", kCaptureSourceDevice},
      {0, "12. Screen Capture Device", kCaptureSourceDevice},  // only the bare name is the screen kind
      {0, "Screen Capture Device", kCaptureSourceScreen},
      {1, "Screen Capture Device", kCaptureSourceSwitchedDevice},
      {3, "21. DirectShow Device:USB Camera", kCaptureSourceSwitchedDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    MediaSourceRecord record;
    record.switcherCount = c.switchers;
    record.CaptureDevice = c.device;
    EXPECT_EQ(DeviceKindOf(record), c.kind);
  }
  EXPECT_FALSE(IsUsableKind(kCaptureSourceNone));
  EXPECT_TRUE(IsUsableKind(kCaptureSourceDevice));
  EXPECT_TRUE(IsUsableKind(kCaptureSourceSwitchedDevice));
  EXPECT_TRUE(IsUsableKind(kCaptureSourceScreen));
  // 32 lies between two usable kinds; the check is for the exact values.
  EXPECT_FALSE(IsUsableKind(32));
}

TEST(CaptureSourceTree, OpensASwitchedSourceWalksItsInputsAndWritesItsValuesBack) {
  ImportFixture("tree.reg");
  Fixture f;
  SourceSelection* active = f.tree.OpenSource(2);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->kind, kCaptureSourceSwitchedDevice);
  EXPECT_TRUE(f.tree.IsActive());
  // Number and position differ: media source 4 is the second in the tree, and number 3 is missing.
  EXPECT_EQ(f.tree.FindMediaSourceByNumber(4), 2);
  EXPECT_EQ(f.tree.FindMediaSourceByNumber(3), 0);
  EXPECT_EQ(f.tree.OpenSource(2), nullptr);  // one set-up per object
  EXPECT_EQ(f.tree.OpenSource(4), nullptr);

  PrivateStructBytes* record = f.tree.ActivePrivateStruct(2, 0x201);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(ReadLeU32(*record, private_struct::kSettleMs), 120u);  // a version-8 record stays as stored

  // The inputs in order, then the end; an input of another source is not one of them.
  const std::optional<SourceRecord*> first = f.tree.NextInput(nullptr);
  // Two checks are needed: an empty optional means failure, while an optional holding null means
  // the end of the inputs.
  ASSERT_TRUE(first && *first);
  const std::optional<SourceRecord*> second = f.tree.NextInput(*first);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->Title.Str(), "Yard (far)");
  // Compared with an optional that holds null; a bare std::nullopt would stand for failure and not
  // match.
  EXPECT_EQ(f.tree.NextInput(*second), std::optional<SourceRecord*>(nullptr));
  // A record on the stack is not among the tree's inputs, because NextInput looks for the address
  // and not for equal contents.
  SourceRecord stranger;
  EXPECT_EQ(f.tree.NextInput(&stranger), std::nullopt);

  // Opening connects the switchers but selects no input, so there is no current one yet.
  EXPECT_EQ(f.tree.CurrentInputNumber(), -1);
  f.tree.SetSettleTime(0);
  ASSERT_EQ(f.tree.SelectInput(2, SettleWait::No), 1);
  EXPECT_EQ(f.tree.CurrentInputNumber(), 2);

  // The device values go back into the existing keys; titles are left as they are.
  WriteLeU32(*record, private_struct::kSettleMs, 75);
  (*second)->State = 3;
  (*second)->Title = "renamed in memory";
  // Closing is what stores the three changes made above; until here they exist only in memory.
  EXPECT_EQ(f.tree.CloseSource(), 1);
  EXPECT_FALSE(f.tree.IsActive());
  const auto stored = ReadStored(kMedia2, "PrivateStruct");
  ASSERT_EQ(stored.bytes.size(), 256u);
  // 75 fits in one byte, so the low byte of the little-endian field is enough to tell it from the
  // 120 stored before.
  EXPECT_EQ(static_cast<unsigned char>(stored.bytes[24]), 75);
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  // State 3 is the two bytes 03 00.
  EXPECT_EQ(ReadStored(kMedia2 + "\\Switch1\\Source2", "State").bytes, std::string("\x03\x00", 2));
  // Ten characters and the terminating zero. The title changed in memory must not appear here, as
  // the write-back leaves titles out.
  EXPECT_EQ(ReadStored(kMedia2 + "\\Switch1\\Source2", "Title").bytes, std::string("Yard (far)\0", 11));
  EXPECT_EQ(ReadStored(kMedia2 + "\\Switch1", "Port").bytes, std::string("COM2\0", 5));
  EXPECT_EQ(f.tree.CloseSource(), 0);  // nothing active any more
}

TEST(CaptureSourceTree, RefusesWhatItCannotRun) {
  ImportFixture("tree.reg");
  ImportText(
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource6]\n"
      "\"CaptureDevice\"=\"\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource6\\Switch1]\n"
      "\"Port\"=\"COM1\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource6\\Switch1\\Source1]\n"
      "\"Title\"=\"Porch\"\n");
  {
    // Each case needs a fresh Fixture: the failed OpenSource has already opened the tree, and a
    // second call on the same object would fail for that reason alone.
    Fixture f;
    EXPECT_EQ(f.tree.OpenSource(9), nullptr);  // no such number
    EXPECT_FALSE(f.tree.IsActive());
  }
  {
    Fixture f;
    // The switcher and its input are complete; only the empty "CaptureDevice" makes the kind
    // unusable, before any port is connected.
    EXPECT_EQ(f.tree.OpenSource(6), nullptr);  // switchers but no device: kind 0
  }
  {
    Fixture f;
    f.ports.busy.insert("/dev/s2");  // the switcher's port is in use: it does not connect
    // The source is found and its kind is usable, so this failure comes from ConnectActive. The
    // checks below show that nothing stays active after it.
    EXPECT_EQ(f.tree.OpenSource(2), nullptr);
    EXPECT_FALSE(f.tree.IsActive());
    EXPECT_EQ(f.tree.ActivePrivateStruct(2, 0x201), nullptr);
    EXPECT_EQ(f.tree.NextInput(nullptr), std::nullopt);
    EXPECT_EQ(f.tree.SaveActive(), 0);
  }
  struct Version {
    const char* text;
    bool opens;
  };
  // Each round overwrites "swVersion" in the same key. The last one stores a number where a text
  // is expected, and the tree must refuse it rather than take it for an empty version.
  for (const Version v : {Version{"\"swVersion\"=\"2.00\"", false}, Version{"\"swVersion\"=\"\"", true},
                          Version{"\"swVersion\"=dword:00000001", false}}) {
    SCOPED_TRACE(v.text);
    ImportText("[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1]\n" + std::string(v.text) + "\n");
    Fixture f;
    EXPECT_EQ(f.tree.OpenSource(4) != nullptr, v.opens);
    // The version is judged while loading, so the loaded flag goes with the result of OpenSource.
    EXPECT_EQ(f.tree.IsLoaded(), v.opens);
  }
}

TEST(CaptureSourceTree, ASourceWithoutSwitcherHasOneInputAndThreeSwitchedInputsComeInOrder) {
  ImportText(
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1]\n"
      "\"swVersion\"=\"1.00\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource1]\n"
      "\"CaptureDevice\"=\"21. DirectShow Device:Cam\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource1\\Source0]\n"
      "\"Title\"=\"Only\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource3]\n"
      "\"CaptureDevice\"=\"22. DirectShow Device:Card\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource3\\Switch1]\n"
      "\"Model\"=hex:01,00\n"
      "\"Port\"=\"COM1\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource3\\Switch1\\Source1]\n"
      "\"Title\"=\"A\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource3\\Switch1\\Source2]\n"
      "\"Title\"=\"B\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource3\\Switch1\\Source3]\n"
      "\"Title\"=\"C\"\n");
  {
    Fixture f;
    // Must be in place before OpenSource, which connects the switchers.
    f.ports.setUp = [](switcher_test::ScriptedSwitcher& s) { s.modelAnswer = '0'; };
    ASSERT_NE(f.tree.OpenSource(3), nullptr);
    std::vector<std::string> titles;
    SourceRecord* input = nullptr;
    // Starts with null and feeds each result back in. Three inputs take four calls: A, B, C and
    // then the null that ends the loop; a missing value fails the test instead of looping on.
    for (;;) {
      const std::optional<SourceRecord*> next = f.tree.NextInput(input);
      ASSERT_TRUE(next.has_value());
      if (!*next) break;
      input = *next;
      titles.push_back(input->Title.Str());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "C"}));
    // A port closed before the close still lets the values be written back.
    f.tree.Disconnect(DisconnectMode::CloseOnly);
    // CloseSource disconnects once more. That still counts as success with the port already
    // closed, because the media source stays current, and so the write-back is reached.
    EXPECT_EQ(f.tree.CloseSource(), 1);
  }
  // The first tree ended with its block, so this one loads the same stored configuration anew.
  Fixture f;
  SourceSelection* active = f.tree.OpenSource(1);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->kind, kCaptureSourceDevice);
  // An old or empty record becomes the DirectShow defaults.
  PrivateStructBytes* record = f.tree.ActivePrivateStruct(2, 0x201);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(PrivateStructFields::Decode(*record).width, 320u);
  const std::optional<SourceRecord*> only = f.tree.NextInput(nullptr);
  ASSERT_TRUE(only && *only);
  // The only input is both first and last, so the end follows at once.
  EXPECT_EQ(f.tree.NextInput(*only), std::optional<SourceRecord*>(nullptr));
  EXPECT_EQ(f.tree.SaveActive(), 1);
  // The imported key had no "VidType": saving adds missing values to a key that exists, though it
  // creates no key.
  EXPECT_EQ(ReadStored(std::string(kConfigKey) + "\\MediaSource1\\Source0", "VidType").bytes, std::string("\0\0", 2));
}

TEST(CaptureSourceTree, WritingBackCreatesNoKey) {
  ImportFixture("tree.reg");
  Fixture f;
  ASSERT_NE(f.tree.OpenSource(2), nullptr);
  // Another program deletes an input's key, then the whole media source.
  platform::HKEY config = nullptr;
  // Opened after OpenSource, so the tree already holds its records in memory when the keys
  // disappear beneath it.
  ASSERT_EQ(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, kConfigKey, platform::KEY_ALL_ACCESS, &config), 0);
  ASSERT_EQ(platform::RegDeleteTree(config, "MediaSource2\\Switch1\\Source1"), 0);
  // The media source and switcher keys still open; the write-back fails at the key of the deleted
  // input.
  EXPECT_EQ(f.tree.SaveActive(), 0);
  EXPECT_FALSE(KeyPresent(kMedia2 + "\\Switch1\\Source1"));
  ASSERT_EQ(platform::RegDeleteTree(config, "MediaSource2"), 0);
  platform::RegCloseKey(config);
  // SaveActive left the source active after the first failure, so it can be called again. This
  // time the media source's own key is gone, and the write-back fails before it writes a value.
  EXPECT_EQ(f.tree.SaveActive(), 0);
  EXPECT_FALSE(KeyPresent(kMedia2));
}

}  // namespace
