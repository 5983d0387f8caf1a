// Windows with message maps: dispatch order, commands and notifications, timers, the close
// path and the end of a window.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/Wnd.h"

namespace platform {
namespace {

using uitest::RunUntil;

class MappedWnd : public Wnd {
 public:
  explicit MappedWnd(UINT registered) {
    Map(this)
        .Message(WM_USER + 1, &MappedWnd::OnAddOne)
        .Message(registered, &MappedWnd::OnRegistered)
        .Message(0, &MappedWnd::OnAddOne)  // a failed registration maps nothing
        .Command(40009, &MappedWnd::OnExit)
        .Notify(1003, EN_CHANGE, &MappedWnd::OnEditChange)
        .CommandRange(40023, 40032, &MappedWnd::OnShowLog)
        .Timer(&MappedWnd::OnTimer);
  }
  LRESULT OnAddOne(WPARAM, LPARAM l) { return l + 1; }
  LRESULT OnRegistered(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w * 100 + static_cast<WPARAM>(l)); }
  void OnExit() { log.push_back("exit"); }
  void OnEditChange() { log.push_back("change"); }
  void OnShowLog(UINT id) { log.push_back("log" + std::to_string(id - 40023)); }
  void OnTimer(UINT_PTR id) { ticks.push_back(id); }

  std::vector<std::string> log;
  std::vector<UINT_PTR> ticks;
};

// A derived class maps a message its base mapped: the derived entry wins.
class DerivedWnd : public MappedWnd {
 public:
  explicit DerivedWnd(UINT registered) : MappedWnd(registered) { Map(this).Message(WM_USER + 1, &DerivedWnd::OnAddTwo); }
  LRESULT OnAddTwo(WPARAM, LPARAM l) { return l + 2; }
};

TEST(MessageMap, DispatchesMessagesCommandsNotificationsAndRanges) {
  uitest::Qt();
  const UINT registered = RegisterWindowMessage("WM_TAMREL_UITEST{549E4580-2D71-11d4-BE18-00D0B75DC1D3}");
  ASSERT_NE(registered, 0u);
  MappedWnd w(registered);
  ASSERT_TRUE(w.CreateEx("TestWnd", "Mapped"));
  EXPECT_EQ(w.SendMessage(WM_USER + 1, 0, 41), 42);
  EXPECT_EQ(w.SendMessage(registered, 3, 7), 307);
  EXPECT_EQ(w.SendMessage(WM_NULL, 0, 41), 0);  // not mapped through the failed registration
  w.SendMessage(WM_COMMAND, MAKEWPARAM(40009, 0), 0);        // menu command
  w.SendMessage(WM_COMMAND, MAKEWPARAM(40009, 1), 0);        // accelerator
  w.SendMessage(WM_COMMAND, MAKEWPARAM(40009, EN_CHANGE), 0);  // a notification is no command
  w.SendMessage(WM_COMMAND, MAKEWPARAM(1003, EN_CHANGE), 0);
  w.SendMessage(WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);  // other code: not mapped
  w.SendMessage(WM_COMMAND, MAKEWPARAM(40023, 0), 0);
  w.SendMessage(WM_COMMAND, MAKEWPARAM(40032, 0), 0);
  w.SendMessage(WM_COMMAND, MAKEWPARAM(40033, 0), 0);  // past the range
  EXPECT_EQ(w.log, (std::vector<std::string>{"exit", "exit", "change", "log0", "log9"}));

  DerivedWnd d(registered);
  ASSERT_TRUE(d.CreateEx("TestWnd", "Derived"));
  EXPECT_EQ(d.SendMessage(WM_USER + 1, 0, 40), 42);
  EXPECT_EQ(d.SendMessage(registered, 1, 2), 102);  // the base's entries still answer
}

TEST(MessageMap, PostedMessagesArriveThroughTheQtLoop) {
  uitest::Qt();
  MappedWnd w(0);
  ASSERT_TRUE(w.CreateEx("TestWnd", "Posted"));
  ASSERT_TRUE(w.PostMessage(WM_COMMAND, MAKEWPARAM(40024, 0), 0));
  ASSERT_TRUE(w.PostMessage(WM_COMMAND, MAKEWPARAM(40025, 0), 0));
  EXPECT_TRUE(w.log.empty());  // posted: handled by the loop, not now
  ASSERT_TRUE(RunUntil([&] { return w.log.size() == 2; }));
  EXPECT_EQ(w.log, (std::vector<std::string>{"log1", "log2"}));
}

TEST(Timers, DeliverWmTimerUntilKilledAndStopWithTheWindow) {
  uitest::Qt();
  MappedWnd w(0);
  EXPECT_EQ(w.SetTimer(5, 20), 0u);  // no window yet
  ASSERT_TRUE(w.CreateEx("TestWnd", "Timers"));
  EXPECT_EQ(w.SetTimer(0, 20), 0u);
  EXPECT_EQ(w.SetTimer(306, 20), 306u);
  EXPECT_EQ(w.SetTimer(307, 0), 307u);  // 0 ms runs at the shortest period
  ASSERT_TRUE(RunUntil([&] {
    return std::count(w.ticks.begin(), w.ticks.end(), 306) >= 3 && std::count(w.ticks.begin(), w.ticks.end(), 307) >= 3;
  }));
  EXPECT_TRUE(w.KillTimer(307));
  EXPECT_FALSE(w.KillTimer(307));
  w.ticks.clear();
  ASSERT_TRUE(RunUntil([&] { return std::count(w.ticks.begin(), w.ticks.end(), 306) >= 2; }));
  EXPECT_EQ(std::count(w.ticks.begin(), w.ticks.end(), 307), 0);
  w.DestroyWindow();
  w.ticks.clear();
  bool waited = false;
  uitest::Later(150, [&] { waited = true; });
  ASSERT_TRUE(RunUntil([&] { return waited; }));
  EXPECT_TRUE(w.ticks.empty());
}

// A handler that destroys its own window, and an object that deletes itself at the end.
class SelfDeletingWnd : public Wnd {
 public:
  explicit SelfDeletingWnd(bool* deleted) : m_deleted(deleted) {}
  ~SelfDeletingWnd() override { *m_deleted = true; }

