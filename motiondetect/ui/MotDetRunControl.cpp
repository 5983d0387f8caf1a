/*
 * Runs one start and one stop of a detection thread at a time, and lets the user add, edit and
 * delete the profiles in the list. Waits on a thread are bounded: when one runs out, PostDeferred
 * puts the step aside, and OnTimer and OnDeferred call the method again until it succeeds or
 * reaches its retry cap. m_pendingStart holds a thread until its start is settled, then
 * m_runningThreads holds it until StopProfile removes it. m_busy, m_stoppingProfile and
 * m_quitPosted carry the state between calls. When the last thread ends the program shuts down,
 * unless a setup dialog is open or the caller keeps that decision.
 */
#include "motiondetect/ui/MotDetDlg.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>

#include <QListWidget>

#include "common/SuiteMessages.h"
#include "motiondetect/EventRecorder.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/ProfilePassword.h"
#include "motiondetect/ProfileSetupStore.h"
#include "motiondetect/ResponseKeys.h"
#include "motiondetect/ui/LoadFormatted.h"
#include "motiondetect/ui/MainWindowRules.h"
#include "motiondetect/ui/MotDetDlgShared.h"
#include "motiondetect/ui/ProfileSetupDlg.h"
#include "platform/bus/Bus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

// The main window's run control (starting, stopping, shutting down) and its editing and
// deleting of profiles.

using namespace platform;
using namespace motdetdlg;

// ---- Run control ---------------------------------------------------------------------------------

void CMotDetDlg::PostDeferred(WPARAM wParam, DeferredOp op, bool later) {
  if (!later) {
    // Goes straight to the message queue, so the step runs after the current handler has returned.
    PostMessage(WM_MOTDET_DEFERRED, wParam, op);
    return;
  }
  // A step that waits is tried again after a short pause, never in a tight loop.
  const auto entry = std::make_pair(wParam, op);
  // The pair is the key: a second ContinueStop for profile 7 before the timer fires adds nothing,
  // while one for profile 8 gets its own entry.
  if (std::find(m_later.begin(), m_later.end(), entry) == m_later.end()) m_later.push_back(entry);
  SetTimer(kRetryTimer, kRetryMs);
}

void CMotDetDlg::OnTimer(UINT_PTR id) {
  if (id != kRetryTimer) return;
  // The timer works as a one-shot; PostDeferred sets it again when a step still has to wait.
  KillTimer(kRetryTimer);
  std::vector<std::pair<WPARAM, DeferredOp>> due;
  // The list is emptied before posting, so a step that must wait once more is entered afresh and
  // not mistaken for a duplicate of the entry now being served.
  due.swap(m_later);
  for (const auto& [wParam, op] : due) PostMessage(WM_MOTDET_DEFERRED, wParam, op);
}

LRESULT CMotDetDlg::OnDeferred(WPARAM wParam, LPARAM op) {
  // A profile id for the start and stop steps. For ContinueStart it is the quiet flag instead, and
  // the profile id comes from m_pendingStart.
  const int id = static_cast<int>(wParam);
  switch (op) {
    case ContinueStart:
      if (m_pendingStart) StartProfile(m_pendingStart->GetProfileId(), id);
      break;
    case ShutdownOp:
      Shutdown();
      break;
    case ContinueStop:
      StopProfile(id, true);
      break;
    case ShowSelectionOp:
      ShowSelection();
      break;
    case StartLocalOp:
      StartLocal(id);
      break;
    case StartRemoteOp:
      StartRemote(id);
      break;
    case StopRemoteOp:
      StopRemote(id);
      break;
    default:
      break;
  }
  return 0;
}

// Gives an index, which holds only until m_runningThreads next changes. A thread still in
// m_pendingStart is not found here.
int CMotDetDlg::FindRunning(int id) const {
  for (std::size_t i = 0; i < m_runningThreads.size(); ++i) {
    if (m_runningThreads[i].thread->GetProfileId() == id) return static_cast<int>(i);
  }
  return -1;
}

std::vector<int> CMotDetDlg::RunningProfiles() const {
  std::vector<int> ids;
  for (const Running& running : m_runningThreads) ids.push_back(running.thread->GetProfileId());
  return ids;
}

platform::HWND CMotDetDlg::PreviewWindowOf(int id) const {
  const int index = FindRunning(id);
  return index < 0 ? 0 : m_runningThreads[static_cast<std::size_t>(index)].thread->GetPreviewWindow();
}

