// Windows: creation, destruction, lookup, attributes; and registered message names.
#include <cstring>

#include "platform/bus/Bus.h"
#include "platform/bus/BusProcess.h"
#include "platform/bus/ThreadQueue.h"
#include "platform/bus/ThreadState.h"

namespace platform {
namespace {

using bus::BusProcess;

// A null result leaves the reason in the last error, so callers return their failure value and
// must not overwrite that error with one of their own.
BusProcess* Bus() {
  LONG error = ERROR_SUCCESS;
  BusProcess* bus = BusProcess::Get(&error);
  if (!bus) SetLastError(error);
  return bus;
}

// The longest prefix of at most `max` bytes that does not cut a UTF-8 sequence.
std::string CutText(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte left out. While it is a continuation byte, the cut would fall inside
  // a character, so n moves back to the lead byte. With max 4 and "ab" followed by a three-byte
  // character and "c", n goes from 4 to 2 and "ab" remains.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Folds only ASCII A to Z, independent of the locale; bytes of other letters must match exactly.
// Comparing the lengths first keeps a[i] in range.
bool EqualNoCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A window of the user whose process is alive.
bool LiveWindow(BusProcess& b, HWND hwnd, bus::WindowIdentity* id) {
  // The lookup must come first, because it fills in the token that the liveness check uses. A
  // record in the table does not by itself prove that its process still runs.
  return b.Table().PeekWindow(hwnd, id) && b.IsAlive(id->token);
}

// The table call collects the endpoints of dead processes in `dead`; their files are removed once
// it has returned.
std::vector<bus::WindowRecord> Snapshot(BusProcess& b) {
  bus::DeadEndpoints dead;
  auto windows = b.Table().SnapshotWindows(true, b.Liveness(), &dead);
  b.RemoveDeadFiles(dead);
  return windows;
}

// The local window when it belongs to the calling process; ERROR_ACCESS_DENIED for a window of
// another process.
std::shared_ptr<bus::LocalWindow> OwnProcessWindow(BusProcess& b, HWND hwnd) {
  auto window = b.FindWindow(hwnd);
  if (!window) {
    // The shared table is consulted only after the local lookup misses, and only to choose between
    // the two error codes.
    bus::WindowIdentity id;
    SetLastError(LiveWindow(b, hwnd, &id) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
  }
  return window;
}

}  // namespace

// Registers the window in the shared table, then in this process and its thread's queue, and last
// runs WM_CREATE. The calling thread becomes the owner and gets a queue if it has none. Returns 0
// with the last error set on failure.
HWND CreateWindow(const std::string& className, const std::string& title, WNDPROC proc, HWND parent, bool visible) {
  BusProcess* b = Bus();
  if (!b) return 0;
  if (className.empty() || className.size() > bus::kClassNameMax) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bus::WindowIdentity parentId;
  if (parent != 0 && !LiveWindow(*b, parent, &parentId)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG error = ERROR_SUCCESS;
  auto queue = bus::CurrentQueue(*b, true, &error);
  if (!queue) {
    SetLastError(error);
    return 0;
  }
  bus::WindowRecord record;
  record.id.token = b->Token();
  record.id.processId = b->ProcessId();
  record.id.threadId = queue->ThreadId();
  record.id.endpoint = queue->EndpointSlot();
  record.id.parent = parent;
  record.visible = visible;
  record.className = className;
  // An overlong title is shortened silently, while an overlong class name was refused above.
  record.title = CutText(title, bus::kTitleMax);
  HWND hwnd = 0;
  bus::DeadEndpoints dead;
  error = b->Table().AllocateWindow(record, b->Liveness(), &hwnd, &dead);
  // Done before the error check, so files of dead endpoints go away even when no window could be
  // allocated.
  b->RemoveDeadFiles(dead);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  auto window = std::make_shared<bus::LocalWindow>();
  window->hwnd = hwnd;
  window->threadId = queue->ThreadId();
  window->parent = parent;
  window->queue = queue;
  window->proc = std::make_shared<WNDPROC>(std::move(proc));
  // Both registrations precede WM_CREATE, so the procedure can already use its own handle, for
  // instance to destroy the window.
  b->AddWindow(window);
  queue->AddOwnedWindow(hwnd);
  if (queue->CallProc(*window, WM_CREATE, 0, 0, queue->SelfSender()) == -1) {
    DestroyWindow(hwnd);
    // Set after DestroyWindow, whose procedure calls may change the last error.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return hwnd;
}

// Only the owning thread may destroy a window. The procedure sees WM_DESTROY, then the children
// go, then it sees WM_NCDESTROY; the handle stays registered until both calls have returned. The
// local shared_ptr keeps the window and its queue alive after RemoveWindow.
BOOL DestroyWindow(HWND hwnd) {
  BusProcess* b = Bus();
  if (!b) return FALSE;
  auto window = OwnProcessWindow(*b, hwnd);
  if (!window) return FALSE;
  if (window->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A procedure that calls DestroyWindow again from WM_DESTROY or WM_NCDESTROY ends here, which
  // prevents endless recursion and a second release.
  if (window->destroying) return TRUE;
  window->destroying = true;
  bus::ThreadQueue& queue = *window->queue;
  const bus::SenderInfo self = queue.SelfSender();
  queue.CallProc(*window, WM_DESTROY, 0, 0, self);
  // Asks for the children with this thread's id, since the recursive call refuses windows of other
  // threads.
  for (HWND child : b->ChildrenOf(hwnd, window->threadId)) DestroyWindow(child);
  queue.CallProc(*window, WM_NCDESTROY, 0, 0, self);
  b->Table().FreeWindow(hwnd);
  b->RemoveWindow(hwnd);
  queue.RemoveOwnedWindow(hwnd);
  queue.PurgeWindow(hwnd);
  return TRUE;
}

// Returning 0 for everything also lets WM_CREATE succeed, as only -1 makes CreateWindow fail.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

BOOL IsWindow(HWND hwnd) {
  BusProcess* b = Bus();
  bus::WindowIdentity id;
  return b && LiveWindow(*b, hwnd, &id) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  BusProcess* b = Bus();
  bus::WindowIdentity id;
  if (!b || !LiveWindow(*b, hwnd, &id)) {
    // Without a bus, the error set by Bus() is kept. *processId is left untouched on failure.
    if (b) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = id.processId;
  return id.threadId;
}

HWND FindWindow(const char* className, const char* title) {
  BusProcess* b = Bus();
  if (!b) return 0;
  // A null class name or title matches any window; the first match in snapshot order wins.
  for (const auto& w : Snapshot(*b)) {
    if ((!className || EqualNoCase(w.className, className)) && (!title || EqualNoCase(w.title, title))) return w.id.hwnd;
  }
  // Tells "no such window" apart from a bus failure, which returns 0 with an error code.
  SetLastError(ERROR_SUCCESS);
  return 0;
}

BOOL EnumWindows(const std::function<BOOL(HWND hwnd)>& callback) {
  BusProcess* b = Bus();
  if (!b) return FALSE;
  // The callback runs over a copy, so it may create or destroy windows without disturbing the
  // loop. Stopping early still returns TRUE.
  for (const auto& w : Snapshot(*b)) {
    if (!callback(w.id.hwnd)) break;
  }
  return TRUE;
}

namespace {

bool ReadLiveWindow(HWND hwnd, bus::WindowRecord* record) {
  BusProcess* b = Bus();
  if (!b) return false;
  if (!b->Table().ReadWindow(hwnd, record) || !b->IsAlive(record->id.token)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Clearing the error lets callers tell an empty title from a failed read, since both give an
  // empty string.
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

std::string GetWindowText(HWND hwnd) {
  bus::WindowRecord record;
  return ReadLiveWindow(hwnd, &record) ? record.title : std::string();
}

std::string GetClassName(HWND hwnd) {
  bus::WindowRecord record;
  return ReadLiveWindow(hwnd, &record) ? record.className : std::string();
}

BOOL SetWindowText(HWND hwnd, const std::string& title) {
  BusProcess* b = Bus();
  bus::WindowIdentity id;
  if (!b || !LiveWindow(*b, hwnd, &id) || !b->Table().SetWindowTitle(hwnd, CutText(title, bus::kTitleMax))) {
    if (b) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HWND GetParent(HWND hwnd) {
  BusProcess* b = Bus();
  bus::WindowIdentity id;
  if (!b || !LiveWindow(*b, hwnd, &id)) {
    if (b) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return id.parent;
}

BOOL ShowWindow(HWND hwnd, int command) {
  BusProcess* b = Bus();
  bus::WindowIdentity id;
  bool wasVisible = false;
  // Every command except SW_HIDE makes the window visible. The result is the visibility before the
  // call, not success.
  if (!b || !LiveWindow(*b, hwnd, &id) || !b->Table().SetWindowVisible(hwnd, command != SW_HIDE, &wasVisible)) {
    if (b) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  BusProcess* b = Bus();
  bus::WindowIdentity id;
  return b && LiveWindow(*b, hwnd, &id) && b->Table().IsWindowVisible(hwnd) ? TRUE : FALSE;
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
  BusProcess* b = Bus();
  if (!b) return {};
  auto window = OwnProcessWindow(*b, hwnd);
  if (!window) return {};
  if (window->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  WNDPROC old = window->proc ? *window->proc : WNDPROC();
  // Installs a new function object instead of assigning into the old one, so whoever still holds
  // the old pointer keeps an intact callable.
  window->proc = std::make_shared<WNDPROC>(std::move(proc));
  return old;
}

void* SetWindowUserData(HWND hwnd, void* data) {
  BusProcess* b = Bus();
  auto window = b ? OwnProcessWindow(*b, hwnd) : nullptr;
  // The atomic exchange allows calls from any thread of the process. Null means either failure or
  // that no data was set before.
  return window ? window->userData.exchange(data) : nullptr;
}

void* GetWindowUserData(HWND hwnd) {
  BusProcess* b = Bus();
  auto window = b ? OwnProcessWindow(*b, hwnd) : nullptr;
  return window ? window->userData.load() : nullptr;
}

UINT RegisterWindowMessage(const char* name) {
  BusProcess* b = Bus();
  if (!b) return 0;
  // A null name counts as empty and is refused with the same error.
  const std::size_t length = name ? std::strlen(name) : 0;
  if (length == 0 || length > bus::kAtomNameMax) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const UINT number = b->RegisterName(name);
  if (number == 0) SetLastError(ERROR_NO_SYSTEM_RESOURCES);
  return number;
}

}  // namespace platform
