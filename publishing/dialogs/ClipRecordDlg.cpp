/*
 * Collects the settings for one clip and follows its recording to the end. OnOK checks the input,
 * lets PlanClipJob turn it into a plan, takes the job's lock, asks about overwriting and launches;
 * from then on a one-second timer shows the time and polls the job. m_controls holds the stage,
 * Idle, Recording or Stopping, and decides what OK and Cancel do. Stop only asks the job to end:
 * the timer sees it finish, completes it and closes the window.
 */
#include "publishing/dialogs/ClipRecordDlg.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <QComboBox>
#include <QProgressBar>

#include "platform/bus/Bus.h"
#include "platform/ui/MessageBox.h"
#include "publishing/MessageText.h"
#include "publishing/ProductValues.h"
#include "publishing/dialogs/DialogHelp.h"
#include "sourcetree/SourceNode.h"

using namespace platform;

namespace {

// The node types offered in the Source box; other nodes are passed over.
bool IsRecordableSource(const CSourceNode* node) {
  const int type = node->Type();
  return type == kNodeVideoInput || type == kNodeNetworkCamera || type == kNodeScreenCapture;
}

}  // namespace

CClipRecordDlg::CClipRecordDlg(Wnd* mainWindow, HWND notifyWindow, QIcon icon, IClipRecordHost& host,
                               std::string installFolder)
    : Dialog(kTemplateId, mainWindow),
      m_mainWindow(mainWindow),
      m_notifyWindow(notifyWindow),
      m_icon(std::move(icon)),
      m_host(host),
      m_installFolder(std::move(installFolder)) {
  Map(this)
      .Notify(kLength, EN_CHANGE, &CClipRecordDlg::OnLengthChange)
      .Notify(kFrameRate, EN_CHANGE, &CClipRecordDlg::OnFrameRateChange)
      .Notify(kFileName, EN_CHANGE, &CClipRecordDlg::OnFileNameChange)
      .Notify(kRecordAudio, BN_CLICKED, &CClipRecordDlg::OnAudioClicked)
      .Notify(kRecordVideo, BN_CLICKED, &CClipRecordDlg::OnVideoClicked)
      .Notify(kHelp, BN_CLICKED, &CClipRecordDlg::OnHelp)
      .Message(WM_HELP, &CClipRecordDlg::OnHelpKey)
      .Timer(&CClipRecordDlg::OnTimer);
}

CClipRecordDlg::~CClipRecordDlg() = default;

// The dialog frees itself here, so no member may be used after DestroyWindow.
void CClipRecordDlg::PostNcDestroy() { delete this; }

// Fills in the defaults and the Source box. m_sources gets a node for each entry added to the box,
// in the same order, so OnOK can use the box's index to find the node.
BOOL CClipRecordDlg::OnInitDialog() {
  if (!m_icon.isNull() && Widget()) Widget()->setWindowIcon(m_icon);
  SetDlgItemText(kAudioSource, ReadProductText("\\Audio", "Input Name", "Audio"));
  SetDlgItemText(kLength, "60");
  SetDlgItemText(kFrameRate, "10");
  SetDlgItemText(kFileName, FirstFreeClipName(m_installFolder));
  SetDlgItemText(kTitle, "My Video Clip");

  auto* combo = GetDlgItemAs<QComboBox>(kSource);
  const CSourceNode* selected = m_host.SelectedNode();
  int selection = 0;
  for (const CSourceNode* source : m_host.MediaSources()) {
    if (!source) continue;
    for (std::size_t i = 0; i < source->ChildCount(); ++i) {
      const CSourceNode* child = source->ChildAt(i);
      // Looks at each child and at the child's own children, but no deeper.
      std::vector<const CSourceNode*> candidates = {child};
      for (std::size_t j = 0; j < child->ChildCount(); ++j) candidates.push_back(child->ChildAt(j));
      for (const CSourceNode* node : candidates) {
        if (!IsRecordableSource(node)) continue;
        // Taken before the push, the size is the index this node is about to get: with two nodes
        // stored already it is 2. If the tree's selected node is not recordable, the first entry
        // stays chosen.
        if (node == selected) selection = static_cast<int>(m_sources.size());
        m_sources.push_back(node);
        if (combo) combo->addItem(QString::fromStdString(node->m_name));
      }
    }
  }
  if (combo && !m_sources.empty()) combo->setCurrentIndex(selection);
  if (auto* progress = GetDlgItemAs<QProgressBar>(kProgress)) {
    progress->setRange(0, 100);
    progress->setValue(50);
    progress->setFormat(QString());
    progress->hide();
  }
  CheckDlgButton(kRecordAudio, BST_CHECKED);
  CheckDlgButton(kRecordVideo, BST_CHECKED);
  // Comes last, so the buttons start in the Idle state whatever the change handlers did while the
  // fields were being filled.
  SetControls(Controls::Idle);
  return TRUE;
}

