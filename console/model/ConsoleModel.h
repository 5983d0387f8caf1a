#pragma once
// CConsoleModel: the headless heart of the main program tamrel. It turns the registry into the
// node tree of the two tree views, keeps the main window's lists (media sources, capture
// processes, schedules, cameras, viewers) and the ten module objects, answers the suite's
// registered messages, starts the capture programs and the autostarts, and writes the pages of
// each capture device. The main window is a view over it (IConsoleView); its bus window hands
// every registered message to HandleMessage.
//
// Main window's thread only, except where said. Nodes are owned by the media-source list;
// callers that wait (the launches pump messages) hold nodes by type and id and look them up
// again afterwards, since a handler run inside the wait may delete them.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <thread>
#include <vector>

#include "console/model/ConsoleView.h"
#include "console/model/ModuleProcess.h"
#include "publishing/DynamicIndex.h"
#include "common/InstallationSettings.h"
#include "common/RegisteredMessage.h"
#include "platform/base/Win32.h"
#include "platform/kernel/Event.h"
#include "platform/process/Process.h"
#include "sourcetree/GroupNode.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/SourceNode.h"
#include "sourcetree/SwitchNode.h"

class CFrameSource;
class CConnectionTable;

// The capture device number of the sound card.
inline constexpr int kSoundCardDevice = 10;

// One capture program: its capture device, its window once it announced itself, its inputs.
struct CaptureProcessEntry {
  int device = -1;
  platform::HWND window = 0;
  int inputCount = 0;
  // The process that announced the window (0: not known, or the program ended).
  platform::DWORD pid = 0;
  // The program last started for the device: while it runs and has not yet announced its window,
  // a second start would be a second capture program of the same device.
  std::shared_ptr<platform::Process> started;
};

// The main window learns from this message, posted by the watch of a program it started (a
// capture program, or the child of a module), that the program has ended: wParam its process
// id, lParam the module's kind (0 for a capture program). Only the console's own watchers post
// it.
inline constinit const RegisteredMessage WM_TAMREL_PROGRAM_ENDED{"WM_TAMREL_PROGRAM_ENDED{549E4580-2D71-11d4-BE18-00D0B75DC1D3}"};

// The module groups of the first-start activation.
enum ActivationGroup : int {
  kActivateVideo = 1,
  kActivateAudio = 2,
  kActivateScreen = 4,
  kActivateMotionLogs = 8,
  kActivateNetworkCameras = 16,
  kActivateMirror = 32,
  kActivateAll = 63,
};

// One remote viewer of an input (ADDUSER / DELUSER).
struct ViewerRecord {
  platform::DWORD tag = 0;  // the viewer's IPv4 address
  int device = -1;
  int input = 0;            // counted from 1
};

// The frame size a capture program reports for a camera (for the page generator).
struct CameraFrameSize {
  int width = 240;
  int height = 180;
};

// The "Manager" settings the model uses (read by LoadManagerSettings).
struct ConsoleSettings {
  bool useDynIndex = true;     // "Use DynIndex"
  bool useJsIndex = false;     // "Use JSIndex"
  int audioRate = 4;           // "Audio Rate"
  bool dynIndexMdLogs = false; // "DynIndex MDLogs"
  bool dynIndexMirror = false; // "DynIndex Mirror"
  bool dynIndexClips = true;   // "DynIndex Clips"
  std::string dynIndexName = "index";  // "DynIndex Name"
  int startDelayMs = 0;        // root "Start Delay"
  bool hideAdminInfo = false;  // root "ShowAdminInfo" is "0"
  // The installation's live video bandwidth ceiling (kbit/s): the Web Services slider's end and
  // what the default frame period is made from.
  int rateValue = InstallationSettings::kDefaultBandwidthCeiling;
};

// The picture of a Local Display window's small icon for an input of the type: not webcasting
// (viewers < 0), webcasting without viewers, with viewers.
int LocalViewIcon(int type, int viewers);

// Node lookups of FindNode.
enum class FindMode { Exact, AnyCaptureSource };

