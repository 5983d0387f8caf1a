// Loading the media-source tree from hand-made registry fixtures.
#include "mediasource/MediaSourceTree.h"

#include <gtest/gtest.h>

#include "MediaSourceTestSupport.h"

using namespace platform;
using namespace mediasource_test;

namespace {

// Copies the titles out in list order, so one comparison checks both the content and the order of
// a working list. Entries are dereferenced unchecked and must not be null.
std::vector<std::string> Titles(std::span<SourceRecord* const> inputs) {
  std::vector<std::string> titles;
  for (const SourceRecord* input : inputs) titles.push_back(input->Title.Str());
  return titles;
}

TEST(MediaSourceTreeLoad, ReadsEveryRecordOfAStoredConfiguration) {
  ImportFixture("tree.reg");
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  // Load's result has three values: 1 when everything was read as stored, 2 when some value fell
  // back to its default, 0 when it failed. The ASSERT stops here because the lines below
  // dereference records.
  ASSERT_EQ(tree.Load(), 1);
  EXPECT_EQ(tree.VersionText(), "1.00");
  ASSERT_EQ(tree.MediaSourceCount(), 2);
  EXPECT_EQ(tree.Current(), nullptr);

  // Positions count from 1 and are not the numbers in the key names: position 1 holds number 2,
  // position 2 holds number 4.
  const MediaSourceRecord& lobby = *tree.MediaSourceAt(1);
  EXPECT_EQ(lobby.number, 2);
  EXPECT_EQ(lobby.flags, kMediaSourceLoaded);
  EXPECT_EQ(lobby.GroupTitle.View(), "Lobby");
  EXPECT_EQ(lobby.StartMode, 1);
  EXPECT_EQ(lobby.SwitcherDisplayMode, 2);
  EXPECT_EQ(lobby.CaptureDevice.View(), "21. DirectShow Device:USB Camera");
  const PrivateStructFields device = PrivateStructFields::Decode(lobby.PrivateStruct);
  EXPECT_EQ(device.Kind(), kDShowPrivate);
  EXPECT_EQ(device.settleMs, 120u);
  EXPECT_EQ(device.width, 640u);
  // Counted in units of 100 ns, so 666666 is about 66.7 ms a frame, or 15 frames a second.
  EXPECT_EQ(device.avgTimePerFrame, 666666u);
  EXPECT_EQ(lobby.switcherCount, 1);
  EXPECT_EQ(lobby.inputCount, 2);

  const SwitcherRecord& mx8 = *lobby.FirstSwitcher();
  EXPECT_EQ(mx8.number, 1);
  EXPECT_EQ(mx8.Title.View(), "MX-8");
  EXPECT_EQ(mx8.model, kSwitcherModelMx8);
  EXPECT_EQ(mx8.port, "COM2");
  // Loading takes over the port's name but opens nothing, so the handle stays at kNoPort.
  EXPECT_EQ(mx8.handle, kNoPort);
  EXPECT_EQ(mx8.owner, &lobby);

  const SourceRecord& door = *lobby.FirstInput();
  EXPECT_EQ(door.number, 1);
  EXPECT_EQ(door.switcher, &mx8);
  EXPECT_EQ(door.State, 1);
  // 0x0821 splits into kind 1 (bits 11 and up), wiring 0, mode 1 and digit 1. For kind 1 the mode
  // picks the odd or even choice, and mode 1 with digit 1 gives choice 1.
  EXPECT_EQ(door.vidType, 0x0821);
  EXPECT_EQ(door.kind, 1);
  EXPECT_EQ(door.choice, 1);
  EXPECT_EQ(door.PauseFile.View(), "/srv/pause.jpg");
  EXPECT_EQ(door.registryPath, std::string(kConfigKey) + "\\MediaSource2\\Switch1\\Source1");
  const SourceRecord& yard = *lobby.LastInput();
  // 0x1222 is kind 2, wiring 2, mode 1, digit 2. A dual camera goes by the wiring instead of the
  // mode, and wiring 2 selects the even choice of digit 2, which is 4.
  EXPECT_EQ(yard.vidType, 0x1222);
  EXPECT_EQ(yard.kind, kInputKindDual);
  EXPECT_EQ(yard.choice, 4);

  const MediaSourceRecord& desk = *tree.MediaSourceAt(2);
  EXPECT_EQ(desk.number, 4);
  EXPECT_EQ(desk.switcherCount, 0);
  // This is the single-input form: Source0 lies directly under the media source, so the input has
  // number 0 and no switcher.
  ASSERT_EQ(desk.inputs.size(), 1u);
  EXPECT_EQ(desk.FirstInput()->number, 0);
  EXPECT_EQ(desk.FirstInput()->switcher, nullptr);
  EXPECT_EQ(desk.FirstInput()->Title.View(), "Desktop");

  // Selection copies the committed records into the working lists.
  ASSERT_EQ(tree.SelectMediaSource(1), 1);
  EXPECT_EQ(tree.EditedTitle(), "Lobby");
  EXPECT_EQ(Titles(tree.WorkingInputs()), (std::vector<std::string>{"Door [COM2]", "Yard (far)"}));
  // With two media sources the valid positions are 1 and 2; both neighbours of that range are
  // refused.
  EXPECT_EQ(tree.SelectMediaSource(3), 0);
  EXPECT_EQ(tree.SelectMediaSource(0), 0);
}

TEST(MediaSourceTreeLoad, TakesNumberedKeysOnlyAndNeverTwoForOneNumber) {
  ImportFixture("odd-names.reg");
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  // The wrongly typed values took their defaults without failing the load.
  ASSERT_EQ(tree.Load(), 2);
  std::vector<int> numbers;
  std::vector<std::string> keys;
  for (int i = 1; i <= tree.MediaSourceCount(); ++i) {
    numbers.push_back(tree.MediaSourceAt(i)->number);
    keys.push_back(tree.MediaSourceAt(i)->keyName);
  }
  // The order is numeric. Sorting the key names as text would put "MediaSource10" before
  // "MediaSource2".
  EXPECT_EQ(numbers, (std::vector<int>{2, 4, 7, 10}));
  EXPECT_EQ(keys, (std::vector<std::string>{"MediaSource2", "MediaSource4", "MediaSource07", "MediaSource10"}));
  // The title shows whose values were read, which the number 7 alone would not tell.
  EXPECT_EQ(tree.MediaSourceAt(3)->GroupTitle.View(), "Seven too");

  // A media source with both Source0 and switchers has the single input only.
  const MediaSourceRecord& ten = *tree.MediaSourceAt(4);
  EXPECT_EQ(ten.switcherCount, 0);
  ASSERT_EQ(ten.inputs.size(), 1u);
  EXPECT_EQ(ten.FirstInput()->Title.View(), "Only");
  // A Source0 without values: every default, kind from the default VidType 0x0800.
  const SourceRecord& bare = *tree.MediaSourceAt(1)->FirstInput();
  EXPECT_EQ(bare.Title.View(), "Source Untitled");
  EXPECT_EQ(bare.vidType, 0x0800);
  EXPECT_EQ(bare.kind, 1);

  const MediaSourceRecord& four = *tree.MediaSourceAt(2);
  EXPECT_EQ(four.StartMode, 0);                                 // REG_DWORD: default
  EXPECT_EQ(four.GroupTitle.View(), "Media Source Untitled");   // REG_BINARY: default
  EXPECT_EQ(four.CaptureDevice.View(), "Four");
  ASSERT_EQ(four.switchers.size(), 2u);
  EXPECT_EQ(four.switchers[0]->Title.View(), "First");
  EXPECT_EQ(four.switchers[1]->Title.View(), "Second");
  // Inputs grouped by switcher, by number within each; "Source01" loses to "Source1".
  std::vector<std::string> titles;
  for (const auto& input : four.inputs) titles.push_back(input->Title.Str());
  EXPECT_EQ(titles, (std::vector<std::string>{"One", "Two", "Three", "Five"}));
  EXPECT_EQ(four.inputs[0]->keyName, "Source1");

  // A 300-byte record is cut to 256 bytes; a 16-byte one is padded with zeros.
  EXPECT_EQ(PrivateStructVersion(four.inputs[1]->PrivateStruct), 8u);
  const PrivateStructBytes& padded = four.inputs[2]->PrivateStruct;
  // The 16 stored bytes cover version, size, type and subtype, so the kind comes from the stored
  // part and the padding starts right after it.
  EXPECT_EQ(PrivateStructFields::Decode(padded).Kind(), kVfwPrivate);
  for (std::size_t i = 16; i < padded.size(); ++i) ASSERT_EQ(padded[i], 0) << "byte " << i;
  // Model 1 decodes the input digit as the wiring choice.
  EXPECT_EQ(four.inputs[3]->choice, 3);
}

// The key name kept at load decides what is deleted. A name rebuilt from number 7 would be
// "MediaSource7" and would miss the key "MediaSource07".
TEST(MediaSourceTreeLoad, DeletingAMediaSourceRemovesTheKeyItWasReadFrom) {
  ImportFixture("odd-names.reg");
  TreeFixture f;
  // This fixture loads with 2 because of its defaulted values, so the check accepts any result but
  // failure.
  ASSERT_NE(f.tree.Load(), 0);
  ASSERT_EQ(f.tree.SelectMediaSource(3), 1);  // number 7, read from "MediaSource07"
  ASSERT_EQ(f.tree.DeleteMediaSource(), 1);
  EXPECT_FALSE(KeyPresent(std::string(kConfigKey) + "\\MediaSource07"));
  EXPECT_TRUE(KeyPresent(std::string(kConfigKey) + "\\MediaSource7x"));  // not its key
  EXPECT_EQ(f.tree.Current(), nullptr);
  EXPECT_EQ(f.tree.MediaSourceCount(), 3);
}

// The imports add up: each one extends the registry left by the step before, so the order of the
// steps matters.
TEST(MediaSourceTreeLoad, FailsWithoutATextVersionOrConfigurationKey) {
  TreeFixture f;
  EXPECT_EQ(f.tree.Load(), 0);  // no configuration key

  // Importing the subkey also creates the configuration key above it, so this failure comes from
  // the missing version and not from a missing key.
  ImportText("[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1\\MediaSource1\\Source0]\n");
  EXPECT_EQ(f.tree.Load(), 0);  // no "swVersion"
  EXPECT_EQ(f.tree.MediaSourceCount(), 0);
  EXPECT_EQ(f.tree.VersionText(), "");

  // The value now exists under the right name, so its type alone makes the load fail.
  ImportText("[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1]\n\"swVersion\"=hex:31,2e,30,30,00\n");
  EXPECT_EQ(f.tree.Load(), 0);  // "swVersion" stored as REG_BINARY

  ImportText("[HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1]\n\"swVersion\"=\"2.00\"\n");
  // The Source0 key of the first import is still there without values, which is why the result is
  // 2 and not 1.
  EXPECT_EQ(f.tree.Load(), 2);  // the version is the caller's to judge; the values defaulted
  EXPECT_EQ(f.tree.VersionText(), "2.00");
}

TEST(MediaSourceTreeLoad, AReloadFreesTheRecordsOfThePreviousState) {
  ImportFixture("tree.reg");
  TreeFixture f;
  ASSERT_EQ(f.tree.Load(), 1);
  ASSERT_EQ(f.tree.SelectMediaSource(1), 1);
  // The new input is never inserted, so it is still pending when the second Load runs and must be
  // dropped along with the selection and the working lists.
  ASSERT_NE(f.tree.NewInput(), nullptr);
  ASSERT_EQ(f.tree.Load(), 1);
  EXPECT_EQ(f.tree.Current(), nullptr);
  EXPECT_TRUE(f.tree.WorkingInputs().empty());
  EXPECT_EQ(f.tree.PendingInputCount(), 0);
  EXPECT_EQ(f.tree.MediaSourceCount(), 2);
}

}  // namespace