// The one place that changes m_controls, so the stage and the controls stay in step. Input is open
// only in Idle. The Cancel button reads Stop in the other two stages and is disabled in Stopping,
// as the request has already been made.
void CClipRecordDlg::SetControls(Controls state) {
  m_controls = state;
  const bool idle = state == Controls::Idle;
  for (const int id : {static_cast<int>(IDOK), static_cast<int>(kLength), static_cast<int>(kFrameRate),
                       static_cast<int>(kFileName), static_cast<int>(kTitle), static_cast<int>(kSource),
                       static_cast<int>(kRecordVideo), static_cast<int>(kRecordAudio)}) {
    EnableDlgItem(id, idle);
  }
  EnableDlgItem(IDCANCEL, state != Controls::Stopping);
  SetDlgItemText(IDCANCEL, idle ? "Cancel" : "&Stop");
}

// Tests only that something was typed; the size of the value is judged by PlanClipJob.
void CClipRecordDlg::OnLengthChange() { EnableDlgItem(IDOK, !GetDlgItemText(kLength).empty()); }

void CClipRecordDlg::OnFrameRateChange() {
  // atol gives 0 for text that does not start with a number, so "abc" and "0" both disable OK.
  // "45" leaves it enabled and is left to PlanClipJob.
  EnableDlgItem(IDOK, std::atol(GetDlgItemText(kFrameRate).c_str()) != 0);
}

void CClipRecordDlg::OnFileNameChange() {
  const std::string name = GetDlgItemText(kFileName);
  // A name with a space disables OK: "my clip" does, "my_clip" does not.
  EnableDlgItem(IDOK, !name.empty() && name.find(' ') == std::string::npos);
}

void CClipRecordDlg::OnAudioClicked() {
  // A clip needs at least one stream, so OK is disabled when both boxes are cleared.
  EnableDlgItem(IDOK, IsDlgButtonChecked(kRecordAudio) == BST_CHECKED || IsDlgButtonChecked(kRecordVideo) == BST_CHECKED);
}

void CClipRecordDlg::OnVideoClicked() {
  const bool video = IsDlgButtonChecked(kRecordVideo) == BST_CHECKED;
  EnableDlgItem(kSource, video);
  EnableDlgItem(kFrameRate, video);
  EnableDlgItem(IDOK, video || IsDlgButtonChecked(kRecordAudio) == BST_CHECKED);
}

// Returns nothing, which lets OnOK report a bad setting and leave in one statement. The focus
// moves to the field at fault.
void CClipRecordDlg::Refuse(const char* text, int focus) {
  MessageBox(this, text, kSettingCaption, MB_OK | MB_ICONEXCLAMATION);
  GotoDlgCtrl(focus);
}

