// The GUI thread's bus queue inside Qt's loop: sends from other processes while the loop idles
// and while a modal dialog runs, and the thread never taken for hung while a loop of it idles.
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "platform/bus/ReplyWait.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PropertyPage.h"
#include "platform/ui/PropertySheet.h"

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

// Where the thread idles: in a modal loop run by the handler of a posted message (the bus marks
// the thread busy as it takes the message), or in the main loop after a Qt event's handler
// looked at the queue; nothing of the bus runs until the idle loop wakes again.
enum class IdleIn { kDialog, kMessageBox, kPropertySheet, kPopupMenu, kMainLoopAfterQtHandlersPeek };

std::string Name(IdleIn where) {
  switch (where) {
    case IdleIn::kDialog: return "Dialog";
    case IdleIn::kMessageBox: return "MessageBox";
    case IdleIn::kPropertySheet: return "PropertySheet";
    case IdleIn::kPopupMenu: return "PopupMenu";
    case IdleIn::kMainLoopAfterQtHandlersPeek: return "MainLoopAfterQtHandlersPeek";
  }
  return "?";
}
void PrintTo(IdleIn where, std::ostream* out) { *out << Name(where); }

class IdlesOnPost : public Wnd {
 public:
  explicit IdlesOnPost(IdleIn where) : m_where(where) { Map(this).Message(WM_USER + 21, &IdlesOnPost::OnPost); }
  LRESULT OnPost(WPARAM, LPARAM) {
    // The asker waits past the hung limit with no other bus traffic, then asks with
    // SMTO_ABORTIFHUNG; the modal loop ends once it has its answer.
    child = SpawnChild("Asker", {Hex(asked.GetSafeHwnd()), std::to_string(bus::kHungMs + 700)});
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [this] {
      if ((code = child.Wait(0)) == -1) return;
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    closer.start(50);
    switch (m_where) {
      case IdleIn::kDialog: {
        Dialog dialog(103, this);
        dialog.DoModal();
        break;
      }
      case IdleIn::kMessageBox: MessageBox(this, "Waiting", "Box", MB_OK); break;
      case IdleIn::kPropertySheet: {
        PropertySheet sheet("Sheet", this);
        PropertyPage page(201);
        sheet.AddPage(&page);
        sheet.DoModal();
        break;
      }
      case IdleIn::kPopupMenu: {
        Menu menu;
        menu.AppendMenu(MF_STRING, 100, "Item");
        menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, this);
        break;
      }
      case IdleIn::kMainLoopAfterQtHandlersPeek: {
        MSG msg;
        PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
        return 0;
      }
    }
    closed = true;
    return 0;
  }
  AskedWnd asked;
  tamrel::testing::Process child;
  int code = -1;
  bool closed = false;

 private:
  IdleIn m_where;
};

class IdleLoop : public ::testing::TestWithParam<IdleIn> {};

TEST_P(IdleLoop, IsNeverTakenForHung) {
  uitest::Qt();
  IdlesOnPost w(GetParam());
  ASSERT_TRUE(w.CreateEx("TestWnd", "Opener", new QWidget));
  ASSERT_TRUE(w.asked.CreateEx("TestWnd", "Asked"));
  if (GetParam() != IdleIn::kMainLoopAfterQtHandlersPeek) {
    ASSERT_TRUE(w.PostMessage(WM_USER + 21));
    ASSERT_TRUE(RunUntil([&] { return w.closed; }, 60000));
  } else {
    // A loop that blocks as the application's own does (RunUntil never blocks).
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
      if ((w.code = w.child.Wait(0)) != -1) loop.quit();
    });
    Later(0, [&] { w.OnPost(0, 0); });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    check.start(50);
    loop.exec();
  }
  EXPECT_EQ(w.code, 0) << "10 + error % 50: 20 for ERROR_TIMEOUT, a thread taken for hung";
  EXPECT_EQ(w.asked.asked, 1);
}

INSTANTIATE_TEST_SUITE_P(CrossProcess, IdleLoop,
                         ::testing::Values(IdleIn::kDialog, IdleIn::kMessageBox, IdleIn::kPropertySheet,
                                           IdleIn::kPopupMenu, IdleIn::kMainLoopAfterQtHandlersPeek),
                         [](const ::testing::TestParamInfo<IdleIn>& param) { return Name(param.param); });

}  // namespace
}  // namespace platform
