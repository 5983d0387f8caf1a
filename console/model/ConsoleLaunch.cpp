// Capture program starts, module starts, webcasting switches, the autostart list and the quit
// request at shut-down.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "console/model/ConsoleModel.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "sourcetree/InputNode.h"

namespace {


// Only the first "%s" is replaced, by plain text search, so a percent sign inside the text does no
// harm. A format without "%s" comes back unchanged and the text is dropped.
std::string Format(const char* format, const std::string& text) {
  std::string out = format;
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, text);
  return out;
}

// A node held by what finds it again after a wait.
struct NodeRef {
  int type;
  // The media source number for a node of the media source category, otherwise the value of
  // GetId(). Together with the type it is what FindNode takes.
  int id;
};

// Take the reference before any call that pumps messages: a handler run during the wait can delete
// the node and leave the raw pointer dangling. Afterwards FindNode(type, id) gives the node, or
// null if it has gone.
NodeRef RefOf(const CSourceNode* node) {
  if (node->Category() == kCategoryMediaSource) return {node->Type(), static_cast<const CMediaSourceNode*>(node)->m_mediaSourceNumber};
  return {node->Type(), node->GetId()};
}

}  // namespace

// Runs queued messages until done() holds, for at most the given number of rounds. False means
// either that the rounds ran out or that a quit came; callers tell the two apart by
// m_quitRequested. Dispatched handlers may change the source tree, so node pointers taken before
// the call must be looked up again.
bool CConsoleModel::PumpUntil(const std::function<bool()>& done, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (done()) return true;
    platform::MSG msg;
    // The message is first looked at without being removed, so that WM_QUIT can stay in the queue.
    // The others are removed and dispatched below.
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_NOREMOVE)) {
      if (msg.message == platform::WM_QUIT) {
        m_quitRequested = true;  // left queued for the main loop
        return false;
      }
      platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE);
      platform::DispatchMessage(&msg);
      // Checked after each message, so that the wait ends at once when a handler has brought the
      // awaited state, even with more messages queued.
      if (done()) return true;
    }
    if (done()) return true;
    platform::MsgWaitForDescriptors({}, kWaitStepMs);
  }
  // One last look after the final wait step; with zero tries it is the only check.
  return done();
}

// Starts the capture program of a device, or returns at once if its window is known. True means
// the start was made, not that a window exists: when the wait merely times out the result is still
// true. Callers that need the window ask GetCaptureWindow afterwards.
bool CConsoleModel::LaunchSourceAndWait(int device, int mediaSource, bool isAudio, bool wait) {
  if (m_quitRequested) return false;
  CaptureProcessEntry* entry = FindCaptureProcess(device);
  if (entry && entry->window) return true;
  // A video or screen device must already have its entry in the capture process list. The sound
  // card may go on without one, because its program is started through EnsureModuleRunning.
  if (!entry && !isAudio) return false;
  // The program was started earlier and still runs but has no window yet. Such a program is waited
  // for below and not started a second time.
  const bool starting = entry && entry->started && entry->started->IsRunning();
  CSourceNode* node = isAudio ? FindNode(kNodeSoundCard, kSoundCardDevice) : FindNode(kNodeMediaSource, mediaSource);
  if (node && node->m_state == kStateDisabled) return false;
  if (isAudio) {
    // Started without waiting here; the wait further down is for the capture window, which is
    // shared with the video path.
    if (!EnsureModuleRunning(kModuleAudio, false, nullptr)) return false;
    device = kSoundCardDevice;
  } else {
    auto* media = dynamic_cast<CMediaSourceNode*>(node);
    // The node may be missing, or the media source may have another capture device than the one
    // asked for. Neither may start a program for this device.
    if (!media || media->m_captureDevice != device) return false;
    m_view->SetWaitCursor(true);
    CModuleProcess* module = Module(device == 9 ? kModuleScreen : kModuleVideo);
    // Holding the last child's process lets the code below see whether Start added a new one. The
    // shared pointer also keeps the old object alive, so its address cannot be reused and mistaken
    // for the same process.
    const std::shared_ptr<platform::Process> newest = m_captureChildren.empty() ? nullptr : m_captureChildren.back().process;
    if (!starting && (!module || !module->Start(m_mainWindow, mediaSource, 0, 0, device))) {
      m_view->SetWaitCursor(false);
      return false;
    }
    if (!starting && !m_captureChildren.empty() && m_captureChildren.back().process != newest) {
      // The entry is not null here, since a device without one has left above. Recording the
      // process makes the next call see the program as starting.
      entry->started = m_captureChildren.back().process;
    }
  }
  if (wait) {
    if (!FindCaptureProcess(device)) {
      m_view->SetWaitCursor(false);
      return false;
    }
    // Only a quit makes the wait fail. After a plain time-out the code goes on, and the window
    // check below leaves m_restartWebcast alone.
    if (!PumpUntil([&] { return GetCaptureWindow(device) != 0; }, kCaptureWaitTries) && m_quitRequested) {
      m_view->SetWaitCursor(false);
      return false;
    }
  }
  // The wait may have run handlers that deleted nodes: look the node up again.
  node = isAudio ? FindNode(kNodeSoundCard, kSoundCardDevice) : FindNode(kNodeMediaSource, mediaSource);
  if (GetCaptureWindow(device) && node) node->m_restartWebcast = node->m_autostart;
  m_view->SetWaitCursor(false);
  return true;
}