 protected:
  void PostNcDestroy() override { delete this; }

 private:
  bool* m_deleted;
};

TEST(Lifetime, CloseDestroysTheWindowAndTheObjectMayDeleteItself) {
  uitest::Qt();
  bool deleted = false;
  auto* w = new SelfDeletingWnd(&deleted);
  auto* widget = new QWidget;
  ASSERT_TRUE(w->CreateEx("TestWnd", "Closing", widget));
  const HWND hwnd = w->GetSafeHwnd();
  EXPECT_EQ(Wnd::FromHandle(hwnd), w);
  EXPECT_EQ(Wnd::FromWidget(widget), w);
  EXPECT_EQ(FindWindow(nullptr, "Closing"), hwnd);
  w->ShowWindow(SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(hwnd));  // other processes see the visible flag
  // The widget's close button goes WM_SYSCOMMAND SC_CLOSE -> WM_CLOSE -> DestroyWindow.
  widget->close();
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(Wnd::FromHandle(hwnd), nullptr);
}

TEST(Lifetime, DestroyingTheObjectEndsTheWindowWithoutHandlers) {
  uitest::Qt();
  HWND hwnd = 0;
  {
    MappedWnd w(0);
    ASSERT_TRUE(w.CreateEx("TestWnd", "Scoped", new QWidget));
    w.SetTimer(1, 10);
    hwnd = w.GetSafeHwnd();
    w.SetWindowText("Renamed");
    EXPECT_EQ(GetWindowText(hwnd), "Renamed");
    EXPECT_EQ(w.Widget()->windowTitle().toStdString(), "Renamed");
  }
  EXPECT_FALSE(IsWindow(hwnd));
  bool waited = false;
  uitest::Later(50, [&] { waited = true; });
  EXPECT_TRUE(RunUntil([&] { return waited; }));  // no timer of the dead object fires
}

}  // namespace
}  // namespace platform
