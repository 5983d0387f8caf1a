#pragma once
// Message boxes with the Windows flags and results.
//
//   if (platform::MessageBox(LoadString(2458), LoadString(2056), MB_YESNO | MB_ICONQUESTION) == IDYES) ...
//
// Any thread: a call from a worker thread is carried out on the GUI thread and the worker waits
// for the answer (handle no locks the GUI thread may need meanwhile). A box shows while the
// GUI thread is in any loop, modal ones included. When the application's loop has ended, or no
// QApplication exists, a call answers at once with EscapeResult (and writes the text to
// stderr), so no worker waits for a box that cannot come.
//
// Tests (offscreen) install a hook that answers instead of the user. A program that a test runs
// as a child answers every box itself when TAMREL_MESSAGEBOX_ANSWER is set: "escape" gives
// EscapeResult, a number (IDYES 6 ...) that result; the box goes to stderr instead.

#include <functional>
#include <string>

#include "platform/ui/UiConstants.h"

namespace platform {

class Wnd;

// Buttons: MB_OK, MB_OKCANCEL, MB_ABORTRETRYIGNORE, MB_YESNOCANCEL, MB_YESNO, MB_RETRYCANCEL,
// MB_CANCELTRYCONTINUE; icons MB_ICONSTOP / QUESTION / EXCLAMATION / INFORMATION; MB_DEFBUTTON1-4;
// MB_TOPMOST. Returns IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO, IDTRYAGAIN or
// IDCONTINUE. The text is shown as plain text. `owner` (GUI thread only) centres the box on its
// window and makes it modal to it; without one the box is modal to the whole application.
int MessageBox(const std::string& text, const std::string& caption, UINT flags = MB_OK);
int MessageBox(Wnd* owner, const std::string& text, const std::string& caption, UINT flags = MB_OK);

// The width a box keeps at least, so that its caption is shown whole in the title bar.
int MessageBoxTitleWidth(const std::string& caption);

// A box of the program's own end, asked after its main loop has ended (a quit taken stops every
// other box from showing): shown all the same, on the GUI thread, modal to the application.
// What is still posted to the thread's queue is dropped first; a quit posted while it shows
// closes it.
int MessageBoxAtExit(const std::string& text, const std::string& caption, UINT flags = MB_OK);

// What a box answers when closed without a choice: IDCANCEL when it has a Cancel button, else
// IDOK for MB_OK, IDNO for MB_YESNO, IDABORT for MB_ABORTRETRYIGNORE.
int EscapeResult(UINT flags);

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  UINT flags = MB_OK;
  bool fromWorker = false;  // asked by a thread other than the GUI thread
};
// Answers every box instead of the user; runs on the GUI thread. nullptr removes it.
using MessageBoxHook = std::function<int(const MessageBoxRequest& request)>;
void SetMessageBoxHook(MessageBoxHook hook);

// True while boxes are answered without a user (a hook, or TAMREL_MESSAGEBOX_ANSWER): a prompt
// of the program's own that would wait for the user (a start-up question in a window of its
// own) is then answered with Cancel instead of shown. GUI thread.
bool PromptsAnsweredWithoutUser();

// Called by the Application when its loop has ended: waiting workers get EscapeResult, later
// calls from workers answer at once. ResumeMessageBoxes undoes it (tests).
void CloseMessageBoxes();
void ResumeMessageBoxes();

}  // namespace platform
