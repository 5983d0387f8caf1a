#pragma once
// Windows and messages between the processes and threads of one user.
//
// A window is a 32-bit handle, unique among the live windows of the runtime directory
// ($TAMREL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/tamrel, else /tmp/tamrel-<uid>). Every window
// belongs to the thread that created it; its window procedure runs on that thread only, when
// the thread looks at its queue (GetMessage, PeekMessage, DispatchPendingMessages,
// MsgWaitForDescriptors, or while it waits in a SendMessage of its own). The windows of a
// process that ended, however it ended, are gone for every other process.
//
// Failures return what the Windows function returns (0, FALSE or an empty string) and set the
// calling thread's last error (platform/base/LastError.h): ERROR_INVALID_WINDOW_HANDLE for a
// window that does not exist (or whose process died), ERROR_TIMEOUT when a send timed out or
// its target hung, ERROR_ACCESS_DENIED when the runtime directory is not the user's own or the
// window belongs to another thread, ERROR_INVALID_THREAD_ID for a thread without a queue,
// ERROR_NOT_ENOUGH_QUOTA when the target's queue is full, ERROR_INVALID_PARAMETER for bad
// arguments, ERROR_NO_SYSTEM_RESOURCES when the shared window table is full.
//
// Only processes of the same user, or of root, can reach a window: the directory is the user's
// alone and every connection's peer credentials are checked.
//
// A thread's queue is made on first use: by creating a window, by any of the queue functions
// below, or by a send to a window of another thread. Thread ids are kernel thread ids
// (GetCurrentThreadId in platform/base/LastError.h). A process that forks must exec before the
// child uses the bus.

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/Win32.h"
#include "platform/bus/Messages.h"

namespace platform {

// A window procedure. It must not throw. It runs on the owning thread; it may call every bus
// function, including SendMessage and DestroyWindow of its own window.
using WNDPROC = std::function<LRESULT(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)>;

// ---- Windows ---------------------------------------------------------------------------------

// Any thread. Creates a window owned by the calling thread (making its queue when it has none).
// className: 1 to 255 bytes; title: stored up to 511 bytes (cut at a character boundary).
// parent: 0 for a top-level window, else an existing window (of any process). WM_CREATE is sent
// to the procedure before the call returns; when it returns -1 the window is destroyed again.
// Returns the handle, or 0 (ERROR_INVALID_PARAMETER, ERROR_INVALID_WINDOW_HANDLE for the
// parent, ERROR_NO_SYSTEM_RESOURCES, ERROR_ACCESS_DENIED).
HWND CreateWindow(const std::string& className, const std::string& title, WNDPROC proc,
                  HWND parent = 0, bool visible = false);

// Owning thread only. Sends WM_DESTROY, destroys the thread's child windows, sends WM_NCDESTROY
// and frees the handle; messages still queued for it are dropped. FALSE with
// ERROR_ACCESS_DENIED from another thread, ERROR_INVALID_WINDOW_HANDLE when it does not exist.
BOOL DestroyWindow(HWND hwnd);

// The default procedure: WM_CLOSE destroys the window; every other message returns 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Any thread. TRUE when the window exists and its process is alive.
BOOL IsWindow(HWND hwnd);

// Any thread. The owning thread id (0 on failure); *processId gets its process id when given.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// Any thread. The top-level window whose class and title equal the given ones, compared without
// regard to ASCII case; a null argument matches any. The newest match; 0 when none
// (last error ERROR_SUCCESS then).
HWND FindWindow(const char* className, const char* title);

// Any thread. Calls the callback for each live top-level window, newest first, until it returns
// FALSE. The callback runs without any bus lock held. TRUE unless the bus is unusable.
BOOL EnumWindows(const std::function<BOOL(HWND hwnd)>& callback);

// Any thread, any window of the user. The title or class; an empty string on failure (last error
// set; ERROR_SUCCESS when the title is really empty).
std::string GetWindowText(HWND hwnd);
std::string GetClassName(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const std::string& title);

// Any thread. The parent given at creation; 0 for a top-level window or on failure.
HWND GetParent(HWND hwnd);

// Any thread. SW_HIDE hides, every other command shows. Returns TRUE when the window was
// visible before (FALSE also on failure, with the last error set).
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);

// Owning thread only, since the procedure is called there without a lock (ERROR_ACCESS_DENIED
// from any other thread). Replaces the procedure, also from inside it, and returns the old one
// (empty on failure).
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
// Any thread of the owning process (ERROR_ACCESS_DENIED from another process): a pointer for the
// process's own use (GWLP_USERDATA). Set returns the old one; both return nullptr on failure.
void* SetWindowUserData(HWND hwnd, void* data);
void* GetWindowUserData(HWND hwnd);

// ---- Registered messages -----------------------------------------------------------------------

// Any thread. The same number in 0xC000-0xFFFF for the same name, compared without regard to
// ASCII case, in every process of the runtime directory, for as long as the directory lives.
// 0 for an empty name or one longer than 255 bytes (ERROR_INVALID_PARAMETER), or when the table
// is full (ERROR_NO_SYSTEM_RESOURCES).
UINT RegisterWindowMessage(const char* name);

// ---- Sending and posting -------------------------------------------------------------------------

