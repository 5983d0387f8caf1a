// The services around the trees: the module tree, the display names under "SourceNames", the
// generated pages of the web root, the recursive stop and the deletion of every node.
#include <ctime>
#include <map>

#include "ModelTestSupport.h"
#include "common/CaptureWindowMessages.h"
#include "common/RegKeyEntry.h"
#include "common/SuiteMessages.h"
#include "sourcetree/ScheduleItem.h"

namespace {

using namespace modeltest;
namespace fs = std::filesystem;

// The number comes from the leading "21." of the device text in SetUp. The ids, the recording's
// value name and the capture program lookups are built from it, so the constant and that text must
// change together.
constexpr int kCam = 21;
// An input id packs the device number above the low 16 bits and a number counted from 1 below
// them: (21 << 16) | 1 is 0x150001. Key Source0 gives number 1, so kFront is
// "MediaSource2\\Source0" and kBack is "MediaSource2\\Source1".
const int kFront = (kCam << 16) | 1;
const int kBack = (kCam << 16) | 2;

// Gives the bytes of one stored schedule. The schedule's own id is not in them: it is the name of
// the value the bytes are stored under. The target's type and id together tell the tree build
// which node the schedule hangs on.
std::vector<std::uint8_t> Schedule(int targetType, int targetId, const std::string& name) {
  ScheduleRecord record;
  record.start = record.finish = Jan1971(2);  // a window of no length: never active
  record.targetType = targetType;
  record.targetId = targetId;
  record.name = name;
  return EncodeScheduleRecord(record);
}

// Records both trees: "group/name" for module items, and the order of the removals.
class TreeView : public RecordingView {
 public:
  // The base class is called first so that its own recording goes on. A module item without a
  // parent is a group and is noted by its bare name, "Video"; one below a group is noted as
  // "Video/Front".
  void OnTreeItemAdded(ConsoleTree tree, const CSourceNode* node, const CSourceNode* parent, int image) override {
    RecordingView::OnTreeItemAdded(tree, node, parent, image);
    if (tree == ConsoleTree::Module) module.push_back((parent ? parent->m_name + "/" : "") + node->m_name);
  }
  void OnTreeItemRemoved(ConsoleTree tree, const CSourceNode* node) override {
    RecordingView::OnTreeItemRemoved(tree, node);
    (tree == ConsoleTree::Module ? moduleRemovals : sourceRemovals).push_back(node);
  }
  void RefreshCategoryCaptions() override { ++captionRefreshes; }
  // The input is counted from 0 here, unlike in the node ids: closing the view of kFront arrives
  // as {21, 0}.
  void CloseLocalView(int device, int input) override { closedViews.push_back({device, input}); }

  std::vector<std::string> module;
  // The pointers serve as identities. Nodes are deleted after their items are removed, so a test
  // may compare these addresses but must not read through them.
  std::vector<const CSourceNode*> moduleRemovals, sourceRemovals;
  int captionRefreshes = 0;
  std::vector<std::pair<int, int>> closedViews;
};

// Every value under "SourceNames": name -> text.
std::map<std::string, std::string> SourceNames() {
  std::map<std::string, std::string> values;
  CRegKeyEntry key;
  // A key that cannot be opened gives an empty map, the same result as a key without values.
  if (key.Open(platform::HKEY_LOCAL_MACHINE, (kProductKey + "\\SourceNames").c_str(), platform::KEY_READ) != 0) return values;
  std::vector<std::string> names;
  key.EnumValues(names);
  // The "?" default keeps the name in the map when no text comes back, so such a value shows up as
  // a mismatch instead of vanishing.
  for (const std::string& name : names) values[name] = key.GetStringDefault(name.c_str(), "?");
  return values;
}

// The fixture lays out one camera with two inputs, a motion profile, two schedules and an FTP
// recording, but does not build the trees. A test can therefore still change the registry before
// it calls Build.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first because values left by an earlier test would add nodes to this one's
    // trees.
    ResetInstallation();
    MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front", "Back"});
    // The profile finds its input by the packed id, not by a name. It also needs the description
    // below: a profile without one is skipped by the build.
    SetDword("MotDet\\3", "Source", static_cast<platform::DWORD>(kFront));
    SetText("MotDet\\3", "Description", "Hall");
    // The value names "5" and "6" become the schedule ids. One schedule hangs on the profile and
    // the other directly on the front input, so they stand at different depths and are visited at
    // different times.
    SetBinary("Manager\\Schedules", "5", Schedule(kNodeMotionProfile, 3, "Nights"));
    SetBinary("Manager\\Schedules", "6", Schedule(kNodeVideoInput, kFront, "Days"));
    // The value name is (2 << 16) | 21 = 131093; the 2 makes it an FTP upload and the 21 names the
    // device. The next to last field of the text, 0, is the input counted from 0, which puts the
    // recording under Front.
    SetText("Manager\\Recording", std::to_string((2 << 16) | kCam).c_str(),
            " ftp.example; u; p; d; snap.jpg; 65; 20; 1; 0; 1; 1; 0; 21");
  }
  // A failed ASSERT in a helper returns from the helper alone, so the calling test would go on
  // with an unbuilt tree after the failure is recorded.
  void Build() {
    model.CreateModuleSet();
    model.LoadManagerSettings();
    ASSERT_TRUE(model.BuildTrees());
  }
  // The cast is unchecked and holds for the video inputs used here. An id that is not found stays
  // null through the cast, so a caller that dereferences the result must ask for an input that
  // exists.
  CSwitchNode* Input(int id) { return static_cast<CSwitchNode*>(model.FindNode(0, id, FindMode::AnyCaptureSource)); }

  TreeView view;
  // Members are destroyed in reverse order, so the view, declared first, outlives the model that
  // was given its address.
  CConsoleModel model{&view};
};

