// The modules whose operations differ from CModuleProcess's: motion detection's profile delete,
// the recording and the schedule pseudo-modules.
#include <string>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "common/SuiteCommandLine.h"
#include "console/model/ConsoleModel.h"
#include "console/model/ModuleProcess.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "sourcetree/RecordingItem.h"
#include "sourcetree/ScheduleItem.h"

namespace {

// A null product key counts as empty text, so the result then starts with the backslash. Otherwise
// "MotDet\\7" becomes the product key, a backslash and MotDet\7.
std::string ProductPath(const std::string& relative) {
  const char* product = GetProductKey();
  return std::string(product ? product : "") + "\\" + relative;
}

}  // namespace

// ---- Motion detection ---------------------------------------------------------------------------

bool CMotDetModule::DeleteProfile(CSourceNode* item) {
  if (!item || !Owner()) return false;
  IConsoleView& view = Owner()->View();
  // The question comes before any change, so Cancel leaves the profile untouched. Yes and No both
  // delete the profile's keys; only Yes goes on to the log folder.
  const int answer = view.MessageBox(ConsoleText::kDeleteMotionLogs, ConsoleText::kDeleteMotionProfile,
                                     platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
  if (answer == platform::IDCANCEL) return false;
  const int id = item->GetId();
  // A running profile's detector confirms its stop with a status; a profile that does not run
  // writes nothing.
  const bool profileRuns = item->m_state == kStateRunning || item->m_state == kStateActive;
  // The stop is posted whenever the detector runs, even for a profile that looks idle, because
  // StopProfile stands before profileRuns in the chain. stopAsked is true only if the message was
  // handed over and the profile was running, so only then is a stop report waited for.
  const bool stopAsked = IsRunning() && StopProfile(item, 0) && profileRuns;
  const std::string keyPath = ProductPath("MotDet\\" + std::to_string(id));
  {
    CRegKeyEntry key;
    if (key.Open(platform::HKEY_LOCAL_MACHINE, keyPath.c_str(), platform::KEY_READ) == platform::ERROR_SUCCESS) {
      // The response numbers are stored only in this profile's key, so they are followed before
      // that key is deleted. A value of 12 in Response_1 removes the key Response\12. A value that
      // is missing, not a DWORD or 0xFFFFFFFF names no response and is passed over.
      for (int i = 1; i <= 3; ++i) {
        platform::DWORD response = 0;
        platform::DWORD type = 0;
        platform::DWORD size = sizeof response;
        const std::string name = "Response_" + std::to_string(i);
        if (key.QueryValue(name.c_str(), &type, &response, &size) != platform::ERROR_SUCCESS || size != sizeof response ||
            type != platform::REG_DWORD || response == 0xFFFFFFFFu) {
          continue;
        }
        platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, ProductPath("Response\\" + std::to_string(response)).c_str());
      }
    }
  }
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, keyPath.c_str());
  // Posted rather than sent, so the main window handles the update after this method has returned,
  // with the keys already gone.
  PostToMain(WM_TAMREL_UPDATE_PROFILE, static_cast<platform::WPARAM>(StatusKind::MotionProfile),
             static_cast<platform::LPARAM>(id));
  if (answer == platform::IDYES) {
    std::string folder = InstallPaths::Join(Owner()->InstallDir(), "Webcast\\MotDet\\Profile" + std::to_string(id));
    if (stopAsked) {
      m_logsAfterStop[id] = std::move(folder);
    } else {
      DeleteLogs(folder);
    }
  }
  return true;
}

void CMotDetModule::OnProfileStopped(int id) {
  const auto pending = m_logsAfterStop.find(id);
  if (pending == m_logsAfterStop.end()) return;
  // The folder is moved out and the entry erased before the deletion, which may open a message
  // box. A second stop report for the same id then finds nothing to do.
  const std::string folder = std::move(pending->second);
  m_logsAfterStop.erase(pending);
  DeleteLogs(folder);
}

void CMotDetModule::DeleteLogs(const std::string& folder) {
  if (DeleteDirectoryTree(folder) || !Owner()) return;
  Owner()->View().MessageBox(ConsoleText::kNotAllLogsDeleted, ConsoleText::kDeleteLogs,
                             platform::MB_OK | platform::MB_ICONINFORMATION);
}

// ---- Modules without a resident program -------------------------------------------------------

bool CPseudoModule::Start(platform::HWND, int, int, int, int) {
  // No process is launched and the arguments are ignored. The flag answers IsRunning, while the
  // placeholder window makes ChildWindow non-zero for callers that test it.
  m_pseudoRunning = true;
  SetChildWindow(kPseudoChildWindow);
  return true;
}

bool CPseudoModule::Stop() {
  m_pseudoRunning = false;
  ClearChild();
  return true;
}

