// The registered-message handlers of the main window.
#include <unistd.h>

#include "common/ConnectionTable.h"
#include "common/FrameSource.h"
#include "common/ProductRegistry.h"
#include "console/model/ConsoleModel.h"
#include "platform/bus/Bus.h"
#include "sourcetree/InputNode.h"
#include "sourcetree/MotDetProfileItem.h"
#include "sourcetree/RecordingItem.h"
#include "sourcetree/ScheduleItem.h"

namespace {

using platform::LRESULT;


// The items of a node (a source's items list, an item's sub-items).
const CNodeList* ItemsOf(const CSourceNode* node) {
  // Only switch nodes and input nodes hold items here; for other nodes the result is null, which
  // OnSetStatus tests before it walks the list.
  if (const auto* source = dynamic_cast<const CSwitchNode*>(node)) return &source->Items();
  if (const auto* item = dynamic_cast<const CInputNode*>(node)) return &item->Items();
  return nullptr;
}

}  // namespace

// Screen inputs 31 / 21 / 5, network cameras 50 / 49 / 12, other inputs 30 / 19 / 4.
int LocalViewIcon(int type, int viewers) {
  if (type == kNodeScreenCapture) return viewers < 0 ? 5 : viewers > 0 ? 31 : 21;
  if (type == kNodeNetworkCamera) return viewers < 0 ? 12 : viewers > 0 ? 50 : 49;
  return viewers < 0 ? 4 : viewers > 0 ? 30 : 19;
}

// Returns false, with reply untouched, for a message it does not know. A known message that is
// refused still counts as handled: it returns true and replies 0.
bool CConsoleModel::HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, LRESULT* reply) {
  LRESULT result = 0;
  // With the sender check on, a message known to come from another process must carry this
  // process's user id. With identify set, that process must also be a trusted one, because
  // OnIdentify stores the window it is handed and later messages go there.
  const auto guarded = [&](bool identify) {
    if (!m_senderCheck) return true;
    platform::MessageSender sender;
    if (!platform::GetMessageSender(&sender) || sender.sameProcess) return true;
    if (sender.userId != static_cast<platform::DWORD>(::getuid())) return false;
    return !identify || IsTrustedProcess(sender.processId);
  };
  if (message == WM_TAMREL_IDENTIFY) {
    result = guarded(true) ? OnIdentify(wParam, lParam) : 0;
  } else if (message == WM_TAMREL_IDENTIFY_RECORDING) {
    result = OnIdentifyRecording(wParam, lParam);
  } else if (message == WM_TAMREL_SET_STATUS) {
    result = OnSetStatus(wParam, lParam);
  } else if (message == WM_TAMREL_UPDATE_PROFILE) {
    result = guarded(false) ? OnUpdateProfile(wParam, lParam) : 0;
  } else if (message == WM_TAMREL_START_PROFILE) {
    result = OnStartProfile(wParam, lParam);
  } else if (message == WM_TAMREL_STOP_PROFILE) {
    result = OnStopProfile(wParam, lParam);
  } else if (message == WM_TAMREL_ENABLE) {
    result = guarded(false) ? OnEnable(wParam, lParam) : 0;
  } else if (message == WM_TAMREL_SET_PARAM) {
    result = guarded(false) ? OnSetParam(wParam, lParam) : 0;
  } else if (message == WM_TAMREL_GET_PARAM) {
    result = OnGetParam(wParam, lParam);
  } else if (message == WM_TAMREL_ADDUSER) {
    result = OnAddUser(wParam, lParam);
  } else if (message == WM_TAMREL_DELUSER) {
    result = OnDelUser(wParam, lParam);
  } else if (message == WM_TAMREL_QUIT) {
    result = guarded(false) ? OnQuit(wParam, lParam) : 0;
  } else if (message == WM_TAMREL_PROGRAM_ENDED) {
    // Only this console's own watchers tell it of an end.
    platform::MessageSender sender;
    // wParam is the process id of the ended program and lParam its module kind. The end of a
    // motion detector is reported a second time through OnDetectorEnded.
    if (!m_senderCheck || (platform::GetMessageSender(&sender) && sender.sameProcess)) {
      OnCaptureProgramEnded(static_cast<platform::DWORD>(wParam));
      if (lParam == static_cast<platform::LPARAM>(ModuleKind::MotionDetector)) OnDetectorEnded();
    }
  } else {
    return false;
  }
  if (reply) *reply = result;
  return true;
}