TEST_F(ServicesTest, TheModuleTreeIsFlatBelowItsGroupsInSourceTreeOrderAndIsBuiltAgainWhole) {
  Build();
  model.BuildModuleTree();
  // The five groups come first. The items follow depth first through the source tree: Front, then
  // Hall below it with its schedule Nights, the recording and Days, then Back and the audio input.
  // The media source and the sound card get no entry, which makes 5 + 7 = 12.
  const std::vector<std::string> expected = {
      "Video", "Audio", "Motion Detection", "Scheduler", "Recorder",
      "Video/Front", "Motion Detection/Hall", "Scheduler/Nights", "Recorder/FTP Upload", "Scheduler/Days",
      "Video/Back", "Audio/Audio"};
  EXPECT_EQ(view.module, expected);
  EXPECT_EQ(view.captionRefreshes, 1);
  ASSERT_EQ(model.ModuleGroups().size(), 5u);
  const CSourceNode* video = model.ModuleGroups()[0];
  // Front and Back alone are children of the group. Hall and the others below Front in the source
  // tree stand under their own groups here.
  EXPECT_EQ(model.TreeChildren(ConsoleTree::Module, video).size(), 2u);
  EXPECT_EQ(model.FindTreeItem(ConsoleTree::Module, Input(kBack)), Input(kBack));
  // The third argument limits the search to what lies below that node. Schedule 5 hangs on Hall,
  // which hangs on Front, so it is found below Front and not below Back.
  EXPECT_EQ(model.FindTreeItem(ConsoleTree::Source, model.FindNode(kNodeSchedule, 5), Input(kFront)),
            model.FindNode(kNodeSchedule, 5));
  EXPECT_EQ(model.FindTreeItem(ConsoleTree::Source, model.FindNode(kNodeSchedule, 5), Input(kBack)), nullptr);

  // Built again: the old items go, lowest first, and the same tree stands below new groups.
  view.module.clear();
  model.BuildModuleTree();
  EXPECT_EQ(view.module, expected);
  // The rebuild removes the 5 groups as well as the 7 items.
  EXPECT_EQ(view.moduleRemovals.size(), expected.size());
  EXPECT_NE(model.ModuleGroups()[0], video);
  // A new item joins its group at run time.
  view.module.clear();
  // Schedule 6 was already entered by the build as "Scheduler/Days", so the call must not tell the
  // view of a second item.
  model.AddToModuleTree(model.FindNode(kNodeSchedule, 6));
  EXPECT_TRUE(view.module.empty()) << "an item has one entry per tree";
}

