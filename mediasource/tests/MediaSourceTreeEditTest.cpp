// The editing model of the media-source tree: numbering, working and pending lists, commits,
// and the switching through the tree.
#include "mediasource/MediaSourceTree.h"

#include <gtest/gtest.h>

#include "MediaSourceTestSupport.h"

using namespace platform;
using namespace mediasource_test;

namespace {

// Exercises the editing steps of CMediaSourceTree against registry keys and scripted ports.
// Records from NewInput and NewSwitcher are pending until InsertInput or InsertSwitcher places
// them in the working lists, which hold the edits of the current media source. CommitEdits moves
// those lists into the media source record, and Deselect commits as well. The tests follow that
// path and look at numbers, pending counts, flags, stored keys or the open port after it. Most
// calls need a current media source, so NewMediaSource, SelectMediaSource or Connect comes first.
const std::string kConfig = kConfigKey;

// Numbers come out in list order, so comparing the vector checks both the position and the number
// of an input.
std::vector<int> InputNumbers(const CMediaSourceTree& tree) {
  std::vector<int> numbers;
  for (const SourceRecord* input : tree.WorkingInputs()) numbers.push_back(input->number);
  return numbers;
}

std::vector<int> SwitcherNumbers(const CMediaSourceTree& tree) {
  std::vector<int> numbers;
  for (const SwitcherRecord* switcher : tree.WorkingSwitchers()) numbers.push_back(switcher->number);
  return numbers;
}

// Gives null both when there is no current media source and when the position is refused. To
// append, pass the size of the working list plus one.
SourceRecord* AddInput(CMediaSourceTree& tree, const char* title, int pos) {
  SourceRecord* input = tree.NewInput();
  if (!input) return nullptr;
  input->Title = title;
  return tree.InsertInput(input, pos) ? input : nullptr;
}

TEST(MediaSourceTreeEdit, NewMediaSourceTakesTheLowestFreeNumberAndGoesLast) {
  ImportText(
      "[HKEY_LOCAL_MACHINE\\" + kConfig + "]\n\"swVersion\"=\"1.00\"\n"
      "[HKEY_LOCAL_MACHINE\\" + kConfig + "\\MediaSource1\\Source0]\n"
      "[HKEY_LOCAL_MACHINE\\" + kConfig + "\\MediaSource3\\Source0]\n");
  TreeFixture f;
  ASSERT_NE(f.tree.Load(), 0);
  ASSERT_EQ(f.tree.SelectMediaSource(1), 1);
  MediaSourceRecord* added = f.tree.NewMediaSource();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->number, 2);
  // Number and position are separate: the gap between 1 and 3 gives number 2, while the two loaded
  // sources put the new one at position 3.
  EXPECT_EQ(f.tree.PositionOf(added), 3);
  EXPECT_EQ(f.tree.Current(), added);
  EXPECT_EQ(added->flags, kMediaSourcePending);
  EXPECT_EQ(added->GroupTitle.View(), "Media Source Untitled");
  EXPECT_TRUE(added->CaptureDevice.Empty());
  // Version 0 marks the device parameters as not valid yet; structural edits reset it to the same
  // value.
  EXPECT_EQ(PrivateStructVersion(added->PrivateStruct), 0u);
  EXPECT_EQ(f.tree.EditedTitle(), "");
  EXPECT_TRUE(f.tree.WorkingInputs().empty());
  // The source added above holds number 2 although it was not saved, so 1, 2 and 3 are taken.
  EXPECT_EQ(f.tree.NewMediaSource()->number, 4);
}

TEST(MediaSourceTreeEdit, ANewInputNeverTakesANumberInUse) {
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  EXPECT_EQ(tree.NewInput(), nullptr);  // no current media source
  ASSERT_NE(tree.NewMediaSource(), nullptr);
  SourceRecord* first = AddInput(tree, "One", 1);
  AddInput(tree, "Two", 2);
  AddInput(tree, "Three", 3);
  EXPECT_EQ(InputNumbers(tree), (std::vector<int>{1, 2, 3}));
  // After input 1 goes, counting (3) would give a second input 3 and one "Source3" key for
  // two inputs; the lowest free number is taken instead.
  EXPECT_EQ(tree.RemoveInput(first), 1);
  SourceRecord* again = tree.NewInput();
  EXPECT_EQ(again->number, 1);
  // A second new input while the first still waits to be inserted gets another number.
  EXPECT_EQ(tree.NewInput()->number, 4);
  ASSERT_EQ(tree.InsertInput(again, 1), 1);
  EXPECT_EQ(InputNumbers(tree), (std::vector<int>{1, 2, 3}));
}

