/*
 * Starts, watches and ends what runs beside the console's main window: frame sources inside this
 * process, and the web server and resource monitor outside it. The settings tree says which media
 * sources exist, and the main window's number ties the helpers to this console. Ending goes from
 * mild to hard: a posted quit message, a wait, a graceful termination, then a kill.
 * EndRemainingChildren is the last sweep, working from the process table instead of stored
 * handles, so it belongs after the milder steps.
 */
#include "console/app/ConsoleRuntime.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>

#include "common/InstallPaths.h"
#include "common/InstallationSettings.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "console/app/LeftoverPrograms.h"
#include "console/app/ReconfiguredTree.h"
#include "console/webcontrol/MirrorControl.h"
#include "console/webcontrol/WebServerStart.h"
#include "platform/bus/Bus.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

namespace {

// Counts "source" subkeys directly under the key and one level down inside "switch" subkeys; the
// switch itself does not count. One source beside a switch that holds two gives 3.
int CountInputs(CRegKeyTree& settings, const std::string& key) {
  std::vector<std::string> names;
  settings.EnumSubkeys(key.c_str(), names);
  int inputs = 0;
  for (const std::string& name : names) {
    if (BeginsWithNoCase(name, "source")) {
      ++inputs;
    } else if (BeginsWithNoCase(name, "switch")) {
      std::vector<std::string> switched;
      settings.EnumSubkeys((key + "\\" + name).c_str(), switched);
      for (const std::string& input : switched) inputs += BeginsWithNoCase(input, "source") ? 1 : 0;
    }
  }
  return inputs;
}

}  // namespace

// The descriptor stays bound to this one process even if its pid is reused later. It is -1 for pid
// 0 or on failure; otherwise the caller must close it, as EndByForce does.
int OpenProcessHandle(platform::DWORD pid) {
  return pid == 0 ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

// A pidfd becomes readable when its process ends, so poll serves as a wait with a time limit; 0
// just looks. A negative descriptor counts as ended, which lets callers pass on a failed open.
bool ProcessEnded(int pidfd, int timeoutMs) {
  if (pidfd < 0) return true;
  pollfd entry{pidfd, POLLIN, 0};
  return ::poll(&entry, 1, timeoutMs) != 0;
}

namespace {

void Signal(int pidfd, int signal) {
  if (pidfd >= 0) ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

// The parent of a process from /proc/<pid>/stat; 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  const std::string text = platform::ReadProcessFile(pid, "stat");
  // "pid (name) state ppid ...": the name may hold blanks and parentheses; the last ')' ends it.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  // Both fields must be read. For "42 (a) b) S 7" the scan starts after the last parenthesis and
  // gives state S and parent 7.
  return std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

}  // namespace

// Takes over the descriptor: it is closed and set to -1, so a second call does nothing. A process
// that has already ended gets no signal; a running one gets SIGTERM, then SIGKILL if it outlasts
// the wait.
void EndByForce(int& pidfd) {
  if (pidfd < 0) return;
  if (!ProcessEnded(pidfd, 0)) {
    Signal(pidfd, SIGTERM);
    if (!ProcessEnded(pidfd, static_cast<int>(kForcedEndWaitMs))) Signal(pidfd, SIGKILL);
  }
  ::close(pidfd);
  pidfd = -1;
}

std::string LivenessMutexName(platform::HWND mainWindow) {
  char name[64];
  // Window 0x12345 ends the name in "_00012345". The prefix of 37 characters and eight digits fit
  // the buffer with room to spare.
  std::snprintf(name, sizeof name, "FD2BD60E_B9E4_4f27_8BAA_BB9630E4D513_%08x", mainWindow);
  return name;
}

int PostQuitToProcessWindows(const platform::Process& process) {
  if (!process.IsValid()) return 0;
  const platform::DWORD pid = static_cast<platform::DWORD>(process.Pid());
  std::vector<platform::HWND> windows;
  platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
    platform::DWORD owner = 0;
    platform::GetWindowThreadProcessId(hwnd, &owner);
    if (owner == pid) windows.push_back(hwnd);
    return TRUE;
  });
  // Posting starts only after the enumeration is complete, and does not wait for the windows to
  // handle the message. The count returned is of windows found, not of messages handled.
  for (platform::HWND hwnd : windows) platform::PostMessage(hwnd, WM_TAMREL_QUIT, kQuitEverything, 0);
  return static_cast<int>(windows.size());
}

