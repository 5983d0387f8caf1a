/*
 * Finds the suite's windows by title, posts each a request to close and polls until the window is
 * gone or its time is up. Closer holds the steps and fills one report; CloseSuitePrograms runs
 * them in a fixed order. The main program goes before the module programs because it ends its own
 * modules, which leaves only leftovers for the last step. A wait that runs out is noted and does
 * not stop the steps after it.
 */
#include "installprep/SuiteShutdown.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

namespace {

using platform::DWORD;
using platform::HWND;

constexpr DWORD kOldValueMax = 256;

// A text value of an older version's key, empty when the key or the value is missing.
std::string ReadOldString(const std::string& keyPath, const char* name) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, keyPath.c_str(), platform::KEY_READ, &key) != platform::ERROR_SUCCESS)
    return {};
  char data[kOldValueMax] = {};
  // One byte is held back so that the zeroed buffer stays terminated; strnlen below drops a
  // terminator that the stored size counted.
  DWORD size = sizeof data - 1;
  DWORD type = 0;
  const platform::LONG rc = platform::RegQueryValue(key, name, &type, reinterpret_cast<platform::BYTE*>(data), &size);
  platform::RegCloseKey(key);
  if (rc != platform::ERROR_SUCCESS || (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ)) return {};
  return std::string(data, ::strnlen(data, size));
}

// Carries out one closing run. It keeps references to the timings and hooks, so both must outlive
// it.
class Closer {
 public:
  Closer(const ShutdownTimings& timings, const ShutdownHooks& hooks) : m_timings(timings), m_hooks(hooks) {}

  void Idle(DWORD ms) {
    if (m_hooks.idle) {
      m_hooks.idle(ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
  }

  // Waits while `present` holds, at most the steps of a wait; false (and reported) when the
  // window is still there after them.
  bool WaitGone(const std::string& what, const std::function<bool()>& present, int steps) {
    // With the default timings, 5 steps of 5000 ms give 25 seconds and a single step gives 5.
    const auto limit = std::chrono::milliseconds(static_cast<long long>(m_timings.waitStepMs) * steps);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (present()) {
      // The window is looked for before the clock, so one that went during the last pause counts
      // as closed.
      if (std::chrono::steady_clock::now() >= deadline) {
        report.notClosed.push_back(what);
        return false;
      }
      Idle(m_timings.pollMs);
    }
    return true;
  }

  // Looks the title up afresh at each poll, so another window with the same title keeps the wait
  // going.
  bool WaitTitle(const std::string& title, int steps) {
    return WaitGone(title, [&] { return platform::FindWindow(nullptr, title.c_str()) != 0; }, steps);
  }

  // Follows one window rather than a title, so capture windows that share a title are waited for
  // separately.
  bool WaitHandle(const std::string& what, HWND hwnd) {
    return WaitGone(what, [hwnd] { return platform::IsWindow(hwnd) != FALSE; }, m_timings.waitSteps);
  }

  // Posting does not wait for the program to act; callers that need the window gone follow with a
  // wait.
  void Ask(HWND hwnd, platform::UINT message, platform::WPARAM wParam, const std::string& line) {
    platform::PostMessage(hwnd, message, wParam, 0);
    report.asked.push_back(line);
  }

  void OldVersions() {
    for (const char* base : kOldVersionKeys) {
      for (int i = 0; i < kOldCapDevices; ++i) {
        const std::string key = std::string(base) + "\\CapDevice" + std::to_string(i);
        const std::string switcher = kSwitcherWindowPrefix + ReadOldString(key, "Description");
        if (const HWND hwnd = platform::FindWindow(nullptr, switcher.c_str())) {
          Ask(hwnd, platform::WM_CLOSE, 0, "asked \"" + switcher + "\" to close");
        }
        const std::string server = ReadOldString(key, "Server Window");
        // The first device without a "Server Window" ends this version's list. Its switcher has
        // been asked by then, and the next version's key is still tried.
        if (server.empty()) break;
        if (const HWND hwnd = platform::FindWindow(nullptr, server.c_str())) {
          Ask(hwnd, platform::WM_SYSCOMMAND, kOldServerCloseCommand, "asked \"" + server + "\" to close");
          WaitTitle(server, 1);
        }
      }
    }
  }

  void CloseByTitle(const char* title, platform::UINT message, platform::WPARAM wParam) {
    if (const HWND hwnd = platform::FindWindow(nullptr, title)) {
      Ask(hwnd, message, wParam, std::string("asked \"") + title + "\" to close");
      WaitTitle(title, m_timings.waitSteps);
    }
  }

  void MainProgramAndServer() {
    if (const HWND main = platform::FindWindow(nullptr, kMainWindowTitle)) {
      Ask(main, WM_TAMREL_QUIT, 0, "asked \"Tamrel\" to quit");
      if (m_hooks.longWait) m_hooks.longWait();
      WaitTitle(kMainWindowTitle, m_timings.waitSteps);
      // The server gets no message of its own here, as the main program ends it; if it has no
      // window, this wait returns at once.
      WaitTitle(kServerWindowTitle, m_timings.waitSteps);
      CloseByTitle(kMirrorWindowTitle, platform::WM_CLOSE, 0);
    } else if (const HWND server = platform::FindWindow(nullptr, kServerWindowTitle)) {
      Ask(server, platform::WM_COMMAND, kServerExitCommand, "asked \"Quorvex Server\" to stop the web server and end");
      if (m_hooks.longWait) m_hooks.longWait();
      WaitTitle(kServerWindowTitle, m_timings.waitSteps);
    }
  }

  // Module programs whose main program was gone before (or did not end them).
  void Modules() {
    std::vector<std::pair<HWND, std::string>> asked;
    // The windows are only gathered here and asked after the enumeration, so no message goes out
    // while the list is being walked.
    platform::EnumWindows([&](HWND hwnd) {
      const std::string title = platform::GetWindowText(hwnd);
      if (title == kMotionDetectorTitle) {
        asked.emplace_back(hwnd, title);
      } else if (title.rfind(kCaptureWindowPrefix, 0) == 0) {
        asked.emplace_back(hwnd, title);
      }
      return TRUE;
    });
    for (const auto& [hwnd, title] : asked) {
      if (title == kMotionDetectorTitle) {
        Ask(hwnd, WM_TAMREL_QUIT, kQuitEverything, "asked \"" + title + "\" to quit");
      } else {
        Ask(hwnd, platform::WM_CLOSE, 0, "asked \"" + title + "\" to close");
      }
    }
    // Waiting starts once all have been asked, so the programs shut down side by side. Each wait
    // has its own time limit, so with the defaults three stuck windows take up to 75 seconds.
    for (const auto& [hwnd, title] : asked) WaitHandle(title, hwnd);
  }

  ShutdownReport report;

 private:
  const ShutdownTimings& m_timings;
  const ShutdownHooks& m_hooks;
};

}  // namespace

ShutdownReport CloseSuitePrograms(const ShutdownTimings& timings, const ShutdownHooks& hooks) {
  Closer closer(timings, hooks);
  closer.OldVersions();
  closer.CloseByTitle(kMsgprocWindowTitle, platform::WM_CLOSE, 0);
  closer.MainProgramAndServer();
  closer.Modules();
  return closer.report;
}
