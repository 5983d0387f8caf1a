// The trees' context menus and item commands on a real console model: the popup of each node
// type, renaming in place (name, stored title, the 127-byte bound, the empty-name message),
// expanding and collapsing (an expanded branch's own picture), and the tray menu.
#include <cstdlib>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using consoletest::kRoot;

class ItemCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    ASSERT_NO_FATAL_FAILURE(consoletest::OpenFreshStore(store, kRoot, "/nonexistent/tamrel"));
    store.SetDword("Manager", "HideHW", 0);
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return platform::IDOK;
    });
    platform::SetPopupMenuHook([this](const platform::Menu& menu, platform::UINT, int, int) {
      shown.push_back(menu);
      return choice;
    });
  }
  void TearDown() override {
    platform::SetPopupMenuHook(nullptr);
    platform::SetMessageBoxHook(nullptr);
  }

  CRegKeyTree store;
  std::vector<std::string> boxes;
  std::vector<platform::Menu> shown;
  platform::UINT choice = 0;
};

TEST_F(ItemCommandsTest, EachItemGetsThePopupOfItsTypeAndRenamesInPlace) {
  ManagerHost host;
  ModelLink link(store, "/nonexistent/tamrel", host);
  CManagerDlg window(host, link, store);
  ASSERT_TRUE(window.Create());
  auto* tree = window.GetDlgItemAs<QTreeWidget>(kSourceTreeId);
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  QTreeWidgetItem* input = tree->topLevelItem(0)->child(0);
  ASSERT_NE(input, nullptr);

  // A right click on the input: the screen capture popup, with webcasting first; one on no item:
  // expand and collapse.
  struct Case {
    QPoint point;
    platform::UINT first;
    int count;
  } cases[] = {{tree->visualItemRect(input).center(), 32791, 13}, {QPoint(5, tree->viewport()->height() - 3), 32775, 2}};
  for (const Case& c : cases) {
    shown.clear();
    emit tree->customContextMenuRequested(c.point);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].GetMenuItemID(0), c.first);
    EXPECT_EQ(shown[0].GetMenuItemCount(), c.count);
  }

  // With TAMREL_SHOTS_DIR set (on an X server), the popup is shown for real and photographed.
  if (const char* shots = std::getenv("TAMREL_SHOTS_DIR")) {
    platform::SetPopupMenuHook(nullptr);
    window.ShowWindow(platform::SW_SHOW);
    QTimer::singleShot(700, [shots] {
      QScreen* screen = QGuiApplication::primaryScreen();
      screen->grabWindow(0).save(QString(shots) + "/menu-video-input.png");
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    emit tree->customContextMenuRequested(tree->visualItemRect(input).center());
    platform::SetPopupMenuHook([this](const platform::Menu& menu, platform::UINT, int, int) {
      shown.push_back(menu);
      return choice;
    });
  }

  // Rename through the menu: the edit shows the name, the new name is stored as the title.
  tree->setCurrentItem(input);
  window.SendMessage(platform::WM_COMMAND, 32774, 0);
  EXPECT_EQ(input->text(0).toStdString(), "Desktop");
  input->setText(0, "Front desk");
  EXPECT_EQ(input->text(0).toStdString(), "Front desk");
  EXPECT_EQ(store.GetStringDefault("MediaSource1\\Source0", "Title", ""), "Front desk");
  // An empty name is refused with a message; a long one is cut to 127 bytes.
  boxes.clear();
  window.SendMessage(platform::WM_COMMAND, 32774, 0);
  input->setText(0, "");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "This item must have a name.");
  EXPECT_EQ(input->text(0).toStdString(), "Front desk");
  window.SendMessage(platform::WM_COMMAND, 32774, 0);
  input->setText(0, QString(200, QChar(0x00E9)));  // two bytes each
  EXPECT_EQ(store.GetStringDefault("MediaSource1\\Source0", "Title", "").size(), 126u);

  // Collapse and expand all with nothing selected.
  tree->setCurrentItem(nullptr);
  window.SendMessage(platform::WM_COMMAND, 32776, 0);
  EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
  window.SendMessage(platform::WM_COMMAND, 32775, 0);
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());

  // A branch expanded again gets its own picture back, whatever picture of the flags below it
  // it showed while collapsed.
  QTreeWidgetItem* media = tree->topLevelItem(0);
  constexpr int kImageRole = Qt::UserRole + 1;
  const int own = media->data(0, kImageRole).toInt();
  media->setExpanded(false);
  media->setData(0, kImageRole, own + 1);
  media->setExpanded(true);
  EXPECT_EQ(media->data(0, kImageRole).toInt(), own);

  // The tray menu's Restore brings the window back from the tray.
  window.MinimizeToTray();
  shown.clear();
  choice = 32782;
  window.SendMessage(kTrayCallbackMessage, kTrayIconId, platform::WM_RBUTTONDOWN);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].GetMenuItemID(5), 32787u);
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
  EXPECT_FALSE(window.HiddenInTray());
  window.Shutdown(0);
  window.DestroyWindow();
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
  }
}

TEST(ItemTitleTest, TitlesAreCutBeforeACharacterAt127Bytes) {
  EXPECT_EQ(ClampTitle("short"), "short");
  EXPECT_EQ(ClampTitle(std::string(127, 'a')).size(), 127u);
  EXPECT_EQ(ClampTitle(std::string(300, 'a')).size(), 127u);
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(ClampTitle(accented).size(), 126u);
  EXPECT_EQ(ItemMenuPopup(nullptr), 0);
}

}  // namespace