// True means the process ended by itself in time, or there was none; false means it had to be
// terminated. The call can take timeoutMs plus twice kForcedEndWaitMs.
bool EndWithin(platform::Process& process, platform::DWORD timeoutMs) {
  if (!process.IsValid()) return true;
  if (process.Wait(timeoutMs) != platform::WAIT_TIMEOUT) return true;
  process.Terminate(platform::TerminateMode::Graceful);
  if (process.Wait(kForcedEndWaitMs) == platform::WAIT_TIMEOUT) {
    process.Terminate(platform::TerminateMode::Kill);
    process.Wait(kForcedEndWaitMs);
  }
  return false;
}

ConsoleRuntime::ConsoleRuntime(CRegKeyTree& settings, std::string installDir)
    : m_settings(settings), m_installDir(std::move(installDir)) {
  const platform::DWORD maxUsers = m_settings.GetDwordDefault(nullptr, "Max Users", 1000);
  // The cap keeps the cast to int from turning negative: a stored 0xFFFFFFFF becomes 2147483647.
  m_connectionTable.Init(CConnectionTable::kCreator, static_cast<int>(std::min<platform::DWORD>(maxUsers, 0x7FFFFFFF)),
                         InstallationSettings::ViewersBudget(m_settings, m_installDir));
}

void ConsoleRuntime::SchedulerTick() { m_connectionTable.Rebalance(); }

// With a wait of 0, a web server still running is told to terminate at once.
ConsoleRuntime::~ConsoleRuntime() {
  // A window that ended without its shut-down (a test) leaves nothing running either.
  EndWithin(m_webServer, 0);
  DeleteFrameSources();
}

std::vector<ConsoleRuntime::MediaSource> ConsoleRuntime::MediaSources() {
  std::vector<std::string> names;
  m_settings.EnumSubkeys(nullptr, names);
  std::vector<MediaSource> sources;
  for (const std::string& name : names) {
    // A subkey that yields 0 is not a media source and is skipped, so 0 never appears as a source
    // number in the result.
    const int number = MediaSourceNumberOf(name);
    if (number == 0) continue;
    const DeviceText device = SplitDeviceText(m_settings.GetStringDefault(name.c_str(), "CaptureDevice", ""));
    sources.push_back({number, device.device, CountInputs(m_settings, name), name});
  }
  return sources;
}

void ConsoleRuntime::OpenServerLink(platform::HWND mainWindow) {
  m_link.Open(mainWindow, 0, 1, kServerLinkWindowClient, 0, true);
}

void ConsoleRuntime::StartFrameSources() {
  // Adds to m_frameSources without clearing it, so DeleteFrameSources must come before another
  // start, or each device gets a second source.
  for (const MediaSource& source : MediaSources()) {
    auto frameSource = std::make_unique<CFrameSource>(source.device);
    frameSource->Start(source.inputs);
    m_frameSources.push_back(std::move(frameSource));
  }
}

