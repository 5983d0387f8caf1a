// Saving the media-source tree: the layout written byte for byte against hand-made fixtures,
// the single-input form, keys that are never overwritten, failed saves and the values of other
// programs in the same keys.
#include "mediasource/MediaSourceTree.h"

#include <gtest/gtest.h>

#include "MediaSourceTestSupport.h"
#include "mediasource/CaptureDeviceList.h"
#include "mediasource/CaptureDeviceText.h"

using namespace platform;
using namespace mediasource_test;

namespace {

// A std::string copy, so that the tests can append subkey names with +.
const std::string kConfig = kConfigKey;

// Forces a save of a media source that was not edited: without the changed flag SaveMediaSource
// does nothing and returns 0. Selecting comes first because Current() is null until then. A failed
// ASSERT leaves this helper but not the calling test.
void MarkChangedAndSave(CMediaSourceTree& tree, int position) {
  ASSERT_EQ(tree.SelectMediaSource(position), 1);
  tree.Current()->flags |= kMediaSourceChanged;
  ASSERT_EQ(tree.SaveMediaSource(), 1) << "media source " << position;
}

TEST(MediaSourceTreeSave, ASavedTreeIsWrittenBackByteForByte) {
  ImportFixture("tree.reg");
  const std::vector<std::string> before = DumpTree(kConfig);
  // Two empty dumps would also compare equal, so the fixture must have produced something.
  ASSERT_FALSE(before.empty());
  TreeFixture f;
  ASSERT_EQ(f.tree.Load(), 1);
  MarkChangedAndSave(f.tree, 1);
  MarkChangedAndSave(f.tree, 2);
  EXPECT_EQ(DumpTree(kConfig), before);
  // A successful save clears the changed bit and sets the saved bit.
  EXPECT_EQ(f.tree.MediaSourceAt(1)->flags, kMediaSourceLoaded | kMediaSourceSaved);
  EXPECT_EQ(f.tree.SaveMediaSource(), 0);  // nothing changed since
}

TEST(MediaSourceTreeSave, ANewConfigurationHasTheLayoutOfTheFixture) {
  ImportFixture("expected-new.reg");
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  // The fixture fills "Software\Expected" while the tree writes under "Software\Actual", so the
  // two dumps can be compared. The base key has to be set before the first save.
  ASSERT_FALSE(tree.Settings().SetBaseKey("Software\\Actual"));
  CCaptureDeviceList catalogue;

  // The screen with its desktop input.
  MediaSourceRecord* screen = tree.NewMediaSource();
  screen->GroupTitle = "Untitled MediaSource1";
  screen->CaptureDevice = *CCaptureDeviceList::ToCaptureDeviceText(kScreenCaptureDeviceName);
  SourceRecord* desktop = tree.NewInput();
  desktop->vidType = 0;
  desktop->Title = "Desktop";
  ASSERT_EQ(tree.InsertInput(desktop, 1), 1);
  catalogue.AssignDeviceNumber(*screen);
  ASSERT_EQ(tree.SaveMediaSource(), 1);

  // A capture device on an MX-4: the first input removed and added again before the save.
  MediaSourceRecord* camera = tree.NewMediaSource();
  camera->GroupTitle = "Untitled MediaSource2";
  // The name contains "%d" and a bare "%", so it has to travel as plain text; used as a printf
  // format it would come out garbled.
  camera->CaptureDevice = *CCaptureDeviceList::ToCaptureDeviceText("DirectShow 8.0+: Cam %d 100%");
  SwitcherRecord* mx4 = tree.NewSwitcher();
  mx4->Title = "MX-4";
  mx4->model = kSwitcherModelMx4;
  mx4->port = "COM1";
  ASSERT_EQ(tree.InsertSwitcher(mx4, 1), 1);
  for (int k = 1; k <= 2; ++k) {
    SourceRecord* input = tree.NewInput();
    input->vidType = static_cast<WORD>(0x0820 + k);
    // Fills kind and choice from the port code: 0x0821 gives kind 1, choice 1 and 0x0822 gives
    // kind 1, choice 2, as an MX-4 takes the digit itself as the choice.
    ASSERT_EQ(ConvertPortCode(mx4->model, *input, PortCodeDirection::Decode), 1);
    input->Title = "Video" + std::to_string(k) + " [COM1]";
    ASSERT_EQ(tree.InsertInput(input, k), 1);
    // Takes the input's position and then the switcher's, both from 1. An input left without a
    // switcher would be saved as Source0.
    ASSERT_EQ(tree.SetInputSwitcher(k, 1), 1);
  }
  // The title is copied into its own string before the removal, so nothing is read from the
  // removed record afterwards.
  const std::string title = tree.WorkingInputs()[0]->Title.Str();
  tree.RemoveInput(tree.WorkingInputs()[0]);
  SourceRecord* again = tree.NewInput();
  // The same kind and choice that decoding gave the removed input. No vidType is set, so the save
  // has to encode the port code from these two.
  again->kind = 1;
  again->choice = 1;
  again->Title = title;
  // Inserting at position 1 moves the remaining input back to position 2, which restores the order
  // the fixture expects. The link to the switcher is not inherited and is set again.
  ASSERT_EQ(tree.InsertInput(again, 1), 1);
  ASSERT_EQ(tree.SetInputSwitcher(1, 1), 1);
  catalogue.AssignDeviceNumber(*camera);
  ASSERT_EQ(tree.SaveMediaSource(), 1);

  const std::vector<std::string> expected = DumpTree("Software\\Expected");
  // Guards the comparison below against a fixture that was read incompletely or not at all.
  ASSERT_EQ(expected.size(), 35u);
  EXPECT_EQ(DumpTree("Software\\Actual"), expected);
  EXPECT_EQ(tree.VersionText(), "1.00");
  // The records now name their keys.
  EXPECT_EQ(camera->keyName, "MediaSource2");
  EXPECT_EQ(again->registryPath, "Software\\Actual\\MediaSource2\\Switch1\\Source1");
  EXPECT_EQ(desktop->registryPath, "Software\\Actual\\MediaSource1\\Source0");
}

// The port code addresses a switcher's input, so without a switcher the stored VidType is 0 even
// though the record holds 0x0821.
TEST(MediaSourceTreeSave, AnInputWithoutSwitcherIsSource0WithoutPortCode) {
  TreeFixture f;
  f.tree.NewMediaSource();
  SourceRecord* input = f.tree.NewInput();
  input->vidType = 0x0821;
  input->State = 3;
  ASSERT_EQ(f.tree.InsertInput(input, 1), 1);
  ASSERT_EQ(f.tree.SaveMediaSource(), 1);
  const std::string key = kConfig + "\\MediaSource1\\Source0";
  // The explicit length is needed because a plain literal would end at its first zero byte. Words
  // are stored as two bytes, low byte first.
  EXPECT_EQ(ReadStored(key, "VidType").bytes, std::string("\0\0", 2));
  EXPECT_EQ(ReadStored(key, "State").bytes, std::string("\3\0", 2));
  // Stored text includes its closing zero: 15 characters and 1 byte make 16.
  EXPECT_EQ(ReadStored(key, "Title").bytes, std::string("Source Untitled", 16));
  EXPECT_FALSE(KeyPresent(kConfig + "\\MediaSource1\\Source1"));
}

TEST(MediaSourceTreeSave, AKeyThatIsNotTheRecordsOwnIsNeverOverwritten) {
  ImportText("[HKEY_LOCAL_MACHINE\\" + kConfig + "\\MediaSource1]\n\"GroupTitle\"=\"Somebody else's\"\n");
  const std::vector<std::string> before = DumpTree(kConfig);
  TreeFixture f;  // not loaded: the tree does not know that key
  MediaSourceRecord* source = f.tree.NewMediaSource();
  // An empty tree hands out number 1, which collides with the key imported above.
  ASSERT_EQ(source->number, 1);
  ASSERT_EQ(f.tree.InsertInput(f.tree.NewInput(), 1), 1);
  EXPECT_EQ(f.tree.SaveMediaSource(), 0);
  EXPECT_EQ(DumpTree(kConfig), before);  // not even "swVersion" was left behind
  EXPECT_FALSE(source->flags & kMediaSourceSaved);
}

TEST(MediaSourceTreeSave, AFailedSaveLeavesTheStoredTreeIntact) {
  ImportFixture("tree.reg");
  const std::vector<std::string> before = DumpTree(kConfig);
  switcher_test::ScriptedPorts ports;
  FailingWriteTree tree(ports.Make());
  tree.Settings().SetBaseKey(kConfigKey);
  ASSERT_EQ(tree.Load(), 1);
  ASSERT_EQ(tree.SelectMediaSource(1), 1);
  // The edit is made on a working copy. No flag is set by hand, yet the save below treats the
  // media source as changed.
  SourceRecord* door = tree.CopyInput(tree.WorkingInputs()[0]);
  door->Title = "Front door";
  // 18 writes: 5 values of the media source, 3 of the switcher, 5 of each input.
  for (const int failAt : {0, 4, 7, 12, 17}) {
    tree.writes = 0;
    tree.failAt = failAt;
    EXPECT_EQ(tree.SaveMediaSource(), 0) << "write " << failAt;
    EXPECT_EQ(DumpTree(kConfig), before) << "write " << failAt;
    // The flag has to survive a failure, or the next attempt would find nothing to save.
    EXPECT_TRUE(tree.Current()->flags & kMediaSourceChanged);
  }
  tree.writes = 0;
  // No write has the number -1, so this save goes through, on the same tree and without a reload
  // after five failures.
  tree.failAt = -1;
  ASSERT_EQ(tree.SaveMediaSource(), 1);
  EXPECT_EQ(tree.writes, 18);
  EXPECT_EQ(ReadStored(kConfig + "\\MediaSource2\\Switch1\\Source1", "Title").bytes, std::string("Front door", 11));
}

TEST(MediaSourceTreeSave, OtherProgramsValuesMoveWithTheirRecords) {
  ImportFixture("tree.reg");
  ImportText(
      "[HKEY_LOCAL_MACHINE\\" + kConfig + "\\MediaSource2]\n\"SettingsDialogs\"=dword:00000290\n"
      "[HKEY_LOCAL_MACHINE\\" + kConfig + "\\MediaSource2\\Switch1]\n\"Note\"=\"kept\"\n"
      "[HKEY_LOCAL_MACHINE\\" + kConfig + "\\MediaSource2\\Switch1\\Source2]\n\"URI\"=\"/video.cgi\"\n");
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  ASSERT_EQ(tree.Load(), 1);
  ASSERT_EQ(tree.SelectMediaSource(1), 1);
  // Renumber the media source and edit a copy of the input that has a value of its own.
  tree.Current()->number = 5;
  SourceRecord* yard = tree.CopyInput(tree.WorkingInputs()[1]);
  yard->Title = "Yard";
  ASSERT_EQ(tree.SaveMediaSource(), 1);
  EXPECT_FALSE(KeyPresent(kConfig + "\\MediaSource2"));
  const std::string source = kConfig + "\\MediaSource5";
  EXPECT_EQ(ReadStored(source, "SettingsDialogs").type, REG_DWORD);
  // The DWORD 0x00000290 with its low byte first.
  EXPECT_EQ(ReadStored(source, "SettingsDialogs").bytes, std::string("\x90\x02\0\0", 4));
  EXPECT_EQ(ReadStored(source + "\\Switch1", "Note").bytes, std::string("kept", 5));
  EXPECT_EQ(ReadStored(source + "\\Switch1\\Source2", "URI").bytes, std::string("/video.cgi", 11));
  EXPECT_EQ(ReadStored(source + "\\Switch1\\Source2", "Title").bytes, std::string("Yard", 5));
  // Type 0 means that the value does not exist: "URI" belongs to Source2 and must not spread to
  // its neighbour.
  EXPECT_EQ(ReadStored(source + "\\Switch1\\Source1", "URI").type, 0u);
  // The own values are written once, not carried twice.
  std::vector<std::string> values;
  for (const std::string& line : DumpTree(source)) {
    // A line of the key itself starts with '|', and the name runs to the next '|'. In
    // "|StartMode|..." that bar is at index 10, so 9 characters are taken from index 1.
    if (line.front() == '|') values.push_back(line.substr(1, line.find('|', 1) - 1));  // the key's own values
  }
  EXPECT_EQ(values, (std::vector<std::string>{"GroupTitle", "StartMode", "SwitcherDisplayMode", "CaptureDevice",
                                               "PrivateStruct", "SettingsDialogs"}));
}

// ConvertPortCode fails for an unknown model and sets vidType to 0. The save must not store that 0
// but keep the codes that were read, here 0x0821 and 0x1222.
TEST(MediaSourceTreeSave, AnUnknownSwitcherModelKeepsTheStoredPortCodes) {
  ImportFixture("tree.reg");
  TreeFixture f;
  ASSERT_EQ(f.tree.Load(), 1);
  ASSERT_EQ(f.tree.SelectMediaSource(1), 1);
  f.tree.WorkingSwitchers()[0]->model = kSwitcherModelUnknown;
  // The model was changed directly in the record, which sets no flag.
  f.tree.Current()->flags |= kMediaSourceChanged;
  ASSERT_EQ(f.tree.SaveMediaSource(), 1);
  const std::string switchKey = kConfig + "\\MediaSource2\\Switch1";
  EXPECT_EQ(ReadStored(switchKey + "\\Source1", "VidType").bytes, std::string("\x21\x08", 2));
  EXPECT_EQ(ReadStored(switchKey + "\\Source2", "VidType").bytes, std::string("\x22\x12", 2));
}

}  // namespace
