// Popup menus (editing, showing, the choice as WM_COMMAND) and the tray icon's callbacks.
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/Wnd.h"

namespace platform {
namespace {

using uitest::Later;
using uitest::RunUntil;

// Tests menu editing, popup tracking and tray callbacks, with a window that records what reaches
// it. CommandWnd maps WM_COMMAND and message 0x800F to handlers that append to two vectors, so a
// test can compare what arrived and in which order. Delivery needs a running loop, so the tests
// pump it with RunUntil before comparing the recorded messages. A popup's choice comes either from
// a hook or from a key sent to the real QMenu by a callback scheduled before the tracking call.
class CommandWnd : public Wnd {
 public:
  CommandWnd() { Map(this).Message(WM_COMMAND, &CommandWnd::OnCommand).Message(0x800F, &CommandWnd::OnTray); }
  LRESULT OnCommand(WPARAM w, LPARAM) {
    // For WM_COMMAND the low word holds the command id; the high word is a notification code and
    // would spoil the comparison.
    commands.push_back(LOWORD(w));
    return 0;
  }
  LRESULT OnTray(WPARAM id, LPARAM mouse) {
    tray.emplace_back(static_cast<UINT>(id), static_cast<UINT>(mouse));
    return 0;
  }
  std::vector<UINT> commands;
  std::vector<std::pair<UINT, UINT>> tray;
};

TEST(Menu, EditingByCommandAndByPosition) {
  Menu menu;
  menu.AppendMenu(MF_STRING, 100, "&First");
  menu.AppendMenu(MF_SEPARATOR);
  Menu sub;
  sub.AppendMenu(MF_STRING | MF_CHECKED, 200, "Inner");
  menu.AppendPopup("&Sub", sub);
  EXPECT_EQ(menu.GetMenuItemCount(), 3);

  EXPECT_TRUE(menu.InsertMenu(100, MF_BYCOMMAND, 99, "Zero"));  // before the item with id 100
  // The insert above made four top-level items (99, 100, separator, popup), so 4 is the end. That
  // makes five, and 6 on the next line is past the end and refused.
  EXPECT_TRUE(menu.InsertMenu(4, MF_BYPOSITION, 300, "Last"));  // position == count appends
  EXPECT_FALSE(menu.InsertMenu(6, MF_BYPOSITION, 301, "x"));
  // The search by command goes into popups, so the new item lands beside 200 and the top level
  // keeps its five items.
  EXPECT_TRUE(menu.InsertMenu(200, MF_BYCOMMAND, 199, "Before inner"));  // inside the popup
  EXPECT_EQ(menu.GetMenuItemID(0), 99u);
  EXPECT_EQ(menu.GetMenuItemID(4), 300u);
  EXPECT_EQ(menu.GetSubMenu(3)->GetMenuItemID(0), 199u);

  // The call returns the state from before the change: 200 was appended checked, so the first
  // uncheck gives MF_CHECKED and the second MF_UNCHECKED. EnableMenuItem below follows the same
  // rule.
  EXPECT_EQ(menu.CheckMenuItem(200, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(menu.CheckMenuItem(200, MF_BYCOMMAND | MF_UNCHECKED), MF_UNCHECKED);
  EXPECT_EQ(menu.EnableMenuItem(100, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(menu.EnableMenuItem(100, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(menu.CheckMenuItem(555, MF_BYCOMMAND | MF_CHECKED), Menu::kNoItem);
  EXPECT_EQ(menu.GetMenuState(555, MF_BYCOMMAND), Menu::kNoItem);
  EXPECT_EQ(menu.GetMenuState(2, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);

  Menu copy = menu;  // deep: changing the copy leaves the original
  EXPECT_TRUE(copy.ModifyMenu(199, MF_BYCOMMAND | MF_GRAYED, 198, "Renamed"));
  // Position 3 is the popup, which goes with its contents: the copy drops from five items to four.
  EXPECT_TRUE(copy.DeleteMenu(3, MF_BYPOSITION));
  EXPECT_EQ(copy.GetMenuItemCount(), 4);
  EXPECT_EQ(menu.GetMenuItemCount(), 5);
  EXPECT_EQ(menu.GetMenuString(199, MF_BYCOMMAND), "Before inner");
  EXPECT_TRUE(menu.DeleteMenu(199, MF_BYCOMMAND));
  EXPECT_FALSE(menu.DeleteMenu(199, MF_BYCOMMAND));
  EXPECT_TRUE(menu.SetMenuDefaultItem(300));
  EXPECT_EQ(menu.GetMenuState(300, MF_BYCOMMAND) & MF_DEFAULT, MF_DEFAULT);
}

TEST(Menu, TheChoiceArrivesAsACommandOrIsReturned) {
  uitest::Qt();
  CommandWnd owner;
  ASSERT_TRUE(owner.CreateEx("TestWnd", "Owner"));
  Menu menu;
  ASSERT_TRUE(LoadMenu(131, &menu));
  const Menu* seen = nullptr;
  // The hook stands in for showing the menu, and its return value is taken as the chosen command
  // id.
  SetPopupMenuHook([&](const Menu& m, UINT, int, int) {
    seen = &m;
    return 32780u;
  });
  // Without TPM_RETURNCMD the result only says that tracking succeeded, and the id goes to the
  // owner as a command. With the flag, further down, the id itself is returned.
  EXPECT_EQ(menu.GetSubMenu(1)->TrackPopupMenu(TPM_RIGHTBUTTON, 10, 10, &owner), static_cast<UINT>(TRUE));
  EXPECT_EQ(seen, menu.GetSubMenu(1));
  EXPECT_TRUE(owner.commands.empty());  // posted, as on Windows
  ASSERT_TRUE(RunUntil([&] { return !owner.commands.empty(); }));
  EXPECT_EQ(owner.commands, (std::vector<UINT>{32780}));
  EXPECT_EQ(menu.GetSubMenu(1)->TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner), 32780u);
  // The hook holds a reference to a local of this test, so it must be removed before the test
  // returns.
  SetPopupMenuHook(nullptr);
}

TEST(Menu, TheShownMenuCarriesTheItemStates) {
  uitest::Qt();
  Menu menu;
  ASSERT_TRUE(LoadMenu(131, &menu));
  Menu* source = menu.GetSubMenu(0);
  source->EnableMenuItem(32771, MF_BYCOMMAND | MF_GRAYED);
  // The resource has 32772 grayed; it must be enabled here for the key press below to choose it.
  source->EnableMenuItem(32772, MF_BYCOMMAND | MF_ENABLED);
  // Scheduled first because TrackPopupMenu does not return until the menu closes; this callback
  // runs in the menu's own loop.
  Later(50, [] {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    const QList<QAction*> actions = shown->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "&Start");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    ASSERT_NE(actions[3]->menu(), nullptr);
    EXPECT_TRUE(actions[3]->menu()->actions()[0]->isChecked());
    // Return triggers the active action, so one has to be made active before the key is sent.
    shown->setActiveAction(actions[1]);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(shown, &enter);
  });
  EXPECT_EQ(source->TrackPopupMenu(TPM_RETURNCMD, 20, 20, nullptr), 32772u);
}

TEST(TrayIcon, MouseActionsArriveAsTheCallbackMessage) {
  uitest::Qt();
  CommandWnd owner;
  TrayIcon tray;
  EXPECT_FALSE(tray.Add(&owner, 998, 0x800F, QIcon(), "Tamrel"));  // the window has no handle yet
  ASSERT_TRUE(owner.CreateEx("TestWnd", "Tray owner"));
  ASSERT_TRUE(tray.Add(&owner, 998, 0x800F, LoadIcon(128), "Tamrel"));
  EXPECT_FALSE(tray.Add(&owner, 998, 0x800F, LoadIcon(128), "again"));
  EXPECT_TRUE(tray.SetTip("Tamrel - 2 viewers"));
  EXPECT_EQ(tray.Tip(), "Tamrel - 2 viewers");
  tray.DeliverActivation(QSystemTrayIcon::Trigger);
  tray.DeliverActivation(QSystemTrayIcon::Context);
  tray.DeliverActivation(QSystemTrayIcon::DoubleClick);
  ASSERT_TRUE(RunUntil([&] { return owner.tray.size() == 6; }));
  // Each activation gives two messages: Trigger a left press and release, Context the same for the
  // right button, DoubleClick a double click and a release. Three activations thus make the six
  // waited for above.
  const std::vector<std::pair<UINT, UINT>> expected{{998, WM_LBUTTONDOWN},   {998, WM_LBUTTONUP}, {998, WM_RBUTTONDOWN},
                                                    {998, WM_RBUTTONUP},     {998, WM_LBUTTONDBLCLK}, {998, WM_LBUTTONUP}};
  EXPECT_EQ(owner.tray, expected);
  tray.Delete();
  EXPECT_FALSE(tray.IsAdded());
  tray.DeliverActivation(QSystemTrayIcon::Trigger);  // nothing after removal
  bool idle = false;
  // Running the loop for a while gives a stray message time to arrive, so an unchanged count of 6
  // means something.
  Later(50, [&] { idle = true; });
  ASSERT_TRUE(RunUntil([&] { return idle; }));
  EXPECT_EQ(owner.tray.size(), 6u);
}

}  // namespace
}  // namespace platform