void ConsoleRuntime::StartWebServer(platform::HWND mainWindow) {
  StartWebServerSupervisor(m_settings, m_installDir, mainWindow, m_webServer, [] {
    platform::MessageBox(platform::LoadString(2095), platform::LoadString(2062),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
  });
}

void ConsoleRuntime::StartMirror() { StartMirrorAtStartup(m_settings, m_installDir); }

void ConsoleRuntime::StartResourceMonitor(platform::HWND mainWindow) {
  // The mutex is named after the main window, whose number the monitor also gets on its command
  // line. If the name already exists, no monitor is started.
  if (m_liveness.Create(LivenessMutexName(mainWindow)) != platform::ERROR_SUCCESS || m_liveness.AlreadyExisted()) {
    m_liveness.Close();
    return;
  }
  // The mutex is taken before the monitor starts. An abandoned mutex counts as taken too, since
  // such a wait also hands over ownership.
  const platform::DWORD result = m_liveness.Wait(1000);
  if (result != platform::WAIT_OBJECT_0 && result != platform::WAIT_ABANDONED_0) {
    m_liveness.Close();
    return;
  }
  m_livenessOwned = true;
  platform::Process monitor;
  monitor.Start(platform::SplitCommandLine(BuildResourceMonitorCommandLine(m_installDir, mainWindow)));
}

std::string ConsoleRuntime::HostName() { return m_settings.GetStringDefault("Dynamic DNS", "Host Name", ""); }

void ConsoleRuntime::ReleaseLiveness() {
  // Only a mutex that StartResourceMonitor really took may be released; clearing the flag keeps a
  // second call from releasing it again.
  if (m_livenessOwned) m_liveness.Release();
  m_livenessOwned = false;
  m_liveness.Close();
}

void ConsoleRuntime::StopFrameSources() {
  // The sources stay in the list after stopping. DeleteFrameSources stops them again before
  // destroying them, so Stop must bear repeated calls.
  for (auto& source : m_frameSources) source->Stop();
}

bool ConsoleRuntime::WatchWebServer(bool unended, bool alive) {
  // The server's own pid file is checked apart from the caller's two flags, and the watch weighs
  // all three. True is returned only when the warning was shown.
  const bool serving = PidFileNamesLiveProcess(InstallPaths::Join(m_installDir, "logs/tmserver_httpd.pid"));
  if (!m_webServerWatch.Look(unended, alive, serving)) return false;
  platform::MessageBox(platform::LoadString(2474), platform::LoadString(2062),
                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
  return true;
}

void ConsoleRuntime::QuitWebServer() {
  // The watch stops before the quit is posted, so that a wanted end is not taken for a failure.
  m_webServerWatch.Stop();
  if (!m_webServer.IsValid()) return;
  PostQuitToProcessWindows(m_webServer);
  EndWithin(m_webServer, 2 * kCaptureCloseWaitMs);
  m_webServer.Close();
}

platform::DWORD ConsoleRuntime::WebServerPid() const {
  // 0 stands for no running server; OpenProcessHandle turns it into -1, which ProcessEnded treats
  // as ended.
  return m_webServer.IsValid() && m_webServer.IsRunning() ? static_cast<platform::DWORD>(m_webServer.Pid()) : 0;
}

void ConsoleRuntime::CloseServerLink() { m_link.Close(); }

void ConsoleRuntime::EndRemainingChildren() {
  const pid_t self = ::getpid();
  std::vector<int> children;
  std::error_code error;
  // With the error code, a /proc that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Entries such as "self" are not processes, and std::stol would throw on them.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (ParentOf(pid) != self) continue;
    const int fd = OpenProcessHandle(static_cast<platform::DWORD>(pid));
    // Still this process's child once the descriptor is held: the descriptor is that child's.
    if (fd >= 0 && ParentOf(pid) == self) {
      children.push_back(fd);
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  // One deadline is shared by all children: if the first uses 300 ms of it, the second has only
  // the rest.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kForcedEndWaitMs);
  for (int& fd : children) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is held at 0 or above, because poll takes a negative timeout as waiting
    // without end.
    ProcessEnded(fd, static_cast<int>(std::max<long long>(0, left.count())));
    EndByForce(fd);
  }
  // What the modules' programs started and left behind when they ended (a response runner
  // waiting on its mail server) is no child of this process but carries its mark: it is asked
  // to end, and ended after the capture programs' grace.
  const std::string programs = std::filesystem::path(InstallPaths::SiblingProgram(m_installDir, "tamrel")).parent_path().string();
  EndOwnPrograms(programs, kCaptureCloseWaitMs);
}

void ConsoleRuntime::DeleteFrameSources() {
  StopFrameSources();
  m_frameSources.clear();
}
