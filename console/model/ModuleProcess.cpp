/*
 * Runs a module's child program from launch to end. Start chooses the program, builds its command
 * line and launches it; a resident child is then held and watched by a thread, while a capture
 * program is handed to the owner's watch. The main thread and the watcher share the child, its
 * window and the stop countdown under m_lock, and Start, Stop and ClearChild wake the watcher
 * after changing them. Stop only asks the child to quit; the watcher clears the child once it ends
 * or the countdown runs out. Profile commands travel as messages to the child's window.
 */
#include "console/model/ModuleProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/SuiteCommandLine.h"
#include "console/model/ConsoleModel.h"
#include "platform/bus/Bus.h"
#include "platform/process/CommandLine.h"

namespace {

using platform::HWND;

// The install folder of the product key ("Installed Dir").
std::string InstalledDir() {
  char buffer[kProductStringMax] = {};
  ReadProductString("", "Installed Dir", "", buffer, sizeof buffer);
  return buffer;
}

// A program name from a registry value as a file of the programs folder: a bare name (no
// folder, no "..") reduced to the suite's spelling; empty when it is not one or no such file
// exists there.
std::string ProgramFileOf(const std::string& installDir, const std::string& value) {
  // A value with a slash or backslash is refused outright, not cut down to its last part, so
  // "sub/tool" gives an empty result.
  if (value.empty() || value.find_first_of("/\\") != std::string::npos || value == "." || value == "..") return {};
  std::string name = InstallPaths::ProgramFileName(value);
  // Our programs have no ".exe".
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0) name.resize(name.size() - 4);
  const std::string path = InstallPaths::SiblingProgram(installDir, name);
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is accepted. Execute permission is
  // not checked here; a file that cannot run shows up when the process fails to start.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return path;
}

std::string ReadRootText(const char* path, const char* name) {
  char buffer[kProductStringMax] = {};
  ReadProductString(path, name, "", buffer, sizeof buffer);
  return buffer;
}

}  // namespace

CModuleProcess::CModuleProcess(std::string caption, std::string programName, int icon, int kind, const char* parameters)
    : m_caption(std::move(caption)), m_parameters(parameters ? parameters : ""), m_icon(icon), m_kind(kind) {
  // During construction this virtual call reaches CModuleProcess's own SetProgram, not a
  // subclass's override.
  SetProgram(programName);
  m_watchWake.Create("", platform::EventReset::Auto);
}

CModuleProcess::~CModuleProcess() {
  // The closing flag is set before both wake-ups, so a woken thread finds it set. The join must
  // come last in this body, as the watcher uses the lock, the event and other members until it
  // returns.
  m_closing = true;
  {
    std::lock_guard lock(m_lock);
    m_changed.notify_all();
  }
  WakeWatcher();
  JoinWatcher();
}

void CModuleProcess::SetProgram(const std::string& name) {
  m_programName = name;
  // The install folder is read at this moment and the full path is kept; a later change of the
  // folder takes effect only with the next SetProgram.
  m_programPath = name.empty() ? std::string() : InstallPaths::SiblingProgram(InstalledDir(), InstallPaths::ProgramFileName(name));
}

bool CModuleProcess::IsRunning() const {
  std::lock_guard lock(m_lock);
  return m_child != nullptr;
}

HWND CModuleProcess::ChildWindow() const {
  std::lock_guard lock(m_lock);
  return m_childWindow;
}

HWND CModuleProcess::SetChildWindow(HWND window) {
  std::lock_guard lock(m_lock);
  const HWND old = m_childWindow;
  m_childWindow = window;
  return old;
}

platform::DWORD CModuleProcess::ChildPid() const {
  std::lock_guard lock(m_lock);
  return m_child ? static_cast<platform::DWORD>(m_child->Pid()) : 0;
}

bool CModuleProcess::StopPending() const {
  std::lock_guard lock(m_lock);
  return m_child && m_stopCountdown != 0;
}

bool CModuleProcess::IsLeaving() const {
  std::lock_guard lock(m_lock);
  return LeavingLocked();
}

bool CModuleProcess::LeavingLocked() const {
  // A child that has not yet announced a window is still starting, not leaving. The placeholder
  // window is excluded because it names no real window, so IsWindow could say nothing about it.
  return m_child && m_childWindow && m_childWindow != kPseudoChildWindow && !platform::IsWindow(m_childWindow);
}

std::vector<std::string> CModuleProcess::LastArgv() const {
  std::lock_guard lock(m_lock);
  return m_lastArgv;
}

void CModuleProcess::ClearChild() {
  std::lock_guard lock(m_lock);
  m_childWindow = 0;
  // This drops the reference without ending the process. The watcher finds that m_child is no
  // longer its child and leaves, and a Start waiting on m_changed can go on.
  m_child.reset();
  m_stopCountdown = 0;
  m_changed.notify_all();
  WakeWatcher();
}

