#pragma once
// The GUI thread's bus queue inside Qt's event loop: a QSocketNotifier on GetQueueEventFd()
// takes the posted messages in order and dispatches them (the bus handles sent messages on the
// way), in the main loop and in every nested one (modal dialogs, message boxes, popup menus).
// While any of these loops blocks, the thread counts as waiting for its queue, so a modal loop
// that idles for minutes is never taken for hung. WM_QUIT makes every running Qt loop of the
// thread return with its code. The Application installs the pump; tests that run windows
// without an Application install it themselves.

#include <functional>

#include "platform/bus/Bus.h"

namespace platform {

// GUI thread, after the QApplication exists. Idempotent. False when the bus is unusable.
bool InstallBusPump();
// Removes the pump (before the QApplication goes away). The quit state is kept.
void RemoveBusPump();

// The handler of thread messages (hwnd 0) taken from the GUI thread's queue; without one they
// are dropped. GUI thread.
void SetThreadMessageHandler(std::function<void(const MSG& msg)> handler);

// True once WM_QUIT was taken from the queue, with its code in *exitCode. A loop started after
// that (a dialog's DoModal, the application's main loop) does not run.
bool QuitReceived(int* exitCode = nullptr);
// Forgets a quit that was received; for tests that run several loops in one process.
void ResetQuitReceived();

}  // namespace platform