TEST_F(ServicesTest, DeletingTheNodesRemovesEveryItemLowestFirstAndForgetsEveryNode) {
  Build();
  model.BuildModuleTree();
  // These pointers are taken while the nodes live and are used afterwards just to find positions
  // in the removal list.
  const CSourceNode* front = Input(kFront);
  const CSourceNode* hall = model.FindNode(kNodeMotionProfile, 3);
  // A selected node makes the test cover the selection too: it must not go on pointing to a
  // deleted schedule.
  view.selected = model.FindNode(kNodeSchedule, 6);
  model.DeleteNodes();
  EXPECT_TRUE(model.MediaSources().empty());
  // The schedule and camera lists stand beside the tree, so they have to be emptied along with it
  // or they would keep pointers to deleted nodes.
  EXPECT_TRUE(model.Schedules().empty());
  EXPECT_TRUE(model.Cameras().empty());
  EXPECT_TRUE(model.ModuleGroups().empty());
  EXPECT_TRUE(model.TreeChildren(ConsoleTree::Source, nullptr).empty());
  EXPECT_EQ(view.selected, nullptr);
  EXPECT_EQ(view.sourceRemovals.size(), 9u);  // media source, 2 inputs, profile, 2 schedules, recording, card, audio
  EXPECT_EQ(view.moduleRemovals.size(), 12u);
  // Forgetting is counted per node, not per item: seven nodes had an item in both trees but are
  // forgotten once. The 9 source nodes and the 5 groups make 14.
  EXPECT_EQ(view.forgotten.size(), 9u + 5u);
  // Gives a node's position in a removal list. A node that is not there gets the list's size, so
  // the comparison below leans on the count of 9 checked above.
  auto at = [](const std::vector<const CSourceNode*>& order, const CSourceNode* node) {
    return std::find(order.begin(), order.end(), node) - order.begin();
  };
  // The profile hangs on the front input, so its item has to go before its parent's.
  EXPECT_LT(at(view.sourceRemovals, hall), at(view.sourceRemovals, front));
  EXPECT_EQ(model.FindNode(0, kFront, FindMode::AnyCaptureSource), nullptr);
}

TEST_F(ServicesTest, DisplayNamesAreWrittenWithTheTreeAndReplacedPerInput) {
  // This value belongs to a device that is not installed. It is stored before the build to show
  // that the build clears the key instead of adding to it.
  SetText("SourceNames", "99.0.320.240", "stale");
  Build();
  // A display name is stored under "device.input.width.height" with the input counted from 0, so
  // kFront becomes 21.0. The size is 320 x 240 as long as no capture program has told another. A
  // second value, "reg.device.input", holds the registry path of the same input.
  EXPECT_EQ(SourceNames(), (std::map<std::string, std::string>{{"21.0.320.240", "Front"},
                                                               {"21.1.320.240", "Back"},
                                                               {"reg.21.0", "MediaSource2\\Source0"},
                                                               {"reg.21.1", "MediaSource2\\Source1"}}));

  // Device 3, input 2 replaces the values of 3 and 1 and leaves 3 and 0, and 3 and 10, alone.
  for (const char* name : {"3.1.8.8", "reg.3.1", "3.0.8.8", "3.10.8.8", "reg.3.10"}) SetText("SourceNames", name, "old");
  // The argument counts from 1 and the value names from 0, so input 2 is written as 3.1. The old
  // value must go although its size differs, while 3.10, which merely starts with the same
  // characters, must stay.
  EXPECT_TRUE(model.WriteSourceName(3, 2, "Two"));
  // An empty name is refused before anything is replaced: "Two" is still there below.
  EXPECT_FALSE(model.WriteSourceName(3, 1, ""));
  auto names = SourceNames();
  EXPECT_EQ(names.count("3.1.8.8") + names.count("reg.3.1"), 0u);
  EXPECT_EQ(names["3.1.320.240"], "Two");
  for (const char* kept : {"3.0.8.8", "3.10.8.8", "reg.3.10"}) EXPECT_EQ(names[kept], "old") << kept;

  // With its capture program there, a camera's name carries the size the program tells.
  ThreadWindow capture([](platform::HWND, platform::UINT m, platform::WPARAM, platform::LPARAM l) -> platform::LRESULT {
    // The answer packs the height above the low 16 bits and the width below them. The input asked
    // for counts from 0, so Back gets 640 x 480 and Front gets 0.
    if (m == WM_CAPTURE_FRAME_SIZE) return l == 1 ? (480 << 16) | 640 : 0;
    return 0;
  });
  model.FindCaptureProcess(kCam)->window = capture.Window();
  model.WriteSourceNames(kCam);
  names = SourceNames();
  EXPECT_EQ(names["21.1.640.480"], "Back");
  EXPECT_EQ(names["21.0.320.240"], "Front") << "a size of 0 is unknown";
  // The value with the former size has to be removed, or Back would have two display names.
  EXPECT_EQ(names.count("21.1.320.240"), 0u);
}

