/*
 * Checks the source tree's nodes through small trees and single nodes built afresh for each test.
 * The Tree fixture owns its nodes through the media source at the top and keeps raw pointers to
 * the ones below, so tests can change a node low down and read the effect higher up. Results that
 * climb from a node to its parents (ids, paths, device lookup, status flags) are checked next to
 * those that walk downwards (autostart records, status posts, client counts). Table-driven cases
 * cover node types, menu states and device names, with the row named in many of the failure
 * messages.
 */
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sourcetree/InputNode.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/SwitchNode.h"

namespace {

// Records the menu calls: the last enable and check state per command.
class RecordingMenu : public CNodeMenu {
 public:
  // A later call for the same command overwrites the earlier one. A command that was never touched
  // has no entry, and reading it with operator[] creates one that is false, so only count() can
  // tell "greyed" from "not called".
  void EnableItem(platform::UINT id, bool enabled) override { enabled_[id] = enabled; }
  void CheckItem(platform::UINT id, bool checked) override { checked_[id] = checked; }
  std::map<platform::UINT, bool> enabled_;
  std::map<platform::UINT, bool> checked_;
};

// Media source 4 with capture device 21: input 1 directly below it, and switcher 2 with its
// input 1 below that.
struct Tree {
  // The sole owner of the whole tree. The three raw pointers below are borrowed and stay valid
  // only while their nodes remain in it.
  std::unique_ptr<CMediaSourceNode> source = std::make_unique<CMediaSourceNode>("Cam", 2, kNodeMediaSource, 4);
  CSwitchNode* input = nullptr;
  CSwitchNode* switcher = nullptr;
  CSwitchNode* switchedInput = nullptr;