std::string CModuleProcess::ProgramFor(int mediaSource, int device) const {
  if (m_kind != static_cast<int>(ModuleKind::VideoCapture)) return m_programPath;
  const std::string installDir = InstalledDir();
  std::string value;
  // A media source of -1 means none, so only the product-wide values below are consulted.
  if (mediaSource != -1) {
    value = ReadRootText(("\\MediaSource" + std::to_string(mediaSource)).c_str(), "Capture Program");
  }
  // "srccap" counts like an empty value and hands the choice to the device number. Devices 0 to 9
  // use "Capture Program", 12 and up "Video Program", and the rest, such as 10, 11 or a negative
  // number, "Audio Program". Device 3 with nothing set ends at m_programPath, device 12 at
  // tmvidcap.
  if (value.empty() || value == "srccap") {
    const char* name = device >= 0 && device <= 9 ? "Capture Program" : device >= 12 ? "Video Program" : "Audio Program";
    value = ReadRootText("", name);
    // tmvidcap serves the screen device 12 and the capture devices from 21 on.
    if (value.empty() && device >= 12) value = "tmvidcap";
  }
  if (value.empty()) return m_programPath;
  // A program that is named but not found gives an empty path, which makes Start fail instead of
  // falling back to m_programPath.
  return ProgramFileOf(installDir, value);
}

bool CModuleProcess::LaunchCapture(const std::string& commandLine) {
  auto child = std::make_shared<platform::Process>();
  const std::vector<std::string> argv = platform::SplitCommandLine(commandLine);
  {
    std::lock_guard lock(m_lock);
    // Stored before the launch, so LastArgv also shows the arguments of an attempt that failed.
    m_lastArgv = argv;
  }
  if (child->Start(argv) != platform::ERROR_SUCCESS) return false;
  // m_child is not set for a capture program, so IsRunning and ChildPid do not report it; the
  // owner's watch holds the process.
  if (m_owner) {
    m_owner->AddTrustedProcess(static_cast<platform::DWORD>(child->Pid()));
    // One program per media source: the owner watches each by its handle.
    m_owner->WatchCaptureProgram(child);
  }
  return true;
}

bool CModuleProcess::Launch(const std::string& commandLine, bool keep) {
  auto child = std::make_shared<platform::Process>();
  const std::vector<std::string> argv = platform::SplitCommandLine(commandLine);
  {
    std::lock_guard lock(m_lock);
    m_lastArgv = argv;
  }
  if (child->Start(argv) != platform::ERROR_SUCCESS) return false;
  if (m_owner) m_owner->AddTrustedProcess(static_cast<platform::DWORD>(child->Pid()));
  if (!keep) return true;
  // Assigning to a thread that is still joinable would terminate the program, so the earlier
  // watcher is joined first. This must happen before the lock is taken, because the watcher needs
  // m_lock to finish.
  JoinWatcher();
  std::lock_guard lock(m_lock);
  m_child = child;
  m_stopCountdown = 0;
  try {
    const HWND mainWindow = m_owner ? m_owner->MainWindow() : 0;
    // The lock is still held here, so the new watcher cannot make its first check before m_child
    // is set. It gets its own reference to the child and a copy of the window handle, and so has
    // no need of m_owner.
    m_watcher = std::thread([this, child, mainWindow] { Watch(child, mainWindow); });
    ::pthread_setname_np(m_watcher.native_handle(), "module-watcher");
  } catch (const std::system_error&) {
    m_child.reset();  // the start still succeeds; the child is not watched
  }
  return true;
}

void CModuleProcess::JoinWatcher() {
  // A thread cannot join itself, hence the id check.
  if (m_watcher.joinable() && m_watcher.get_id() != std::this_thread::get_id()) m_watcher.join();
}