TEST_F(ServicesTest, TheStartUpPagesComeFromTheShippedTemplates) {
  const fs::path install = tamrel::testing::InstallDir();
  const fs::path shipped = tamrel::testing::SourceDir() / "install";
  // A recursive copy creates the target directory but not its parents, so "programs" must exist
  // first.
  fs::create_directories(install / "programs");
  fs::copy(shipped / "programs/templates", install / "programs/templates",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy(shipped / "webcast", install / "webcast", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  SetText("", "Version", "3.5 Linux");
  // The name holds a backslash and the two UTF-8 bytes of U+00E9, the characters that a properties
  // file needs escaped.
  SetText("", "AdminName", "A\\b \xc3\xa9");
  SetText("", "AdminEmail", "cam@example.org");
  // This replaces the title from SetUp with one full of markup characters. It has to be stored
  // before Build, which reads the titles.
  SetText("MediaSource2\\Source1", "Title", "Back <yard> & \"porch\"");
  Build();
  Input(kBack)->m_autostart = 1;  // webcast

  model.WritePages();
  const std::string index = tamrel::testing::ReadFile(install / "webcast/index.html");
  // The text searched for ends before the quotation mark, so the test does not fix how that
  // character is written.
  EXPECT_NE(index.find("Back &lt;yard&gt; &amp; "), std::string::npos);
  EXPECT_EQ(index.find("<yard>"), std::string::npos);
  EXPECT_EQ(index.find(">Front<"), std::string::npos) << "only webcast cameras have a cell";
  EXPECT_TRUE(fs::exists(install / "webcast/dynamicindex/aonly.html"));
  ::tzset();
  const std::vector<std::string> properties = ReadLines(install / "webcast/locales/host.properties");
  ASSERT_EQ(properties.size(), 5u);
  // The offset is in seconds west of UTC, as the C library's timezone variable has it: one hour
  // east of UTC gives -3600. The variable is valid only after tzset.
  EXPECT_EQ(properties[0], "Host.tzoffset = " + std::to_string(::timezone));
  EXPECT_EQ(properties[1], "Host.version = 3.5 Linux");
  // Searching backwards from position 0 can match at the start alone, so this is a test for a
  // prefix. The stamp after it is left open.
  EXPECT_EQ(properties[2].rfind("Host.buildstamp = ", 0), 0u);
  EXPECT_EQ(properties[3], "Admin.name = A\\\\b \\u00e9");
  EXPECT_EQ(properties[4], "Admin.email = cam@example.org");

  // Hidden administrator information; a name that is no UTF-8 is left out; the index off.
  SetText("", "ShowAdminInfo", "0");
  EXPECT_TRUE(model.WriteHostProperties());
  // Both administrator lines go, which leaves the first three.
  EXPECT_EQ(ReadLines(install / "webcast/locales/host.properties").size(), 3u);
  SetText("", "ShowAdminInfo", "1");
  // The byte 0xff cannot occur in UTF-8. The name line is dropped, yet the call succeeds and the
  // address is still written.
  SetText("", "AdminName", "bad \xff byte");
  EXPECT_TRUE(model.WriteHostProperties());
  EXPECT_EQ(ReadLines(install / "webcast/locales/host.properties").back(), "Admin.email = cam@example.org");
  model.Settings().useDynIndex = false;
  // The index that WritePages wrote is deleted first, so its absence afterwards proves that the
  // switched-off call wrote nothing.
  fs::remove(install / "webcast/index.html");
  EXPECT_EQ(model.WriteDynamicIndex(), DynamicIndexResult::Off);
  EXPECT_FALSE(fs::exists(install / "webcast/index.html"));

  // The pages' tag: the tick count until a host name is stored.
  EXPECT_EQ(model.PageTag().rfind("tm__", 0), 0u);
  // An empty host name does not count as stored and leaves the tick count tag in place.
  model.UseHostNameAsPageTag("");
  EXPECT_EQ(model.PageTag().rfind("tm__", 0), 0u);
  // The hyphens become underscores in the tag.
  model.UseHostNameAsPageTag("my-cam-1");
  EXPECT_EQ(model.PageTag(), "my_cam_1");
}

TEST_F(ServicesTest, ACaptureProgramThatDiedStopsItsSourcesButLeavesTheirMotionProfilesRunning) {
  MainWindow main(model);
  Build();
  std::vector<platform::LPARAM> stops;  // the profiles the detector is told to stop
  const platform::HWND detector = platform::CreateWindow("Peer", "detector", [&](platform::HWND, platform::UINT m, platform::WPARAM, platform::LPARAM l) {
    if (m == WM_TAMREL_STOP_PROFILE) stops.push_back(l);
    return platform::LRESULT{0};
  });
  // The window is entered as the motion detection module's own, so stop messages for profiles
  // reach the recorder above.
  model.Module(CConsoleModel::ModuleIndexOfType(kNodeMotionProfile))->SetChildWindow(detector);
  const platform::HWND capture = platform::CreateWindow("Peer", "capture", [](platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) {
    return platform::LRESULT{0};
  });
  model.FindCaptureProcess(kCam)->window = capture;
  // The model is told of the end by process id alone, so this number must equal the one passed to
  // OnCaptureProgramEnded.
  model.FindCaptureProcess(kCam)->pid = 4242;
  Input(kFront)->m_autostart = 1;
  platform::SendMessage(main.Hwnd(), WM_TAMREL_SET_STATUS, kStateRunning | 1, kFront);

  model.OnCaptureProgramEnded(4242);
  // Posted messages must be delivered before the checks. Otherwise a stop still waiting in the
  // queue would leave the list empty and the test would pass without proof.
  MainWindow::Drain();
  EXPECT_EQ(model.FindCaptureProcess(kCam)->window, 0u);
  EXPECT_FALSE(Input(kFront)->IsWebcast());
  EXPECT_TRUE(stops.empty()) << "the profile on the source was stopped with it";

  // The user's stop of the source takes its profile along.
  model.StopNode(model.MediaSources()[0].get());
  MainWindow::Drain();
  // Profile 3 is the one below Front, and it is told to stop exactly once.
  EXPECT_EQ(stops, (std::vector<platform::LPARAM>{3}));
  // The fixture's model outlives this test's body, so the module lets go of the handle before the
  // window is destroyed.
  model.Module(CConsoleModel::ModuleIndexOfType(kNodeMotionProfile))->SetChildWindow(0);
  platform::DestroyWindow(capture);
  platform::DestroyWindow(detector);
}

TEST_F(ServicesTest, AStopSwitchesWebcastingOffBelowTheNodeAndClosesItsLocalViews) {
  MainWindow main(model);
  Build();
  std::vector<std::pair<platform::WPARAM, platform::LPARAM>> enables;
  const platform::HWND capture = platform::CreateWindow("Peer", "capture", [&](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
    if (m == WM_TAMREL_ENABLE) enables.push_back({w, l});
    return platform::LRESULT{0};
  });
  model.FindCaptureProcess(kCam)->window = capture;
  for (int id : {kFront, kBack}) {
    Input(id)->m_autostart = 1;
    // The status message is sent, not posted, so the state is set when the call returns. The low 1
    // does not stay in m_state, which is then exactly kStateRunning.
    platform::SendMessage(main.Hwnd(), WM_TAMREL_SET_STATUS, kStateRunning | 1, id);
  }
  ASSERT_EQ(Input(kFront)->m_state, kStateRunning);

  model.StopNode(model.MediaSources()[0].get());
  MainWindow::Drain();  // the stops the model posted to itself
  // Both messages carry 0, for off, and the input counted from 0. They come in tree order, Front
  // before Back, although the stop was asked for on the media source above them.
  EXPECT_EQ(enables, (std::vector<std::pair<platform::WPARAM, platform::LPARAM>>{{0, 0}, {0, 1}}));
  for (int id : {kFront, kBack}) {
    EXPECT_FALSE(Input(id)->IsWebcast());
    EXPECT_EQ(Input(id)->m_state, kStateStopped);
  }
  EXPECT_EQ(view.closedViews, (std::vector<std::pair<int, int>>{{kCam, 0}, {kCam, 1}}));
  platform::DestroyWindow(capture);

  // Nothing or a group node: no stop at all.
  view.closedViews.clear();
  model.StopNode(nullptr);
  model.BuildModuleTree();
  // The groups exist only after BuildModuleTree and are handed out as const, hence the cast. A
  // group has no stop of its own and must not pass one on to the items shown below it.
  model.StopNode(const_cast<CSourceNode*>(model.ModuleGroups()[0]));
  EXPECT_TRUE(view.closedViews.empty());

  // The start check walks the parents; no node may start.
  EXPECT_EQ(model.CheckStartSource(nullptr, false), 0);
  EXPECT_EQ(model.CheckStartSource(Input(kBack), true), 0);
  // The input itself is not disabled. Disabling its parent alone turns the result from 0, may
  // start, to 1.
  model.MediaSources()[0]->m_state = kStateDisabled;
  EXPECT_EQ(model.CheckStartSource(Input(kBack), false), 1);
}

}  // namespace