// wParam packs the module kind in its low byte and the capture device in the next: 0x0C01 is kind
// 1 on device 12. The reply is 2 when a process entry or module took the window, 1 when there was
// none to take it, and 0 when it was refused or the device has no media source.
LRESULT CConsoleModel::OnIdentify(platform::WPARAM wParam, platform::LPARAM lParam) {
  const int kind = static_cast<int>(wParam & 0xFF);
  int device = static_cast<int>((wParam >> 8) & 0xFF);
  const auto window = static_cast<platform::HWND>(lParam);
  LRESULT reply = 1;
  if (kind == static_cast<int>(ModuleKind::IpNotifier)) {
    m_ipNotifierWindow = window;
    return 1;
  }
  if (kind == static_cast<int>(ModuleKind::WebServerSupervisor)) {
    // A new one (the link announces again now and then; the Web Services page may hold the
    // window before its announcement comes).
    const bool started = window != 0 && window != m_unendedSupervisor;
    m_webServerWindow = window;
    // Held apart from m_webServerWindow, which may be cleared or set elsewhere first. A repeated
    // announcement of the same window is therefore no new start, and OnQuit clears this field when
    // that window reports its end.
    m_unendedSupervisor = window;
    if (started) m_view->OnWebServerStarted();
    return 1;
  }
  if (kind >= 1 && kind <= 3) {
    // Kind 3 ignores the device byte and stands for the sound card, which has no pages or
    // webcasting to restore and so leaves early below.
    if (kind == 3) device = kSoundCardDevice;
    if (CaptureProcessEntry* entry = FindCaptureProcess(device)) {
      entry->window = window;
      // The announcing process is the one whose end drops the window again.
      platform::MessageSender sender;
      entry->pid = platform::GetMessageSender(&sender) && !sender.sameProcess ? sender.processId : 0;
      reply = 2;
    }
    // The frame sources get the window even when no process entry was found, so they can still
    // bind to a capture program that has none.
    for (CFrameSource* source : m_frameSources) {
      if (source->Device() == device) source->SetCaptureWindow(window);
    }
    if (device == kSoundCardDevice) return reply;
    CMediaSourceNode* media = nullptr;
    for (const auto& node : m_mediaSources) {
      if (node->m_captureDevice == device) media = node.get();
    }
    if (!media) return 0;
    WriteSourceNames(device);
    WriteSourcePages(device, true);
    // The page writing may have re-entered nothing, but look the node up again by number.
    media = nullptr;
    for (const auto& node : m_mediaSources) {
      if (node->m_captureDevice == device) media = node.get();
    }
    if (media && media->m_restartWebcast) {
      // Cleared before the switching starts, so one request leads to one restart and a later
      // announcement does not repeat it.
      media->m_restartWebcast = 0;
      for (std::size_t i = 0; i < media->Children().Size(); ++i) {
        CSourceNode* child = media->Children().At(i);
        if (auto* source = dynamic_cast<CSwitchNode*>(child)) {
          // The sources nested under a child are switched on before the child itself.
          for (std::size_t j = 0; j < source->Sources().Size(); ++j) SetWebcasting(source->Sources().At(j), true, true);
        }
        SetWebcasting(child, true, true);
      }
    }
    return reply;
  }
  if (kind == 0) return 1;
  for (auto& module : m_modules) {
    // If no module has this kind, the reply stays 1; a module that turns the window down makes it
    // 0.
    if (!module || module->Kind() != kind) continue;
    reply = module->SetChildWindow(window) ? 2 : 0;
  }
  if (kind == static_cast<int>(ModuleKind::MotionDetector)) {
    // A detector that starts late learns the current port here; one already running gets changes
    // from OnSetParam.
    platform::PostMessage(window, WM_TAMREL_SET_PARAM, kParamWebServerPort, m_webServerPort);
  }
  return reply;
}