// Any thread. Calls the window's procedure and returns its result: directly when the window
// belongs to the calling thread, else on the owning thread, waiting for it without a limit
// while handling the messages sent to the caller's own windows. 0 when the window does not
// exist or its process dies while the call waits. HWND_BROADCAST sends to each top-level window
// in turn and returns 0.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Any thread. As SendMessage with a time-out in milliseconds (INFINITE for none). Flags:
// SMTO_BLOCK: the caller handles no other sent message while it waits (a send back to it then
//   waits for this one to end);
// SMTO_ABORTIFHUNG: fails at once when the target thread has not looked at its queue for 5 s
//   and is not waiting for it, and as soon as the message has waited 5 s without the target
//   looking at its queue;
// SMTO_NOTIMEOUTIFNOTHUNG: the time-out is ignored while the target is not hung.
// Non-zero on success with the reply in *result (when given); 0 on failure or time-out with the
// last error (ERROR_TIMEOUT, ERROR_INVALID_WINDOW_HANDLE at once for a dead window). With
// HWND_BROADCAST every top-level window is sent to in turn, each with the full time-out;
// the result is then non-zero and *result 0.
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, DWORD_PTR* result);

// Any thread. A window of the calling thread: as SendMessage. Another thread's: queued as a sent
// message (handled before the posted ones) without waiting. HWND_BROADCAST: every top-level
// window. FALSE on failure.
BOOL SendNotifyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Any thread. Queues the message for the owning thread and returns; messages from one thread to
// another thread's windows arrive in the order they were posted. hwnd 0 posts a thread message
// to the calling thread; HWND_BROADCAST posts to every top-level window. When the target's queue
// is full the call waits up to 2 s (handling messages sent to the caller's windows meanwhile),
// then fails with ERROR_NOT_ENOUGH_QUOTA, and fails at once while that queue stays full.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Any thread. Queues a thread message (hwnd 0) for the given thread of any process of the user.
// FALSE with ERROR_INVALID_THREAD_ID when that thread has no queue yet: a new thread makes its
// queue with PeekMessage(PM_NOREMOVE) before others post to it.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Calling thread. Makes GetMessage return 0 (and PeekMessage give WM_QUIT with wParam = code)
// once the posted messages before it are taken.
void PostQuitMessage(int exitCode);

// The sender of the message being handled: inside a window procedure (for a sent or dispatched
// message) and, after GetMessage or PeekMessage(PM_REMOVE), for the message they returned.
// processId and userId come from the kernel's peer credentials; threadId is as the sender gave
// it. For a later "only that program may send this" check, compare processId with
// GetWindowThreadProcessId of the window the program announced.
struct MessageSender {
  DWORD processId = 0;
  DWORD userId = 0;
  DWORD threadId = 0;
  bool sameProcess = false;
};
// Calling thread. FALSE when no message is being handled or was retrieved.
BOOL GetMessageSender(MessageSender* sender);

// ---- The calling thread's queue --------------------------------------------------------------------

// Calling thread. Handles sent messages and waits for a posted message that passes the filter
// (hwnd 0: any window of the thread and thread messages; min = max = 0: any number). Returns
// 0 for WM_QUIT, -1 on failure, else non-zero.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT minMessage, UINT maxMessage);

// Calling thread. As GetMessage without waiting: FALSE when nothing passes the filter.
// PM_REMOVE takes the message off the queue; PM_NOREMOVE leaves it (and makes the queue).
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT minMessage, UINT maxMessage, UINT removeFlags);

// Calling thread. Calls the procedure of msg->hwnd when it is a window of the calling thread and
// returns its result; 0 for thread messages and other windows.
LRESULT DispatchMessage(const MSG* msg);

// ---- Hooks for an event loop that is not the bus's own (the GUI thread's Qt loop) --------------

// Calling thread (makes its queue). A descriptor that polls readable whenever the thread's queue
// may have work: a message sent or posted to it, a quit. Watch it with a QSocketNotifier (read)
// and call DispatchPendingMessages when it fires. The descriptor belongs to the bus; it stays
// valid until the thread ends. -1 on failure.
int GetQueueEventFd();

// Calling thread. Handles every pending sent message and dispatches up to maxMessages posted
// messages, without waiting; what is left keeps the descriptor readable for the next round.
// Returns FALSE when WM_QUIT was taken, with its code in *exitCode; TRUE otherwise. Safe to call
// from a nested event loop inside a window procedure. Between calls the thread counts as
// waiting for its queue (not hung), since the foreign loop wakes on the descriptor.
BOOL DispatchPendingMessages(int* exitCode, std::size_t maxMessages = 256);

// Calling thread, from a foreign loop that watches the descriptor: the loop is about to block
// waiting for its input, the queue's among it (true), or has woken and runs code (false). A
// loop entered from a window procedure (a modal dialog or message box) sits idle while the
// thread is still marked as busy from the call that ran the procedure; told nothing, other
// threads take it for hung 5 s later and SMTO_ABORTIFHUNG gives up on it without sending.
void NoteForeignLoopWait(bool waiting);

// Calling thread. Waits until one of the descriptors polls readable, a posted message or a quit
// is in the queue, or the time-out (ms, INFINITE for none) passes; messages sent to the thread
// are handled while it waits. Returns WAIT_OBJECT_0 + i for the lowest readable descriptor i,
// WAIT_OBJECT_0 + fds.size() for the queue, WAIT_TIMEOUT, or WAIT_FAILED (ERROR_INVALID_HANDLE
// for a closed descriptor). Posted messages already queued count (no "new input only").
DWORD MsgWaitForDescriptors(std::span<const int> fds, DWORD timeoutMs);

}  // namespace platform