int CMotDetDlg::PendingStops() const {
  // Counted from the threads themselves, so that a stop asked twice is never counted twice.
  return static_cast<int>(std::count_if(m_runningThreads.begin(), m_runningThreads.end(),
                                        [](const Running& r) { return r.thread->m_stopping; }));
}

// Called once to begin a start and again, through ContinueStart, for each further wait. Later
// calls find m_pendingStart set and do not use id, so a caller must first make sure that no other
// start is pending, as StartLocal and StartRemote do. With a retry cap of 3, for example, two
// expired waits are put off and the third gives the start up.
void CMotDetDlg::StartProfile(int id, int quiet) {
  if (!m_pendingStart) {
    auto thread = std::make_unique<CDetectionThread>(id, quiet != 0, m_ticks);
    thread->SetPreviewWindow(m_hidden ? 0 : GetSafeHwnd());
    thread->SetStatusWindow(m_mainWnd);
    // On failure the local pointer frees the thread object, and no member has been changed yet.
    if (!thread->CreateThread()) return;
    m_pendingStart = std::move(thread);
    m_pendingQuiet = quiet;
    m_startRetries = 0;
  }
  // The start message is posted once for each thread; a retry only waits again.
  if ((m_busy & kStartPosted) == 0) {
    m_pendingStart->PostThreadMessage(WM_DETECT_START, quiet != 0 ? 1 : 0);
    m_busy |= kStartPosted;
  }
  if (m_pendingStart->StartDone().Wait(kStartWaitMs) != WAIT_OBJECT_0) {
    if (++m_startRetries < kStartRetryCap) {
      PostDeferred(static_cast<WPARAM>(quiet), ContinueStart, true);
      return;
    }
    // The thread never answered: it is ended like an engine that could not start.
    m_pendingStart->PostThreadMessage(WM_DETECT_STOP);
  }
  m_pendingStart->StartDone().Reset();
  m_busy &= ~kStartPosted;
  // After a give-up m_startRetries equals the cap, so the start counts as failed even if the state
  // has become nonzero in the meantime.
  const bool started = m_startRetries < kStartRetryCap && m_pendingStart->GetState() != 0;
  const int profile = m_pendingStart->GetProfileId();
  // Moved into the list before the outcome is acted on, because StopProfile finds threads through
  // FindRunning. A failed start is thus cleaned up on the same path as an ordinary stop.
  m_runningThreads.push_back(Running{std::move(m_pendingStart)});
  if (started) {
    if (QListWidgetItem* item = FindItem(profile)) {
      SetItemImage(item, quiet != 0 ? kImageRunningRemote : kImageRunningHere);
      SelectOnly(item);
      if (m_mainWnd != 0) {
        platform::PostMessage(m_mainWnd, WM_TAMREL_SET_STATUS, MakeStatusWord(StatusState::Running, StatusKind::MotionProfile),
                              static_cast<LPARAM>(profile));
      }
      // SelectOnly blocks the selection signals, so the display has to be brought up to date by
      // hand.
      ShowSelection();
    }
  } else {
    // If nothing else is running, this can go on to shut the program down.
    StopProfile(profile, true);
  }
  UpdateDisplay();
}

void CMotDetDlg::StartLocal(int id) {
  // Id 0 and a profile already running or starting are ignored, so a repeated request creates no
  // second thread.
  if (id == 0 || FindRunning(id) >= 0 || (m_pendingStart && m_pendingStart->GetProfileId() == id)) return;
  if (IsBusy() || m_pendingStart) {
    PostDeferred(static_cast<WPARAM>(id), StartLocalOp, true);
    return;
  }
  StartProfile(id, 0);
}

// True means the start was accepted, whether begun now or put off while the program is busy; it
// does not say that detection is running. False means id 0 or a profile already running or
// starting.
bool CMotDetDlg::StartRemote(int id) {
  if (id == 0 || FindRunning(id) >= 0 || (m_pendingStart && m_pendingStart->GetProfileId() == id)) return false;
  if (IsBusy() || m_pendingStart) {
    PostDeferred(static_cast<WPARAM>(id), StartRemoteOp, true);
    return true;
  }
  StartProfile(id, 1);
  return true;
}