// Reply 2 means the recording already held a recorder window, which the new one replaces; 1 means
// it held none or that no recording has this id.
LRESULT CConsoleModel::OnIdentifyRecording(platform::WPARAM wParam, platform::LPARAM lParam) {
  const int id = static_cast<int>(wParam);
  CSourceNode* node = FindNode(kNodeFtpRecording, id);
  if (!node) node = FindNode(kNodeLocalRecording, id);
  auto* item = dynamic_cast<CRecordingItem*>(node);
  if (!item) return 1;
  const LRESULT reply = item->m_recorderWindow ? 2 : 1;
  item->m_recorderWindow = static_cast<platform::HWND>(lParam);
  return reply;
}

// wParam carries the state in bits 12 to 15 and the kind below: 0x1005 is state 0x1000 of kind 5.
// The reply is 0 when the kind or the id leads to no node.
LRESULT CConsoleModel::OnSetStatus(platform::WPARAM wParam, platform::LPARAM lParam) {
  const int state = static_cast<int>(wParam & 0xF000);
  const int kind = static_cast<int>(wParam & 0xFFF);
  const int id = static_cast<int>(lParam);
  const int type = KindToNodeType(kind);
  if (type == kNodeGroup) return 0;
  // The stop of a profile deleted while it ran: its node is gone, its logs may go now.
  if (kind == static_cast<int>(StatusKind::MotionProfile) && state == kStateStopped) {
    if (auto* motion = dynamic_cast<CMotDetModule*>(Module(kModuleMotion))) motion->OnProfileStopped(id);
  }
  CSourceNode* node = FindNode(type, id);
  // The sender's kind can be broader than the node's type: an FTP recording may report as a local
  // one, and another capture source as a video input, so a second lookup follows.
  if (!node && type == kNodeLocalRecording) node = FindNode(kNodeFtpRecording, id);
  if (!node && type == kNodeVideoInput) node = FindNode(0, id, FindMode::AnyCaptureSource);
  if (!node) return 0;
  bool endedByItself = false;
  if (auto* recording = dynamic_cast<CRecordingItem*>(node); recording && state == kStateStopped) {
    recording->m_recorderWindow = 0;
    // A stop nobody requested is the recorder's own end. The request flag is used up here so that
    // it cannot excuse the next stop.
    recording->m_endedByItself = !recording->m_stopRequested;
    recording->m_stopRequested = false;
    endedByItself = recording->m_endedByItself;
  }
  const int old = node->m_state;
  // Only crossing between stopped and running counts as a switch. Going from running to active or
  // back, as when viewers come and go, leaves the by-hand mark alone.
  if ((old == kStateStopped && state == kStateRunning) ||
      ((old == kStateRunning || old == kStateActive) && state == kStateStopped)) {
    // A start or stop the scheduler asked for is not one by hand, nor the end of a program
    // (the recorder's own, or that of the capture program it records from).
    if (m_scheduledSwitches.erase({node->Type(), node->GetId()}) == 0 && !endedByItself) {
      // The mark is set only if an enabled schedule exists, as it serves to keep OnStopProfile
      // from ending what the user started. The erase stands first in the test above, so the
      // scheduler's mark is used up even when the program ended by itself.
      SetNodeByHand(node, node->HasEnabledSchedule());
    }
  }
  node->m_state = state;
  SetStatusFromState(node, state != old);
  SyncWebcastingFlag();
  m_view->OnItemImage(node, NodeImageIndex(node->Type(), state));
  if (state == kStateStopped) {
    if (const CNodeList* items = ItemsOf(node)) {
      for (std::size_t i = 0; i < items->Size(); ++i) {
        const CSourceNode* item = items->At(i);
        if (item->Type() == kNodeSchedule && (item->m_state == kStateRunning || item->m_state == kStateActive)) {
          // 0x1005 is the stopped state for a schedule. It is posted, so each schedule goes
          // through this same handler after the current call has finished with its node.
          platform::PostMessage(m_mainWindow, WM_TAMREL_SET_STATUS, 0x1005, item->GetId());
        }
      }
    }
  }
  if (node->Type() == kNodeWireless) WriteMobileIndexPages();
  return 1;
}