TEST(MediaSourceTreeEdit, SavedInputsAfterARemoveAndAnAddAllKeepTheirKeys) {
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  tree.NewMediaSource();
  SwitcherRecord* switcher = tree.NewSwitcher();
  switcher->model = kSwitcherModelMx4;
  switcher->port = "COM1";
  ASSERT_EQ(tree.InsertSwitcher(switcher, 1), 1);
  // The size is read again on each pass, so the inputs are appended at positions 1, 2 and 3.
  for (const char* title : {"One", "Two", "Three"}) AddInput(tree, title, static_cast<int>(tree.WorkingInputs().size()) + 1);
  // Removing "One" frees number 1, which "Four" then takes at position 3. The working list becomes
  // Two (2), Three (3), Four (1), so positions and numbers no longer agree.
  tree.RemoveInput(tree.WorkingInputs()[0]);
  AddInput(tree, "Four", 3);
  for (int n = 1; n <= 3; ++n) {
    SourceRecord* input = tree.WorkingInputs()[static_cast<std::size_t>(n) - 1];
    input->kind = 1;
    input->choice = static_cast<WORD>(n);
    ASSERT_EQ(tree.SetInputSwitcher(n, 1), 1);
  }
  ASSERT_EQ(tree.SaveMediaSource(), 1);
  const std::string base = kConfig + "\\MediaSource1\\Switch1\\";
  // The key name follows the number, not the position: "Four" is last in the list but lies in
  // Source1. The stored bytes include the terminating zero, hence length 5 for four letters.
  EXPECT_EQ(ReadStored(base + "Source1", "Title").bytes, std::string("Four", 5));
  EXPECT_EQ(ReadStored(base + "Source2", "Title").bytes, std::string("Two", 4));
  EXPECT_EQ(ReadStored(base + "Source3", "Title").bytes, std::string("Three", 6));
}

TEST(MediaSourceTreeEdit, DeletingASwitcherRenumbersTheRestAndTakesItsInputs) {
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  tree.NewMediaSource();
  std::vector<SwitcherRecord*> switchers;
  for (int i = 1; i <= 3; ++i) {
    switchers.push_back(tree.NewSwitcher());
    ASSERT_EQ(tree.InsertSwitcher(switchers.back(), i), 1);
  }
  EXPECT_EQ(SwitcherNumbers(tree), (std::vector<int>{1, 2, 3}));
  AddInput(tree, "On 1", 1);
  AddInput(tree, "On 2", 2);
  tree.SetInputSwitcher(1, 1);
  tree.SetInputSwitcher(2, 2);
  SourceRecord* waiting = tree.NewInput();  // pending, attached to switcher 2
  // The field is set directly because the input is not in the working list yet. Deleting the
  // switcher has to look through the pending inputs too, or this one would keep pointing at a
  // deleted record.
  waiting->switcher = switchers[1];
  EXPECT_EQ(tree.FindSwitcherOfInput(2), 2);

  ASSERT_EQ(tree.DeleteSwitcher(switchers[1]), 1);
  // Renumbering starts at 0, not 1: switchers 1 and 3 become 0 and 1.
  EXPECT_EQ(SwitcherNumbers(tree), (std::vector<int>{0, 1}));
  EXPECT_EQ(tree.Current()->switcherCount, 2);
  ASSERT_EQ(tree.WorkingInputs().size(), 1u);
  EXPECT_EQ(tree.WorkingInputs()[0]->Title.View(), "On 1");
  EXPECT_EQ(tree.PendingInputCount(), 1);  // "On 1" waits to be committed; the two on switcher 2 are gone
  // A new switcher starts from the count plus one, here 2 + 1 = 3, although number 2 is free.
  // Inputs differ: they take the lowest free number.
  EXPECT_EQ(tree.NewSwitcher()->number, 3);
}

