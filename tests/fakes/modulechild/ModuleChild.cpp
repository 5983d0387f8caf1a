// fake_module_child: a module program as the main program starts it ("<program> <parameters>
// CP:0x%08x:0"), whose behaviour the parameters choose:
//   announce:K     announces itself to the main window with IDENTIFY(K, its window) and ends on
//                  WM_TAMREL_QUIT (exit 0)
//   ignorequit:K   announces itself and ignores WM_TAMREL_QUIT; ends on SIGTERM
//   linger:K       announces itself; on WM_TAMREL_QUIT its window goes at once and the process
//                  ends a second later, as a program whose exit takes its time
//   exitnow        ends at once (exit 0)
//   exit259        ends at once with the status of 259 (the Windows "still active" code)
//   silent         never announces itself; ends on SIGTERM
// Every mode that runs on also ends once the main window of its command line is gone, or the
// process that started it.
// With the environment variable FAKE_MODULE_LOG set, it appends one line per event to that file:
// "start <pid> <arguments...>", "quit", "wake", "end".
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"

namespace {

std::atomic<bool> g_terminated{false};

void Log(const std::string& line) {
  const char* path = std::getenv("FAKE_MODULE_LOG");
  if (!path || !*path) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string line = "start " + std::to_string(::getpid());
  for (const std::string& a : arguments) line += " " + a;
  Log(line);
  const std::string mode = arguments.empty() ? std::string() : arguments.front();
  if (mode == "exitnow") return 0;
  if (mode == "exit259") std::_Exit(259);

  struct sigaction action {};
  action.sa_handler = [](int) { g_terminated = true; };
  sigaction(SIGTERM, &action, nullptr);
  // A test that dies leaves no fake behind.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) return 0;

  const platform::HWND mainWindow = ParseControllerWindow(arguments);
  const bool ignoreQuit = mode.rfind("ignorequit", 0) == 0;
  const std::size_t colon = mode.find(':');
  const int kind = colon == std::string::npos ? 0 : std::atoi(mode.c_str() + colon + 1);
  bool quit = false;
  const platform::HWND own = platform::CreateWindow(
      "TamrelFakeModule", "fake module", [&](platform::HWND, platform::UINT m, platform::WPARAM, platform::LPARAM) {
        if (m == WM_TAMREL_QUIT) {
          Log("quit");
          if (!ignoreQuit) quit = true;
        } else if (m == WM_TAMREL_WAKE) {
          Log("wake");
        }
        return platform::LRESULT{0};
      });
  if (mode != "silent" && kind != 0 && mainWindow) {
    platform::PostMessage(mainWindow, WM_TAMREL_IDENTIFY, static_cast<platform::WPARAM>(kind), static_cast<platform::LPARAM>(own));
  }
  // Like the suite's programs, it ends when the main window it was started for has gone.
  while (!quit && !g_terminated && (!mainWindow || platform::IsWindow(mainWindow))) {
    platform::MsgWaitForDescriptors({}, 50);
    platform::MSG msg;
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
  }
  platform::DestroyWindow(own);
  if (quit && mode.rfind("linger", 0) == 0) ::sleep(1);
  Log("end");
  return 0;
}
