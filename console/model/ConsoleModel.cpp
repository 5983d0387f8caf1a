// The console model's set-up, module set, lists and status helpers.
#include "console/model/ConsoleModel.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/ConnectionTable.h"
#include "common/FrameSource.h"
#include "common/InstallPaths.h"
#include "common/InstallationSettings.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"
#include "platform/kernel/Waitable.h"
#include "platform/registry/Registry.h"
#include "sourcetree/RecordingItem.h"

namespace {

std::string ReadRootText(const char* path, const char* name, const char* fallback) {
  char buffer[kProductStringMax] = {};
  ReadProductString(path, name, fallback, buffer, sizeof buffer);
  return buffer;
}

// A program value reduced to its file name without folder and extension.
std::string ReducedProgram(const char* value, const char* fallback) {
  std::string name = ReadRootText("", value, fallback);
  // Both kinds of slash end a folder, so "C:\tm\scrgrab.exe" and "/opt/tm/scrgrab" both give
  // "scrgrab".
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.exe" gives "a.b". A name that begins with its only dot is
  // kept whole, as it would otherwise become empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

CConsoleModel::CConsoleModel(IConsoleView* view) {
  SetView(view);
  m_pageTag = "tm__" + std::to_string(platform::GetTickCount());
  // Held as a function object, so the start delay in StartAutostarts can be given another way of
  // waiting.
  m_sleep = [](platform::DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  // Manual reset, because one Set must release all the watcher threads; an automatic event would
  // wake just one.
  m_stopWatching.Create("", platform::EventReset::Manual);
}

CConsoleModel::~CConsoleModel() {
  // The modules' and capture programs' watcher threads end before the nodes go (the programs
  // run on).
  for (auto& module : m_modules) module.reset();
  // Must come before the joins: a watcher waits without time-out, so joining first would block
  // until its program ended by itself.
  m_stopWatching.Set();
  for (CaptureChild& child : m_captureChildren) {
    if (child.watcher.joinable()) child.watcher.join();
  }
}

// Adds the process to m_captureChildren and gives it a thread that posts WM_TAMREL_PROGRAM_ENDED
// when it ends. LaunchSourceAndWait recognises a fresh start by the new last element of that list.
void CConsoleModel::WatchCaptureProgram(std::shared_ptr<platform::Process> child) {
  if (!child || !child->IsValid()) return;
  LetGoEndedCapturePrograms();
  CaptureChild watched{child, {}};
  // The thread gets copies and not the model itself. The pointer to the stop event stays valid
  // because the destructor joins the threads before the members go.
  const platform::HWND mainWindow = m_mainWindow;
  platform::Event* stop = &m_stopWatching;
  try {
    // No time-out: the thread sleeps until the program ends or the model goes.
    watched.watcher = std::thread([child, mainWindow, stop] {
      // The stop event is first in the list, so only index 1 means that the program ended. A stop
      // or a failed wait posts nothing.
      if (platform::WaitForAny({stop, child.get()}, platform::INFINITE) != platform::WAIT_OBJECT_0 + 1) return;
      if (mainWindow) platform::PostMessage(mainWindow, WM_TAMREL_PROGRAM_ENDED, static_cast<platform::WPARAM>(child->Pid()), 0);
    });
  } catch (const std::system_error&) {
    // Not watched: its end is learnt only from its own QUIT, as before.
  }
  // Added without a watcher too, so the program still counts in RunningCapturePrograms.
  m_captureChildren.push_back(std::move(watched));
}

void CConsoleModel::LetGoEndedCapturePrograms() {
  // A program that has ended has been reported, or is about to be: its watcher returns at once.
  std::erase_if(m_captureChildren, [](CaptureChild& old) {
    if (old.process->IsRunning()) return false;
    // Joined before the entry is erased, since destroying a thread that is still joinable ends the
    // whole console.
    if (old.watcher.joinable()) old.watcher.join();
    return true;
  });
}

std::vector<std::shared_ptr<platform::Process>> CConsoleModel::RunningCapturePrograms() const {
  std::vector<std::shared_ptr<platform::Process>> running;
  for (const CaptureChild& child : m_captureChildren) {
    if (child.process->IsRunning()) running.push_back(child.process);
  }
  return running;
}

// Clears what belonged to a capture program that has ended, then stops its media sources. With
// unasked set the motion profiles are left alone. The pages are not rewritten here;
// OnCaptureProgramEnded does that after the call.
void CConsoleModel::CaptureProgramGone(CaptureProcessEntry& entry, bool unasked) {
  const int device = entry.device;
  // Cleared before StopNode runs below, so that GetCaptureWindow gives 0 and no message is sent to
  // a window that has gone.
  entry.window = 0;
  entry.pid = 0;
  entry.started.reset();
  for (CFrameSource* source : m_frameSources) {
    if (source->Device() == device) source->SetCaptureWindow(0);
  }
  // Its viewers went with it.
  PurgeViewers(device);
  // Every media source of the device is stopped; the audio program's end stops the sound card.
  // A program that died takes no motion profile with it: each waits for its source and watches
  // it again once the source is started.
  std::vector<int> numbers;
  for (const auto& media : m_mediaSources) {
    if ((media->Type() == kNodeMediaSource || media->Type() == kNodeSoundCard) && media->m_captureDevice == device) {
      // The sources are noted by number and found again one by one, because the stops run view and
      // module code. -1 marks the sound card, which is looked up by its device.
      numbers.push_back(media->Type() == kNodeSoundCard ? -1 : media->m_mediaSourceNumber);
    }
  }
  for (int number : numbers) {
    if (CSourceNode* media = number < 0 ? FindNode(kNodeSoundCard, kSoundCardDevice) : FindNode(kNodeMediaSource, number)) {
      StopNode(media, unasked, StopCause::ProgramEnded);
    }
  }
}

void CConsoleModel::OnCaptureProgramEnded(platform::DWORD pid) {
  // Entries without a program also hold pid 0, so a zero would match one of them.
  if (pid == 0) return;
  for (CaptureProcessEntry& entry : m_captureProcesses) {
    if (entry.pid != pid) continue;
    // This resets the entry's pid, so a second notice for the same program finds no entry and does
    // nothing.
    CaptureProgramGone(entry, true);
    RewriteWebcastPages();
    return;
  }
}

void CConsoleModel::OnDetectorEnded() {
  // A detector started since runs its profiles and reports them itself.
  if (const CModuleProcess* detector = Module(kModuleMotion); !detector || detector->IsRunning()) return;
  std::vector<CSourceNode*> profiles;
  for (const auto& media : m_mediaSources) CollectNodesOfType(media.get(), kNodeMotionProfile, profiles);
  std::vector<int> shownRunning;
  for (const CSourceNode* profile : profiles) {
    if (profile->m_state == kStateRunning || profile->m_state == kStateActive) shownRunning.push_back(profile->GetId());
  }
  // Reported by id and only for profiles shown as running or active; the loop holds no node
  // pointers while the status is handled.
  for (int id : shownRunning) OnSetStatus(MakeStatusWord(StatusState::Stopped, StatusKind::MotionProfile), id);
}

void CConsoleModel::RewriteWebcastPages() {
  m_view->WriteDynamicIndex();
  WriteAudioOnlyPage();
  WriteMobileIndexPages();
}

// A null view is replaced by m_nullView, so m_view can be used throughout without a test.
void CConsoleModel::SetView(IConsoleView* view) { m_view = view ? view : &m_nullView; }

const std::string& CConsoleModel::InstallDir() const {
  // Read once and kept. An empty answer is not remembered as final: the next call reads it again.
  if (m_installDir.empty()) m_installDir = ReadRootText("", "Installed Dir", "");
  return m_installDir;
}

void CConsoleModel::LoadManagerSettings() {
  CRegKeyEntry key;
  const std::string path = ProductKey() + "\\Manager";
  const bool open = key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ) == platform::ERROR_SUCCESS;
  // If the key cannot be opened, the fallback is used for each value, so the settings are complete
  // either way.
  auto dword = [&](const char* name, platform::DWORD fallback) { return open ? key.GetDwordDefault(name, fallback) : fallback; };
  m_settings.useDynIndex = dword("Use DynIndex", 1) != 0;
  m_settings.useJsIndex = dword("Use JSIndex", 0) != 0;
  m_settings.audioRate = static_cast<int>(dword("Audio Rate", 4));
  m_settings.dynIndexMdLogs = dword("DynIndex MDLogs", 0) != 0;
  m_settings.dynIndexMirror = dword("DynIndex Mirror", 0) != 0;
  m_settings.dynIndexClips = dword("DynIndex Clips", 1) != 0;
  std::string name = open ? key.GetStringDefault("DynIndex Name", "index") : std::string("index");
  m_settings.dynIndexName = name.empty() ? "index" : name;
  // Only the exact text "0" hides it; a missing value counts as "1".
  m_settings.hideAdminInfo = ReadRootText("", "ShowAdminInfo", "1") == "0";
  const std::string delay = ReadRootText("", "Start Delay", "");
  const long value = std::strtol(delay.c_str(), nullptr, 10);
  // Text without leading digits gives 0, and "2500ms" gives 2500. Negative values and those from
  // 600000 ms upwards count as no delay, not as the nearest limit.
  m_settings.startDelayMs = value > 0 && value < 600000 ? static_cast<int>(value) : 0;
  m_settings.rateValue = InstallationSettings::BandwidthCeiling(InstallDir());
}

void CConsoleModel::CreateModuleSet() {
  const std::string capture = ReducedProgram("Capture Program", "scrgrab.exe");
  const std::string audio = ReducedProgram("Audio Program", "sndrec.exe");
  const std::string motion = ReducedProgram("MD Program", "quormotdet.exe");
  const std::string recording = ReducedProgram("Recording Program", "ftpagent.exe");
  m_modules[kModuleVideo] = std::make_unique<CSourceModule>("Video Webcasting", capture, 142, 1, "");
  m_modules[kModuleAudio] = std::make_unique<CModuleProcess>("Audio Webcasting", audio, 136, 3, "");
  // Shares the capture program with the video module; the two differ in their captions, numbers
  // and last argument.
  m_modules[kModuleScreen] = std::make_unique<CSourceModule>("Screen Capture", capture, 137, 2, "9");
  m_modules[kModuleMotion] = std::make_unique<CMotDetModule>("Motion Detection", motion, 132, 4, "");
  m_modules[kModuleMirror] = std::make_unique<CModuleProcess>("TMMIRROR", "", 524, 0, "");
  m_modules[kModuleVideoMail] = std::make_unique<CModuleProcess>("Video E-mail", "", 275, 0, "");
  m_modules[kModuleScheduler] = std::make_unique<CScheduleModule>("Scheduler", "", 133, 5, "");
  m_modules[kModuleWireless] = std::make_unique<CModuleProcess>("WAP/i-mode/PALM/PocketPC", "", 144, 0, "");
  m_modules[kModuleWebAddress] = std::make_unique<CModuleProcess>("WebPage Address", "", 149, 0, "");
  m_modules[kModuleRecording] = std::make_unique<CRecordingModule>("", recording, 0, 11, "");
  // Each slot is used without a null test, so a new module index needs its own line above.
  for (auto& module : m_modules) module->SetOwner(this);
}

// An index outside the range gives null, so callers can pass the result of a failed lookup and
// test the pointer alone.
CModuleProcess* CConsoleModel::Module(int index) const {
  return index >= 0 && index < kModuleCount ? m_modules[static_cast<std::size_t>(index)].get() : nullptr;
}

void CConsoleModel::SetModule(int index, std::unique_ptr<CModuleProcess> module) {
  if (index < 0 || index >= kModuleCount) return;
  if (module) module->SetOwner(this);
  // The module that was in the slot is destroyed here, so pointers got earlier from Module() for
  // this index are dead afterwards.
  m_modules[static_cast<std::size_t>(index)] = std::move(module);
}

void CConsoleModel::AddTrustedProcess(platform::DWORD pid) {
  if (pid != 0) m_trustedPids.insert(pid);
}

bool CConsoleModel::IsTrustedProcess(platform::DWORD pid) const {
  if (m_trustedPids.count(pid) != 0) return true;
  // A program of this installation that was started before the console (a detector started by
  // hand, or one a previous console left) is adopted as if it had been started here; the bus
  // already refuses other users. The caller checked the user.
  if (pid == 0) return false;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  // The link cannot be read when the process has already ended or may not be looked into; the
  // answer is then no.
  if (ec) return false;
  const std::filesystem::path programs =
      std::filesystem::weakly_canonical(std::filesystem::path(InstallPaths::SiblingProgram(ReadRootText("", "Installed Dir", ""), "x")).parent_path(), ec);
  return !ec && !programs.empty() && exe.parent_path() == programs;
}

// The pointer leads into m_captureProcesses and is not to be kept while entries are added or
// removed. Null means the device has no entry.
CaptureProcessEntry* CConsoleModel::FindCaptureProcess(int device) {
  for (auto& entry : m_captureProcesses) {
    if (entry.device == device) return &entry;
  }
  return nullptr;
}

// 0 stands both for a device without an entry and for a program whose window is not known yet.
platform::HWND CConsoleModel::GetCaptureWindow(int device) const {
  for (const auto& entry : m_captureProcesses) {
    if (entry.device == device) return entry.window;
  }
  return 0;
}

int CConsoleModel::CountViewers(int device, int input) const {
  int count = 0;
  for (const ViewerRecord& viewer : m_viewers) {
    // The caller's input counts from 0 and the record's from 1: input 0 counts the viewers
    // recorded with input 1.
    if (viewer.device == device && viewer.input == input + 1) ++count;
  }
  return count;
}

// Walks from the node up to its media source and gives the capture device, or -1 if another kind
// of node comes first. switchSeen is only ever set to true and mediaSource only when one is found,
// so the caller must give both a starting value.
int CConsoleModel::GetNodeSource(const CSourceNode* node, bool* switchSeen, int* mediaSource) {
  for (; node; node = node->Parent()) {
    if (node->Category() == kCategoryMediaSource) {
      const auto* media = static_cast<const CMediaSourceNode*>(node);
      if (mediaSource) *mediaSource = media->m_mediaSourceNumber;
      return media->m_captureDevice;
    }
    if (node->Category() != kCategorySource && node->Category() != kCategoryItem) return -1;
    if (node->Type() == kNodeSwitch && switchSeen) *switchSeen = true;
  }
  return -1;
}

int CConsoleModel::ModuleIndexOfType(int type) {
  switch (type) {
    case kNodeScreenCapture: return kModuleScreen;
    case kNodeSoundCard:
    case kNodeAudioInput: return kModuleAudio;
    case kNodeSwitch:
    case kNodeVideoInput:
    case kNodeNetworkCamera: return kModuleVideo;
    case kNodeMotionProfile: return kModuleMotion;
    case kNodeSchedule: return kModuleScheduler;
    case kNodeFtpRecording:
    case kNodeLocalRecording: return kModuleRecording;
    default: return kModuleNone;
  }
}

int CConsoleModel::KindToNodeType(int kind) {
  switch (kind) {
    case 1: return kNodeVideoInput;
    case 2: return kNodeScreenCapture;
    case 3: return kNodeAudioInput;
    case 4: return kNodeMotionProfile;
    case 5: return kNodeSchedule;
    case 6:
    case 7:
    case 11: return kNodeLocalRecording;
    case 10: return kNodeWireless;
    case 14: return kNodeMediaSource;
    case 15: return kNodeSwitch;
    default: return kNodeGroup;
  }
}

// Derives the status flags from m_state: an active capture source is viewed, a running one
// capturing, and a motion profile shows motion only while active. Other states and types give 0,
// which clears earlier flags.
void CConsoleModel::SetStatusFromState(CSourceNode* node, bool stateChanged) {
  if (!node) return;
  std::uint32_t flags = 0;
  if (node->IsCaptureSource()) {
    if (node->m_state == kStateActive) flags = kStatusViewed;
    if (node->m_state == kStateRunning) flags = kStatusCapturing;
  } else if (node->Type() == kNodeMotionProfile && node->m_state == kStateActive) {
    flags = kStatusMotion;
  }
  // A report of the state the node already has changes no flag and no picture: the status
  // animation is not set going for it, nor the pictures refreshed.
  if (!stateChanged && flags == node->m_ownFlags) return;
  node->SetStatusFlags(flags);
  m_view->OnStatusFlagsChanged(node);
}

// Kept by type and id, not by pointer, so the mark does not depend on the node's lifetime. Marking
// twice leaves one entry.
void CConsoleModel::MarkScheduledSwitch(const CSourceNode* node) {
  if (node) m_scheduledSwitches.insert({node->Type(), node->GetId()});
}

void CConsoleModel::ForgetScheduledSwitch(const CSourceNode* node) {
  if (node) m_scheduledSwitches.erase({node->Type(), node->GetId()});
}

void CConsoleModel::SetNodeByHand(CSourceNode* node, bool byHand) {
  if (!node) return;
  node->m_byHand = byHand ? 1 : 0;
  m_view->OnItemTextChanged(node);
}

void CConsoleModel::SyncWebcastingFlag() {
  bool any = false;
  for (const CSourceNode* camera : m_cameras) {
    if (camera->IsWebcast() && camera->m_state != kStateDisabled) any = true;
  }
  // The view hears only of a change between no webcast and at least one, not of each source that
  // goes on or off.
  if (any != m_webcasting) {
    m_webcasting = any;
    m_view->OnWebcastingChanged(any);
  }
}

void CConsoleModel::AdvanceStatusFlags() {
  for (const auto& media : m_mediaSources) media->NextStatusFlag();
}

void CConsoleModel::PurgeViewers(int device) {
  std::erase_if(m_viewers, [&](const ViewerRecord& viewer) { return viewer.device == device; });
  for (CSourceNode* camera : m_cameras) {
    int cameraDevice = -1;
    if (!GetNodeDeviceVideo(camera, &cameraDevice, nullptr) || cameraDevice != device) continue;
    auto* input = static_cast<CSwitchNode*>(camera);
    input->m_clientCount = 0;
    // A count of -1 means the webcast is off and must stay, so only positive counts go back to 0.
    if (input->m_viewerCount > 0) input->m_viewerCount = 0;
  }
  // After the records are gone, so that the table is worked out without them.
  if (m_connectionTable) m_connectionTable->Rebalance();
}

// Removes the pointers to the node held in m_schedules and by the view. The node itself is not
// freed in this function.
void CConsoleModel::DeleteNode(CSourceNode* node) {
  if (!node) return;
  std::erase(m_schedules, node);
  m_view->ForgetNode(node);
}
