// The GUI thread's bus queue inside Qt's loop: sends from other processes while the loop idles
// and while a modal dialog runs.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "platform/ui/Dialog.h"

namespace platform {
namespace {

using tamrel::testing::SpawnChild;
using uitest::Later;
using uitest::RunUntil;

constexpr char kAskName[] = "WM_TAMREL_UITEST_ASK{549E4580-2D71-11d4-BE18-00D0B75DC1D3}";
constexpr char kEndName[] = "WM_TAMREL_UITEST_END{549E4580-2D71-11d4-BE18-00D0B75DC1D3}";

HWND ParseHandle(const std::string& text) { return static_cast<HWND>(std::stoul(text, nullptr, 16)); }

std::string Hex(HWND hwnd) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", hwnd);
  return text;
}

// args: window [idle ms]. After the idle time, asks the window with the flags of the
// single-instance probe (SMTO_BLOCK | SMTO_ABORTIFHUNG, 200 ms, stretched in the slower builds);
// exit 0 when it answered 40 + 2.
TAMREL_CHILD(Asker) {
  const HWND hwnd = ParseHandle(args.at(0));
  if (args.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[1])));
  const UINT ask = RegisterWindowMessage(kAskName);
  DWORD_PTR reply = 0;
  const UINT timeoutMs = tamrel::testing::ScaledMs(200);
  if (!SendMessageTimeout(hwnd, ask, 40, 2, SMTO_BLOCK | SMTO_ABORTIFHUNG, timeoutMs, &reply)) {
    return 10 + static_cast<int>(GetLastError() % 50);
  }
  return reply == 42 ? 0 : 2;
}

// args: dialog window, main window. Asks both while the dialog is modal, then ends the dialog.
TAMREL_CHILD(ModalVisitor) {
  const HWND dialog = ParseHandle(args.at(0));
  const HWND main = ParseHandle(args.at(1));
  const UINT ask = RegisterWindowMessage(kAskName);
  const UINT end = RegisterWindowMessage(kEndName);
  if (SendMessage(dialog, ask, 1, 1) != 2) return 1;
  if (SendMessage(main, ask, 20, 3) != 23) return 2;
  if (SendMessage(dialog, end, 33, 0) != 1) return 3;
  return 0;
}

class AskedWnd : public Wnd {
 public:
  AskedWnd() { Map(this).Message(RegisterWindowMessage(kAskName), &AskedWnd::OnAsk); }
  LRESULT OnAsk(WPARAM w, LPARAM l) {
    ++asked;
    MessageSender sender;
    if (GetMessageSender(&sender)) senderPid = sender.processId;
    return static_cast<LRESULT>(w) + l;
  }
  int asked = 0;
  DWORD senderPid = 0;
};

TEST(CrossProcess, AnIdleGuiThreadAnswersSendsAndIsNotTakenForHung) {
  uitest::Qt();
  AskedWnd w;
  ASSERT_TRUE(w.CreateEx("TestWnd", "Asked"));
  // A posted message goes through the pump first, so the idle state is the pump's own.
  const UINT ask = RegisterWindowMessage(kAskName);
  ASSERT_TRUE(w.PostMessage(ask, 0, 0));
  ASSERT_TRUE(RunUntil([&] { return w.asked == 1; }));
  // The child waits past the bus's 5 s hung limit while this thread sits in Qt's loop.
  auto child = SpawnChild("Asker", {Hex(w.GetSafeHwnd()), "5600"});
  const auto childPid = static_cast<DWORD>(child.Pid());
  int code = -1;
  ASSERT_TRUE(RunUntil([&] { return (code = child.Wait(0)) != -1; }, 60000));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(w.asked, 2);
  EXPECT_EQ(w.senderPid, childPid);  // the handler can tell who sent
}

class EndableDlg : public Dialog {
 public:
  EndableDlg() : Dialog(102) {
    Map(this).Message(RegisterWindowMessage(kAskName), &EndableDlg::OnAsk).Message(RegisterWindowMessage(kEndName), &EndableDlg::OnEnd);
  }
  LRESULT OnAsk(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w) + l; }
  LRESULT OnEnd(WPARAM w, LPARAM) {
    EndDialog(static_cast<INT_PTR>(w));
    return 1;
  }
};

TEST(CrossProcess, AModalDialogAndItsOwnerKeepAnsweringSends) {
  uitest::Qt();
  AskedWnd main;
  ASSERT_TRUE(main.CreateEx("TestWnd", "Owner", new QWidget));
  EndableDlg dlg;
  tamrel::testing::Process child;
  Later(50, [&] { child = SpawnChild("ModalVisitor", {Hex(dlg.GetSafeHwnd()), Hex(main.GetSafeHwnd())}); });
  EXPECT_EQ(dlg.DoModal(), 33);
  EXPECT_EQ(main.asked, 1);
  int code = -1;
  ASSERT_TRUE(RunUntil([&] { return (code = child.Wait(0)) != -1; }));
  EXPECT_EQ(code, 0);
}

// A window whose handler runs a modal dialog: the dialog's loop is nested inside the pump's own
// dispatch, and bus messages must still come through.
class OpensModal : public Wnd {
 public:
  OpensModal() { Map(this).Message(WM_USER + 20, &OpensModal::OnOpen); }
  LRESULT OnOpen(WPARAM, LPARAM) {
    Later(50, [this] { child = SpawnChild("ModalVisitor", {Hex(dlg.GetSafeHwnd()), Hex(owner.GetSafeHwnd())}); });
    result = dlg.DoModal();
    return 0;
  }
  AskedWnd owner;
  EndableDlg dlg;
  tamrel::testing::Process child;
  INT_PTR result = 0;
};

TEST(CrossProcess, AModalLoopInsideAHandlerKeepsTheBusFlowing) {
  uitest::Qt();
  OpensModal w;
  ASSERT_TRUE(w.CreateEx("TestWnd", "Opener"));
  ASSERT_TRUE(w.owner.CreateEx("TestWnd", "Owner"));
  ASSERT_TRUE(w.PostMessage(WM_USER + 20));
  ASSERT_TRUE(RunUntil([&] { return w.result != 0; }, 60000));
  EXPECT_EQ(w.result, 33);
  EXPECT_EQ(w.owner.asked, 1);
  int code = -1;
  ASSERT_TRUE(RunUntil([&] { return (code = w.child.Wait(0)) != -1; }));
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace platform