void CMotDetDlg::StopRemote(int id) {
  // A stop for a start still under way waits for it, so that the main program's STOP is not lost.
  if (m_pendingStart && m_pendingStart->GetProfileId() == id) {
    PostDeferred(static_cast<WPARAM>(id), StopRemoteOp, true);
    return;
  }
  // Each call either ends the thread or marks it stop-requested, so this ends.
  for (;;) {
    // Searched anew on each round, because StopProfile can erase entries and go on to other marked
    // profiles, which leaves older iterators invalid.
    const auto unstopped = std::find_if(m_runningThreads.begin(), m_runningThreads.end(), [id](const Running& r) {
      return r.thread->GetProfileId() == id && !r.thread->m_stopping;
    });
    if (unstopped == m_runningThreads.end()) return;
    StopProfile(id, true);
  }
}

// One profile at a time has its turn, named by m_stoppingProfile; a stop for another is only
// marked on its thread and taken up later. Returns true only when the last thread has ended and
// shutting down is left to the caller. False covers an unknown id, a stop still under way, other
// threads still running, and a shutdown already handed on from here.
bool CMotDetDlg::StopProfile(int id, bool closeWhenIdle) {
  const int index = FindRunning(id);
  if (index < 0) {
    // A late ContinueStop can arrive for a thread already gone. The busy bit is cleared only if no
    // other stop still needs it.
    if (PendingStops() == 0 && m_stoppingProfile == -1) m_busy &= ~kStopInProgress;
    return false;
  }
  CDetectionThread* thread = m_runningThreads[static_cast<std::size_t>(index)].thread.get();
  // Set before the turn is checked, so the request is remembered, and counted by PendingStops,
  // even while another profile is being stopped.
  thread->m_stopping = true;
  // The stop and quit messages go out once, when the profile takes its turn; retries skip this
  // block and only wait.
  if (m_stoppingProfile == -1) {
    m_stoppingProfile = id;
    m_stopRetries = 0;
    thread->SetPreviewWindow(0);
    thread->PostThreadMessage(WM_DETECT_STOP, kStopToldByOwner);
    thread->PostThreadMessage(WM_DETECT_QUIT, kStopToldByOwner);
    m_busy |= kStopInProgress;
  }
  if (m_stoppingProfile != id) return false;
  const bool ended = thread->ExitEvent().Wait(kStopWaitMs) == WAIT_OBJECT_0;
  // Returning between waits lets other messages be handled. Once the cap is reached the code falls
  // through with ended still false.
  if (!ended && ++m_stopRetries < kStopRetryCap) {
    PostDeferred(static_cast<WPARAM>(m_stoppingProfile), ContinueStop, true);
    m_busy |= kStopInProgress;
    return false;
  }
  m_busy &= ~kStopInProgress;
  // Copied out first, because Abandon takes the thread's pointer out of the list and the object
  // must not be used after that.
  const bool deleteLogs = thread->m_deleteLogs;
  if (ended) {
    thread->Join();
  } else {
    // Its thread never left its loop: it is left to run out with the program, and the stop goes
    // on as if it had ended, so that the other profiles and the shutdown are not held up.
    CDetectionThread::Abandon(std::move(m_runningThreads[static_cast<std::size_t>(index)].thread));
  }
  if (deleteLogs && !DeleteProfileLogs(id)) ReportDeleteLogsFailure();
  m_runningThreads.erase(m_runningThreads.begin() + index);
  // Said only now that the profile's recorders are gone (the last of them wrote the log's close
  // record): the main program may delete the profile's log folder on it.
  if (m_mainWnd != 0) {
    platform::PostMessage(m_mainWnd, WM_TAMREL_SET_STATUS, MakeStatusWord(StatusState::Stopped, StatusKind::MotionProfile),
                          static_cast<platform::LPARAM>(id));
  }
  // A profile deleted while it ran loses its keys only now that its thread can write no more.
  if (m_deleteKeysAfterStop.erase(id) != 0) DeleteProfileKeys(id);
  SetItemImage(FindItem(id), kImageStopped);
  if (id == m_displayedProfile) {
    ClearPreview();
    UpdateDisplay();
  }
  // The turn is given up before the next stop begins, since the nested call claims it only when it
  // is -1. With 3 and 5 both marked, the end of 3 resets it, then StopProfile(5) claims it and
  // posts its own messages.
  m_stoppingProfile = -1;
  if (PendingStops() > 0) {
    for (std::size_t i = 0; i < m_runningThreads.size(); ++i) {
      if (m_runningThreads[i].thread->m_stopping) {
        StopProfile(m_runningThreads[i].thread->GetProfileId(), true);
        break;  // one stop at a time; the rest follow as each ends
      }
    }
    return false;
  }
  if (m_runningThreads.empty()) {
    // An open setup dialog keeps the program alive. RunSetupDialog, on cancel, and EditProfile,
    // after OK, check again for an idle program.
    if (closeWhenIdle && !m_modalOpen) {
      Shutdown();
      return false;
    }
    return true;
  }
  if (QListWidgetItem* item = FindItem(m_runningThreads.front().thread->GetProfileId())) {
    SelectOnly(item);
    ShowSelection();
  }
  HideWindow(true);
  return false;
}