// ---- Recordings ----------------------------------------------------------------------------------

bool CRecordingModule::EditProfile(CSourceNode* item) {
  if (!item) return false;
  return Owner() ? Owner()->EditRecording(item) : true;
}

bool CRecordingModule::StartProfile(CSourceNode* node, int) {
  // The cast gives null for a null node as well as for another node type, so this one test covers
  // both.
  auto* item = dynamic_cast<CRecordingItem*>(node);
  if (!item) return false;
  // A job that already has a recorder window counts as started, so no second program is launched
  // for it.
  if (item->m_recorderWindow) return true;
  const std::string path = ProgramPath();
  const platform::HWND main = Owner() ? Owner()->MainWindow() : 0;
  // Launching without keep leaves m_child alone, so several jobs can run at once. Each is reached
  // later through its item's m_recorderWindow, not through this module's child window.
  if (!path.empty() && Launch(BuildRecordingCommandLine(path, item->m_place.device, item->GetId(), main), false)) {
    return true;
  }
  // The job stays idle, and the user hears why: once while the recording program is not
  // installed, at every start that fails otherwise.
  if (Owner()) {
    Owner()->ReportStartFailure(*this, item->m_place.local ? kLocalRecordingName : kFtpUploadName, -1,
                                item->m_place.device);
  }
  return false;
}

bool CRecordingModule::StopProfile(CSourceNode* node, int) {
  auto* item = dynamic_cast<CRecordingItem*>(node);
  if (!item) return false;
  // The request is noted even while no recorder window is known; nothing is posted then, and the
  // call still succeeds.
  item->m_stopRequested = true;
  if (item->m_recorderWindow) platform::PostMessage(item->m_recorderWindow, WM_TAMREL_QUIT, kQuitEverything, 0);
  return true;
}

bool CRecordingModule::DeleteProfile(CSourceNode* item) {
  // StopProfile also serves as the type check: it fails for null or a node that is no recording,
  // so item can be used below.
  if (!StopProfile(item, 0)) return false;
  const int id = item->GetId();
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, ProductPath("Manager\\Recording").c_str(), platform::KEY_ALL_ACCESS) ==
      platform::ERROR_SUCCESS) {
    key.DeleteValue(std::to_string(id).c_str());
  }
  PostToMain(WM_TAMREL_UPDATE_PROFILE, static_cast<platform::WPARAM>(StatusKind::Recording11),
             static_cast<platform::LPARAM>(id));
  return true;
}


// ---- The scheduler ---------------------------------------------------------------------------------

bool CScheduleModule::EditProfile(CSourceNode* node) {
  if (!dynamic_cast<CScheduleItem*>(node)) return false;
  // Cancel leaves the schedule as it was.
  auto* item = Owner() ? dynamic_cast<CScheduleItem*>(Owner()->EditSchedule(node)) : nullptr;
  if (!item) return true;
  // The save comes before the timer message, so the scheduler is not woken for a schedule that
  // could not be stored.
  if (!item->SaveToRegistry()) return false;
  // The scheduler looks at the new days and times at once.
  PostToMain(platform::WM_TIMER, 306, 0);
  return true;
}

bool CScheduleModule::UpdateProfile(CSourceNode* node) {
  auto* item = dynamic_cast<CScheduleItem*>(node);
  return item && item->SaveToRegistry();
}

bool CScheduleModule::EnableProfile(CSourceNode* node, int flag) {
  auto* item = dynamic_cast<CScheduleItem*>(node);
  if (!item) return false;
  PostToMain(WM_TAMREL_SET_STATUS, flag ? 0x1005 : 5, static_cast<platform::LPARAM>(item->GetId()));
  // The item carries the new state only during the save: kStateStopped for a non-zero flag,
  // kStateDisabled for 0. Its present state is put back at once, and the main window learns of the
  // change from the status message posted above.
  const int state = item->m_state;
  item->m_state = flag ? kStateStopped : kStateDisabled;
  const bool saved = item->SaveToRegistry();
  item->m_state = state;
  if (saved) PostToMain(platform::WM_TIMER, 306, 0);
  return saved;
}

bool CScheduleModule::DeleteProfile(CSourceNode* node) {
  auto* item = dynamic_cast<CScheduleItem*>(node);
  if (!item) return false;
  // The main window is told only after the record is gone; if the deletion fails, no message goes
  // out and the caller gets false.
  const bool deleted = item->DeleteFromRegistry();
  if (deleted) {
    PostToMain(WM_TAMREL_UPDATE_PROFILE, static_cast<platform::WPARAM>(StatusKind::Schedule),
               static_cast<platform::LPARAM>(item->GetId()));
  }
  return deleted;
}