bool CConsoleModel::IsScreenDevice(int device) { return device == 9 || device == kScreenDeviceNumber; }

// The node itself is looked at first, then its parents. Nodes below the sound card give -1,
// because only kNodeMediaSource counts.
int CConsoleModel::MediaSourceNumberOfNode(const CSourceNode* node) {
  for (; node; node = node->Parent()) {
    if (node->Type() == kNodeMediaSource) return static_cast<const CMediaSourceNode*>(node)->m_mediaSourceNumber;
  }
  return -1;
}

// Asks for a regular file at the path the module would start. stat follows links, and the execute
// permission is not looked at, so an installed program can still fail to start.
bool CConsoleModel::ProgramInstalled(const CModuleProcess& module, int mediaSource, int device) const {
  const std::string path = module.ProgramFor(mediaSource, device);
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

CModuleProcess* CConsoleModel::CaptureModuleOf(int device) const {
  return Module(device == kSoundCardDevice ? kModuleAudio : device == 9 ? kModuleScreen : kModuleVideo);
}

void CConsoleModel::ReportMissingProgram(const CModuleProcess& module) { ReportMissingProgram(module.Caption()); }

void CConsoleModel::ReportMissingProgram(const std::string& name) {
  // Silent during the start-up; afterwards once per program.
  if (!m_initialised || !m_missingReported.insert(name).second) return;
  m_view->MessageBox(Format(ConsoleText::kUnableToStart, name), ConsoleText::kStartModuleError,
                     platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void CConsoleModel::ReportStartFailure(const CModuleProcess& module, const std::string& name, int mediaSource,
                                       int device) {
  // A program that is not part of this installation is not an error of every start: the user
  // hears of it once, when something asks for it after the start-up.
  if (!ProgramInstalled(module, mediaSource, device)) {
    ReportMissingProgram(name);
    return;
  }
  // The program is there but did not start: this is shown each time, during the start-up too,
  // unlike a missing program.
  m_view->MessageBox(Format(ConsoleText::kUnableToStart, name), ConsoleText::kStartModuleError,
                     platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void CConsoleModel::ReportLeftOutSources() {
  for (const LeftOutSource& left : m_leftOutSources) {
    char text[1024];
    // snprintf cuts a long text to 1023 characters and the closing zero, so a long device text
    // shortens the message and does not overrun the buffer.
    std::snprintf(text, sizeof text, ConsoleText::kSourceLeftOut, left.number, left.deviceText.c_str(), left.keptNumber,
                  left.device);
    std::fprintf(stderr, "tamrel: %s\n", text);
    m_view->MessageBox(text, ConsoleText::kTamrel, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  }
  // Emptied once shown, so a second call does not repeat the messages.
  m_leftOutSources.clear();
}

// Finds the media source or sound card at or above the node and hands its numbers to
// LaunchSourceAndWait. If there is neither, or the node is null, the device stays -1, which fails
// there as a device without an entry.
bool CConsoleModel::LaunchSourceForNode(const CSourceNode* node, bool wait) {
  int device = -1;
  int mediaSource = -1;
  bool audio = false;
  for (; node; node = node->Parent()) {
    if (node->Type() == kNodeMediaSource) {
      const auto* media = static_cast<const CMediaSourceNode*>(node);
      device = media->m_captureDevice;
      mediaSource = media->m_mediaSourceNumber;
      break;
    }
    if (node->Type() == kNodeSoundCard) {
      device = kSoundCardDevice;
      mediaSource = 0;
      audio = true;
      break;
    }
  }
  return LaunchSourceAndWait(device, mediaSource, audio, wait);
}

// Starts a module's program, or wakes it if it runs, and with wait set stays until its child
// window is known. Index -1 means that no module is needed and counts as success. The wait pumps
// messages, so callers must find their nodes again afterwards.
bool CConsoleModel::EnsureModuleRunning(int index, bool wait, const CSourceNode* node) {
  if (index == -1) return true;
  CModuleProcess* module = Module(index);
  if (!module) return false;
  // Without a node the selected one decides which source the program is started for. It may be
  // null as well; GetNodeSource then gives -1.
  if (!node) node = m_view->SelectedNode();
  // A program that is leaving takes no more messages: it is started anew once it has ended.
  if (module->IsRunning() && !module->IsLeaving()) {
    if (index != kModuleVideo && index != kModuleAudio && index != kModuleMotion) {
      // The pseudo window only stands for a child and cannot take a message, so it is left out of
      // the wake-up.
      if (const platform::HWND window = module->ChildWindow(); window && window != kPseudoChildWindow) {
        platform::PostMessage(window, WM_TAMREL_WAKE, 0, 0);
      }
    }
  } else {
    int device = -1;
    int mediaSource = -1;
    bool switchSeen = false;
    if (index == kModuleVideo || index == kModuleScreen || index == kModuleWireless) {
      device = GetNodeSource(node, &switchSeen, &mediaSource);
      if (device != -1 && node && node->Type() == kNodeMediaSource) {
        const auto* media = static_cast<const CMediaSourceNode*>(node);
        // When the node is the media source itself, the walk upwards passes no switch. The first
        // child is looked at instead, so that the source is started the same way as from a node
        // below the switch.
        if (media->Children().Size() > 0 && media->Children().At(0)->Type() == kNodeSwitch) switchSeen = true;
      }
      if (index == kModuleVideo) {
        if (device == 9) device = -1;
        // With a switch the video program gets the media source number in place of the device.
        // Media source 3 on device 2 is started with device 3 and the switch argument 1; without a
        // switch it is started with device 2 and 0. This line comes after the one for device 9 and
        // so overrides its -1.
        if (switchSeen) device = mediaSource;
      }
    }
    if (!module->Start(m_mainWindow, mediaSource, -1, switchSeen ? 1 : 0, device)) {
      // The source and device are those given to Start, so the test for a missing program looks at
      // the same path that failed.
      ReportStartFailure(*module, module->Caption(), mediaSource, device);
      return false;
    }
    // The port can be posted only to a child window that is already known right after the start.
    if (index == kModuleMotion && module->ChildWindow()) {
      module->PostToChild(WM_TAMREL_SET_PARAM, kParamWebServerPort, m_webServerPort);
    }
  }
  if (wait && !module->ChildWindow()) {
    // The module is fetched by index in each round, because a handler run by the pump may have
    // replaced it through SetModule.
    if (!PumpUntil([&] { return Module(index) && Module(index)->ChildWindow() != 0; }, kModuleWaitTries)) {
      // A quit during the wait is no start failure, so no message box is put up in the middle of
      // closing down.
      if (m_quitRequested) return false;
      m_view->MessageBox(Format(ConsoleText::kUnableToStart, module->Caption()), ConsoleText::kStartModuleError,
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
      return false;
    }
  }
  return true;
}

// 0 lets the start go on and 1 refuses it. A null node gives 0, as does a node whose whole chain
// is enabled.
int CConsoleModel::CheckStartSource(const CSourceNode* node, bool) const {
  return !node || node->IsEnabledChain() ? 0 : 1;
}

// Stops a node and what lies below it, children first. Capture sources go through SetWebcasting,
// the sound card gets its messages here, and the rest are stopped by their module. The cause
// decides whether the stop counts as one by hand (Command) or is marked as a scheduled switch
// (ProgramEnded).
void CConsoleModel::StopNode(CSourceNode* node, bool keepMotionProfiles, StopCause cause) {
  if (!node) return;
  // Left before anything is touched: the profile keeps its state, its flags and its by-hand mark.
  if (keepMotionProfiles && node->Type() == kNodeMotionProfile) return;
  // The stopped state the node will report is no stop by hand.
  if (cause == StopCause::ProgramEnded && (node->m_state == kStateRunning || node->m_state == kStateActive)) {
    MarkScheduledSwitch(node);
  }
  // The subtree first: nothing below waits or handles a posted message, so the lists hold still.
  switch (node->Category()) {
    case kCategoryMediaSource:
    case kCategoryItem:
      for (std::size_t i = 0; i < node->ChildCount(); ++i) StopNode(node->ChildAt(i), keepMotionProfiles, cause);
      break;
    case kCategorySource: {
      for (std::size_t i = 0; i < node->ChildCount(); ++i) StopNode(node->ChildAt(i), keepMotionProfiles, cause);
      const int type = node->Type();
      int device = -1;
      int input = 0;
      if ((type == kNodeVideoInput || type == kNodeScreenCapture || type == kNodeNetworkCamera) &&
          GetNodeDeviceVideo(node, &device, &input) && input > 0) {
        // GetNodeDeviceVideo counts inputs from 1 and the local view from 0, so input 3 closes
        // view 2. Input 0 names no single input and closes nothing.
        m_view->CloseLocalView(device, input - 1);
      }
      break;
    }
    default:
      // Nodes of other categories are left as they are, without a change of their by-hand mark or
      // a notice to the view.
      return;
  }
  switch (node->Type()) {
    case kNodeMediaSourceNoDevice:
    case kNodeScreenCapture:
    case kNodeSwitch:
    case kNodeVideoInput:
    case kNodeNetworkCamera:
      // This also clears the node's autostart flag and saves the list. Sources that are to come
      // back later must therefore go through HoldWebcasts before they are stopped.
      if (GetNodeSource(node, nullptr, nullptr) >= 0) SetWebcasting(node, false, false);
      break;
    case kNodeSoundCard:
    case kNodeAudioInput:
      // Done here and not through SetWebcasting, which calls StopNode to switch the sound card
      // off: the two would otherwise call each other without end.
      if (const platform::HWND window = GetCaptureWindow(kSoundCardDevice)) {
        platform::SendNotifyMessage(window, WM_TAMREL_ENABLE, 0, 0);
      }
      platform::PostMessage(m_mainWindow, WM_TAMREL_SET_STATUS, static_cast<platform::WPARAM>(kStateStopped | 3), node->GetId());
      break;
    default:
      if (CModuleProcess* module = Module(ModuleIndexOfNode(node))) module->StopProfile(node, 0);
      break;
  }
  // The by-hand mark is set only if the node has an enabled schedule that the stop overrides;
  // otherwise a stop by command clears it.
  if (cause == StopCause::Command) SetNodeByHand(node, node->HasEnabledSchedule());
  m_view->OnStatusFlagsChanged(node);
}

// Switches one source's webcast on or off: it launches the capture program if needed, sets the
// flag, tells the program and the view, then saves the list. When false comes back from a failed
// or refused start, the flag has not been set and nothing was saved. The node is looked up again
// after the launch, so the caller must do the same.
bool CConsoleModel::SetWebcasting(CSourceNode* node, bool on, bool quiet) {
  if (!node) return false;
  int device = -1;
  int input = 0;
  if (!GetNodeDeviceVideo(node, &device, &input)) return false;
  // From here on the input counts from 0: input 1 becomes 0 and input 2 becomes 1, while 0 stays
  // 0.
  if (input != 0) input -= 1;
  const NodeRef ref = RefOf(node);
  auto lookup = [&]() -> CSourceNode* {
    CSourceNode* found = FindNode(ref.type, ref.id);
    // If the type and number no longer match, a capture source with the same id is accepted
    // whatever its type. An audio input gets no such second try.
    if (!found && ref.type != kNodeAudioInput) found = FindNode(0, ref.id, FindMode::AnyCaptureSource);
    return found;
  };
  if (device == kSoundCardDevice) {
    if (on) {
      if (!LaunchSourceForNode(node, true)) return false;
      node = lookup();
      if (!node) return false;
      if (const platform::HWND window = GetCaptureWindow(kSoundCardDevice)) {
        platform::SendNotifyMessage(window, WM_TAMREL_ENABLE, 1, 0);
      }
    } else {
      StopNode(node);
    }
    node->m_autostart = on ? 1 : 0;
    platform::PostMessage(m_mainWindow, WM_TAMREL_SET_STATUS, static_cast<platform::WPARAM>(((on ? 2 : 1) << 12) | 3),
                          node->GetId());
  } else {
    if (on) {
      // Refused before the launch, so a source in a disabled chain starts no program.
      if (CheckStartSource(node, quiet) != 0) return false;
      if (!LaunchSourceForNode(node, true)) {
        // The capture program missing from the installation is named once (not the audio's).
        const int media = MediaSourceNumberOfNode(node);
        if (CModuleProcess* module = CaptureModuleOf(device); module && !ProgramInstalled(*module, media, device)) {
          ReportMissingProgram(*module);
        }
        return false;
      }
      node = lookup();
      if (!node) return false;
    }
    node->m_autostart = on ? 1 : 0;
    // The window can still be missing after a wait that timed out. The flag above is set all the
    // same, and only the message to the program is left out.
    if (const platform::HWND window = GetCaptureWindow(device)) {
      platform::SendNotifyMessage(window, WM_TAMREL_ENABLE, on ? 1 : 0, input);
    }
    // A disabled node that is switched off posts no stopped status, so it is not reported as
    // merely stopped.
    if (node->m_state != kStateDisabled || on) {
      const int kind = device == 9 ? 2 : 1;
      // The state sits above bit 12 and the kind below it: a video source going on posts 0x2001,
      // the screen going off 0x1002.
      platform::PostMessage(m_mainWindow, WM_TAMREL_SET_STATUS, static_cast<platform::WPARAM>(((on ? 2 : 1) << 12) | kind),
                            node->GetId());
    }
    const int viewers = CountViewers(device, input);
    // -1 stands for a webcast that is off, as against 0 for one that is on with nobody watching.
    // PurgeViewers relies on this and leaves negative counts alone.
    if (auto* source = dynamic_cast<CSwitchNode*>(node)) source->m_viewerCount = on ? viewers : -1;
    const int shown = on ? viewers : -1;
    const int type = node->Type();
    // Three pictures per type: off, on without viewers, on with viewers. A network camera gives 12
    // when off, 49 with no viewer and 50 with two.
    const int icon = type == kNodeScreenCapture   ? (shown < 0 ? 5 : shown > 0 ? 31 : 21)
                     : type == kNodeNetworkCamera ? (shown < 0 ? 12 : shown > 0 ? 50 : 49)
                                                  : (shown < 0 ? 4 : shown > 0 ? 30 : 19);
    m_view->OnLocalViewViewers(device, input, shown, icon);
  }
  m_view->OnItemTextChanged(node);
  // Saved after the flag is set, since the list is written from the flags in the tree.
  SaveAutostarts();
  SyncWebcastingFlag();
  return true;
}

// Reads the saved flags, then makes three passes over the media sources: start the capture
// programs without waiting, wait for the flagged ones and start their profiles, then start what is
// flagged below them. A quit ends the work early, and the result is true in that case too.
bool CConsoleModel::StartAutostarts() {
  // Until this is set SaveAutostarts does nothing. A save made before the list was read would
  // replace it with flags that are not yet filled in.
  m_autostartsLoaded = true;
  // The autostart records set the flags of the nodes they name (not of media sources).
  {
    CRegKeyEntry key;
    const std::string path = ProductKey() + "\\Manager";
    std::vector<std::uint8_t> records;
    if (key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ | platform::KEY_WRITE) == platform::ERROR_SUCCESS) {
      const platform::DWORD size = key.QueryValueSize("Autostarts");
      // A record takes five bytes, so the limit is 65536 records. A larger value is not read at
      // all and sets no flags.
      if (size > 0 && size <= 5 * 65536) {
        records.resize(size);
        platform::DWORD type = 0;
        platform::DWORD got = size;
        if (key.QueryValue("Autostarts", &type, records.data(), &got) != platform::ERROR_SUCCESS) records.clear();
        // The value may turn out shorter than the size asked for; the rest is cut off so that zero
        // bytes are not read as records. After a failed query the list is already empty and stays
        // so.
        records.resize(std::min<std::size_t>(records.size(), got));
      }
    }
    // A piece shorter than a record at the end is ignored.
    for (std::size_t at = 0; at + kAutostartRecordSize <= records.size(); at += kAutostartRecordSize) {
      const int type = records[at];
      // One byte of type, then the number with its lowest byte first: 2C 01 00 00 gives 300. The
      // bytes are widened to unsigned before the shift, so a high top byte does not overflow a
      // signed int.
      const int id = static_cast<int>(static_cast<std::uint32_t>(records[at + 1]) | static_cast<std::uint32_t>(records[at + 2]) << 8 |
                                      static_cast<std::uint32_t>(records[at + 3]) << 16 |
                                      static_cast<std::uint32_t>(records[at + 4]) << 24);
      CSourceNode* node = FindNode(type, id);
      if (node && node->Category() != kCategoryMediaSource) node->m_autostart = 1;
    }
  }
  // One start per media source, each after the start delay (none before the sound card's and
  // the screen's: device 12, or 9 in the older unnumbered form), and the audio program through
  // the sound card.
  std::vector<NodeRef> tops;
  for (const auto& media : m_mediaSources) tops.push_back(RefOf(media.get()));
  for (const NodeRef& ref : tops) {
    if (m_quitRequested) return true;
    CSourceNode* node = FindNode(ref.type, ref.id);
    if (!node) continue;
    if (ref.type == kNodeMediaSource && !IsScreenDevice(static_cast<CMediaSourceNode*>(node)->m_captureDevice) &&
        m_settings.startDelayMs > 0) {
      m_sleep(static_cast<platform::DWORD>(m_settings.startDelayMs));
    }
    // Not waited for, so the programs can come up side by side while the next source's delay runs.
    // The pass below does the waiting.
    LaunchSourceForNode(node, false);
  }
  for (const NodeRef& ref : tops) {
    if (m_quitRequested) return true;
    CSourceNode* node = FindNode(ref.type, ref.id);
    if (!node || !node->m_autostart) continue;
    const int index = ModuleIndexOfNode(node);
    if (index < 0 || !LaunchSourceForNode(node, true)) continue;
    // For these modules the capture program just launched is the module's own program, so there is
    // no separate one to start.
    if (index == kModuleVideo || index == kModuleAudio || index == kModuleScreen) continue;
    if (!(node = FindNode(ref.type, ref.id))) continue;
    // The node is found again after the wait and before the profile start, which needs a live
    // pointer.
    if (EnsureModuleRunning(index, true, node) && (node = FindNode(ref.type, ref.id))) Module(index)->StartProfile(node, 0);
  }
  for (const NodeRef& ref : tops) {
    if (m_quitRequested) return true;
    CSourceNode* top = FindNode(ref.type, ref.id);
    if (!top) continue;
    // The children are held by reference too: a wait below may change the tree.
    std::vector<NodeRef> children;
    for (std::size_t i = 0; i < top->ChildCount(); ++i) children.push_back(RefOf(top->ChildAt(i)));
    for (const NodeRef& child : children) {
      if (m_quitRequested) return true;
      if (CSourceNode* node = FindNode(child.type, child.id)) StartSourceAutostarts(node, false);
    }
  }
  return true;
}

namespace {

// The activation group of a media source by the type of its first child; 0 for none.
int ActivationGroupOf(int firstChildType) {
  switch (firstChildType) {
    case kNodeSwitch: case kNodeVideoInput: return kActivateVideo;
    case kNodeAudioInput: return kActivateAudio;
    case kNodeScreenCapture: return kActivateScreen;
    case kNodeNetworkCamera: return kActivateNetworkCameras;
    default: return 0;
  }
}

// Sets the webcast flag of every capture source at or below the node (only inputs 1 and 2 of a
// switch whose title holds "MXT").
void MarkCaptureSources(CSourceNode* node) {
  if (!node) return;
  if (node->IsCaptureSource()) node->SetAutostart(1);
  if (node->Category() == kCategoryMediaSource) {
    for (std::size_t i = 0; i < node->ChildCount(); ++i) MarkCaptureSources(node->ChildAt(i));
    // A media source is no switch node, so the walk ends here once its children are done.
    return;
  }
  auto* source = dynamic_cast<CSwitchNode*>(node);
  if (!source) return;
  const bool mxt = source->Type() == kNodeSwitch && source->m_name.find("MXT") != std::string::npos;
  for (std::size_t i = 0; i < source->Sources().Size(); ++i) {
    auto* input = source->Sources().At(i);
    // On such a switch with four inputs, inputs 3 and 4 are left out together with what lies below
    // them. Their flags are not cleared, only not set.
    if (mxt && static_cast<const CSwitchNode*>(input)->m_number > 2) continue;
    MarkCaptureSources(input);
  }
}

}  // namespace

// Switches on the media sources whose first child belongs to one of the groups in the bit mask. A
// source without children belongs to no group; its module is started only when startPrograms is
// set.
void CConsoleModel::ActivateModules(int groups, bool startPrograms) {
  std::vector<NodeRef> tops;
  for (const auto& media : m_mediaSources) tops.push_back(RefOf(media.get()));
  for (const NodeRef& ref : tops) {
    if (m_quitRequested) return;
    CSourceNode* node = FindNode(ref.type, ref.id);
    if (!node) continue;
    if (node->ChildCount() > 0) {
      const int group = ActivationGroupOf(node->ChildAt(0)->Type());
      if (group == 0 || !(groups & group)) continue;
      // A source whose capture program is not installed is not switched on: its webcast flag
      // would put on the pages what nothing webcasts.
      const auto* media = static_cast<const CMediaSourceNode*>(node);
      const CModuleProcess* module = CaptureModuleOf(media->m_captureDevice);
      if (!module || !ProgramInstalled(*module, media->m_mediaSourceNumber, media->m_captureDevice)) continue;
      // The flags must be set before the starts below, because StartSourceAutostarts starts only
      // nodes that carry the flag.
      MarkCaptureSources(node);
      node->SetAutostart(1);
      // The starts wait and pump messages: the children are held by reference.
      std::vector<NodeRef> children;
      for (std::size_t i = 0; i < node->ChildCount(); ++i) children.push_back(RefOf(node->ChildAt(i)));
      for (const NodeRef& child : children) {
        if (CSourceNode* found = FindNode(child.type, child.id)) StartSourceAutostarts(found, true);
      }
    } else if (startPrograms) {
      const int index = ModuleIndexOfNode(node);
      if (index < 0) continue;
      // The capture modules and module 10 are started without waiting for their child window.
      const bool wait = index != kModuleVideo && index != kModuleAudio && index != kModuleScreen && index != 10;
      if (EnsureModuleRunning(index, wait, node) && (node = FindNode(ref.type, ref.id))) Module(index)->StartProfile(node, 0);
    }
  }
}

// Starts the flagged nodes from this one down: the node itself, then its inputs, then its items.
// The pointer passed in may be dead on return, as the starts pump messages.
void CConsoleModel::StartSourceAutostarts(CSourceNode* node, bool activation) {
  if (!node || m_quitRequested) return;
  const NodeRef ref = RefOf(node);
  if (node->m_autostart) {
    m_view->SetSplashStatus(Format(ConsoleText::kStarting, node->m_name));
    if (node->IsCaptureSource()) {
      // The result is not looked at: a source that fails to start does not keep the inputs and
      // items below it from being tried.
      SetWebcasting(node, true, activation);
      node = FindNode(ref.type, ref.id);
      if (!node) return;
    }
  }
  auto* source = dynamic_cast<CSwitchNode*>(node);
  if (!source) return;
  // The limit to inputs 1 and 2 holds for an activation only. At a normal start the saved flags
  // alone decide.
  const bool mxt = source->Type() == kNodeSwitch && activation && source->m_name.find("MXT") != std::string::npos;
  std::vector<NodeRef> inputs;
  std::vector<NodeRef> items;
  for (std::size_t i = 0; i < source->Sources().Size(); ++i) {
    const CSourceNode* input = source->Sources().At(i);
    if (mxt && static_cast<const CSwitchNode*>(input)->m_number > 2) continue;
    inputs.push_back(RefOf(input));
  }
  // Both lists are copied before the first start, since a wait in the input loop could change the
  // item list as well.
  for (std::size_t i = 0; i < source->Items().Size(); ++i) items.push_back(RefOf(source->Items().At(i)));
  for (const NodeRef& input : inputs) {
    if (CSourceNode* found = FindNode(input.type, input.id)) StartSourceAutostarts(found, activation);
  }
  for (const NodeRef& item : items) {
    if (CSourceNode* found = FindNode(item.type, item.id)) StartItemAutostarts(found);
  }
}

void CConsoleModel::StartItemAutostarts(CSourceNode* item) {
  if (!item || m_quitRequested) return;
  const NodeRef ref = RefOf(item);
  if (item->m_autostart) {
    m_view->SetSplashStatus(Format(ConsoleText::kStarting, item->m_name));
    const int index = ModuleIndexOfNode(item);
    if (index > 0 && index != kModuleScreen) {
      // An item needs its source's capture program first. If that fails, the items below are given
      // up too, because they hang on the same source.
      if (!LaunchSourceForNode(item, true)) return;
      if (!(item = FindNode(ref.type, ref.id))) return;
      if (index != kModuleAudio && EnsureModuleRunning(index, true, item) && (item = FindNode(ref.type, ref.id))) {
        Module(index)->StartProfile(item, 1);
      }
      // Found again even if the condition above stopped before its own lookup: EnsureModuleRunning
      // may have waited and failed, with the node deleted meanwhile.
      if (!(item = FindNode(ref.type, ref.id))) return;
    }
  }
  std::vector<NodeRef> children;
  for (std::size_t i = 0; i < item->ChildCount(); ++i) children.push_back(RefOf(item->ChildAt(i)));
  for (const NodeRef& child : children) {
    if (CSourceNode* found = FindNode(child.type, child.id)) StartItemAutostarts(found);
  }
}

void CConsoleModel::SaveAutostarts() {
  if (!m_autostartsLoaded) return;
  std::vector<std::uint8_t> records;
  for (const auto& media : m_mediaSources) media->WriteAutostarts(records);
  // Held webcasts have their flag cleared for the time being. They are written as well, so that a
  // console ending before RestoreHeldWebcasts still finds them at its next start.
  for (const auto& [type, id] : m_heldWebcasts) {
    const CSourceNode* node = FindNode(type, id);
    if (!node || node->m_autostart) continue;  // gone, or written above
    const auto value = static_cast<std::uint32_t>(id);
    records.push_back(static_cast<std::uint8_t>(type));
    // Lowest byte first, the layout StartAutostarts reads.
    for (int shift = 0; shift < 32; shift += 8) records.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  CRegKeyEntry key;
  const std::string path = ProductKey() + "\\Manager";
  if (key.Create(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS) != platform::ERROR_SUCCESS) return;
  if (records.empty()) {
    key.DeleteValue("Autostarts");
  } else {
    key.SetBinary("Autostarts", records.data(), static_cast<platform::DWORD>(records.size()));
  }
}

// Call this before the sources are stopped: the stop clears the flag tested here. Sources that are
// not webcasting are passed over, and one already held is not added twice.
void CConsoleModel::HoldWebcasts(const std::vector<CSourceNode*>& sources) {
  for (const CSourceNode* node : sources) {
    if (!node || !node->IsWebcast()) continue;
    const NodeRef ref = RefOf(node);
    const std::pair<int, int> held{ref.type, ref.id};
    if (std::find(m_heldWebcasts.begin(), m_heldWebcasts.end(), held) == m_heldWebcasts.end()) m_heldWebcasts.push_back(held);
  }
}

bool CConsoleModel::RestoreHeldWebcasts() {
  // The list is emptied before the loop, so a source held anew by a handler during a wait goes
  // into the fresh list and does not disturb this one.
  const std::vector<std::pair<int, int>> held = std::exchange(m_heldWebcasts, {});
  // Each found again as it comes: a switch may wait for its capture program.
  for (const auto& [type, id] : held) {
    if (CSourceNode* node = FindNode(type, id)) SetWebcasting(node, true, true);
  }
  // Tells whether anything was held, not whether the webcasts came back on.
  return !held.empty();
}

// Takes a source off the held list, so that the next RestoreHeldWebcasts does not switch it on
// again.
void CConsoleModel::ReleaseHeldWebcast(const CSourceNode* node) {
  if (!node) return;
  const NodeRef ref = RefOf(node);
  std::erase(m_heldWebcasts, std::pair<int, int>{ref.type, ref.id});
}

void CConsoleModel::OnAutostart() {
  CSourceNode* node = m_view->SelectedNode();
  if (!node) return;
  // Only the flag for the next start is turned over; a running source is neither stopped nor
  // started.
  node->m_autostart = node->m_autostart ? 0 : 1;
  SaveAutostarts();
}

// With wait set, blocks this thread by sleeping, without handling messages, until the windows are
// gone or their time is up. False means that at least one window was still there.
bool CConsoleModel::CloseCaptureProcesses(bool wait) {
  std::vector<platform::HWND> windows;
  for (const auto& entry : m_captureProcesses) {
    if (entry.window) windows.push_back(entry.window);
  }
  // All are asked before the first wait, so the programs close side by side.
  for (platform::HWND window : windows) platform::PostMessage(window, WM_TAMREL_QUIT, kQuitEverything, 0);
  if (!wait) return true;
  bool allGone = true;
  for (platform::HWND window : windows) {
    // The limit counts anew for each window, so the longest wait is about kCloseWaitMs times the
    // number of windows.
    const auto start = std::chrono::steady_clock::now();
    int step = 10;
    while (platform::IsWindow(window) &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kCloseWaitMs)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
      // The pauses grow by 10 ms: 10, 20, 30 and so on, so the third check after the start comes
      // at about 60 ms.
      step += 10;
    }
    if (platform::IsWindow(window)) allGone = false;
  }
  return allGone;
}