void CMotDetDlg::ReportDeleteLogsFailure() {
  MessageBox(this, LoadString(2037), LoadString(2038), MB_OK | MB_ICONINFORMATION);
}

// Quits only on a pass that finds no stop, no start and no thread left; until then it posts itself
// again. A running profile whose password check gives anything but kProfileNoPassword calls off
// the whole shutdown before a thread is stopped.
void CMotDetDlg::Shutdown() {
  if ((m_busy & kStopInProgress) != 0 || PendingStops() != 0) {
    m_busy |= kShutdownWaiting;
    PostDeferred(0, ShutdownOp, true);
    return;
  }
  if (m_pendingStart) {
    // A start in progress completes first; its thread is then stopped with the others.
    m_busy |= kShutdownWaiting;
    PostDeferred(0, ShutdownOp, true);
    return;
  }
  if (!m_runningThreads.empty()) {
    for (const Running& running : m_runningThreads) {
      const int id = running.thread->GetProfileId();
      if (CheckProfilePassword(id, false) != kProfileNoPassword && !running.thread->m_stopping) {
        // The request is given up here, not put off, so it must no longer count as waiting.
        m_busy &= ~kShutdownWaiting;
        MessageBox(this, LoadString(2042), LoadString(2043), MB_OK | MB_ICONEXCLAMATION);
        return;
      }
    }
    // The ids are copied because StopProfile erases from m_runningThreads, which would break a
    // loop over the list itself.
    std::vector<int> ids;
    for (const Running& running : m_runningThreads) {
      if (CheckProfilePassword(running.thread->GetProfileId(), false) == kProfileNoPassword) {
        ids.push_back(running.thread->GetProfileId());
      }
    }
    // With 3 and 5 running and both ending within their first wait, StopProfile(3) leaves 5 in the
    // list, and StopProfile(5) empties it and calls Shutdown. That inner call posts the quit, and
    // m_quitPosted keeps this one from posting a second.
    for (int id : ids) {
      if (m_quitPosted) return;  // the last stop has shut down already
      if (FindRunning(id) >= 0) StopProfile(id, true);
    }
    if (m_quitPosted) return;
    if ((m_busy & kStopInProgress) != 0 || !m_runningThreads.empty()) {
      m_busy |= kShutdownWaiting;
      PostDeferred(0, ShutdownOp, true);
      return;
    }
  }
  m_busy &= ~kShutdownWaiting;
  SavePosition();
  m_quitPosted = true;
  PostQuitMessage(0);
}

// ---- Profile table helpers --------------------------------------------------------------------------

QListWidgetItem* CMotDetDlg::FindItem(int id) const {
  if (m_list == nullptr) return nullptr;
  for (int row = m_list->count() - 1; row >= 0; --row) {
    if (m_list->item(row)->data(kRoleId).toInt() == id) return m_list->item(row);
  }
  return nullptr;
}

void CMotDetDlg::SelectOnly(QListWidgetItem* item) {
  if (item == nullptr) return;
  // Blocked so that clearing and setting the selection do not run the selection handlers in
  // between. NoUpdate below then moves the current item without touching the selection just made.
  const QSignalBlocker block(m_list->selectionModel());
  m_list->clearSelection();
  item->setSelected(true);
  m_list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
}