TEST(MediaSourceTreeEdit, ANewSwitcherSkipsNumbersInUse) {
  ImportText(
      "[HKEY_LOCAL_MACHINE\\" + kConfig + "]\n\"swVersion\"=\"1.00\"\n"
      "[HKEY_LOCAL_MACHINE\\" + kConfig + "\\MediaSource1\\Switch2]\n"
      "[HKEY_LOCAL_MACHINE\\" + kConfig + "\\MediaSource1\\Switch3]\n");
  TreeFixture f;
  ASSERT_NE(f.tree.Load(), 0);
  ASSERT_EQ(f.tree.SelectMediaSource(1), 1);
  // Count + 1 is 3, which switcher 3 has: "Switch3" would hold two switchers.
  SwitcherRecord* added = f.tree.NewSwitcher();
  // The search moves up from 3 past the loaded switcher 3 to 4. The next call also has to pass the
  // pending 4 and ends at 5.
  EXPECT_EQ(added->number, 4);
  EXPECT_EQ(f.tree.NewSwitcher()->number, 5);
}

TEST(MediaSourceTreeEdit, EveryStructuralEditInvalidatesTheDeviceParameters) {
  ImportFixture("tree.reg");
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  ASSERT_EQ(tree.Load(), 1);
  ASSERT_EQ(tree.SelectMediaSource(1), 1);
  MediaSourceRecord& source = *tree.Current();
  // The order matters, because later edits undo earlier ones: the input inserted at position 1 is
  // the one removed, and the switcher inserted at position 2 is the one deleted. CopyInput returns
  // a pointer, so it is mapped to 1 to share the check below.
  const std::vector<std::pair<const char*, std::function<int()>>> edits = {
      {"insert input", [&] { return tree.InsertInput(tree.NewInput(), 1); }},
      {"remove input", [&] { return tree.RemoveInput(tree.WorkingInputs()[0]); }},
      {"copy input", [&] { return tree.CopyInput(tree.WorkingInputs()[0]) ? 1 : 0; }},
      {"insert switcher", [&] { return tree.InsertSwitcher(tree.NewSwitcher(), 2); }},
      {"delete switcher", [&] { return tree.DeleteSwitcher(tree.WorkingSwitchers()[1]); }},
  };
  for (const auto& [name, edit] : edits) {
    // Both marks are reset before each edit; otherwise the result of the first edit would let the
    // later ones pass without doing anything.
    WriteLeU32(source.PrivateStruct, 0, 8);
    source.flags = kMediaSourceLoaded;
    ASSERT_EQ(edit(), 1) << name;
    EXPECT_EQ(PrivateStructVersion(source.PrivateStruct), 0u) << name;
    EXPECT_TRUE(source.flags & kMediaSourcePending) << name;
  }
  // The rest of the record stays: normalisation rebuilds it from the kind.
  EXPECT_EQ(ReadLeU32(source.PrivateStruct, private_struct::kWidth), 640u);
}

TEST(MediaSourceTreeEdit, InsertRefusesBadPositionsAndForeignRecords) {
  ImportFixture("tree.reg");
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  ASSERT_EQ(tree.Load(), 1);
  ASSERT_EQ(tree.SelectMediaSource(1), 1);
  SourceRecord* input = tree.NewInput();
  EXPECT_EQ(tree.InsertInput(input, 0), 0);
  EXPECT_EQ(tree.InsertInput(input, 4), 0);  // two inputs: positions 1 to 3
  EXPECT_EQ(tree.InsertInput(tree.WorkingInputs()[0], 1), 0);  // already in the list
  SourceRecord* other = tree.MediaSourceAt(2)->FirstInput();
  EXPECT_EQ(tree.InsertInput(other, 1), 0);  // another media source's input
  EXPECT_EQ(tree.InsertInput(nullptr, 1), 0);
  // One past the last input is a valid position and appends. The refusals above left the record
  // pending, so it can still be inserted.
  EXPECT_EQ(tree.InsertInput(input, 3), 1);
  EXPECT_EQ(tree.Current()->inputCount, 3);
}