// Takes an item out of the trees and the view, sub-items first, but does not free it. The caller
// follows with DeleteNode and then RemoveChild on the parent, in the order the loop below uses.
void CConsoleModel::RemoveItem(CSourceNode* item) {
  if (!item) return;
  if (auto* input = dynamic_cast<CInputNode*>(item)) {
    // Works from the last sub-item down and ends only because RemoveChild shrinks the list on each
    // pass.
    while (input->Items().Size() > 0) {
      CSourceNode* sub = input->Items().At(input->Items().Size() - 1);
      RemoveItem(sub);
      DeleteNode(sub);
      input->RemoveChild(sub);  // deleted here
    }
  }
  RemoveTreeItem(ConsoleTree::Source, item);
  RemoveTreeItem(ConsoleTree::Module, item);
  m_view->ForgetNode(item);
  if (item->Type() == kNodeSchedule) {
    const auto at = std::find(m_schedules.begin(), m_schedules.end(), item);
    if (at != m_schedules.end()) {
      m_schedules.erase(at);
      // Reached only while the schedule is still listed in m_schedules. OnUpdateProfile takes it
      // off that list first, so its removal leaves the registry alone.
      if (auto* schedule = dynamic_cast<CScheduleItem*>(item)) schedule->DeleteFromRegistry();
    }
  }
}

// A notice that a stored profile changed has three outcomes: an unknown id is added, a node that
// reloads gets its text refreshed, and a node that fails to reload is removed. Only the reload,
// and the capture source case before it, reply 1.
LRESULT CConsoleModel::OnUpdateProfile(platform::WPARAM wParam, platform::LPARAM lParam) {
  const int kind = static_cast<int>(wParam);
  const int id = static_cast<int>(lParam);
  const int type = KindToNodeType(kind);
  if (type == kNodeGroup) return 0;
  if (type == kNodeVideoInput || type == kNodeScreenCapture) {
    // Here the low 16 bits are the device itself, unlike a node id, which has the device in its
    // high half and the input in the low one.
    const int device = id & 0xFFFF;
    WriteSourceNames(device);
    WriteSourcePages(device, false);
    m_view->WriteDynamicIndex();
    m_view->OnLocalViewSizeChanged(device);
    return 1;
  }
  CSourceNode* node = FindNode(type, id);
  if (!node && type == kNodeLocalRecording) node = FindNode(kNodeFtpRecording, id);
  LRESULT reply = 0;
  if (!node) {
    AddNewProfileItem(type, id & 0xFFFF);
    m_view->RefreshCategoryCaptions();
  } else if (node->Reload(nullptr)) {
    m_view->OnItemTextChanged(node);
    reply = 1;
  } else {
    if (type == kNodeSchedule) std::erase(m_schedules, node);
    // Flags are cleared and announced while the node still exists, since the view is given the
    // node itself.
    node->SetStatusFlags(0);
    m_view->OnStatusFlagsChanged(node);
    // Fetched now because the node is gone once its parent has removed it.
    CSourceNode* parent = node->Parent();
    RemoveItem(node);
    DeleteNode(node);
    if (auto* source = dynamic_cast<CSwitchNode*>(parent)) {
      source->RemoveChild(node);
    } else if (auto* item = dynamic_cast<CInputNode*>(parent)) {
      item->RemoveChild(node);
    }
    // With the last enabled schedule gone there is nothing for the by-hand mark to hold off, so it
    // is dropped.
    if (parent && !parent->HasEnabledSchedule() && parent->m_byHand) SetNodeByHand(parent, false);
    m_view->RefreshCategoryCaptions();
  }
  if (kind == static_cast<int>(StatusKind::WirelessDevice)) WriteMobileIndexPages();
  return reply;
}

// Only motion profiles can be added this way. The item is loaded first because its record names
// the source it belongs to; if that source is not found, the item is discarded.
void CConsoleModel::AddNewProfileItem(int type, int id) {
  if (type != kNodeMotionProfile) return;
  auto item = std::make_unique<CMotDetProfileItem>("", kMotDetProfileImage, kNodeMotionProfile, id, nullptr);
  item->LoadFromRegistry();
  auto* source = dynamic_cast<CSwitchNode*>(FindNode(0, item->GetSourceId(), FindMode::AnyCaptureSource));
  if (!source) return;
  // Ownership passes to the source here; the tree and view calls below use the pointer it returns.
  CSourceNode* added = source->AddItem(std::move(item));
  if (HasTreeItem(ConsoleTree::Source, source)) AddTreeItem(ConsoleTree::Source, added, source, kMotDetProfileImage);
  m_view->AddModuleTreeItem(added);
  m_view->SelectNode(added);
  m_view->WriteDynamicIndex();
}

