// The main window's schedules, snapshot jobs, local views and web pages: the commands of the item
// menus that add them, the scheduler on timer 306, and the Local Display windows opened again at
// the start and closed at the shut-down.
#include "common/CaptureWindowMessages.h"
#include "common/FrameSource.h"
#include "common/SuiteMessages.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/recording/SnapshotDlg.h"
#include "console/recording/SnapshotJobItem.h"
#include "console/schedule/ScheduleAdd.h"
#include "platform/bus/Bus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "publishing/WebPageGenerator.h"
#include "publishing/WebPageSettings.h"
#include "publishing/dialogs/NewWebPageDlg.h"
#include "publishing/dialogs/WebPagesDlg.h"
#include "sourcetree/RecordingItem.h"
#include "sourcetree/ScheduleItem.h"

namespace {

constexpr platform::WPARAM kSchedulerHelpTopic = CScheduleDlg::kHelpTopic;  // 24
constexpr platform::WPARAM kSnapshotHelpTopic = 7;
constexpr platform::UINT kWebPageIcon = 143;
// Fields 12 and 13 of the window record: the corner of the Schedule Event dialog.
constexpr std::size_t kScheduleLeftField = 11;

// A node held across a wait that pumps messages (a handler run meanwhile may delete it).
struct HeldNode {
  int type = 0;
  int id = 0;
  // Type and id are copied while the node is alive; the pointer itself is not kept, so Find can be
  // called after the node was deleted and gives what the model has now.
  explicit HeldNode(const CSourceNode* node) : type(node->Type()), id(node->GetId()) {}
  CSourceNode* Find(const CConsoleModel& model) const { return model.FindNode(type, id); }
};

// Help and F1 of the snapshot dialogs.
std::function<void()> SnapshotHelp(platform::HWND main) {
  // The window handle is captured by value, and the message is posted, so the help opens from the
  // message loop and not inside the dialog's own handler.
  return [main] { platform::PostMessage(main, WM_TAMREL_HELP, kSnapshotHelpTopic, 0); };
}

}  // namespace

// Searches the frame sources for the device number and gives null when none has it. The pointer is
// borrowed: the list keeps ownership.
CFrameSource* ModelLink::GetFrameSource(int device) const {
  for (const auto& source : FrameSources()) {
    if (source->Device() == device) return source.get();
  }
  return nullptr;
}

// Each schedule and snapshot command has two ids that run the same handler. False means the id is
// none of these, so the caller can offer it elsewhere.
bool ModelLink::HandleScheduleCommand(platform::UINT id) {
  switch (id) {
    case 32772: case 32819: OnAddSchedule(); return true;
    // The flag tells OnNewSnapshot whether the job is a local one.
    case 32780: case 32821: OnNewSnapshot(false); return true;
    case 32781: case 32822: OnNewSnapshot(true); return true;
    case 32807: OnPreviewVideo(); return true;
    case 32810: OnCreateWebPage(); return true;
    default: return false;
  }
}