TEST(MediaSourceTreeEdit, CommitKeepsTheWorkingRecordsAndFreesTheRest) {
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  MediaSourceRecord* source = tree.NewMediaSource();
  SourceRecord* input = AddInput(tree, "Video", 1);
  tree.NewInput();    // never inserted
  tree.NewSwitcher(); // never inserted
  EXPECT_EQ(input->number, 1);
  EXPECT_EQ(tree.CommitEdits(CommitMode::Keep), 1);  // never loaded or saved: 1
  EXPECT_EQ(source->flags, kMediaSourceChanged);
  // The commit keeps the record itself and renumbers it in place, so the pointer from before the
  // commit is still good.
  EXPECT_EQ(input->number, 0);  // the lone input without switcher is input 0
  EXPECT_EQ(tree.PendingInputCount(), 0);
  EXPECT_EQ(tree.PendingSwitcherCount(), 0);
  ASSERT_EQ(source->inputs.size(), 1u);
  EXPECT_EQ(source->FirstInput(), input);
  EXPECT_EQ(tree.CommitEdits(CommitMode::Keep), 0);  // nothing pending any more

  // Copy-on-write: the committed input stays committed until the next commit.
  SourceRecord* copy = tree.CopyInput(input);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, input);
  EXPECT_EQ(copy->Title.View(), "Video");
  EXPECT_EQ(tree.WorkingInputs()[0], copy);
  EXPECT_EQ(source->FirstInput(), input);
  copy->Title = "Edited";
  EXPECT_EQ(tree.CopyInput(input), nullptr);  // no longer in the working list
  // Deselecting commits, so the edit is not lost.
  EXPECT_EQ(tree.Deselect(), 1);
  EXPECT_EQ(tree.Deselect(), 0);
  // Selecting again builds the working list from the committed inputs, so finding the new title
  // here proves that Deselect stored it. The old input pointer must not be used after that commit.
  ASSERT_EQ(tree.SelectMediaSource(1), 1);
  EXPECT_EQ(tree.WorkingInputs()[0]->Title.View(), "Edited");
}

TEST(MediaSourceTreeEdit, ApplyTitleCutsTheTitleInsideItsField) {
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  // Without a current media source there is no record to take the title.
  EXPECT_EQ(tree.ApplyTitle(), 0);
  MediaSourceRecord* source = tree.NewMediaSource();
  tree.EditedTitle() = std::string(200, 't');
  ASSERT_EQ(tree.ApplyTitle(), 1);
  EXPECT_EQ(source->GroupTitle.View(), std::string(127, 't'));
  // A cut never leaves half of a UTF-8 sequence behind.
  tree.EditedTitle() = std::string(126, 'a') + "\xC3\xA9" + "b";
  tree.ApplyTitle();
  EXPECT_EQ(source->GroupTitle.View(), std::string(126, 'a'));
  tree.EditedTitle() = "Front door";
  tree.ApplyTitle();
  EXPECT_EQ(source->GroupTitle.View(), "Front door");
}

TEST(MediaSourceTreeEdit, DevicesInUseAndVideoForWindowsDrivers) {
  int asked = 0;
  // The empty answers between 0 and 4 check that the enumeration goes on past a gap instead of
  // stopping at the first missing driver.
  TreeFixture f([&asked](int index) -> std::optional<std::string> {
    ++asked;
    if (index == 0) return "Driver A";
    if (index == 4) return "Driver B";
    return std::nullopt;
  });
  CMediaSourceTree& tree = f.tree;
  EXPECT_EQ(tree.VfwDrivers(), (std::vector<std::string>{"Driver A", "Driver B"}));
  EXPECT_EQ(asked, 9);
  // A match returns the driver's index. Names are compared with case, and 9 is the answer when
  // none matches.
  EXPECT_EQ(tree.EnumVfwDrivers("Driver B"), 4);
  EXPECT_EQ(tree.EnumVfwDrivers("driver b"), 9);
  asked = 0;
  // This name is answered without querying a driver, which the counter reset just before makes
  // visible.
  EXPECT_EQ(tree.EnumVfwDrivers("Screen Capture Device"), 9);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(tree.ComPorts(), (std::vector<std::string>{"COM1", "COM2"}));

  TreeFixture none;
  EXPECT_TRUE(none.tree.VfwDrivers().empty());
  // Without a query function the result is -1, distinct from the 9 for a name that was not found.
  EXPECT_EQ(none.tree.EnumVfwDrivers(), -1);

  // A source that has not been committed or saved already counts as using its device.
  tree.NewMediaSource()->CaptureDevice = "21. DirectShow Device:Cam";
  EXPECT_TRUE(tree.IsDeviceUsed("21. DirectShow Device:Cam"));
  EXPECT_FALSE(tree.IsDeviceUsed("21. DirectShow Device:cam"));
}