// Replies 1 when the target was started or is in any state other than stopped, and 0 when it could
// not be started.
LRESULT CConsoleModel::OnStartProfile(platform::WPARAM, platform::LPARAM lParam) {
  const int scheduleId = static_cast<int>(lParam);
  CSourceNode* schedule = FindNode(kNodeSchedule, scheduleId);
  if (!schedule || !schedule->Parent()) return 0;
  CSourceNode* target = schedule->Parent();
  if (target->m_state != kStateStopped) return 1;
  int index = ModuleIndexOfNode(target);
  if (index < 0) {
    // A media source has no module index of its own, so its device picks one: 9 gives the screen
    // module, any other the video module.
    if (target->Type() != kNodeMediaSource) return 0;
    const int device = static_cast<CMediaSourceNode*>(target)->m_captureDevice;
    if (device < 0) return 0;
    index = device == 9 ? kModuleScreen : kModuleVideo;
  }
  // Kept as plain values because the target pointer may be stale after the launch; they identify
  // the target again and let the failure path find its mark.
  const int targetType = target->Type();
  const int targetId = target->GetId();
  // A capture source is switched by the scheduler's webcasting switch, which marks it itself.
  const bool capture = index == kModuleVideo || index == kModuleAudio || index == kModuleScreen;
  // Set before anything starts, so that the running status finds the mark in OnSetStatus and the
  // start is not taken for one by hand.
  if (!capture) MarkScheduledSwitch(target);
  const auto failed = [&] {
    // A mark left behind after a failed start would make the user's next switch pass for the
    // scheduler's.
    if (!capture) m_scheduledSwitches.erase({targetType, targetId});
    return 0;
  };
  if (!LaunchSourceForNode(schedule, true)) return failed();
  if (capture) return 1;
  // The launch pumped messages: the schedule and its target are looked up again.
  schedule = FindNode(kNodeSchedule, scheduleId);
  target = schedule ? schedule->Parent() : nullptr;
  // The same schedule may by now belong to another target, so type and id must both still match.
  if (!target || target->Type() != targetType || target->GetId() != targetId) return failed();
  if (!EnsureModuleRunning(index, true, target)) return failed();
  // Looked up once more, as the pointers are not carried across EnsureModuleRunning either.
  schedule = FindNode(kNodeSchedule, scheduleId);
  target = schedule ? schedule->Parent() : nullptr;
  if (!target) return failed();
  Module(index)->StartProfile(target, 1);
  return 1;
}

LRESULT CConsoleModel::OnStopProfile(platform::WPARAM, platform::LPARAM lParam) {
  CSourceNode* schedule = FindNode(kNodeSchedule, static_cast<int>(lParam));
  if (!schedule || !schedule->Parent()) return 0;
  CSourceNode* target = schedule->Parent();
  // What the user started by hand is not stopped by a schedule.
  if (target->m_byHand) return 0;
  // This must come before the mark: no change of state would follow to use it up.
  if (target->m_state == kStateDisabled || target->m_state == kStateStopped) return 1;
  const int index = ModuleIndexOfNode(target);
  if (index < 0 || !Module(index)) return 0;
  MarkScheduledSwitch(target);
  Module(index)->StopProfile(target, 1);
  return 1;
}

// lParam is the capture device and any nonzero wParam enables it. The reply is 0 whether or not
// the device was found.
LRESULT CConsoleModel::OnEnable(platform::WPARAM wParam, platform::LPARAM lParam) {
  CMediaSourceNode* found = nullptr;
  for (const auto& media : m_mediaSources) {
    if (media->Type() == kNodeMediaSource && media->m_captureDevice == static_cast<int>(lParam)) found = media.get();
  }
  if (!found) return 0;
  const platform::HWND self = m_mainWindow;
  // The status changes are posted to the main window and reach the tree through OnSetStatus; the
  // callback holds just the window handle, not the model.
  found->PostStatusToTree([self](platform::WPARAM w, platform::LPARAM l) { platform::PostMessage(self, WM_TAMREL_SET_STATUS, w, l); },
                          wParam != 0 ? 1 : 0);
  m_view->WriteDynamicIndex();
  return 0;
}