void CClipRecordDlg::OnOK() {
  // While a recording runs or stops, OK does nothing, so m_job handles one recording at a time.
  if (m_controls != Controls::Idle) return;
  const auto* combo = GetDlgItemAs<QComboBox>(kSource);
  const int index = combo ? combo->currentIndex() : -1;
  // A source is needed even for audio alone, since the device and input numbers come from it.
  if (index < 0 || static_cast<std::size_t>(index) >= m_sources.size()) return;
  const CSourceNode* node = m_sources[static_cast<std::size_t>(index)];
  int device = -1;
  int input = -1;
  GetNodeDeviceVideo(node, &device, &input);
  // Inputs count from 1 and the job's video index from 0: input 1 becomes 0, while input 0 would
  // become -1 and is refused. Values left at -1 end here too.
  if (device < 0 || input - 1 < 0) return;
  m_host.LaunchSourceForNode(node);
  if (m_host.CheckStartSource(node) != 0) return;

  ClipRecordSettings settings;
  settings.lengthText = GetDlgItemText(kLength);
  settings.frameRateText = GetDlgItemText(kFrameRate);
  settings.fileName = GetDlgItemText(kFileName);
  settings.title = GetDlgItemText(kTitle);
  settings.audio = IsDlgButtonChecked(kRecordAudio) == BST_CHECKED;
  settings.video = IsDlgButtonChecked(kRecordVideo) == BST_CHECKED;
  settings.device = device;
  settings.videoIndex = input - 1;
  ClipJobPlan plan;
  switch (PlanClipJob(m_installFolder, settings, &plan)) {
    case ClipSettingError::None: break;
    case ClipSettingError::Length: return Refuse(kLengthText, kLength);
    case ClipSettingError::FrameRate: return Refuse(kFrameRateText, kFrameRate);
    case ClipSettingError::NameTooLong:
    case ClipSettingError::BadName: return Refuse(kNameText, kFileName);
  }
  m_clipName = settings.fileName;
  // The lock is taken before the overwrite question, so the name stays reserved while the user
  // decides. Answering No has to release it again.
  if (m_job.TakeLock(plan) != CClipRecorderJob::StartResult::Started) {
    MessageBox(this, FillMessage(kLockedText, m_clipName), kErrorCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  std::error_code error;
  // With an error code exists does not throw; if the check fails it gives false and no question is
  // asked.
  if (std::filesystem::exists(plan.clipPath, error) &&
      MessageBox(this, kOverwriteText, kOverwriteCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    m_job.ReleaseLock();
    return;
  }
  // Set before the launch and put back to Idle if that fails, so the user can try again.
  SetControls(Controls::Recording);
  if (m_job.Launch(plan) != CClipRecorderJob::StartResult::Started) {
    MessageBox(this, kStartFailedText, kErrorCaption, MB_OK | MB_ICONEXCLAMATION);
    SetControls(Controls::Idle);
    return;
  }
  m_lengthSeconds = plan.lengthSeconds;
  m_startTime = static_cast<long long>(std::time(nullptr));
  if (auto* progress = GetDlgItemAs<QProgressBar>(kProgress)) {
    progress->setRange(0, m_lengthSeconds);
    progress->setValue(0);
    progress->setFormat("0:00:00");
    progress->show();
  }
  SetTimer(kProgressTimer, 1000);
}

// Splits the seconds into hours, minutes and seconds: 3725 gives "1:02:05". The bar stops at the
// planned length, while the text goes on counting if the job takes longer.
void CClipRecordDlg::ShowElapsed() {
  const long long elapsed = static_cast<long long>(std::time(nullptr)) - m_startTime;
  char caption[32];
  std::snprintf(caption, sizeof caption, "%lld:%02lld:%02lld", elapsed / 3600, elapsed / 60 % 60, elapsed % 60);
  if (auto* progress = GetDlgItemAs<QProgressBar>(kProgress)) {
    progress->setValue(static_cast<int>(std::min<long long>(elapsed, m_lengthSeconds)));
    progress->setFormat(QString::fromLatin1(caption));
  }
}

void CClipRecordDlg::OnTimer(UINT_PTR id) {
  if (id != kProgressTimer) return;
  ShowElapsed();
  // Ticks go on in Stopping as well, since only this poll notices that a stopped job has ended.
  if (m_job.Poll() != CClipRecorderJob::State::Finished) return;
  KillTimer(kProgressTimer);
  // Only a completed clip is announced. The message is posted, so the list refills later from its
  // own queue and not inside this call.
  if (m_job.Complete() && m_notifyWindow) platform::PostMessage(m_notifyWindow, WM_CLIP_RECORDED, 0, 0);
  // Back to Idle first, or OnCancel would ask for another stop or return without closing. OnCancel
  // comes last because the dialog may be deleted by it.
  SetControls(Controls::Idle);
  OnCancel();
}

// The meaning depends on the stage: Recording asks the job to stop and keeps the window, Stopping
// ignores the call, and Idle closes.
void CClipRecordDlg::OnCancel() {
  if (m_controls == Controls::Recording) {
    m_job.Stop();
    SetControls(Controls::Stopping);
    return;
  }
  if (m_controls == Controls::Stopping) return;
  DestroyWindow();
}

void CClipRecordDlg::OnHelp() { PostHelpTopic(m_mainWindow, kHelpTopic); }

LRESULT CClipRecordDlg::OnHelpKey(WPARAM, LPARAM) {
  OnHelp();
  return TRUE;
}