  Tree() {
    // Set before the ids are read, since the nodes below take the upper half of their id from this
    // number.
    source->m_captureDevice = 21;
    // The add calls take ownership and return the stored node as a base pointer. The cast back is
    // valid because the object was made as a CSwitchNode in the same statement.
    input = static_cast<CSwitchNode*>(
        source->AddChild(std::make_unique<CSwitchNode>("In 1", 4, kNodeVideoInput, 1, nullptr)));
    switcher = static_cast<CSwitchNode*>(
        source->AddChild(std::make_unique<CSwitchNode>("Sw 2", 3, kNodeSwitch, 2, nullptr)));
    switchedInput = static_cast<CSwitchNode*>(
        switcher->AddSource(std::make_unique<CSwitchNode>("Sw In 1", 4, kNodeVideoInput, 1, nullptr)));
  }
};

TEST(SourceNodeTest, TypeFixesCategoryAndContainerFlag) {
  const struct {
    int type;
    int category;
    int container;
  } cases[] = {
      {0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {3, 2, 0}, {4, 1, 1},  {5, 2, 1},  {6, 2, 0},  {7, 2, 0},
      {8, 3, 0}, {9, 3, 0}, {10, 3, 0}, {11, 3, 0}, {12, 3, 0}, {13, 2, 0}, {14, 0, 0}, {-1, 0, 0},
  };
  for (const auto& c : cases) {
    // Starts as a schedule so that each row goes through SetType on an existing node. The derived
    // category and container flag must then follow the new type and keep nothing of the old one.
    CSourceNode node(nullptr, 0, kNodeSchedule);
    node.SetType(c.type);
    EXPECT_EQ(node.Category(), c.category) << "type " << c.type;
    EXPECT_EQ(node.IsContainer(), c.container) << "type " << c.type;
    // Capture sources are a subset of category 2: type 5 shares the category but is a container
    // and does not count. Types outside the table, such as 14 and -1, give zero for both derived
    // values.
    EXPECT_EQ(node.IsCaptureSource(), c.type == 3 || c.type == 6 || c.type == 7 || c.type == 13);
  }
  // A null name is accepted and becomes an empty string, and the key starts at -1.
  CSourceNode fresh(nullptr, 0, 1);
  EXPECT_EQ(fresh.m_name, "");
  EXPECT_EQ(fresh.m_state, kStateStopped);
  EXPECT_EQ(fresh.m_key, -1);
}

TEST(SourceNodeTest, ImageTableByTypeAndState) {
  EXPECT_EQ(NodeImageIndex(kNodeVideoInput, kStateRunning), 19);
  EXPECT_EQ(NodeImageIndex(kNodeNetworkCamera, kStateActive), 50);
  EXPECT_EQ(NodeImageIndex(kNodeSoundCard, kStateDisabled), 26);
  EXPECT_EQ(NodeImageIndex(kNodeWireless, kStateStopped), 9);
  // 0x5000 is still a state with an image, while 0x6000 and negative states fall outside the table
  // and give image 0, as does the unknown type 14.
  EXPECT_EQ(NodeImageIndex(kNodeScreenCapture, 0x5000), 22);
  EXPECT_EQ(NodeImageIndex(14, kStateStopped), 0);
  EXPECT_EQ(NodeImageIndex(kNodeVideoInput, 0x6000), 0);
  EXPECT_EQ(NodeImageIndex(kNodeVideoInput, -0x1000), 0);
}

TEST(SourceNodeTest, IdsAndRegistryPaths) {
  Tree tree;
  EXPECT_EQ(tree.source->GetId(), 21);
  // An id packs the device into the upper 16 bits and the node's own number into the lower 16:
  // device 21 and input 1 give 0x150001. The switched input has number 1 as well, so both inputs
  // share one id and only their registry paths tell them apart.
  EXPECT_EQ(tree.input->GetId(), (21 << 16) | 1);
  EXPECT_EQ(tree.switchedInput->GetId(), (21 << 16) | 1);
  EXPECT_EQ(tree.switcher->GetId(), (21 << 16) | 2);
  // Input numbers start at 1, but directly below a media source the key counts from 0, so input 1
  // is Source0. Below a switcher the number is used as it stands, giving Source1.
  EXPECT_EQ(tree.input->GetRegistryPath(), "MediaSource4\\Source0");
  EXPECT_EQ(tree.switcher->GetRegistryPath(), "MediaSource4\\Switch2");
  EXPECT_EQ(tree.switchedInput->GetRegistryPath(), "MediaSource4\\Switch2\\Source1");
  EXPECT_EQ(tree.switchedInput->GetRegistryPath("Strings"), "MediaSource4\\Switch2\\Source1\\Strings");
  EXPECT_EQ(tree.source->GetRegistryPath(), "MediaSource4");

  // No media source above: device -1; a negative number counts as 1.
  CSwitchNode loose("x", 0, kNodeVideoInput, -3, nullptr);
  // Device -1 shifted up fills the upper half with ones, and -3 is replaced by 1 in the lower
  // half, hence 0xFFFF0001.
  EXPECT_EQ(loose.GetId(), static_cast<int>(0xFFFF0001u));
}

TEST(SourceNodeTest, NodeDeviceVideoFromNearestCaptureSource) {
  Tree tree;
  // The wireless item has number 7, yet the lookup must report input 1: it climbs to the capture
  // source above and uses that node's number.
  auto* item = static_cast<CInputNode*>(
      tree.switchedInput->AddItem(std::make_unique<CInputNode>("W", 9, kNodeWireless, 7, nullptr)));
  int device = 0, input = 0;
  EXPECT_TRUE(GetNodeDeviceVideo(item, &device, &input));
  EXPECT_EQ(device, 21);
  EXPECT_EQ(input, 1);

  // The outputs still hold 21 and 1 from the successful call, so the -1 values prove that a failed
  // lookup overwrites them.
  EXPECT_FALSE(GetNodeDeviceVideo(tree.switcher, &device, &input));  // a switcher is no capture source
  EXPECT_EQ(device, -1);
  EXPECT_EQ(input, -1);

  // Without a device even a real capture source fails the lookup. Null is accepted for the node
  // and for both outputs.
  tree.source->m_captureDevice = -1;
  EXPECT_FALSE(GetNodeDeviceVideo(tree.input, &device, &input));
  EXPECT_EQ(device, -1);
  EXPECT_FALSE(GetNodeDeviceVideo(nullptr, nullptr, nullptr));
}

TEST(SourceNodeTest, StatusFlagsAggregateUpTheTree) {
  Tree tree;
  EXPECT_EQ(tree.source->m_allFlags, 0u);
  EXPECT_EQ(tree.source->m_shownFlag, 0u);

  // The flag is set two levels down and must reach the switcher and the media source. With nothing
  // shown before, the first flag to arrive becomes the shown one.
  tree.switchedInput->SetStatusFlags(kStatusCapturing);
  EXPECT_EQ(tree.switcher->m_allFlags, 4u);
  EXPECT_EQ(tree.source->m_allFlags, 4u);
  EXPECT_EQ(tree.source->m_shownFlag, 4u);

  // All-flags 5: the shown flag cycles 1 -> 4 -> 1.
  tree.input->SetStatusFlags(kStatusViewed);
  EXPECT_EQ(tree.source->m_allFlags, 5u);
  EXPECT_EQ(tree.source->m_shownFlag, 4u);  // still present, so it stays
  tree.source->NextStatusFlag();
  EXPECT_EQ(tree.source->m_shownFlag, 1u);
  tree.source->NextStatusFlag();
  EXPECT_EQ(tree.source->m_shownFlag, 4u);

  // Clearing both moves every shown flag to none.
  tree.input->SetStatusFlags(0);
  // The order leaves flag 4 alone for a moment, then removes it too. A shown flag may not outlive
  // its presence in the combined flags, so the switcher must drop to 0 as well.
  tree.switchedInput->SetStatusFlags(0);
  EXPECT_EQ(tree.source->m_allFlags, 0u);
  EXPECT_EQ(tree.source->m_shownFlag, 0u);
  EXPECT_EQ(tree.switcher->m_shownFlag, 0u);
}

TEST(SourceNodeTest, AutostartRecordsInTreeOrder) {
  Tree tree;
  tree.input->m_autostart = 1;
  tree.switchedInput->m_autostart = 1;
  // The number has four different bytes, so a wrong byte order in the record would show.
  tree.input->AddItem(std::make_unique<CInputNode>("Profile", 6, kNodeMotionProfile, 0x01020304, nullptr))
      ->m_autostart = 1;
  ASSERT_EQ(tree.source->CountAutostarts(), 3);

  std::vector<std::uint8_t> records;
  tree.source->WriteAutostarts(records);
  // Each record is a type byte followed by four id bytes. An input writes its packed id, a profile
  // only its own number. Items come directly after the input that holds them and before the next
  // branch, and nodes without autostart write nothing.
  const std::vector<std::uint8_t> expected = {
      6, 0x01, 0x00, 0x15, 0x00,  // input 1: (21 << 16) | 1, little-endian
      8, 0x04, 0x03, 0x02, 0x01,  // its profile
      6, 0x01, 0x00, 0x15, 0x00,  // the switcher's input 1
  };
  EXPECT_EQ(records, expected);
  EXPECT_EQ(records.size(), 3 * kAutostartRecordSize);
}

TEST(SourceNodeTest, StatusPostsClearAutostartOfSourcesButNotItems) {
  Tree tree;
  tree.source->m_autostart = 1;
  tree.input->m_autostart = 1;
  tree.switchedInput->m_autostart = 1;
  CSourceNode* item = tree.input->AddItem(std::make_unique<CInputNode>("P", 6, kNodeMotionProfile, 5, nullptr));
  item->m_autostart = 1;

  std::vector<std::pair<platform::WPARAM, platform::LPARAM>> posts;
  tree.source->PostStatusToTree([&](platform::WPARAM w, platform::LPARAM l) { posts.emplace_back(w, l); }, 0);
  // Each pair is a message code and an id. The media source sends its own number 4 rather than the
  // device, and the inputs and the switcher send packed ids. The item posts nothing, which is also
  // why its autostart survives below.
  const std::vector<std::pair<platform::WPARAM, platform::LPARAM>> expected = {
      {14, 4}, {1, (21 << 16) | 1}, {15, (21 << 16) | 2}, {1, (21 << 16) | 1}};
  EXPECT_EQ(posts, expected);
  EXPECT_EQ(tree.source->m_autostart, 0);
  EXPECT_EQ(tree.input->m_autostart, 0);
  EXPECT_EQ(tree.switchedInput->m_autostart, 0);
  EXPECT_EQ(item->m_autostart, 1);

  posts.clear();
  // With 1 as the last argument the media source's code carries the extra bit 0x1000. The sound
  // card further down posts nothing at all for the same argument.
  tree.source->PostStatusToTree([&](platform::WPARAM w, platform::LPARAM l) { posts.emplace_back(w, l); }, 1);
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.front().first, 0x1000u | 14);

  CMediaSourceNode sound("Sound", 2, kNodeSoundCard, 10);
  posts.clear();
  sound.PostStatusToTree([&](platform::WPARAM w, platform::LPARAM l) { posts.emplace_back(w, l); }, 1);
  EXPECT_TRUE(posts.empty());
}

TEST(SourceNodeTest, MenuFollowsStateAndFlags) {
  const struct {
    int type;
    int state;
    std::uint8_t autostart;
    std::uint8_t muted;
    bool start, stop, enable, disable, mute, muteChecked;
  } cases[] = {
      // An item: Enable only while disabled.
      {kNodeMotionProfile, kStateStopped, 0, 1, true, false, false, true, false, false},
      {kNodeMotionProfile, kStateDisabled, 0, 0, true, true, true, false, false, false},
      {kNodeMotionProfile, kStateRunning, 0, 1, false, true, false, true, true, true},
      {kNodeMotionProfile, kStateActive, 0, 0, false, true, false, true, true, false},
  };
  for (const auto& c : cases) {
    CInputNode node("n", 0, c.type, 1, nullptr);
    node.m_state = c.state;
    node.m_autostart = c.autostart;
    node.m_muted = c.muted;
    RecordingMenu menu;
    node.UpdateMenu(menu);
    EXPECT_EQ(menu.enabled_[ID_NODE_START], c.start) << c.state;
    EXPECT_EQ(menu.enabled_[ID_NODE_STOP], c.stop) << c.state;
    EXPECT_EQ(menu.enabled_[ID_NODE_ENABLE], c.enable) << c.state;
    EXPECT_EQ(menu.enabled_[ID_NODE_DISABLE], c.disable) << c.state;
    EXPECT_EQ(menu.enabled_[ID_NODE_MUTE], c.mute) << c.state;
    EXPECT_EQ(menu.checked_[ID_NODE_MUTE], c.muteChecked) << c.state;
  }

  // A capture source: the webcast command is a check and never enabled or greyed here.
  CSwitchNode input("in", 4, kNodeVideoInput, 1, nullptr);
  input.m_autostart = 1;
  RecordingMenu menu;
  input.UpdateMenu(menu);
  EXPECT_TRUE(menu.checked_[ID_NODE_ENABLE]);
  // count() is needed here because operator[] would read a missing entry as false and could not
  // show that the command was left alone.
  EXPECT_EQ(menu.enabled_.count(ID_NODE_ENABLE), 0u);
  EXPECT_EQ(menu.enabled_.count(ID_NODE_DISABLE), 0u);
}

TEST(SourceNodeTest, EnabledChainWebcastAndSchedules) {
  Tree tree;
  EXPECT_TRUE(tree.switchedInput->IsEnabledChain());
  // A disabled node cuts off what lies below it but not its sibling branch, so the direct input
  // stays enabled.
  tree.switcher->m_state = kStateDisabled;
  EXPECT_FALSE(tree.switchedInput->IsEnabledChain());
  EXPECT_TRUE(tree.input->IsEnabledChain());

  EXPECT_FALSE(tree.source->HasWebcastInput());
  tree.switchedInput->m_autostart = 1;
  // The switcher is still disabled at this point, so the webcast search does not ask for an
  // enabled chain. It is the input's own state that hides it a few lines further down.
  EXPECT_TRUE(tree.source->HasWebcastInput());
  EXPECT_TRUE(tree.switcher->HasWebcastInput());
  tree.switchedInput->m_state = kStateDisabled;
  EXPECT_FALSE(tree.source->HasWebcastInput());

  EXPECT_FALSE(tree.input->HasEnabledSchedule());
  CSourceNode* schedule = tree.input->AddItem(std::make_unique<CInputNode>("S", 7, kNodeSchedule, 3, nullptr));
  EXPECT_TRUE(tree.input->HasEnabledSchedule());
  schedule->m_state = kStateDisabled;
  EXPECT_FALSE(tree.input->HasEnabledSchedule());

  tree.input->m_clientCount = 2;
  tree.switchedInput->m_clientCount = 3;
  // Clients are summed over both branches, 2 + 3, although the switched input and its switcher are
  // disabled.
  EXPECT_EQ(tree.source->CountClients(), 5);
}

TEST(SourceNodeTest, DeviceClassAndSortOrder) {
  const struct {
    const char* name;
    int device;
    int deviceClass;
  } cases[] = {
      {"anything", 3, kDeviceClassCapture},
      {"anything", 9, kDeviceClassScreen},
      {"21. Network Video Device (Axis)", 21, kDeviceClassNetwork},
      {"12.Screen Capture Device", 12, kDeviceClassScreen},
      {"22. USB Camera", 22, kDeviceClassCapture},
      {"no dot here", 22, kDeviceClassUnknown},
  };
  for (const auto& c : cases) {
    CMediaSourceNode node(c.name, 2, kNodeMediaSource, 1);
    // Devices 3 and 9 get their class whatever the name says. The higher numbers depend on the
    // text after the dot, with or without a blank there, and a name without a dot gives no class.
    // SetDevice then returns false but still stores the device number.
    EXPECT_EQ(node.SetDevice(c.device), c.deviceClass != kDeviceClassUnknown) << c.name;
    EXPECT_EQ(node.m_deviceClass, c.deviceClass) << c.name;
    EXPECT_EQ(node.m_captureDevice, c.device);
  }
  CMediaSourceNode a("a", 2, 1, 1), b("b", 2, 1, 2);
  // Device 9 is a screen and device 3 a capture device, and the first must sort after the second.
  // Asking both ways round catches a comparison that ignores its argument.
  a.SetDevice(9);
  b.SetDevice(3);
  EXPECT_TRUE(a.SortsAfter(b));
  EXPECT_FALSE(b.SortsAfter(a));
}

TEST(SourceNodeTest, RemovedChildIsHandedBackWithoutParent) {
  Tree tree;
  CSourceNode* item = tree.input->AddItem(std::make_unique<CInputNode>("W", 9, kNodeWireless, 2, nullptr));
  EXPECT_EQ(item->Parent(), tree.input);
  EXPECT_EQ(tree.input->ChildCount(), 1u);
  // Ownership passes to the caller, so the raw pointer stays usable for the second removal, which
  // finds no such child and returns null.
  std::unique_ptr<CSourceNode> taken = tree.input->RemoveChild(item);
  ASSERT_EQ(taken.get(), item);
  EXPECT_EQ(taken->Parent(), nullptr);
  EXPECT_EQ(tree.input->ChildCount(), 0u);
  EXPECT_EQ(tree.input->RemoveChild(item), nullptr);
  EXPECT_EQ(tree.source->AddChild(nullptr), nullptr);
}

}  // namespace
