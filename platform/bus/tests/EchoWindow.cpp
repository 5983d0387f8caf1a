// The child processes of the cross-process tests.
#include <chrono>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "BusTestSupport.h"
#include "TestSupport.h"
#include "platform/bus/Bus.h"

namespace platform::bustest {
namespace {

HWND g_parent = 0;
UINT g_broadcast = 0;

std::filesystem::path EnteredMark(pid_t pid) { return tamrel::testing::TempRoot() / ("entered-" + std::to_string(pid)); }

LRESULT EchoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kAddOne:
      return lParam + 1;
    case kSleepThenReply:
      std::ofstream(EnteredMark(::getpid())) << "in";
      std::this_thread::sleep_for(std::chrono::milliseconds(wParam));
      return 7;
    case kAskBack:
      return SendMessage(static_cast<HWND>(wParam), kAddOne, 0, lParam) * 10;
    case kRelay:
      return SendMessage(static_cast<HWND>(wParam), kAskBack, static_cast<WPARAM>(lParam), 5) + 1000;
    case kStopPumping:
      std::this_thread::sleep_for(std::chrono::seconds(60));
      return 0;
    case kSenderPid: {
      MessageSender sender;
      return GetMessageSender(&sender) ? static_cast<LRESULT>(sender.processId) : -1;
    }
    case kQuitChild:
      PostQuitMessage(0);
      return 0;
    case WM_USER + 100:  // the posted flush of the broadcast test, behind any broadcast
      PostMessage(g_parent, kFlushed, 0, static_cast<LPARAM>(hwnd));
      return 0;
    default:
      break;
  }
  if (g_broadcast != 0 && message == g_broadcast) {
    PostMessage(g_parent, kGotBroadcast, wParam, static_cast<LPARAM>(hwnd));
    return 1;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

// args: parent window, class, title [, "child" to add a child window reported second]
TAMREL_CHILD(Echo) {
  if (args.size() < 3) return 2;
  g_parent = static_cast<HWND>(ParseHex(args[0]));
  g_broadcast = RegisterWindowMessage("Tamrel.Test.Broadcast");
  HWND hwnd = CreateWindow(args[1], args[2], EchoProc);
  if (hwnd == 0) return 3;
  if (args.size() > 3 && args[3] == "child") {
    HWND child = CreateWindow(args[1] + "Child", args[2] + " child", EchoProc, hwnd);
    if (child == 0) return 4;
    PostMessage(g_parent, kReady, 1, static_cast<LPARAM>(child));
  }
  if (!PostMessage(g_parent, kReady, GetCurrentThreadId(), static_cast<LPARAM>(hwnd))) return 5;
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
  return 0;
}

// args: parent window. Fills the window table, tells the parent, and waits to be killed.
TAMREL_CHILD(Hoard) {
  const HWND parent = static_cast<HWND>(ParseHex(args.at(0)));
  int count = 0;
  while (CreateWindow("Hoard", "", DefWindowProc) != 0) ++count;
  if (GetLastError() != static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES)) return 1;
  PostMessage(parent, kReady, static_cast<WPARAM>(count), 0);
  std::this_thread::sleep_for(std::chrono::seconds(120));
  return 0;
}

// args: output file, then names. Registers the names in the given order, one "name number" line
// each.
TAMREL_CHILD(RegisterNames) {
  std::ofstream out(args.at(0));
  for (std::size_t i = 1; i < args.size(); ++i) out << args[i] << ' ' << RegisterWindowMessage(args[i].c_str()) << '\n';
  return out ? 0 : 1;
}

// args: target window, count [, thread id]. Posts count numbered messages, then WM_USER + 1;
// with a thread id, to that thread instead of the window.
TAMREL_CHILD(Flood) {
  const HWND target = static_cast<HWND>(ParseHex(args.at(0)));
  const int count = std::stoi(args.at(1));
  const DWORD thread = args.size() > 2 ? static_cast<DWORD>(std::stoul(args[2])) : 0;
  for (int i = 0; i < count; ++i) {
    const BOOL ok = thread ? PostThreadMessage(thread, WM_USER, static_cast<WPARAM>(i), 0)
                           : PostMessage(target, WM_USER, static_cast<WPARAM>(i), 0);
    if (!ok) return 10;
  }
  const BOOL ok = thread ? PostThreadMessage(thread, WM_USER + 1, 0, 0) : PostMessage(target, WM_USER + 1, 0, 0);
  return ok ? 0 : 11;
}

// args: target window. Sends kSenderPid and posts kSenderPid; exits with 0 when the send's
// reply is this process's id.
TAMREL_CHILD(AskSender) {
  const HWND target = static_cast<HWND>(ParseHex(args.at(0)));
  if (SendMessage(target, kSenderPid, 0, 0) != ::getpid()) return 1;
  return PostMessage(target, kSenderPid, 0, 0) ? 0 : 2;
}

}  // namespace platform::bustest