TEST(MediaSourceTreeEdit, DiscardAllDeletesEveryMediaSourceAndItsKeys) {
  ImportFixture("tree.reg");
  TreeFixture f;
  ASSERT_EQ(f.tree.Load(), 1);
  f.tree.NewMediaSource();  // never saved: nothing to delete in the registry
  ASSERT_EQ(f.tree.DiscardAll(), 1);
  EXPECT_EQ(f.tree.MediaSourceCount(), 0);
  EXPECT_FALSE(KeyPresent(kConfig + "\\MediaSource2"));
  EXPECT_FALSE(KeyPresent(kConfig + "\\MediaSource4"));
  // The values of the configuration key itself stay; the media source keys below it go.
  EXPECT_EQ(ReadStored(kConfig, "swVersion").type, REG_SZ);
  EXPECT_EQ(f.tree.DeleteMediaSource(), 0);
}

TEST(MediaSourceTreeEdit, ConnectSelectsTheSourceAndSwitchesThroughItsSwitchers) {
  ImportFixture("tree.reg");
  TreeFixture f;
  CMediaSourceTree& tree = f.tree;
  ASSERT_EQ(tree.Load(), 1);
  std::string failed = "stale";
  // The fixture loads two media sources, so position 3 does not exist. The failure text is cleared
  // even then, so a stale one cannot be taken for this call's.
  EXPECT_EQ(tree.Connect(3, failed), kSwitcherBadPosition);
  EXPECT_EQ(failed, "");
  ASSERT_EQ(tree.Connect(1, failed), kSwitcherConnected) << failed;
  EXPECT_EQ(tree.Current(), tree.MediaSourceAt(1));
  // This reference is used until after Disconnect. That works because the switcher is not copied
  // or removed, so the commit further down keeps its record.
  SwitcherRecord& mx8 = *tree.WorkingSwitchers()[0];
  EXPECT_TRUE(tree.Ports().IsOpen(mx8.handle));
  EXPECT_EQ(mx8.deviceModel, kSwitcherModelMx8);

  f.ports.trace.clear();
  ASSERT_EQ(tree.SelectInput(2, SettleWait::No), 1);
  EXPECT_EQ(tree.Switching().CurrentInput(), tree.WorkingInputs()[1]);
  EXPECT_EQ(tree.SelectInput(3, SettleWait::No), 0);

  // The current input is forgotten before its record can be freed.
  SourceRecord* copy = tree.CopyInput(tree.WorkingInputs()[1]);
  ASSERT_EQ(tree.RemoveInput(copy), 2);
  EXPECT_EQ(tree.Switching().CurrentInput(), tree.MediaSourceAt(1)->LastInput());
  tree.CommitEdits(CommitMode::Keep);  // frees the removed input
  EXPECT_EQ(tree.Switching().CurrentInput(), nullptr);

  EXPECT_EQ(tree.Disconnect(DisconnectMode::Deselect), 1);
  EXPECT_FALSE(tree.Ports().IsOpen(mx8.handle));
  // The handle is reset along with the close, so the record does not keep a handle to a closed
  // port.
  EXPECT_EQ(mx8.handle, kNoPort);
  EXPECT_EQ(tree.Current(), nullptr);
  EXPECT_EQ(tree.Disconnect(DisconnectMode::CloseOnly), 0);
}

}  // namespace