void CModuleProcess::Watch(std::shared_ptr<platform::Process> child, HWND mainWindow) {
  // Without a stop request the watcher sleeps until the child ends or it is woken; with one it
  // lets go once the countdown's remaining steps have passed.
  using Clock = std::chrono::steady_clock;
  int countdownSeen = 0;
  Clock::time_point letGo{};
  bool ended = false;
  for (;;) {
    platform::DWORD waitMs = platform::INFINITE;
    {
      std::lock_guard lock(m_lock);
      // Comparing pointers tells whether this child is still the current one; after ClearChild or
      // a new start it is not, and this watcher has nothing left to do.
      if (m_closing || m_child != child) break;
      if (m_stopCountdown == 0) {
        countdownSeen = 0;
      } else {
        // The deadline is set only when the countdown value changes. Other wake-ups find the same
        // value and keep the deadline, so they cannot prolong the wait.
        if (m_stopCountdown != countdownSeen) {
          countdownSeen = m_stopCountdown;
          const int steps = kStopCountdown - countdownSeen;
          letGo = Clock::now() + std::chrono::milliseconds(steps > 0 ? steps * static_cast<int>(kWatchPollMs) : 0);
        }
        // Rounding up keeps the let-go from coming early: 0.4 ms left waits 1 ms, where rounding
        // down would give 0 and end the watch.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(letGo - Clock::now()).count();
        if (left <= 0) break;
        waitMs = static_cast<platform::DWORD>(left);
      }
    }
    // The child stands first, so WAIT_OBJECT_0 means its end. A wake-up or a timeout goes round
    // the loop, which looks at the shared state afresh.
    platform::Waitable* objects[] = {child.get(), &m_watchWake};
    const platform::DWORD result = platform::WaitForAny(objects, waitMs);
    // A failed wait must not spin: the child's end is then looked for at the old pace.
    ended = result == platform::WAIT_OBJECT_0 ||
            (result == platform::WAIT_FAILED && child->Wait(kWatchPollMs) == platform::WAIT_OBJECT_0);
    if (ended) break;
  }
  bool forgotten = false;
  {
    std::lock_guard lock(m_lock);
    // Checked again because the main thread may have changed m_child since the loop ended; a newer
    // child's window and countdown must not be cleared.
    if (m_child == child) {
      m_child.reset();
      m_childWindow = 0;
      m_stopCountdown = 0;
      forgotten = true;
    }
    m_changed.notify_all();
  }
  // However it ended (killed, crashed or asked), the main window hears of it: what it shows of
  // the child follows.
  if (ended && forgotten && !m_closing && mainWindow) {
    // Posted only if the process ended and this thread cleared it. A child let go by the
    // countdown, or already dropped by the main thread, gives no message. The local pointer still
    // supplies the pid.
    platform::PostMessage(mainWindow, WM_TAMREL_PROGRAM_ENDED, static_cast<platform::WPARAM>(child->Pid()),
                          static_cast<platform::LPARAM>(m_kind));
  }
}

bool CModuleProcess::Start(HWND mainWindow, int mediaSource, int, int, int device) {
  const std::string path = ProgramFor(mediaSource, device);
  if (path.empty()) return false;
  const bool capture = m_kind == static_cast<int>(ModuleKind::VideoCapture) ||
                       m_kind == static_cast<int>(ModuleKind::ScreenCapture);
  HWND wake = 0;
  {
    std::unique_lock lock(m_lock);
    // A child that was asked to quit, or is leaving by itself, is let go first: wait (bounded)
    // for its end.
    if (m_child && (m_stopCountdown != 0 || LeavingLocked())) {
      // wait_for releases the lock, which the watcher needs to clear the child. The limit of 10000
      // ms lies just above the longest countdown of 9900 ms, so a stopped child is normally
      // cleared in time. If one is still held afterwards, the start fails.
      m_changed.wait_for(lock, std::chrono::milliseconds(kPendingStopWaitMs), [&] { return !m_child || m_closing; });
      if (m_child) return false;
    }
    // Video capture launches a program on every call. For the other kinds, a known window is woken
    // instead, and a child that has no window yet is taken as starting, so success is returned at
    // once.
    if (m_kind != static_cast<int>(ModuleKind::VideoCapture)) {
      if (m_childWindow) {
        wake = m_childWindow;
      } else if (m_child) {
        return true;
      }
    }
  }
  if (wake) {
    platform::DWORD_PTR ignored = 0;
    // The answer is ignored: the start counts as successful even if the child does not respond
    // within 200 ms.
    platform::SendMessageTimeout(wake, WM_TAMREL_WAKE, 0, 0, platform::SMTO_ABORTIFHUNG, kChildSendTimeoutMs, &ignored);
    return true;
  }
  const std::string line = capture && mediaSource != -1 ? BuildCaptureCommandLine(path, mediaSource, mainWindow)
                                                        : BuildModuleCommandLine(path, m_parameters, mainWindow);
  {
    std::lock_guard lock(m_lock);
    // Clearing the child and waking the watcher makes an earlier watcher leave its loop; otherwise
    // the join in Launch could block until that child ended.
    m_child.reset();
    m_stopCountdown = 0;
  }
  WakeWatcher();
  return capture ? LaunchCapture(line) : Launch(line, true);
}

bool CModuleProcess::Stop() {
  HWND window = 0;
  std::shared_ptr<platform::Process> child;
  {
    std::lock_guard lock(m_lock);
    if (!m_childWindow && !m_child) return false;
    window = m_childWindow;
    // The copied reference keeps the process object alive if the watcher clears m_child before
    // Terminate is called below.
    child = m_child;
    if (!window) {
      // The countdown value decides how long the watcher still waits. The full 100 leaves no
      // steps, so a child without a window is let go at once; 1 leaves 99 steps of 100 ms, so one
      // with a window gets 9.9 s to end.
      m_stopCountdown = kStopCountdown;
    } else {
      m_stopCountdown = 1;
    }
  }
  WakeWatcher();
  if (window) {
    platform::PostMessage(window, WM_TAMREL_QUIT, kQuitEverything, 0);
  } else if (child) {
    child->Terminate(platform::TerminateMode::Graceful);  // no window to ask: the quit request is SIGTERM
  }
  return true;
}

