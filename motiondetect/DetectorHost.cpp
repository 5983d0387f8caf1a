/*
 * Keeps a list of detection threads and moves each entry from Starting to Running to Stopping
 * without blocking the window's loop. StartProfile and EndThread only post messages to a thread;
 * OnTimer later polls the thread's events, advances the phase and removes entries whose loop has
 * ended. Shutdown puts all entries into Stopping, and the timer step that finds the list empty
 * posts the quit message. Only the destructor waits for threads that are still working.
 */
#include "motiondetect/DetectorHost.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/SuiteMessages.h"
#include "motiondetect/MotDetGlobals.h"

namespace {

constexpr platform::UINT_PTR kStepTimer = 1;
constexpr platform::UINT kStepMs = 50;
constexpr platform::DWORD kEndWaitMs = 20000;

}  // namespace

CDetectorHost::CDetectorHost(platform::HWND mainProgramWindow, CTickService* ticks)
    : m_mainWnd(mainProgramWindow), m_ticks(ticks) {
  Map(this)
      .Message(WM_MOTDET_FINDOTHER, &CDetectorHost::OnFindOther)
      .Message(WM_TAMREL_QUIT, &CDetectorHost::OnQuit)
      .Timer(&CDetectorHost::OnTimer);
}

CDetectorHost::~CDetectorHost() {
  // All threads are told to stop before the first wait below, so they wind down side by side and
  // not one after another.
  for (Entry& entry : m_threads) {
    if (entry.phase != Phase::Stopping) EndThread(entry);
  }
  for (Entry& entry : m_threads) {
    entry.thread->ExitEvent().Wait(kEndWaitMs);
    entry.thread.reset();  // joins
  }
  g_serverLink.Close();
}

bool CDetectorHost::Create() {
  if (!CreateEx("QuorMotDet", "Motion Detection")) return false;
  // Without a running main program the link cannot open; the detector works all the same.
  g_serverLink.Open(GetSafeHwnd(), MakeIdentifyWord(ModuleKind::MotionDetector), 1, kServerLinkWindowClient, 0, false);
  // Started before the autostart profiles, whose entries stay in Starting until a timer step looks
  // at them.
  SetTimer(kStepTimer, kStepMs);
  StartAutostartProfiles();
  return true;
}

platform::LRESULT CDetectorHost::OnFindOther(platform::WPARAM, platform::LPARAM) {
  return static_cast<platform::LRESULT>(WM_MOTDET_FINDOTHER.Get());
}

platform::LRESULT CDetectorHost::OnQuit(platform::WPARAM wParam, platform::LPARAM) {
  // A wParam of 0 is ignored and the program keeps running.
  if (wParam != 0) Shutdown();
  return 0;
}

void CDetectorHost::StartAutostartProfiles() {
  std::vector<std::string> names;
  g_productSettings.EnumSubkeys("MotDet", names);
  for (const std::string& name : names) {
    char* end = nullptr;
    const long id = std::strtol(name.c_str(), &end, 10);
    // Accepts only subkeys that are a whole positive number fitting an int: "12" gives profile 12,
    // while "12a" stops at the a and "0" is not positive, so both are skipped.
    if (id <= 0 || id > 0x7FFFFFFF || *end != '\0') continue;
    const std::string key = "MotDet\\" + name;
    std::string description;
    if (g_productSettings.GetString(key.c_str(), "Description", description, nullptr) != 0 || description.empty()) continue;
    if (g_productSettings.GetDwordDefault(key.c_str(), "Autostart", 0) != 0) StartProfile(static_cast<int>(id), false);
  }
}

bool CDetectorHost::StartProfile(int id, bool quiet) {
  if (id <= 0 || m_shuttingDown) return false;
  // An entry that is Stopping does not count, so a profile can be started again while its former
  // thread is still ending. Two entries may then share one id, which is why StopProfile also
  // checks the phase.
  const bool known = std::any_of(m_threads.begin(), m_threads.end(),
                                 [id](const Entry& e) { return e.id == id && e.phase != Phase::Stopping; });
  if (known) return false;
  Entry entry;
  entry.id = id;
  entry.thread = std::make_unique<CDetectionThread>(id, quiet, m_ticks);
  entry.thread->SetStatusWindow(m_mainWnd);
  if (!entry.thread->CreateThread()) return false;
  // CreateThread has returned, so the queue exists and the start is not lost. The entry stays in
  // Starting until the thread sets its start-done event.
  entry.thread->PostThreadMessage(WM_DETECT_START, quiet ? 1 : 0);
  m_threads.push_back(std::move(entry));
  return true;
}

void CDetectorHost::EndThread(Entry& entry) {
  entry.thread->m_stopping = true;
  // The order matters: the queue delivers the stop first, and the quit then ends the loop. A start
  // still waiting in the queue is handled before both.
  entry.thread->PostThreadMessage(WM_DETECT_STOP);
  entry.thread->PostThreadMessage(WM_DETECT_QUIT);
  entry.phase = Phase::Stopping;
}

bool CDetectorHost::StopProfile(int id) {
  bool found = false;
  for (Entry& entry : m_threads) {
    if (entry.id == id && entry.phase != Phase::Stopping) {
      EndThread(entry);
      found = true;
    }
  }
  return found;
}

void CDetectorHost::Shutdown() {
  m_shuttingDown = true;
  for (Entry& entry : m_threads) {
    if (entry.phase != Phase::Stopping) EndThread(entry);
  }
  // Runs a step at once, so that with no threads left the quit is posted now and not at the next
  // tick.
  OnTimer(kStepTimer);
}

std::vector<int> CDetectorHost::RunningProfiles() const {
  std::vector<int> ids;
  for (const Entry& entry : m_threads)
    if (entry.phase == Phase::Running) ids.push_back(entry.id);
  return ids;
}

void CDetectorHost::OnTimer(platform::UINT_PTR id) {
  if (id != kStepTimer) return;
  for (Entry& entry : m_threads) {
    if (entry.phase == Phase::Starting && entry.thread->StartDone().IsSet()) {
      entry.thread->StartDone().Reset();
      // The start-done event is set whether or not the engine started, so the state decides
      // between Running and Stopping.
      if (entry.thread->GetState() != 0) {
        entry.phase = Phase::Running;
        if (m_mainWnd != 0) {
          platform::PostMessage(m_mainWnd, WM_TAMREL_SET_STATUS,
                                MakeStatusWord(StatusState::Running, StatusKind::MotionProfile), entry.id);
        }
      } else {
        EndThread(entry);  // the engine could not start and has said why
      }
    }
  }
  // Threads whose loop has ended are joined at once; the others are looked at next time.
  std::erase_if(m_threads, [](Entry& entry) {
    // The exit event is the last thing Run sets, so the join that follows is short and does not
    // hold up the window's loop.
    if (entry.phase != Phase::Stopping || !entry.thread->ExitEvent().IsSet()) return false;
    entry.thread->Join();
    return true;
  });
  if (m_shuttingDown && m_threads.empty()) {
    KillTimer(kStepTimer);
    platform::PostQuitMessage(0);
  }
}