void CMotDetDlg::SortProfiles() {
  // By Description as stored, without regard to case; a missing key sorts as "".
  // Taking the items out must not read as the user changing the selection: the displayed
  // profile, its picture and its buttons stay as they are.
  const QSignalBlocker block(m_list->selectionModel());
  // Remembered by id, as the row number may change in the sort; -1 stands for no current item.
  const int current = m_list->currentItem() != nullptr ? m_list->currentItem()->data(kRoleId).toInt() : -1;
  std::vector<QListWidgetItem*> items;
  std::set<int> selected;
  while (m_list->count() > 0) {
    // takeItem hands the item to the caller, so until addItem below takes it back the vector holds
    // it, and leaving early would leak it.
    QListWidgetItem* item = m_list->takeItem(0);
    if (item->isSelected()) selected.insert(item->data(kRoleId).toInt());
    items.push_back(item);
  }
  // Reads the stored description, not the row's text, so a new name must be saved before the list
  // is sorted.
  auto name = [](QListWidgetItem* item) {
    std::string description;
    ReadDescription(item->data(kRoleId).toInt(), description);
    return description;
  };
  // Ignoring case gives Attic, barn, Cellar, where a plain comparison would put barn last. The
  // stable sort leaves profiles of equal name in their present order.
  std::stable_sort(items.begin(), items.end(), [&](QListWidgetItem* a, QListWidgetItem* b) {
    return strcasecmp(name(a).c_str(), name(b).c_str()) < 0;
  });
  for (QListWidgetItem* item : items) {
    m_list->addItem(item);
    item->setSelected(selected.count(item->data(kRoleId).toInt()) != 0);
  }
  if (QListWidgetItem* item = FindItem(current)) m_list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
}

// ---- Editing and deleting ------------------------------------------------------------------------------

bool CMotDetDlg::RefuseWhileModal() {
  if (!m_modalOpen) return false;
  MessageBox(this, LoadString(2066), LoadString(2047), MB_OK | MB_ICONINFORMATION);
  return true;
}

// Only kProfileProtected brings up a message; another result that is not kProfileNoPassword
// refuses silently.
bool CMotDetDlg::PasswordRefuses(int id) {
  const int check = CheckProfilePassword(id, true);
  if (check == kProfileProtected) MessageBox(this, LoadString(2030), LoadString(2031), MB_OK | MB_ICONEXCLAMATION);
  return check != kProfileNoPassword;
}

bool CMotDetDlg::RunSetupDialog(CProfileSetupDlg& dialog) {
  SetToolTips(false);
  // DoModal handles messages while it is open, so threads can still end under it. This flag keeps
  // StopProfile from shutting down then, and keeps a second setup dialog from opening.
  m_modalOpen = true;
  const INT_PTR result = dialog.DoModal();
  m_modalOpen = false;
  SetToolTips(true);
  if (result == IDOK) return true;
  // The main program started the detector for this dialog alone: nothing left to do.
  if (m_runningThreads.empty() && !m_pendingStart) Shutdown();
  return false;
}

void CMotDetDlg::EditProfile(int id) {
  if (RefuseWhileModal()) return;
  if (id == -1) id = m_displayedProfile;
  if (PasswordRefuses(id)) return;
  CProfileSetupDlg dialog(this);
  dialog.m_profileId = id;
  dialog.m_newProfile = false;
  if (!RunSetupDialog(dialog)) return;
  const std::string name = dialog.ProfileName();
  // The row, and the thread below, are looked up only after the dialog has closed, because both
  // lists can change while it is open.
  if (QListWidgetItem* item = FindItem(id)) {
    item->setText(QString::fromStdString(name));
    item->setData(kRoleState, ProtectionImage(id));
  }
  const int index = FindRunning(id);
  if (index >= 0) m_runningThreads[static_cast<std::size_t>(index)].thread->SetProfileId(id);
  SortProfiles();
  // The log folder's name file follows the profile's name; a recorder of profile 0 writes no log.
  const std::string folder = ProfileLogFolder(id);
  if (!folder.empty() && std::filesystem::exists(folder)) {
    CEventRecorder recorder(0, name, folder + "/index.html", RecorderKind::Web);
    recorder.SetName(name);
  }
  if (m_mainWnd != 0) platform::PostMessage(m_mainWnd, WM_TAMREL_UPDATE_PROFILE, 4, static_cast<LPARAM>(id));
  UpdateDisplay();
  if (m_runningThreads.empty() && !m_pendingStart) Shutdown();
}