// The texts the model shows or gives nodes.
namespace ConsoleText {
inline constexpr char kSoundCard[] = "Sound Card";                   // 2025
inline constexpr char kAudio[] = "Audio";                            // 2026
inline constexpr char kScreenCaptureDevice[] = "Screen Capture Device";  // 2027, 2425
inline constexpr char kNetworkVideoDevice[] = "Network Video Device";    // 2424
inline constexpr char kSchedule[] = "Schedule";                      // 2028
inline constexpr char kWebcasting[] = "Webcasting";                  // 2072
inline constexpr char kUnableToStart[] = "Unable to start %s";       // 2042
inline constexpr char kStartModuleError[] = "Start Module Error";    // 2043
inline constexpr char kStarting[] = "Starting %s";                   // 2227
inline constexpr char kUnknownResponse[] = "[Unknown]";              // 2006
inline constexpr char kNone[] = "None";                              // 2044
inline constexpr char kNoneCreated[] = "None created";               // 2069
inline constexpr char kDeleteMotionLogs[] = "Delete motion logs as well?";           // 2099
inline constexpr char kDeleteMotionProfile[] = "Delete Motion Detection Profile";    // 2100
inline constexpr char kNotAllLogsDeleted[] = "Not all log files could be deleted.";  // 2097
inline constexpr char kDeleteLogs[] = "Delete Logs";                                // 2098
inline constexpr char kSourceLeftOut[] =
    "Media source %d (\"%s\") is not started: media source %d has the same capture device, %d. "
    "Each media source needs a device number of its own (a second network camera \"32.\", a third \"33.\").";
inline constexpr char kTamrel[] = "Tamrel";                                          // 2056
}  // namespace ConsoleText

class CConsoleModel {
 public:
  // Bounds of the waits: a capture program's announcement (tries of 100 ms), a module's, the
  // frame-size query, the quit request at shut-down.
  static constexpr int kCaptureWaitTries = 101;
  static constexpr int kModuleWaitTries = 100;
  static constexpr platform::DWORD kWaitStepMs = 100;
  static constexpr platform::UINT kFrameSizeTimeoutMs = 1000;
  static constexpr platform::DWORD kCloseWaitMs = 5000;
  // Longest input title (the capture programs read "Title" into 128 bytes).
  static constexpr std::size_t kMaxTitle = 127;

  // view: null gives a view that shows nothing. The model is not usable before SetMainWindow.
  explicit CConsoleModel(IConsoleView* view = nullptr);
  virtual ~CConsoleModel();
  CConsoleModel(const CConsoleModel&) = delete;
  CConsoleModel& operator=(const CConsoleModel&) = delete;

  // ---- Set-up (the main window's initialisation) --------------------------------------------------
  // The main window's bus window: handlers post to it, command lines carry it.
  void SetMainWindow(platform::HWND window) { m_mainWindow = window; }
  platform::HWND MainWindow() const { return m_mainWindow; }
  void SetView(IConsoleView* view);
  IConsoleView& View() const { return *m_view; }
  // The install folder ("Installed Dir"); read from the product key when not set.
  void SetInstallDir(std::string folder) { m_installDir = std::move(folder); }
  const std::string& InstallDir() const;
  // Reads the "Manager" settings of the table and the root's "Start Delay".
  void LoadManagerSettings();
  ConsoleSettings& Settings() { return m_settings; }
  const ConsoleSettings& Settings() const { return m_settings; }
  // Creates the ten modules (program values read through the store) and owns them.
  void CreateModuleSet();
  CModuleProcess* Module(int index) const;
  // Replaces a module (tests put fakes in); the model owns it.
  void SetModule(int index, std::unique_ptr<CModuleProcess> module);
  // The frame sources (one per media source) and the connection table, owned by the window.
  void AddFrameSource(CFrameSource* source) { m_frameSources.push_back(source); }
  void SetConnectionTable(CConnectionTable* table) { m_connectionTable = table; }

  // ---- Trees --------------------------------------------------------------------------------
  // Builds the whole tree from the registry (media sources, sound card, profiles, wireless page
  // sets, recordings, schedules) and the camera list. True.
  bool BuildTrees();
  static int DeviceNumberFromText(const std::string& text);
  // Node type and image of the inputs of a device.
  static int InputTypeFromDevice(int device, const std::string& text, int* image);
  CSourceNode* FindNode(int type, int id, FindMode mode = FindMode::Exact) const;
  bool AddChildByCategory(CSourceNode* parent, std::unique_ptr<CSourceNode>& child);
  // The node has an item in the tree.
  bool HasTreeItem(ConsoleTree tree, const CSourceNode* node) const;
  // Adds the node's item below parent's (null: root) and tells the view.
  void AddTreeItem(ConsoleTree tree, const CSourceNode* node, const CSourceNode* parent, int image);
  // The first node at or below start (null: the roots) in the tree's item order, depth first,
  // whose item is the node's; null when the node has no item there.
  const CSourceNode* FindTreeItem(ConsoleTree tree, const CSourceNode* node, const CSourceNode* start = nullptr) const;
  // The nodes whose items stand directly below the node's item (null: the root items), in order.
  const std::vector<const CSourceNode*>& TreeChildren(ConsoleTree tree, const CSourceNode* node) const;

