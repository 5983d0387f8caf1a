#include "console/app/LeftoverPrograms.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "platform/kernel/Tick.h"
#include "platform/process/Process.h"

namespace {

// The value of `variable` in the environment of `pid`; empty when it has none or is not ours
// to read.
std::string EnvironmentValue(int pid, const std::string& variable) {
  const std::string environment = platform::ReadProcessFile(pid, "environ");
  const std::string prefix = variable + "=";
  for (std::size_t start = 0; start < environment.size();) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(start, prefix.size(), prefix) == 0) return environment.substr(start + prefix.size(), end - start - prefix.size());
    start = end + 1;
  }
  return {};
}

bool RunsFromFolder(int pid, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return !ec && exe.parent_path() == folder;
}

// True while the console that `mark` names runs (the same process id started at the same time).
bool MarkedConsoleRuns(const std::string& mark) {
  const std::size_t dot = mark.find('.');
  if (dot == std::string::npos) return false;
  char* end = nullptr;
  const long pid = std::strtol(mark.c_str(), &end, 10);
  if (end != mark.c_str() + dot || pid <= 0) return false;
  return ConsoleMark(static_cast<int>(pid)) == mark;
}

}  // namespace

std::string ConsoleMark(int pid) {
  // Field 22 of /proc/<pid>/stat, the start time; the command name before it is in parentheses
  // and may hold spaces.
  const std::string stat = platform::ReadProcessFile(pid, "stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return std::to_string(pid) + "." + field;
  }
  return {};
}

namespace {

// Ends the processes of this user that run a program of the folder and whose mark `chosen`
// takes: SIGTERM, up to waitMs for them all, then SIGKILL. How many were found.
int EndMarkedPrograms(const std::string& programsFolder, platform::DWORD waitMs,
                      const std::function<bool(const std::string& mark)>& chosen) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(programsFolder, ec);
  if (ec || folder.empty()) return 0;
  const int self = static_cast<int>(::getpid());
  std::vector<std::unique_ptr<platform::Process>> left;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::atoi(name.c_str());
    if (pid == self || !RunsFromFolder(pid, folder)) continue;  // another user's /proc/<pid>/exe cannot be read
    const std::string mark = EnvironmentValue(pid, kConsoleMarkVariable);
    if (mark.empty() || !chosen(mark)) continue;
    auto process = std::make_unique<platform::Process>();
    if (process->Open(pid) != platform::ERROR_SUCCESS) continue;
    // Looked at again through the handle: a process that ended since and whose number was
    // reused is never signalled.
    if (!RunsFromFolder(pid, folder)) continue;
    process->Terminate(platform::TerminateMode::Graceful);
    left.push_back(std::move(process));
  }
  const platform::DWORD start = platform::GetTickCount();
  for (auto& process : left) {
    const platform::DWORD spent = platform::TickDiff(platform::GetTickCount(), start);
    if (process->Wait(spent >= waitMs ? 0 : waitMs - spent) == platform::WAIT_OBJECT_0) continue;
    process->Terminate(platform::TerminateMode::Kill);
    process->Wait(5000);
  }
  return static_cast<int>(left.size());
}

}  // namespace

int EndLeftPrograms(const std::string& programsFolder, platform::DWORD waitMs) {
  return EndMarkedPrograms(programsFolder, waitMs, [](const std::string& mark) { return !MarkedConsoleRuns(mark); });
}

int EndOwnPrograms(const std::string& programsFolder, platform::DWORD waitMs) {
  const std::string own = ConsoleMark(static_cast<int>(::getpid()));
  if (own.empty()) return 0;
  return EndMarkedPrograms(programsFolder, waitMs, [&](const std::string& mark) { return mark == own; });
}

void MarkConsoleEnvironment() {
  const std::string mark = ConsoleMark(static_cast<int>(::getpid()));
  if (!mark.empty()) ::setenv(kConsoleMarkVariable, mark.c_str(), 1);
}
