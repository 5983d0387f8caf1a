// The registry-to-tree build: device and type rules, the order of the lists, items attached by
// their records, ids and registry paths, and the lookups.
#include <functional>

#include "ModelTestSupport.h"
#include "publishing/WirelessNode.h"
#include "sourcetree/MotDetProfileItem.h"
#include "sourcetree/ScheduleItem.h"

namespace {

using namespace modeltest;

// Gives the bytes of one stored schedule; the value name it is stored under supplies its id. An
// enabled schedule carries 0x1000 and a disabled one 0. The target must be given by type and id,
// since nodes of different types can share an id.
std::vector<std::uint8_t> Schedule(int targetType, int targetId, const std::string& name, bool enabled = true) {
  ScheduleRecord record;
  record.start = record.finish = Jan1971(2);  // a window of no length: never active
  record.targetType = targetType;
  record.targetId = targetId;
  record.enabled = enabled ? 0x1000 : 0;
  record.name = name;
  return EncodeScheduleRecord(record);
}

// Writes both values that a profile needs to be taken into the tree. The source is a packed input
// id such as (21 << 16) | 1. Cases that need an incomplete or badly named profile write the
// registry directly instead.
void Profile(int id, int source, const std::string& description) {
  const std::string key = "MotDet\\" + std::to_string(id);
  SetDword(key, "Source", static_cast<platform::DWORD>(source));
  SetText(key, "Description", description);
}

// " <host>; <user>; <password>; <dir>; <file>; 65; 20; 1; 0; 1; 1; <video>; 21"
std::string RecordingLine(bool local, int video) {
  // The host field must fit the value name the line is stored under: number 2 in its high half
  // goes with the FTP host, 3 with the "FILE::" form. The video field counts inputs from 0, so 0
  // is the input with id number 1.
  return std::string(" ") + (local ? "FILE::/tmp/shots" : "ftp.example") + "; u; p; d; snap.jpg; 65; 20; 1; 0; 1; 1; " +
         std::to_string(video) + "; 21";
}

// One registry layout and the tree expected from it. The layout is a function because it may run
// only after the reset in the loop below.
struct TreeCase {
  const char* name;
  std::function<void()> setUp;
  // A node is written as name(type id) with its children in braces. Packed ids are in hexadecimal,
  // so 150001 is device 0x15 = 21, input 1, and 20015 is the recording (2 << 16) | 21. The sound
  // card's 10 is its plain device number.
  const char* tree;  // Dump of the media-source list
};

TEST(TreeBuildTest, TurnsRegistryLayoutsIntoTheNodeTree) {
  // The layouts capture this by reference, which holds because they run inside this test.
  const int cam21 = (21 << 16) | 1;
  const TreeCase cases[] = {
      {"no media source: the sound card alone", [] {}, "Sound Card(4 10){Audio(7 a0001)}"},
      {"list sorted by class and device, inputs numbered from 1, empty titles skipped",
       [] {
         // The sources are made in reverse to show that the list is sorted by device. The empty
         // title creates no node but still uses up its number, so Back is input 3 and not 2.
         MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front", "", "Back"});
         MakeMediaSource(1, "0. A driver", {"Desk"});
       },
       "0. A driver(1 1){Desk(6 1)} 21. DirectShow Device:Cam(1 2){Front(6 150001),Back(6 150003)} "
       "Sound Card(4 10){Audio(7 a0001)}"},
      {"network cameras, the screen and a text without a number",
       [] {
         // Device 31 comes before device 12 in the result: the class of the source ranks above its
         // number.
         MakeMediaSource(3, "31. Network Video Device:Porch", {"Porch"});
         MakeMediaSource(4, "12. Screen Capture Device", {"Desktop"});
         // Without a leading number there is no device, and the source is dropped together with
         // its inputs.
         MakeMediaSource(5, "Webcam", {"Lost"});
         MakeMediaSource(6, "", {"Lost too"});
       },
       "31. Network Video Device:Porch(1 3){Porch(13 1f0001)} 12. Screen Capture Device(1 4){Desktop(3 c0001)} "
       "Sound Card(4 10){Audio(7 a0001)}"},
      {"a switcher with its inputs numbered as their keys, then a direct input",
       [] {
         MakeMediaSource(7, "22. DirectShow Device:Mux", {"Direct"});
         SetText("MediaSource7\\Switch0", "Port", "/dev/ttyS0");
         SetBinary("MediaSource7\\Switch0", "Model", {0x02, 0x00});
         // A switcher's input takes the number of its key, while a direct input takes its key's
         // number plus one. Source1 here and the direct Source0 therefore both become 160001, so
         // an id need not be unique within a device.
         SetText("MediaSource7\\Switch0\\Source1", "Title", "Door");
         SetText("MediaSource7\\Switch0\\Source2", "Title", "Yard");
       },
       "22. DirectShow Device:Mux(1 7){Switcher 0(5 160000){Door(6 160001),Yard(6 160002)},Direct(6 160001)} "
       "Sound Card(4 10){Audio(7 a0001)}"},
      {"profiles under their inputs; bad names, a missing source and a missing description skipped",
       [&] {
         MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front"});
         Profile(3, cam21, "Hall");
         // Each of the remaining profiles fails in one way: id 0, an input 7 that does not exist,
         // a key name that is no number, and a missing description. Only profile 3 is left.
         Profile(0, cam21, "zero");
         Profile(9, (21 << 16) | 7, "nowhere");
         SetDword("MotDet\\abc", "Source", static_cast<platform::DWORD>(cam21));
         SetDword("MotDet\\4", "Source", static_cast<platform::DWORD>(cam21));
       },
       "21. DirectShow Device:Cam(1 2){Front(6 150001){Hall(8 3)}} Sound Card(4 10){Audio(7 a0001)}"},
      {"a key whose suffix is not all digits is no media source",
       [&] {
         MakeMediaSource(1, "21. DirectShow Device:Cam", {"Front"});
         MakeMediaSource(2, "22. DirectShow Device:Door", {"Door"});
         // The device texts of these two keys would be valid, so the letter and the trailing blank
         // in the key names are the sole reason to reject them.
         SetText("MediaSource1x", "CaptureDevice", "23. DirectShow Device:Copy");
         SetText("MediaSource2 ", "CaptureDevice", "24. DirectShow Device:Blank");
       },
       "21. DirectShow Device:Cam(1 1){Front(6 150001)} 22. DirectShow Device:Door(1 2){Door(6 160001)} "
       "Sound Card(4 10){Audio(7 a0001)}"},
      {"schedules under their targets, recordings under their sources, bad records dropped",
       [&] {
         MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front"});
         Profile(3, cam21, "Hall");
         // Type 8 is a motion profile and 6 a video input, the same numbers as in the dump.
         // Profile 3 therefore has to be in the tree before the schedules are attached.
         SetBinary("Manager\\Schedules", "5", Schedule(8, 3, "Nights"));
         SetBinary("Manager\\Schedules", "6", Schedule(6, cam21, "Days"));
         // The record is well formed but input 9 does not exist, so the schedule has no parent and
         // is dropped.
         SetBinary("Manager\\Schedules", "7", Schedule(6, (21 << 16) | 9, "Lost"));
         // Three bytes are too few for a record.
         SetBinary("Manager\\Schedules", "8", {1, 2, 3});
         ScheduleRecord damaged;  // times that are not of the stored form
         damaged.targetType = 6;
         damaged.targetId = cam21;
         damaged.start = Jan1971(2, 9);
         // The target is valid, so the times alone can cause the rejection: the finish lies 86400
         // * 40 seconds, 40 days, after the start.
         damaged.finish = Jan1971(2, 9) + 86400 * 40;
         damaged.name = "Damaged";
         SetBinary("Manager\\Schedules", "9", EncodeScheduleRecord(damaged));
         SetText("Manager\\Recording", std::to_string((2 << 16) | 21).c_str(), RecordingLine(false, 0));
         SetText("Manager\\Recording", std::to_string((3 << 16) | 21).c_str(), RecordingLine(true, 0));
         // Two fields instead of thirteen. The line is dropped without disturbing the two good
         // recordings.
         SetText("Manager\\Recording", std::to_string((4 << 16) | 21).c_str(), " short; line");
       },
       "21. DirectShow Device:Cam(1 2){Front(6 150001){Hall(8 3){Nights(9 5)},FTP Upload(10 20015),"
       "Local Recording(11 30015),Days(9 6)}} Sound Card(4 10){Audio(7 a0001)}"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset must come before the layout, or nodes of the preceding case would turn up in this
    // tree. View and model are also made new for each case.
    ResetInstallation();
    c.setUp();
    RecordingView view;
    CConsoleModel model(&view);
    // A failure here ends the whole test, so the cases after it do not run; a wrong dump is
    // recorded and the loop goes on.
    ASSERT_TRUE(model.BuildTrees());
    EXPECT_EQ(Dump(model), c.tree);
  }
}

TEST(TreeBuildTest, WirelessPageSetsAttachToTheirSourceWithoutATreeItem) {
  ResetInstallation();
  MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front"});
  const struct {
    int id, sourceType, sourceId;
  } sets[] = {{4, kNodeVideoInput, (21 << 16) | 1}, {5, kNodeVideoInput, (21 << 16) | 7}, {6, kNodeScreenCapture, (21 << 16) | 1}};
  for (const auto& set : sets) {
    // The node has no parent and serves only to write its registry form through Save. The model
    // below makes its own nodes from that.
    CWirelessNode node(kWirelessLoaderName, kWirelessNodeImage, kNodeWireless, set.id, nullptr);
    node.m_sourceType = set.sourceType;
    node.m_sourceId = static_cast<std::uint32_t>(set.sourceId);
    ASSERT_TRUE(node.Save());
  }
  // The schedule's target is a page set, so the page sets must be attached before the schedules
  // are.
  SetBinary("Manager\\Schedules", "9", Schedule(kNodeWireless, 4, "Phones"));
  RecordingView view;
  CConsoleModel model(&view);
  model.BuildTrees();
  EXPECT_EQ(Dump(model), "21. DirectShow Device:Cam(1 2){Front(6 150001){Webcasting(12 4){Phones(9 9)}}} Sound Card(4 10){Audio(7 a0001)}");
  CSourceNode* wireless = model.FindNode(kNodeWireless, 4);
  ASSERT_NE(wireless, nullptr);
  // The dump above shows the node in the list, so being owned by the tree and having an item in
  // the view are separate things.
  EXPECT_FALSE(model.HasTreeItem(ConsoleTree::Source, wireless));
  // Its schedule is attached and scheduled but has no item either.
  ASSERT_EQ(model.Schedules().size(), 1u);
  EXPECT_FALSE(model.HasTreeItem(ConsoleTree::Source, model.Schedules()[0]));
}

TEST(TreeBuildTest, KeepsTheRegistryOrderInTheSourceTreeAndCountsInputs) {
  ResetInstallation();
  MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front", "", "Back"});
  // Written last but enumerated first, so the order of the items cannot come from the order of
  // creation.
  MakeMediaSource(1, "0. A driver", {"Desk"});
  RecordingView view;
  CConsoleModel model(&view);
  model.BuildTrees();
  // The store enumerates keys by name: MediaSource1, then MediaSource2.
  EXPECT_EQ(view.sourceItems, (std::vector<std::string>{"0. A driver", "Desk", "21. DirectShow Device:Cam", "Front", "Back",
                                                          "Sound Card", "Audio"}));
  // The sound card counts as a capture process as well; it is the last entry, with device 10.
  ASSERT_EQ(model.CaptureProcesses().size(), 3u);
  EXPECT_EQ(model.CaptureProcesses()[0].device, 0);
  EXPECT_EQ(model.CaptureProcesses()[0].inputCount, 1);
  EXPECT_EQ(model.CaptureProcesses()[1].device, 21);
  // The empty title is not counted, although it makes Back input number 3. The count is thus no
  // upper bound for the input numbers.
  EXPECT_EQ(model.CaptureProcesses()[1].inputCount, 2);
  EXPECT_EQ(model.CaptureProcesses()[2].device, 10);
  // Desk, Front and Back; the audio input is not among the cameras.
  EXPECT_EQ(model.Cameras().size(), 3u);
}

TEST(TreeBuildTest, LooksNodesUpAndGivesTheirPaths) {
  ResetInstallation();
  MakeMediaSource(4, "22. DirectShow Device:Mux", {"Direct"});
  // The title's path is enough to give a switcher, without a port or model. Its number 2 comes
  // from the key name and need not start at 0.
  SetText("MediaSource4\\Switch2\\Source1", "Title", "Door");
  MakeMediaSource(9, "12. Screen Capture Device", {"Desktop"});
  // The model is given no view here, so building must work without one.
  CConsoleModel model;
  model.BuildTrees();
  EXPECT_TRUE(model.SwitcherPresent());

  CSourceNode* direct = model.FindNode(kNodeVideoInput, (22 << 16) | 1);
  ASSERT_NE(direct, nullptr);
  // The first match in depth-first order: the switcher's input 1 comes before the direct one.
  EXPECT_EQ(direct->m_name, "Door");
  EXPECT_EQ(direct->GetRegistryPath(), "MediaSource4\\Switch2\\Source1");
  auto* media = static_cast<CMediaSourceNode*>(model.FindNode(kNodeMediaSource, 4));
  ASSERT_NE(media, nullptr);
  // The switcher is child 0, so the direct input is child 1. Its id number is 1 but its key is
  // Source0, while the switcher's input with the same id has the key Source1.
  EXPECT_EQ(media->Children().At(1)->GetRegistryPath(), "MediaSource4\\Source0");
  // The key is the registry number with bit 0x8000 set: 4 becomes 0x8004.
  EXPECT_EQ(media->m_key, 4 | 0x8000);
  // A switcher's id has the same form as an input's, so (22 << 16) | 2 could also be input 2. The
  // type tells them apart.
  EXPECT_EQ(model.FindNode(kNodeSwitch, (22 << 16) | 2)->m_name, "Switcher 2");

  const struct {
    int type, id;
    FindMode mode;
    const char* found;  // null: none
  } lookups[] = {
      {kNodeMediaSource, 9, FindMode::Exact, "12. Screen Capture Device"},
      {kNodeMediaSource, 10, FindMode::Exact, nullptr},  // the sound card is type 4
      {kNodeSoundCard, 10, FindMode::Exact, "Sound Card"},
      {kNodeAudioInput, (10 << 16) | 1, FindMode::Exact, "Audio"},
      {0, (12 << 16) | 1, FindMode::AnyCaptureSource, "Desktop"},
      {kNodeVideoInput, (12 << 16) | 1, FindMode::Exact, nullptr},  // a screen input is type 3
      {0, (10 << 16) | 1, FindMode::AnyCaptureSource, nullptr},     // the audio input is no camera
      {0, 9, FindMode::AnyCaptureSource, nullptr},
  };
  for (const auto& l : lookups) {
    SCOPED_TRACE(std::to_string(l.type) + " " + std::to_string(l.id));
    // An exact lookup needs type and id to agree. AnyCaptureSource ignores the type passed and
    // takes camera and screen inputs, but neither audio inputs nor media sources: id 9 alone finds
    // nothing although media source 9 exists.
    CSourceNode* node = model.FindNode(l.type, l.id, l.mode);
    if (!l.found) {
      EXPECT_EQ(node, nullptr);
    } else {
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->m_name, l.found);
    }
  }
}

TEST(TreeBuildTest, DeviceNumbersAndInputTypesFromTheCaptureDeviceText) {
  const struct {
    const char* text;
    // A device of -1 means that the text gives no number. Digits must stand at the start and
    // directly before the dot, so "12 ." fails. The screen and network texts without a number fall
    // back to 9 and 12.
    int device, type;
  } cases[] = {
      {"21. DirectShow Device:Cam", 21, kNodeVideoInput},
      {"12. Network Video Device", 12, kNodeNetworkCamera},
      {"31.  Network Video Device : Porch", 31, kNodeNetworkCamera},
      {"12. Screen Capture Device", 12, kNodeScreenCapture},
      {"Screen Capture Device", 9, kNodeScreenCapture},
      {"Network Video Device", 12, kNodeGroup},  // no "." to take the kind from
      {"3. A driver", 3, kNodeVideoInput},
      {"Webcam", -1, kNodeGroup},
      {".5 no number", -1, kNodeGroup},
      {"12 . blank before the dot", -1, kNodeGroup},
      {"", -1, kNodeGroup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const int device = CConsoleModel::DeviceNumberFromText(c.text);
    EXPECT_EQ(device, c.device);
    // The type is asked for only when there is a device, so the type in the rows with -1 is not
    // checked.
    if (device >= 0) {
      // Device 12 appears both as a network camera and as a screen, so the type follows from the
      // text and not from the number alone.
      EXPECT_EQ(CConsoleModel::InputTypeFromDevice(device, c.text, nullptr), c.type);
    }
  }
}

TEST(TreeBuildTest, ChooserCandidatesIncludeNetworkCamerasUnderTheSelectedSource) {
  ResetInstallation();
  MakeMediaSource(1, "31. Network Video Device:Porch", {"Porch"});
  MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front"});
  MakeMediaSource(3, "12. Screen Capture Device", {"Desktop"});
  CConsoleModel model;
  model.BuildTrees();
  // Joins the names with commas in the order of the result, so the checks below cover the order as
  // well as the selection.
  auto names = [](const std::vector<CSourceNode*>& nodes) {
    std::string out;
    for (const CSourceNode* node : nodes) out += (out.empty() ? "" : ",") + node->m_name;
    return out;
  };
  CSourceNode* porchSource = model.FindNode(kNodeMediaSource, 1);
  // The search is limited to the one source. Porch is of the network camera type and still counts
  // when video inputs are asked for.
  EXPECT_EQ(names(model.CollectChooserCandidates(porchSource, kNodeVideoInput, 1)), "Porch");
  // Without a start node the whole list is searched. Front comes before Porch although its
  // registry key is the later one.
  EXPECT_EQ(names(model.CollectChooserCandidates(nullptr, kNodeVideoInput, 0)), "Front,Porch,Desktop");
  // With 2 as the last argument the audio input joins the cameras, at the end.
  EXPECT_EQ(names(model.CollectChooserCandidates(nullptr, kNodeVideoInput, 2)), "Front,Porch,Desktop,Audio");
  // Asking for screens does not widen to the other kinds as asking for video inputs does.
  EXPECT_EQ(names(model.CollectChooserCandidates(nullptr, kNodeScreenCapture, 0)), "Desktop");
}

TEST(TreeBuildTest, InputTitlesAreHeldTo127Characters) {
  ResetInstallation();
  // 200 characters are stored and the first 127 are kept. The long title is cut, not rejected, so
  // the input still exists.
  MakeMediaSource(2, "21. DirectShow Device:Cam", {std::string(200, 'x')});
  CConsoleModel model;
  model.BuildTrees();
  ASSERT_EQ(model.Cameras().size(), 1u);
  EXPECT_EQ(model.Cameras()[0]->m_name, std::string(127, 'x'));
}

TEST(TreeBuildTest, AttachesByCategoryOnly) {
  CMediaSourceNode media("m", 2, kNodeMediaSource, 1);
  CSwitchNode input("i", 4, kNodeVideoInput, 1, nullptr);
  CMotDetProfileItem item("p", 6, kNodeMotionProfile, 1, nullptr);
  // The model has built nothing, so the answers can rest only on the parent and child passed in.
  CConsoleModel model;
  const struct {
    CSourceNode* parent;
    int childType;
    // A media source takes inputs but no profiles. An input takes profiles and further inputs but
    // no media source. A profile takes a schedule but no input, and without a parent the child is
    // refused.
    bool accepted;
  } cases[] = {
      {&media, kNodeVideoInput, true},   {&media, kNodeMotionProfile, false}, {&input, kNodeMediaSource, false},
      {&input, kNodeVideoInput, true},   {&input, kNodeMotionProfile, true},  {&item, kNodeSchedule, true},
      {&item, kNodeVideoInput, false},   {nullptr, kNodeVideoInput, false},
  };
  for (const auto& c : cases) {
    // A new child is made for each case because an accepted one is moved away. Profile and
    // schedule children are plain CInputNode objects that carry the type number.
    std::unique_ptr<CSourceNode> child = c.childType == kNodeMediaSource
                                             ? std::unique_ptr<CSourceNode>(new CMediaSourceNode("c", 2, kNodeMediaSource, 2))
                                         : c.childType == kNodeVideoInput
                                             ? std::unique_ptr<CSourceNode>(new CSwitchNode("c", 4, kNodeVideoInput, 2, nullptr))
                                             : std::unique_ptr<CSourceNode>(new CInputNode("c", 6, c.childType, 2, nullptr));
    EXPECT_EQ(model.AddChildByCategory(c.parent, child), c.accepted);
    // The pointer is passed by reference and emptied on success. A refused child stays with the
    // caller, and this loop's pointer frees it.
    EXPECT_EQ(child == nullptr, c.accepted);  // an accepted child is owned by its parent
  }
}

}  // namespace