  // ---- Module tree --------------------------------------------------------------------------------
  // Fills the module tree anew: the five groups, then every source-tree item, flat below the group
  // of its node type, in source-tree order. Group nodes of earlier builds stay until DeleteNodes.
  void BuildModuleTree();
  // Copies the node's source-tree item and those below it into the module tree.
  void AddToModuleTree(const CSourceNode* node);
  // The group of a node type (0 video, 1 audio, 2 motion detection, 3 scheduler, 4 recorder); -1
  // for types the module tree does not show.
  static int ModuleGroupOfType(int type);
  // The group nodes of the current module tree (empty before the first build).
  std::vector<const CSourceNode*> ModuleGroups() const;
  // Deletes every node of both trees and their items (the shut-down's step).
  void DeleteNodes();

  const std::vector<std::unique_ptr<CMediaSourceNode>>& MediaSources() const { return m_mediaSources; }
  const std::vector<CaptureProcessEntry>& CaptureProcesses() const { return m_captureProcesses; }
  const std::vector<CSourceNode*>& Schedules() const { return m_schedules; }
  // Appends a schedule added below its target (the list refers to it; the target owns it).
  void AppendSchedule(CSourceNode* schedule) { m_schedules.push_back(schedule); }
  // Every webcast-capable input (types 3, 6, 13) in tree order, with its frame size.
  const std::vector<CSourceNode*>& Cameras() const { return m_cameras; }
  const std::vector<CameraFrameSize>& CameraSizes() const { return m_cameraSizes; }
  const std::vector<ViewerRecord>& Viewers() const { return m_viewers; }
  bool SwitcherPresent() const { return m_switcherPresent; }
  // The device description table (13 entries by capture device number).
  const std::array<std::string, 13>& DeviceTable() const { return m_deviceTable; }

  CaptureProcessEntry* FindCaptureProcess(int device);
  platform::HWND GetCaptureWindow(int device) const;
  int CountViewers(int device, int input) const;
  // Capture device of the node's media source (-1 when none); the media source number and
  // whether a switcher lay on the way.
  static int GetNodeSource(const CSourceNode* node, bool* switchSeen, int* mediaSource);
  static int ModuleIndexOfType(int type);
  static int ModuleIndexOfNode(const CSourceNode* node) { return node ? ModuleIndexOfType(node->Type()) : -1; }
  static int KindToNodeType(int kind);

