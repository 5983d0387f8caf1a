// The fake clip recorder. Appends one line to the file named by $TAMREL_FAKE_TMREC_LOG: its
// arguments (argv[1] on) separated by tabs. Writes 1000 bytes to the file after "-file" at once
// and 1000 more when it finishes, then appends "end <how>" to the log, where <how> is
// "quit <wParam> <lParam>" for WM_TAMREL_QUIT posted to its primary thread, "sigterm", or
// "length" when "-len" seconds have passed.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"

namespace {

void AppendLine(const std::string& line) {
  const char* log = std::getenv("TAMREL_FAKE_TMREC_LOG");
  if (!log) return;
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

void AppendClip(const std::string& path) {
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string bytes(1000, 'c');
  (void)!::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  // The request to finish may come as a signal: taken through a descriptor, not a handler.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &term, nullptr);
  const int signals = ::signalfd(-1, &term, SFD_CLOEXEC);
  // A recorder whose detector died (a test that failed) ends with it.
  const pid_t parent = ::getppid();

  platform::MSG msg;
  platform::PeekMessage(&msg, 0, 0, 0, platform::PM_NOREMOVE);  // the primary thread's queue
  const platform::UINT quit = platform::RegisterWindowMessage(TAMREL_SUITE_MESSAGE("QUIT"));

  std::string line, file;
  long lengthSeconds = 15;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += '\t';
    line += argv[i];
    if (std::strcmp(argv[i], "-file") == 0 && i + 1 < argc) file = argv[i + 1];
    if (std::strcmp(argv[i], "-len") == 0 && i + 1 < argc) lengthSeconds = std::strtol(argv[i + 1], nullptr, 10);
  }
  AppendLine(line);
  AppendClip(file);

  std::string how = "length";
  const platform::DWORD start = platform::GetTickCount();
  const platform::DWORD lengthMs = static_cast<platform::DWORD>(std::max(0L, lengthSeconds)) * 1000;
  for (bool done = false; !done;) {
    const platform::DWORD elapsed = platform::GetTickCount() - start;
    if (elapsed >= lengthMs) break;
    const int fds[] = {signals};
    const platform::DWORD wait = platform::MsgWaitForDescriptors(fds, std::min<platform::DWORD>(lengthMs - elapsed, 100));
    if (::getppid() != parent) {
      how = "orphaned";
      break;
    }
    if (wait == platform::WAIT_OBJECT_0) {
      how = "sigterm";
      break;
    }
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
      if (msg.message == quit) {
        how = "quit " + std::to_string(static_cast<long long>(static_cast<platform::LPARAM>(msg.wParam))) + " " +
              std::to_string(static_cast<long long>(msg.lParam));
        done = true;
      }
    }
  }
  AppendClip(file);
  AppendLine("end " + how);
  return 0;
}