bool CModuleProcess::SendToChild(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, ChildSend mode) {
  // The window is copied under the lock and used after its release. True means only that a window
  // was there to address; the results of the calls below are not passed on.
  const HWND window = ChildWindow();
  if (!window || window == kPseudoChildWindow) return false;
  switch (mode) {
    case ChildSend::Post:
      platform::PostMessage(window, message, wParam, lParam);
      break;
    case ChildSend::Send: {
      platform::DWORD_PTR ignored = 0;
      platform::SendMessageTimeout(window, message, wParam, lParam, platform::SMTO_ABORTIFHUNG, kChildSendTimeoutMs,
                                   &ignored);
      break;
    }
    case ChildSend::Notify:
      platform::SendNotifyMessage(window, message, wParam, lParam);
      break;
  }
  return true;
}

bool CModuleProcess::SendProfileMessage(CSourceNode* item, platform::UINT message, platform::WPARAM wParam) {
  if (!item) return true;
  // SendToChild is virtual, so a pseudo-module reports success here without sending anything. For
  // a real child, stopping item 7 with flag 0 posts WM_TAMREL_STOP_PROFILE with wParam 0 and
  // lParam 7.
  return SendToChild(message, wParam, static_cast<platform::LPARAM>(item->GetId()), ChildSend::Post);
}

void CModuleProcess::Disappear(int flag) { PostToChild(WM_TAMREL_DISAPPEAR, static_cast<platform::WPARAM>(flag), 0); }

bool CModuleProcess::EditProfile(CSourceNode* item) { return SendProfileMessage(item, WM_TAMREL_EDIT_PROFILE, 0); }

bool CModuleProcess::StartProfile(CSourceNode* item, int flag) {
  // The item stores just 0 or 1, while the message carries the flag unchanged.
  if (item) item->m_byHand = flag != 0 ? 1 : 0;
  return SendProfileMessage(item, WM_TAMREL_START_PROFILE, static_cast<platform::WPARAM>(flag));
}

bool CModuleProcess::StopProfile(CSourceNode* item, int flag) {
  return SendProfileMessage(item, WM_TAMREL_STOP_PROFILE, static_cast<platform::WPARAM>(flag));
}

bool CModuleProcess::DeleteProfile(CSourceNode* item) { return SendProfileMessage(item, WM_TAMREL_DELETE_PROFILE, 0); }

bool CModuleProcess::EnableProfile(CSourceNode* item, int flag) {
  return SendProfileMessage(item, WM_TAMREL_ENABLE, flag != 0 ? 1 : 0);
}

bool CModuleProcess::UpdateProfile(CSourceNode* item) { return SendProfileMessage(item, WM_TAMREL_UPDATE_PROFILE, 0); }

bool CModuleProcess::PostToMain(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) const {
  if (!m_owner || !m_owner->MainWindow()) return false;
  return platform::PostMessage(m_owner->MainWindow(), message, wParam, lParam) != 0;
}

// ---- Capture modules ------------------------------------------------------------------------------

bool CSourceModule::StartProfile(CSourceNode*, int) { return true; }

// ---- Deleting directory trees ---------------------------------------------------------------------

namespace {
// nftw passes no caller data to its callback, so failures are reported through this variable.
// Being per thread, it keeps walks on different threads apart.
thread_local bool g_deleteFailed = false;

int RemoveEntry(const char* path, const struct stat*, int flag, struct FTW*) {
  // FTW_DP marks a folder whose contents were already visited, which rmdir can remove once it is
  // empty. Everything else goes to unlink, including a folder that cannot be read; unlink fails on
  // that one and the failure is recorded.
  const bool folder = flag == FTW_DP;
  if ((folder ? ::rmdir(path) : ::unlink(path)) != 0) g_deleteFailed = true;
  return 0;  // go on past failures
}
}  // namespace

bool DeleteDirectoryTree(const std::string& folder) {
  struct stat info {};
  // lstat looks at the path itself, so a symbolic link given as the folder is refused, as is a
  // path that does not exist.
  if (folder.empty() || ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  g_deleteFailed = false;
  // FTW_DEPTH visits contents before their folder, FTW_PHYS does not follow links, and FTW_MOUNT
  // stays on the same file system. As RemoveEntry returns 0 even on failure, a non-zero result
  // means the walk itself failed.
  if (::nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0) return false;
  return !g_deleteFailed;
}