LRESULT CConsoleModel::OnSetParam(platform::WPARAM wParam, platform::LPARAM lParam) {
  if (wParam == kParamWebServerPort) {
    const int port = static_cast<int>(lParam);
    // A port outside 1 to 65535 leaves the old one in force. A detector without a window yet is
    // skipped below and gets the port when it identifies itself.
    if (port >= 1 && port <= 65535) {
      m_webServerPort = port;
      CModuleProcess* motion = Module(kModuleMotion);
      if (motion && motion->ChildWindow()) motion->PostToChild(WM_TAMREL_SET_PARAM, kParamWebServerPort, port);
    }
    m_view->UpdateWebPageAddress();
  } else if (wParam == kParamAudioInputName) {
    char buffer[kProductStringMax] = {};
    ReadProductString("\\Audio", "Input Name", "", buffer, sizeof buffer);
    // The id is the first input of the sound card. An empty stored name keeps the present title,
    // and a long one is cut to kMaxTitle.
    if (CSourceNode* audio = FindNode(kNodeAudioInput, (kSoundCardDevice << 16) | 1); audio && buffer[0]) {
      audio->m_name = buffer;
      if (audio->m_name.size() > kMaxTitle) audio->m_name.resize(kMaxTitle);
      m_view->OnItemTextChanged(audio);
    }
  }
  return 0;
}

LRESULT CConsoleModel::OnGetParam(platform::WPARAM wParam, platform::LPARAM lParam) {
  if (wParam == kParamCaptureWindow) return static_cast<LRESULT>(GetCaptureWindow(static_cast<int>(lParam)));
  if (wParam == kParamMarkedInput) {
    for (const CSourceNode* camera : m_cameras) {
      // The first webcast camera in list order wins. The cast through DWORD keeps a negative id
      // from being sign-extended in a wider result.
      if (camera->IsWebcast()) return static_cast<LRESULT>(static_cast<platform::DWORD>(camera->GetId()));
    }
  }
  return 0;
}

namespace {

struct ViewerTarget {
  int device;
  int input;  // counted from 1
  int kind;
};

// The low byte of wParam is the input counted from 0, the next byte the device: 0x0C00 becomes
// device 12, input 1, kind 1. Device 11 is turned into the sound card with kind 3, and 9 gets kind
// 2; the kind later forms the low bits of the posted status.
ViewerTarget ViewerTargetOf(platform::WPARAM wParam) {
  ViewerTarget t{static_cast<int>((wParam >> 8) & 0xFF), static_cast<int>(wParam & 0xFF) + 1, 1};
  if (t.device == 11) t.device = kSoundCardDevice, t.kind = 3;
  else if (t.device == 9) t.kind = 2;
  return t;
}

}  // namespace

LRESULT CConsoleModel::OnAddUser(platform::WPARAM wParam, platform::LPARAM lParam) {
  const ViewerTarget t = ViewerTargetOf(wParam);
  const auto tag = static_cast<platform::DWORD>(lParam);
  auto* node = dynamic_cast<CSwitchNode*>(t.device == kSoundCardDevice ? FindNode(kNodeAudioInput, (kSoundCardDevice << 16) | t.input)
                                                                       : FindNode(0, (t.device << 16) | t.input, FindMode::AnyCaptureSource));
  // The client count leaves out the main program's own tag, though that tag can still be listed as
  // a viewer below.
  if (node && tag != kMainProgramClientTag) ++node->m_clientCount;
  // A tag whose low word is zero changes the client count and nothing else; OnDelUser leaves at
  // the same point, so the two stay in step.
  if ((tag & 0xFFFF) == 0) return 0;
  m_viewers.push_back({tag, t.device, t.input});
  if (node && node->m_warningSound) m_view->Beep();
  platform::PostMessage(m_mainWindow, WM_TAMREL_SET_STATUS, static_cast<platform::WPARAM>(kStateActive | t.kind),
                        (t.device << 16) | t.input);
  // CountViewers takes the input counted from 0, while the target and the node ids count from 1.
  const int viewers = CountViewers(t.device, t.input - 1);
  if (node) {
    node->m_viewerCount = viewers;
    m_view->OnLocalViewViewers(t.device, t.input - 1, viewers, LocalViewIcon(node->Type(), 1));
  }
  if (m_connectionTable) m_connectionTable->Rebalance();
  return 0;
}