  // ---- Registered messages ---------------------------------------------------------------------
  // Handles a registered suite message sent or posted to the main window; false when it is not
  // one of the model's (the window handles it then). The sender is checked: only the same user
  // may send IDENTIFY, QUIT, ENABLE, UPDATE_PROFILE and SET_PARAM, and IDENTIFY comes only from
  // a process this console started or trusts.
  bool HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                     platform::LRESULT* reply);
  platform::LRESULT OnIdentify(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnIdentifyRecording(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnSetStatus(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnUpdateProfile(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnStartProfile(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnStopProfile(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnEnable(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnSetParam(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnGetParam(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnAddUser(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnDelUser(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnQuit(platform::WPARAM wParam, platform::LPARAM lParam);
  void AddNewProfileItem(int type, int id);
  // Removes the item's sub-items and tree items (the caller deletes the item itself).
  void RemoveItem(CSourceNode* item);
  static int FindRecordingByWindow(const CSourceNode* node, platform::HWND window);

  // Processes whose IDENTIFY is accepted besides the ones the modules started (the web server
  // supervisor, started without a handle).
  void AddTrustedProcess(platform::DWORD pid);
  // True for those, and for any process running a program of the installation's programs folder
  // (the caller has checked that it is of the same user).
  bool IsTrustedProcess(platform::DWORD pid) const;
  // Every process the model's modules started or that was added as trusted.
  const std::set<platform::DWORD>& TrustedProcesses() const { return m_trustedPids; }
  // Turns the sender check off (tests that post from their own thread as the "program").
  void SetSenderCheck(bool on) { m_senderCheck = on; }

  platform::HWND IpNotifierWindow() const { return m_ipNotifierWindow; }
  platform::HWND WebServerWindow() const { return m_webServerWindow; }
  // Some capture source webcasts (the main window's webcasting flag).
  bool Webcasting() const { return m_webcasting; }
  void SetWebServerWindow(platform::HWND window) { m_webServerWindow = window; }
  int WebServerPort() const { return m_webServerPort; }
  void SetInitialised(bool on) { m_initialised = on; }
  // Says, once per start, which media sources the tree left out because their device was
  // another's (BuildMediaSource).
  void ReportLeftOutSources();

  // ---- Launches and autostarts ------------------------------------------------------------------
  bool LaunchSourceAndWait(int device, int mediaSource, bool isAudio, bool wait);
  bool LaunchSourceForNode(const CSourceNode* node, bool wait);
  bool EnsureModuleRunning(int index, bool wait, const CSourceNode* node);
  bool SetWebcasting(CSourceNode* node, bool on, bool quiet);
  // The screen's capture device: 12 as this suite numbers it, 9 in the older unnumbered form.
  static constexpr int kScreenDeviceNumber = 12;
  static bool IsScreenDevice(int device);
  // The media-source number above the node (-1 when none).
  static int MediaSourceNumberOfNode(const CSourceNode* node);
  // The program the module would start is a file of the programs folder.
  bool ProgramInstalled(const CModuleProcess& module, int mediaSource, int device) const;
  // The module that starts the capture program of a device (the audio program's for the sound
  // card).
  CModuleProcess* CaptureModuleOf(int device) const;
  // "Unable to start %s" for a program that is not installed: never during the start-up, then
  // once per program.
  void ReportMissingProgram(const CModuleProcess& module);
  // The same for a program known by the name of what it runs (the recording program, whose
  // module has no caption, by its job's kind).
  void ReportMissingProgram(const std::string& name);
  // A start of the module's program for `name` (its caption, or what it runs) failed: said once
  // for a program not installed, at every failure otherwise.
  void ReportStartFailure(const CModuleProcess& module, const std::string& name, int mediaSource, int device);
  // The start-up's launches: one delayed start per media source, the autostart records.
  bool StartAutostarts();
  void StartSourceAutostarts(CSourceNode* node, bool activation);
  // The first-start activation: every media source whose first child's group is in the mask is
  // switched on (its capture sources webcast, as the MXT rule allows); with startPrograms, the
  // module program of a childless top-level node is made to run and its profile started. The
  // settings that go with the groups are the caller's.
  void ActivateModules(int groups, bool startPrograms);
  void StartItemAutostarts(CSourceNode* item);
  void SaveAutostarts();
  void OnAutostart();
  bool CloseCaptureProcesses(bool wait);
  // The capture programs this console started: each is watched by its process handle, and its
  // end is posted to the main window (WM_TAMREL_PROGRAM_ENDED); Module::Start hands them over.
  void WatchCaptureProgram(std::shared_ptr<platform::Process> child);
  // A capture program ended without being asked (killed, crashed, failed its set-up): its window
  // is dropped, its viewers purged, its sources shown as not webcasting and the pages rewritten,
  // so that the next start starts a new one.
  void OnCaptureProgramEnded(platform::DWORD pid);
  // The detector ended (killed, crashed or quit) and none runs now: its profiles that are still
  // shown running are shown stopped, as its own reports would have shown them.
  void OnDetectorEnded();
  // The started capture programs that still run (the shut-down's grace and force).
  std::vector<std::shared_ptr<platform::Process>> RunningCapturePrograms() const;
  // Joins the watchers of the capture programs that have ended (main window's thread).
  void LetGoEndedCapturePrograms();
  // The last capture program started (null before the first).
  std::shared_ptr<platform::Process> LastCaptureProgram() const {
    return m_captureChildren.empty() ? nullptr : m_captureChildren.back().process;
  }
  // Every webcasting switch ends here: the dynamic index, the audio-only page and the mobile
  // index pages list what webcasts now.
  void RewriteWebcastPages();
  // Who stops a node: the user's Stop command overrides the schedules of every node it stops
  // ("[schedules overridden]"); the end of the node's capture program overrides nothing, so the
  // schedules take the nodes up again once the program is back; any other stop (a webcasting
  // switch) leaves the flag to the state report that follows.
  enum class StopCause { Switch, Command, ProgramEnded };
  // Stops a node and its subtree (the Stop command's operation). keepMotionProfiles: the motion
  // profiles of the subtree go on running (they wait for their source to be started again).
  void StopNode(CSourceNode* node, bool keepMotionProfiles = false, StopCause cause = StopCause::Switch);
  // The source and its parents are enabled (0 when it may start; 1 when disabled).
  int CheckStartSource(const CSourceNode* node, bool quiet) const;
  // A WM_QUIT arrived during a wait; every caller that waits stops then.
  bool QuitRequested() const { return m_quitRequested; }
  // The settings dialog of an existing snapshot job (the recording module's edit); true when the
  // job was stored. None set: the edit does nothing.
  void SetRecordingEditor(std::function<bool(CSourceNode* item)> editor) { m_recordingEditor = std::move(editor); }
  bool EditRecording(CSourceNode* item) const { return m_recordingEditor ? m_recordingEditor(item) : item != nullptr; }
  // The "Schedule Event" dialog on a schedule (the scheduler module's edit): the schedule, found
  // again after the dialog, with the dialog's values; null on Cancel or when it went meanwhile.
  // None set: the edit changes nothing.
  void SetScheduleEditor(std::function<CSourceNode*(CSourceNode* item)> editor) { m_scheduleEditor = std::move(editor); }
  CSourceNode* EditSchedule(CSourceNode* item) const { return m_scheduleEditor ? m_scheduleEditor(item) : nullptr; }
  // Sleeps between the delayed starts (tests record instead of sleeping).
  void SetSleeper(std::function<void(platform::DWORD ms)> sleeper) { m_sleep = std::move(sleeper); }

  // ---- Pages ------------------------------------------------------------------------------------------
  void WriteSourcePages(int device, bool restore);
  void WriteMobileIndexPages();
  // The start-up's pages: the dynamic index, the audio-only page and the host properties file.
  void WritePages();
  // The dynamic index "<DynIndex Name>.html" of the web root and the mobile index pages, from the
  // camera list, their frame sizes and the settings.
  DynamicIndexResult WriteDynamicIndex();
  bool WriteAudioOnlyPage();
  // "webcast/locales/host.properties": the time zone, version and build stamp, and unless the
  // administrator information is hidden the administrator's name and e-mail address. False (and
  // nothing written) when the file cannot be created.
  bool WriteHostProperties();
  // The tag the pages carry: "tm__<tick count>" from the start, or the dynamic host name with
  // every "-" turned into "_".
  const std::string& PageTag() const { return m_pageTag; }
  void UseHostNameAsPageTag(const std::string& hostName);
  // "SourceNames": cleared when the trees are built; per input the display name under
  // "<device>.<input - 1>.<width>.<height>" and the node's registry path under
  // "reg.<device>.<input - 1>". False for an empty name.
  void ClearSourceNames();
  bool WriteSourceName(int device, int input, const std::string& name);
  // WriteSourceName for every camera of the device.
  void WriteSourceNames(int device);

  // ---- Node chooser ---------------------------------------------------------------------------
  // Appends the node and every node below it of the type: a media source's children, a
  // source's sources then items, an item's sub-items; group nodes are not descended.
  static void CollectNodesOfType(CSourceNode* node, int type, std::vector<CSourceNode*>& out);
  // The candidates of a module tile's node list of kind t (3, 6, 7 capture kinds; 8, 9, 10, 12
  // items) for the selected node and the tile's variant. Under a selected media source or
  // switcher the capture kinds are collected there only, network cameras included.
  std::vector<CSourceNode*> CollectChooserCandidates(CSourceNode* selected, int kind, int variant) const;

  // ---- Status ----------------------------------------------------------------------------------------
  // Sets the node's own status flags from its state (viewed, motion, capturing); with
  // `stateChanged` false (a report of the state it has) only when they change.
  void SetStatusFromState(CSourceNode* node, bool stateChanged);
  void SetNodeByHand(CSourceNode* node, bool byHand);
  // A switch the scheduler asked for: the state change it brings is not a start or stop by hand
  // (no "[schedules overridden]" for it). Forget drops the mark of a switch that did not happen.
  void MarkScheduledSwitch(const CSourceNode* node);
  void ForgetScheduledSwitch(const CSourceNode* node);
  void SyncWebcastingFlag();
  // Walks the whole tree once: every node's shown flag moves on (the 500 ms tick's walk).
  void AdvanceStatusFlags();

 private:
  struct TreeMirror {
    std::unordered_map<const CSourceNode*, const CSourceNode*> parent;  // item -> parent item's node
    // parent item's node (null: the root) -> the nodes of its items in order
    std::unordered_map<const CSourceNode*, std::vector<const CSourceNode*>> children;
  };
  TreeMirror& Mirror(ConsoleTree tree) { return m_trees[tree == ConsoleTree::Module ? 0 : 1]; }
  const TreeMirror& Mirror(ConsoleTree tree) const { return m_trees[tree == ConsoleTree::Module ? 0 : 1]; }
  // Removes the items of the node and of every item below it, the lowest first.
  void RemoveTreeItems(ConsoleTree tree, const CSourceNode* node);
  WebPageSite PageSite() const;
  // Builds the media source of the number; false when it is not built (no device, or a device
  // that a media source of a lower number already has: then it is listed as left out).
  bool BuildMediaSource(int number);
  CSourceNode* BuildSwitcher(const std::string& path, int number, CSourceNode* parent, int device);
  CSourceNode* BuildInput(const std::string& path, int k, CSourceNode* parent, int device, bool direct);
  void BuildSoundCard();
  int BuildMotDetProfiles();
  int BuildWirelessDevices();
  int BuildRecordings();
  int BuildSchedules();
  void CollectCameras();
  // Attaches a built item below parent (AddChildByCategory) and gives it a source-tree item
  // when parent has one; null when it is refused (the item is deleted then).
  CSourceNode* AttachItem(CSourceNode* parent, std::unique_ptr<CSourceNode> item, int image);
  // The ids of a key's values whose names are decimal numbers (the item records).
  std::vector<int> RecordIds(const std::string& relative, bool create) const;
  void FillDeviceTable();
  bool PumpUntil(const std::function<bool()>& done, int tries);
  void DeleteNode(CSourceNode* node);
  void RemoveTreeItem(ConsoleTree tree, const CSourceNode* node);
  void PurgeViewers(int device);
  std::string ProductKey() const;

  IConsoleView m_nullView;
  IConsoleView* m_view = &m_nullView;
  platform::HWND m_mainWindow = 0;
  mutable std::string m_installDir;
  ConsoleSettings m_settings;
  std::array<std::unique_ptr<CModuleProcess>, kModuleCount> m_modules;
  std::vector<CFrameSource*> m_frameSources;
  CConnectionTable* m_connectionTable = nullptr;

  std::vector<std::unique_ptr<CMediaSourceNode>> m_mediaSources;
  std::vector<CaptureProcessEntry> m_captureProcesses;
  std::vector<CSourceNode*> m_schedules;
  std::vector<CSourceNode*> m_cameras;
  std::vector<CameraFrameSize> m_cameraSizes;
  std::vector<ViewerRecord> m_viewers;
  std::array<std::string, 13> m_deviceTable;
  std::array<bool, 13> m_deviceFree{};
  bool m_switcherPresent = false;
  TreeMirror m_trees[2];
  std::vector<std::unique_ptr<CGroupNode>> m_groups;  // every build's five; the last five are shown
  std::string m_pageTag;

  std::set<platform::DWORD> m_trustedPids;
  bool m_senderCheck = true;
  platform::HWND m_ipNotifierWindow = 0;
  platform::HWND m_webServerWindow = 0;
  int m_webServerPort = 80;
  bool m_initialised = false;
  bool m_webcasting = false;
  bool m_autostartsLoaded = false;
  bool m_quitRequested = false;
  std::function<void(platform::DWORD)> m_sleep;
  std::function<bool(CSourceNode*)> m_recordingEditor;
  std::function<CSourceNode*(CSourceNode*)> m_scheduleEditor;

  // The watched capture programs: each thread waits on its program's handle and the stop event.
  struct CaptureChild {
    std::shared_ptr<platform::Process> process;
    std::thread watcher;
  };
  // unasked: the program died or ended without announcing it.
  void CaptureProgramGone(CaptureProcessEntry& entry, bool unasked);
  std::vector<CaptureChild> m_captureChildren;
  std::set<std::string> m_missingReported;  // names of programs reported missing
  struct LeftOutSource {
    int number;      // the media source left out
    int keptNumber;  // the media source that has its device
    int device;
    std::string deviceText;
  };
  std::vector<LeftOutSource> m_leftOutSources;
  std::set<std::pair<int, int>> m_scheduledSwitches;  // (type, id) of targets the scheduler switches
  platform::Event m_stopWatching;  // manual-reset, set when the model goes
};