void CMotDetDlg::NewProfile(WPARAM flags, LPARAM preset) {
  if (RefuseWhileModal()) return;
  const NewProfileRequest request = DecodeNewProfileRequest(flags, preset);
  CProfileSetupDlg dialog(this);
  // A placeholder: the dialog's DoModal allocates the real id, which is read back below only after
  // OK.
  dialog.m_profileId = -1;
  dialog.m_newProfile = true;
  dialog.m_presetGiven = true;
  dialog.m_presetDevice = request.device;
  dialog.m_presetInput = request.input;
  if (!RunSetupDialog(dialog)) return;
  const int id = dialog.m_profileId;
  auto* item = new QListWidgetItem(QString::fromStdString(dialog.ProfileName()));
  item->setData(kRoleId, id);
  item->setData(kRoleState, ProtectionImage(id));
  m_list->addItem(item);
  SetItemImage(item, kImageStopped);
  item->setSelected(true);
  m_list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
  m_tableFocus = true;
  if (request.start) {
    // Posted, so the start runs after this method is done. The row is already in the list by then,
    // and StartProfile needs it to show the profile as running.
    PostDeferred(static_cast<WPARAM>(id), StartLocalOp, false);
    if (m_hiddenByUser) ShowAgain();
  }
  if (m_mainWnd != 0) platform::PostMessage(m_mainWnd, WM_TAMREL_UPDATE_PROFILE, 4, static_cast<LPARAM>(id));
}

// The response profiles are deleted first, because their numbers are stored under the very key
// that is removed last.
void CMotDetDlg::DeleteProfileKeys(int id) {
  const std::string key = ProfileKeyName(id);
  for (int level = 1; level <= 3; ++level) {
    DWORD response = 0;
    char name[16];
    std::snprintf(name, sizeof name, "Response_%d", level);
    CRegKeyEntry* entry = g_productSettings.GetSubkey(key.c_str(), false);
    if (entry == nullptr || entry->QueryDword(name, &response, 0) != 0) continue;
    // Read as unsigned but tested as signed: 0xFFFFFFFF becomes -1 and is passed over, while 0 and
    // above are deleted.
    if (static_cast<int>(response) >= 0) DeleteResponseProfile(static_cast<int>(response));
  }
  g_productSettings.DeleteSubkey(key.c_str());
}

// True means the profile is gone or going, also when it had no row to begin with; false means the
// password check or the user refused. Both questions are asked before anything changes, so Cancel
// at the second leaves the profile as it was.
bool CMotDetDlg::DeleteProfile(int id) {
  if (PasswordRefuses(id)) return false;
  QListWidgetItem* item = FindItem(id);
  const int index = FindRunning(id);
  if (item == nullptr) return true;
  std::string question = LoadFormatted(2032, item->text().toStdString());
  if (index >= 0) question += LoadString(2033);
  if (MessageBox(this, question, LoadString(2035), MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  const int logs = MessageBox(this, LoadString(2036), LoadString(2035), MB_YESNOCANCEL | MB_ICONQUESTION);
  if (logs == IDCANCEL) return false;
  const bool deleteLogs = logs == IDYES;
  // Cleared before StopProfile is called, which then skips its refresh for the displayed profile.
  if (id == m_displayedProfile) m_displayedProfile = -1;
  bool lastStopped = false;
  if (index >= 0) {
    // Left on the thread for StopProfile, which deletes the logs once the wait for the thread is
    // over, possibly in a later call.
    m_runningThreads[static_cast<std::size_t>(index)].thread->m_deleteLogs = deleteLogs;
    // Its keys go once its thread has ended: the engine may still write its response keys.
    m_deleteKeysAfterStop.insert(id);
    // If this thread is already marked and some stop has its turn, that chain of stops will reach
    // it and find the log and key requests set above.
    if (!m_runningThreads[static_cast<std::size_t>(index)].thread->m_stopping || m_stoppingProfile == -1) {
      // Passing false holds the shutdown back until the row is removed and the main program told.
      // A stop that needs more waits returns false here, and its ContinueStop takes care of the
      // shutdown.
      lastStopped = StopProfile(id, false);
    }
  } else {
    DeleteProfileKeys(id);
  }
  // takeItem only detaches the item from the list; the delete frees it.
  delete m_list->takeItem(m_list->row(FindItem(id)));
  if (m_mainWnd != 0) platform::PostMessage(m_mainWnd, WM_TAMREL_UPDATE_PROFILE, 4, static_cast<LPARAM>(id));
  if (deleteLogs && index < 0 && !DeleteProfileLogs(id)) ReportDeleteLogsFailure();
  if (lastStopped) Shutdown();
  return true;
}
