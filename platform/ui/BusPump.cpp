#include "platform/ui/BusPump.h"

#include <cstdio>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

namespace platform {
namespace {

// Posted messages handled per wake-up; the descriptor stays readable for the rest, so Qt's own
// events get their turn in between.
constexpr int kMessagesPerRound = 64;

struct PumpState {
  QSocketNotifier* notifier = nullptr;
  std::function<void(const MSG&)> threadMessageHandler;
  bool quitReceived = false;
  int quitCode = 0;
  bool blocking = false;  // between the dispatcher's aboutToBlock and its awake
};

PumpState& State() {
  static PumpState state;
  return state;
}

void Pump() {
  PumpState& s = State();
  MSG msg;
  for (int i = 0; i < kMessagesPerRound && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++i) {
    if (msg.message == WM_QUIT) {
      s.quitReceived = true;
      s.quitCode = static_cast<int>(msg.wParam);
      // Ends every loop of the thread, nested ones included, as a quit ends modal loops on Windows.
      QCoreApplication::exit(s.quitCode);
      break;
    }
    if (msg.hwnd == 0) {
      if (s.threadMessageHandler) s.threadMessageHandler(msg);
      continue;
    }
    DispatchMessage(&msg);
  }
  // Settles the wake-up state and marks the thread as waiting on its descriptor again, so that
  // senders using SMTO_ABORTIFHUNG do not take an idle GUI thread for a hung one.
  int ignored = 0;
  DispatchPendingMessages(&ignored, 0);
}

}  // namespace

bool InstallBusPump() {
  PumpState& s = State();
  if (s.notifier) return true;
  if (!QCoreApplication::instance()) return false;
  const int fd = GetQueueEventFd();
  if (fd < 0) {
    std::fprintf(stderr, "platform_ui: the message bus is not available (error %u)\n", GetLastError());
    return false;
  }
  s.notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(s.notifier, &QSocketNotifier::activated, [] { Pump(); });
  // Every Qt loop of the thread, nested ones included, waits on the descriptor too: the thread
  // counts as waiting for its queue while one blocks, however long it idles, and as busy again
  // once it wakes. Modal loops run from a handler would otherwise keep the handler's busy mark.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, s.notifier, [] {
      State().blocking = true;
      NoteForeignLoopWait(true);
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, s.notifier, [] {
      // Only a wake from a block: a processEvents call that excludes the descriptor's notifier
      // is no look at the queue.
      if (!State().blocking) return;
      State().blocking = false;
      NoteForeignLoopWait(false);
    });
  }
  s.notifier->setEnabled(true);
  return true;
}

void RemoveBusPump() {
  PumpState& s = State();
  delete s.notifier;
  s.notifier = nullptr;
  s.blocking = false;
}

void SetThreadMessageHandler(std::function<void(const MSG&)> handler) {
  State().threadMessageHandler = std::move(handler);
}

bool QuitReceived(int* exitCode) {
  const PumpState& s = State();
  if (s.quitReceived && exitCode) *exitCode = s.quitCode;
  return s.quitReceived;
}

void ResetQuitReceived() {
  State().quitReceived = false;
  State().quitCode = 0;
}

}  // namespace platform
