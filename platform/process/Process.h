#pragma once
// A child program: started from an argument vector (never through a shell), waited for alone or
// with kernel objects in WaitForAny/WaitForAll, asked or forced to end. Closing the handle does
// not end the child, as on Windows.

#include <string>
#include <vector>

#include <memory>

#include <sys/types.h>

#include "platform/base/Win32.h"
#include "platform/kernel/Waitable.h"

namespace platform {

namespace detail {
struct ChildState;
}

enum class PathSearch { No, Yes };

struct StartOptions {
  // The child's working folder; empty: the caller's.
  std::string workingDir;
  // "NAME=value" entries added to the caller's environment, replacing entries of that name.
  std::vector<std::string> extraEnv;
  // No: argv[0] is the program's path (the suite's siblings live in the programs folder only).
  // Yes: a name without '/' is looked up in PATH, for system tools.
  PathSearch search = PathSearch::No;
  // A descriptor the child gets as its standard output (the write end of a pipe, a file); -1:
  // the caller's.
  int standardOutput = -1;
};

// Graceful sends SIGTERM, which the suite's programs take as a request to end; Kill sends
// SIGKILL.
enum class TerminateMode { Graceful, Kill };

class Process final : public Waitable {
 public:
  Process();
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  ~Process() override;  // closes the handle; the child runs on

  // Starts argv[0] with the arguments argv (argv[0] included) and the caller's standard
  // handles; no other descriptor reaches the child, and its signal dispositions and mask start
  // at their defaults. Returns ERROR_SUCCESS, or ERROR_INVALID_PARAMETER (empty argv, a NUL
  // byte, an environment entry without '='), ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
  // ERROR_BAD_EXE_FORMAT, ERROR_DIRECTORY (the working folder is missing) or
  // ERROR_NOT_ENOUGH_MEMORY; then the handle is empty. Closes any process the handle held.
  LONG Start(const std::vector<std::string>& argv, const StartOptions& options = {});
  // Takes a handle to a running process, also one this program did not start (OpenProcess), to wait
  // for its end and signal it. ERROR_INVALID_PARAMETER for a pid below 1, ERROR_FILE_NOT_FOUND
  // when no such process runs, ERROR_NOT_ENOUGH_MEMORY; then the handle is empty. It never reaps:
  // the exit code is known only for a child of this program, otherwise ExitCode answers
  // 0xFFFFFFFF once it has ended. Closes any process the handle held.
  LONG Open(pid_t pid);
  // Closes the handle without ending the child; the child is still reaped when it ends.
  void Close();
  bool IsValid() const { return static_cast<bool>(m_child); }
  pid_t Pid() const;

  // WAIT_OBJECT_0 once the child has ended, WAIT_TIMEOUT, WAIT_FAILED for an empty handle.
  DWORD Wait(DWORD timeoutMs);
  bool IsRunning() const;
  // True once the process has ended, by the kernel's word: also in the moment between its end
  // and the watcher's record of it, while IsRunning still answers true and ExitCode STILL_ACTIVE.
  // True for an empty handle.
  bool HasEnded() const;
  // STILL_ACTIVE (259) while running; then its exit code 0..255, or 128 + the signal that ended
  // it (see TermSignal), or 0xFFFFFFFF when another part of the program reaped it first.
  DWORD ExitCode() const;
  // The signal that ended the child, else 0.
  int TermSignal() const;
  // Sends SIGTERM (Graceful) or SIGKILL. False when the child has already ended or the handle
  // is empty. Returns at once; Wait for the end.
  bool Terminate(TerminateMode mode = TerminateMode::Graceful);
  // Sends any signal (SIGUSR1, SIGHUP, ...) through the child's pidfd, so a recycled pid never
  // receives it. False when the child has already ended, the handle is empty or the signal is
  // invalid. Returns at once.
  bool Signal(int signal);

 protected:
  const void* WaitIdentity() const override { return m_child.get(); }
  const std::atomic<std::uint32_t>* WaitWord() const override;
  TryResult TryAcquire() override;
  void UndoAcquire(TryResult) override {}

 private:
  std::shared_ptr<detail::ChildState> m_child;
};

// The running program's file (/proc/self/exe) and the folder that holds it; empty on failure.
std::string ProgramPath();
std::string ProgramFolder();

// The whole of /proc/<pid>/<name> ("stat", "status", "cmdline", "environ"); empty when the process
// is gone or the file is not ours to read. A process that ends during the read gives what was read.
std::string ReadProcessFile(pid_t pid, const char* name);

}  // namespace platform