void ModelLink::OnAddSchedule() {
  CSourceNode* node = SelectedNode();
  if (!node || !m_window) return;
  // On a schedule the command adds one more to its target.
  if (node->Type() == kNodeSchedule) {
    // The parent is selected as well, so that the tree shows the node the new schedule goes to.
    node = node->Parent();
    if (!node) return;
    SelectNode(node);
  }
  // Must be made before the dialog runs: afterwards `node` may point to a deleted object, and only
  // the stored type and id may be used.
  const HeldNode held(node);
  CScheduleDlg dlg(m_window);
  dlg.SetTarget(node->m_name, "");
  dlg.m_alsoAudioEnabled = AlsoAudioOffered(m_model, node);
  const platform::HWND main = m_window->GetSafeHwnd();
  if (RunScheduleDialog(dlg) != platform::IDOK) return;

  CSourceNode* target = held.Find(m_model);
  const AddScheduleResult added = AddSchedule(m_model, target, dlg);
  if (added == AddScheduleResult::NoId) {
    MessageBox(ScheduleAddText::kNoId, ScheduleAddText::kCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  }
  // The audio schedule follows only when the first one was really added and the option was both
  // offered and ticked. It takes the same days and times from the dialog.
  if (added == AddScheduleResult::Added && dlg.m_alsoAudio && dlg.m_alsoAudioEnabled) {
    AddSchedule(m_model, AudioScheduleTarget(m_model), dlg);
  }
  RefreshStatus(true);
  // A timer message posted by hand makes the scheduler look at the new schedule without waiting
  // for its next tick, and only after this handler has returned.
  platform::PostMessage(main, platform::WM_TIMER, kSchedulerTimer, 0);
}

// Shared by adding and editing, so both keep one remembered corner. The main window is marked as
// having a modal dialog just for the time of DoModal; the two calls must stay paired.
platform::INT_PTR ModelLink::RunScheduleDialog(CScheduleDlg& dlg) {
  // The dialog opens where it was last closed, in this run or an earlier one.
  WindowRecord& record = m_window->Record();
  // Indexes 11 and 12 count from zero and are fields 12 and 13 of the record: left, then top.
  dlg.m_left = record.field[kScheduleLeftField];
  dlg.m_top = record.field[kScheduleLeftField + 1];
  const platform::HWND main = m_window->GetSafeHwnd();
  dlg.onHelp = [main] { platform::PostMessage(main, WM_TAMREL_HELP, kSchedulerHelpTopic, 0); };
  m_window->SetModalDialog(true);
  const platform::INT_PTR result = dlg.DoModal();
  m_window->SetModalDialog(false);
  // The corner is stored whatever the result, so a cancelled dialog also keeps its new place.
  record.field[kScheduleLeftField] = dlg.m_left;
  record.field[kScheduleLeftField + 1] = dlg.m_top;
  return result;
}

// Returns the schedule with its changed record, or null when the node is no schedule, the dialog
// was cancelled or the item disappeared meanwhile. The pointer passed in must not be used after
// the call; the returned one replaces it.
CSourceNode* ModelLink::EditScheduleItem(CSourceNode* node) {
  auto* item = dynamic_cast<CScheduleItem*>(node);
  if (!item || !m_window) return nullptr;
  CScheduleDlg dlg(m_window);
  const CSourceNode* target = item->Parent();
  dlg.SetTarget(target ? target->m_name : "", item->m_name);
  ShowDaysAndTimes(item->m_record, dlg);
  const HeldNode held(node);
  if (RunScheduleDialog(dlg) != platform::IDOK) return nullptr;
  // The dialog pumped messages: the schedule is looked up again.
  auto* again = dynamic_cast<CScheduleItem*>(held.Find(m_model));
  if (!again) return nullptr;
  // Days and times go into the item's record in memory; this method itself stores nothing.
  TakeDaysAndTimes(dlg, again->m_record);
  return again;
}

void ModelLink::OnNewSnapshot(bool local) {
  CSourceNode* node = SelectedNode();
  if (!node || !m_window) return;
  // On a job the command makes another one for its source.
  if (node->Type() == kNodeFtpRecording || node->Type() == kNodeLocalRecording) {
    node = node->Parent();
    if (!node) return;
    SelectNode(node);
  }
  int device = -1;
  int input = -1;
  // A node without a device and video input can't have a snapshot job, so the command ends without
  // a message.
  if (!GetNodeDeviceVideo(node, &device, &input)) return;
  const HeldNode held(node);
  const platform::HWND main = m_window->GetSafeHwnd();
  SnapshotJob job;
  m_window->SetModalDialog(true);
  // Inputs count from one in the tree and from zero in a job: input 1 is video 0.
  const bool stored = EditSnapshotJob(m_window, local, true, device, input - 1, m_model.InstallDir(), job,
                                      [main](CSnapshotSettingsDlg& dlg) { dlg.onHelp = SnapshotHelp(main); });
  m_window->SetModalDialog(false);
  if (!stored) return;
  // The job is already stored here; this call adds its item to the tree, under the source as found
  // again after the dialog.
  AddSnapshotJobItem(m_model, held.Find(m_model), job);
}

// Opens the dialog on a copy of the stored record. The result says whether the job was stored, and
// it is true even when the item left the tree while the dialog was open.
bool ModelLink::EditRecordingJob(CSourceNode* node) {
  auto* item = dynamic_cast<CRecordingItem*>(node);
  if (!item || !m_window) return false;
  const auto record = LoadRecordingRecord(item->GetId());
  if (!record) return false;
  SnapshotJob job;
  job.id = item->GetId();
  job.device = item->m_place.device;
  job.record = *record;
  const HeldNode held(node);
  const platform::HWND main = m_window->GetSafeHwnd();
  m_window->SetModalDialog(true);
  // The record's video number already counts from zero and is passed without the - 1 that a new
  // job needs.
  const bool stored = EditSnapshotJob(m_window, record->local, false, job.device, record->video, m_model.InstallDir(),
                                      job, [main](CSnapshotSettingsDlg& dlg) { dlg.onHelp = SnapshotHelp(main); });
  m_window->SetModalDialog(false);
  // The dialog pumped messages: the item is looked up again.
  if (auto* again = dynamic_cast<CRecordingItem*>(held.Find(m_model)); stored && again) {
    // The item is read anew from the registry, where the dialog's changes went, before its text is
    // refreshed.
    again->LoadFromRegistry();
    OnItemTextChanged(again);
  }
  return stored;
}

void ModelLink::OnPreviewVideo() {
  CSourceNode* node = SelectedNode();
  int device = -1;
  int input = -1;
  if (!node || !GetNodeDeviceVideo(node, &device, &input)) return;
  int mediaSource = -1;
  CConsoleModel::GetNodeSource(node, nullptr, &mediaSource);
  // A result of 1 ends the preview before the capture program is launched.
  if (m_model.CheckStartSource(node, true) == 1) return;
  // The view needs a running source, so a failed launch ends the command before a view is looked
  // for or made.
  if (!m_model.LaunchSourceAndWait(device, mediaSource, false, true)) return;
  const int video = input - 1;
  for (const auto& view : m_localViews) {
    // One view per device and video: an existing one is shown again rather than joined by a
    // second.
    if (view->Device() == device && view->Video() == video) {
      view->Show(mediaSource);
      return;
    }
  }
  auto view = std::make_unique<CLocalViewItem>(MakeLocalViewOwner());
  // A view that fails to open is destroyed on return and never enters the list.
  if (!view->Open(device, mediaSource, video)) return;
  m_localViews.push_back(std::move(view));
}

void ModelLink::OnCreateWebPage() {
  CSourceNode* node = SelectedNode();
  int device = -1;
  int input = -1;
  if (!node || !m_window || !GetNodeDeviceVideo(node, &device, &input)) return;
  int mediaSource = -1;
  CConsoleModel::GetNodeSource(node, nullptr, &mediaSource);
  const HeldNode held(node);
  // The result of the launch is not tested: without a capture window the page is still prepared,
  // with the frame size left at its default.
  if (!m_model.GetCaptureWindow(device)) m_model.LaunchSourceAndWait(device, mediaSource, false, true);
  // The launch pumped messages: the node is looked up again.
  node = held.Find(m_model);
  if (!node) return;
  // The frame size is asked for once the capture program runs, also when it was started just now.
  FrameSize capture;
  if (const platform::HWND window = m_model.GetCaptureWindow(device)) {
    platform::DWORD_PTR size = 0;
    // The wait is bounded by the time-out and given up for a hung window, so a stuck capture
    // program can't freeze the main window for good.
    if (platform::SendMessageTimeout(window, WM_CAPTURE_FRAME_SIZE, 0, static_cast<platform::LPARAM>(input - 1),
                                     platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG,
                                     CConsoleModel::kFrameSizeTimeoutMs, &size)) {
      // Width is in the low word and height in the next one: 0x01E00280 gives 640 by 480.
      capture.width = static_cast<int>(size & 0xFFFF);
      capture.height = static_cast<int>((size >> 16) & 0xFFFF);
    }
  }
  // The id packs the device into the high word and the input, counted from one, into the low word:
  // device 12, input 1 is 0x000C0001.
  const CSourceNode* captureNode = m_model.FindNode(0, (device << 16) | (input & 0xFFFF), FindMode::AnyCaptureSource);
  const int port = m_model.WebServerPort();
  CNewWebPageDlg newPage(m_window, platform::LoadIcon(kWebPageIcon), node, port, m_model.InstallDir());
  WebPageSettings settings = ReadWebPageSettings();
  const ConsoleSettings& own = m_model.Settings();
  // The console's own settings replace the values just read, and this has to happen before
  // PrepareCreatePage takes them.
  settings.audioRate = own.audioRate;
  settings.motionLogs = own.dynIndexMdLogs;
  settings.mirror = own.dynIndexMirror;
  settings.clips = own.dynIndexClips;
  settings.indexName = own.dynIndexName;
  // When no capture source has that id, the selected node's name stands in for it.
  PrepareCreatePage(newPage.Page(), settings, device, input, capture, captureNode ? captureNode->m_name : node->m_name);
  CWebPagesDlg pages(m_window, port, m_model.InstallDir());
  // The list dialog is given the address of newPage, which is declared first and so is destroyed
  // after it.
  pages.SetNewPageDialog(&newPage);
  m_window->SetModalDialog(true);
  pages.DoModal();
  m_window->SetModalDialog(false);
}

// Bundles what a local view needs from the main window. The callbacks capture `this`, so the views
// must not call them after this object is gone; m_localViews holds the views made here.
LocalViewOwner ModelLink::MakeLocalViewOwner() {
  LocalViewOwner owner;
  owner.model = &m_model;
  owner.window = m_window;
  owner.frameSource = [this](int device) { return GetFrameSource(device); };
  // Without a window an empty icon is returned, so a view can ask at any time.
  owner.icon = [this](int image) { return m_window ? m_window->Look().TreeIcon(image) : QIcon(); };
  // Read from the settings at each call, so a changed value counts without making the view again.
  owner.fastPreview = [this] { return m_settings.GetDwordDefault("Manager", "Fast Preview", 0) != 0; };
  owner.openSettings = [this](CSourceNode* input) {
    // The edit command carries no node and is preceded by the selection, so the order matters.
    SelectNode(input);
    HandleCommand(kCommandEdit);
  };
  return owner;
}

void ModelLink::OpenLocalViews(bool startInTray) {
  for (int id : StoredLocalViewIds()) {
    auto view = std::make_unique<CLocalViewItem>(MakeLocalViewOwner());
    // Views that do not load or open are dropped for this run; the loop goes on with the next
    // stored id.
    if (view->LoadAndOpen(id, startInTray)) m_localViews.push_back(std::move(view));
  }
}

void ModelLink::CloseLocalViews() {
  // Closed as at every shut-down: the open ones open again at the next start.
  for (const auto& view : m_localViews) view->Close(false);
  // Each view is closed before the list destroys it.
  m_localViews.clear();
}

void ModelLink::ShowLocalViews(bool shown) {
  for (const auto& view : m_localViews) view->ShowDisplay(shown);
}

// Tells the modules by a direct call and the capture programs by a posted message, so a busy
// capture program does not hold up the main window. Empty module slots and entries without a
// window are passed over.
void ModelLink::AnnounceDisappear(bool hidden) {
  const platform::WPARAM flag = hidden ? 1 : 0;
  for (int index = 0; index < kModuleCount; ++index) {
    if (CModuleProcess* module = m_model.Module(index)) module->Disappear(static_cast<int>(flag));
  }
  for (const CaptureProcessEntry& entry : m_model.CaptureProcesses()) {
    if (entry.window) platform::PostMessage(entry.window, WM_TAMREL_DISAPPEAR, flag, 0);
  }
}

void ModelLink::OnLocalViewViewers(int device, int inputIndex, int viewers, int) {
  for (const auto& view : m_localViews) {
    // inputIndex counts from zero, like Video(), so it is compared without a shift.
    if (view->Device() == device && view->Video() == inputIndex) view->ShowViewers(viewers);
  }
}

// A size change is reported for a whole device, so the views of each of its inputs are updated.
void ModelLink::OnLocalViewSizeChanged(int device) {
  for (const auto& view : m_localViews) {
    if (view->Device() == device) view->UpdateSizeFromSource();
  }
}

// Passes true where the shut-down passes false. The closed view stays in m_localViews, where
// OnPreviewVideo finds it and shows it again.
void ModelLink::CloseLocalView(int device, int inputIndex) {
  for (const auto& view : m_localViews) {
    if (view->Device() == device && view->Video() == inputIndex) view->Close(true);
  }
}