LRESULT CConsoleModel::OnDelUser(platform::WPARAM wParam, platform::LPARAM lParam) {
  const ViewerTarget t = ViewerTargetOf(wParam);
  const auto tag = static_cast<platform::DWORD>(lParam);
  auto* node = dynamic_cast<CSwitchNode*>(t.device == kSoundCardDevice ? FindNode(kNodeAudioInput, (kSoundCardDevice << 16) | t.input)
                                                                       : FindNode(0, (t.device << 16) | t.input, FindMode::AnyCaptureSource));
  if (node && tag != kMainProgramClientTag && node->m_clientCount > 0) --node->m_clientCount;
  if ((tag & 0xFFFF) == 0) return 0;
  // Tag, device and input must all match, and one record goes per message, so a viewer added twice
  // must also leave twice. An unknown viewer changes no status.
  const auto at = std::find_if(m_viewers.begin(), m_viewers.end(), [&](const ViewerRecord& v) {
    return v.device == t.device && v.input == t.input && v.tag == tag;
  });
  if (at == m_viewers.end()) return 0;
  m_viewers.erase(at);
  const int viewers = CountViewers(t.device, t.input - 1);
  int state = viewers > 0 ? kStateActive : kStateRunning;
  // A viewer leaving late must not bring a stopped input back to running. A count of -1 marks an
  // offline input, so it has to be read before the new count is stored below.
  if (node && (node->m_state == kStateStopped || (t.device != kSoundCardDevice && node->m_viewerCount == -1))) {
    state = kStateStopped;
  }
  platform::PostMessage(m_mainWindow, WM_TAMREL_SET_STATUS, static_cast<platform::WPARAM>(state | t.kind),
                        (t.device << 16) | t.input);
  if (node) {
    node->m_viewerCount = viewers;
    m_view->OnLocalViewViewers(t.device, t.input - 1, viewers, LocalViewIcon(node->Type(), viewers));
  }
  if (m_connectionTable) m_connectionTable->Rebalance();
  return 0;
}

// wParam is either a quit command or the kind of the program that ended, with its window in
// lParam. Windows are matched against capture programs first, then recorders, then the two single
// programs.
LRESULT CConsoleModel::OnQuit(platform::WPARAM wParam, platform::LPARAM lParam) {
  // The zero lParam is part of the command; with a window there, the message is handled as the end
  // of a program.
  if (wParam == kQuitShutdown && lParam == 0) {
    m_view->RequestShutdown(0);
    return 0;
  }
  if (wParam == kQuitLowResources && m_initialised) {
    m_view->RequestShutdown(2);
    return 0;
  }
  const auto window = static_cast<platform::HWND>(lParam);
  if (!window) return 0;
  CaptureProcessEntry* ended = nullptr;
  for (auto& entry : m_captureProcesses) {
    if (entry.window == window) ended = &entry;
  }
  if (ended) {
    CaptureProgramGone(*ended, false);
    RewriteWebcastPages();
    return 0;
  }
  for (const auto& media : m_mediaSources) {
    const int id = FindRecordingByWindow(media.get(), window);
    if (id != -1) {
      // 0x1006 is the stopped state for a recording. Posting it leaves the clean-up to
      // OnSetStatus, which drops the recorder window and tells a requested stop from one that came
      // by itself.
      platform::PostMessage(m_mainWindow, WM_TAMREL_SET_STATUS, 0x1006, id);
      return 0;
    }
  }
  const int kind = static_cast<int>(wParam);
  // The window must be the one held, so a late word from an earlier notifier does not drop its
  // successor.
  if (kind == static_cast<int>(ModuleKind::IpNotifier) && window == m_ipNotifierWindow) {
    m_ipNotifierWindow = 0;
  } else if (kind == static_cast<int>(ModuleKind::WebServerSupervisor)) {
    // Its word that it ended, whether or not the console still held it (a stop from the Web
    // Services page lets go of it first).
    if (window == m_unendedSupervisor) m_unendedSupervisor = 0;
    // Tested apart from the field above, so the view hears of the end only if the console still
    // held this window.
    if (window == m_webServerWindow) {
      m_webServerWindow = 0;
      m_view->OnWebServerEnded();
    }
  }
  return 0;
}
