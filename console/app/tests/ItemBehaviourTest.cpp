// The main window's item behaviour on a real console model: captions of both kinds of names,
// the keys, the item commands that ask, open or hand over (delete, edit, the wireless formats,
// mute, the logs page), the tiles' menus and the node chooser, and the small dialogs.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "common/SuiteMessages.h"
#include "console/app/ItemCaptions.h"
#include "console/app/ItemDialogs.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "console/app/TileMenus.h"
#include "console/app/WindowDrag.h"
#include "console/schedule/ScheduleRules.h"
#include "mediasource/PrivateStruct.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "publishing/DynDnsUpdate.h"
#include "publishing/tests/DynDnsPeer.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/ScheduleItem.h"
#include "sourcetree/SwitchNode.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using consoletest::kRoot;
constexpr int kPorchId = 21 << 16 | 1;
constexpr int kDoorId = 13 << 16 | 1;

void Pump() {
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
  QApplication::processEvents();
}

// Runs `act` on the next modal dialog once it shows.
void OnNextDialog(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(dialog);
    }
  });
  timer->start(20);
}

QAbstractButton* Button(QWidget* dialog, int id) {
  for (auto* button : dialog->findChildren<QAbstractButton*>()) {
    if (button->property("ctrlId").toInt() == id) return button;
  }
  return nullptr;
}

TEST(ItemCaptionsTest, SourceNamesGiveTheirDetailOrKind) {
  struct Case {
    const char* text;
    bool ok;
    const char* kind;
    const char* detail;
  } cases[] = {
      {"3. Video for Windows:Desk", true, "Video for Windows", "Desk"},
      {"  2.Network Camera :  Door ", true, "Network Camera", "Door"},
      {"3. Video for Windows", true, "Video for Windows", ""},
      {".Kind", true, "Kind", ""},
      {"12.", true, "", ""},
      {"4. Camera:", true, "Camera", ""},
      {"Logitech QuickCam", false, "", ""},
      {"x3. Camera:Desk", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string kind = "old", detail = "old";
    EXPECT_EQ(ParseSourceName(c.text, &kind, &detail), c.ok) << c.text;
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(detail, c.detail) << c.text;
  }

  platform::SetResourceProgram("tamrel");
  CMediaSourceNode desk("3. Video for Windows:Desk", 0, kNodeMediaSource, 1);
  EXPECT_EQ(ItemCaption(desk, ConsoleTree::Source), "Desk");
  CMediaSourceNode plain("Logitech QuickCam", 0, kNodeMediaSource, 2);
  EXPECT_EQ(ItemCaption(plain, ConsoleTree::Source), "Logitech QuickCam");
  auto* input = static_cast<CSwitchNode*>(desk.AddChild(std::make_unique<CSwitchNode>("Porch", 4, kNodeVideoInput, 1, &desk)));
  input->m_autostart = 1;
  EXPECT_EQ(ItemCaption(*input, ConsoleTree::Source), "Porch - Webcasting");
  auto* schedule = input->AddItem(std::make_unique<CScheduleItem>("Nights", 7, kNodeSchedule, 5, input));
  EXPECT_EQ(ItemCaption(*schedule, ConsoleTree::Source), "Nights");
  EXPECT_EQ(ItemCaption(*schedule, ConsoleTree::Module), "Nights (Porch)");
  // Started by hand while a schedule of its own is enabled.
  static_cast<CScheduleItem*>(schedule)->m_record.enabled = 0x1000;
  schedule->m_state = kStateStopped;
  input->m_byHand = 1;
  if (input->HasEnabledSchedule()) {
    EXPECT_EQ(ItemCaption(*input, ConsoleTree::Source), "Porch - Webcasting  [schedules overridden]");
  }
  EXPECT_EQ(FillText("%d%% of %s", {"50", "100%s"}), "50% of 100%s");

  struct Tip {
    int pending, urgent;
    const char* text;
  } tips[] = {{0, 0, "Tamrel Mailbox - no messages."},
              {1, 0, "Tamrel Mailbox - one message"},
              {1, 1, "Tamrel Mailbox - one urgent message"},
              {3, 3, "Tamrel Mailbox - 3 urgent messages"},
              {3, 0, "Tamrel Mailbox - 3 messages"},
              {3, 1, "Tamrel Mailbox - 3 messages (1 urgent)"}};
  for (const Tip& t : tips) EXPECT_EQ(MailboxTipText(t.pending, t.urgent), t.text);
}

class ItemBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    install = tamrel::testing::MakeTempDir("install");
    fs::create_directories(install / "programs");
    ASSERT_NO_FATAL_FAILURE(consoletest::OpenFreshStore(store, kRoot, install));
    store.SetString(nullptr, "Version", "3.5 Linux");
    store.SetDword("Manager", "HideHW", 0);
    store.SetString("MediaSource2", "CaptureDevice", "21. DirectShow Device:Logitech");
    store.SetString("MediaSource2\\Source0", "Title", "Porch");
    store.SetString("MediaSource3", "CaptureDevice", "13. Network Video Device:Door");
    store.SetString("MediaSource3\\Source0", "Title", "Door cam");
    NetCamSourcePrivate camera;
    camera.cameraType = 7;
    camera.cameraSubtype = 2;
    camera.port = 8080;
    camera.host = "cam1";
    const PrivateStructBytes record = camera.Encode();
    store.SetBinary("MediaSource3\\Source0", "PrivateStruct", record.data(), static_cast<platform::DWORD>(record.size()));
    tamrel::testing::WriteFile(install / "programs" / "netcams.ini",
                               "[Camera Types]\nA=Other\nB=Axis\n[Other]\nType=7\nSubType=3\nName=Other\n"
                               "[Axis]\nType=7\nSubType=2\nName=Axis 2100\n");
    ScheduleRecord nights;
    nights.start = schedule::MakeJan1971(schedule::kAlwaysDay, 0, 0, 0);
    nights.finish = schedule::MakeJan1971(schedule::kAlwaysDay, 23, 59, 59);
    nights.targetType = kNodeVideoInput;
    nights.targetId = kPorchId;
    nights.name = "Nights";
    const std::vector<std::uint8_t> bytes = EncodeScheduleRecord(nights);
    store.SetBinary("Manager\\Schedules", "5", bytes.data(), static_cast<platform::DWORD>(bytes.size()));
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return answer;
    });
    platform::SetPopupMenuHook([this](const platform::Menu& menu, platform::UINT, int, int) {
      shown.push_back(menu);
      // The pictures the menu painter gives the chooser's entries while they are shown.
      if (look && look->MenuPainter()) {
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
          const platform::UINT id = menu.GetMenuItemID(i);
          if (id >= 40000 && id < 42048) chooserIcons.push_back(look->MenuPainter()->GetIconIndex(id));
        }
      }
      const platform::UINT picked = choices.empty() ? 0 : choices.front();
      if (!choices.empty()) choices.erase(choices.begin());
      return picked;
    });
  }
  void TearDown() override {
    platform::SetPopupMenuHook(nullptr);
    platform::SetMessageBoxHook(nullptr);
  }

  CSourceNode* Node(ModelLink& link, int type, int id) { return link.Model().FindNode(type, id); }
  QTreeWidgetItem* ItemOf(QTreeWidget* tree, const std::string& text) {
    const auto found = tree->findItems(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  static CSourceNode* ItemNodeOf(QTreeWidgetItem* item) {
    return reinterpret_cast<CSourceNode*>(item->data(0, Qt::UserRole).value<quintptr>());
  }
  void Key(QTreeWidget* tree, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(tree, &press);
  }

  fs::path install;
  CRegKeyTree store;
  std::vector<std::string> boxes;
  int answer = platform::IDOK;
  std::vector<platform::Menu> shown;
  std::vector<platform::UINT> choices;
  const CMainLook* look = nullptr;  // the window's, while a test runs one
  std::vector<int> chooserIcons;
};

TEST_F(ItemBehaviourTest, KeysAndItemCommandsReachTheModel) {
  ManagerHost host;
  ModelLink link(store, install.string(), host);
  CManagerDlg window(host, link, store);
  ASSERT_TRUE(window.Create());
  auto* tree = window.GetDlgItemAs<QTreeWidget>(kSourceTreeId);
  // Media sources show what their device text names; inputs their titles.
  ASSERT_NE(ItemOf(tree, "Screen Capture Device"), nullptr);
  ASSERT_NE(ItemOf(tree, "Logitech"), nullptr);
  ASSERT_NE(ItemOf(tree, "Door"), nullptr);
  QTreeWidgetItem* porch = ItemOf(tree, "Porch");
  QTreeWidgetItem* nights = ItemOf(tree, "Nights");
  ASSERT_NE(porch, nullptr);
  ASSERT_NE(nights, nullptr);

  // The menu key opens the selected item's menu; a right click below the items the expand and
  // collapse popup, and clears the selected node.
  tree->setCurrentItem(porch);
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0), tree->mapToGlobal(QPoint(0, 0)));
  QApplication::sendEvent(tree, &menuKey);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].GetMenuString(2, platform::MF_BYPOSITION), "Video &Settings...");
  emit tree->customContextMenuRequested(QPoint(5, tree->viewport()->height() - 3));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].GetMenuItemID(0), 32775u);
  EXPECT_EQ(link.SelectedNode(), nullptr);
  shown.clear();

  // A double click runs the item's action and never expands or collapses it.
  QTreeWidgetItem* logitechItem = ItemOf(tree, "Logitech");
  const bool expanded = logitechItem->isExpanded();
  emit tree->itemDoubleClicked(logitechItem, 0);
  EXPECT_EQ(logitechItem->isExpanded(), expanded);
  EXPECT_EQ(link.SelectedNode(), ItemNodeOf(logitechItem));
  boxes.clear();

  // F2 renames only what may be renamed: not a media source, but a schedule.
  QTreeWidgetItem* logitech = ItemOf(tree, "Logitech");
  tree->setCurrentItem(logitech);
  Key(tree, Qt::Key_F2);
  EXPECT_FALSE(logitech->flags() & Qt::ItemIsEditable);
  tree->setCurrentItem(nights);
  Key(tree, Qt::Key_F2);
  EXPECT_TRUE(nights->flags() & Qt::ItemIsEditable);
  nights->setText(0, "Late nights");
  EXPECT_EQ(nights->text(0).toStdString(), "Late nights");

  // Delete asks only for items with a module program; No keeps the item. (The start-up told
  // of the sound program, which is not there.)
  boxes.clear();
  tree->setCurrentItem(porch);
  Key(tree, Qt::Key_Delete);
  EXPECT_TRUE(boxes.empty());
  tree->setCurrentItem(nights);
  answer = platform::IDNO;
  Key(tree, Qt::Key_Delete);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Are you sure you want to delete Late nights?");
  EXPECT_NE(Node(link, kNodeSchedule, 5), nullptr);
  answer = platform::IDOK;

  // The wireless formats open the Video Settings sheet's wireless page for a capture source only.
  std::vector<ModelLink::VideoSettingsRequest> sheets;
  link.m_videoSettingsSheet = [&](const ModelLink::VideoSettingsRequest& r) { sheets.push_back(r); };
  tree->setCurrentItem(ItemOf(tree, "Logitech"));
  window.SendMessage(platform::WM_COMMAND, 32857, 0);
  EXPECT_TRUE(sheets.empty());
  tree->setCurrentItem(porch);
  window.SendMessage(platform::WM_COMMAND, 32857, 0);
  window.SendMessage(platform::WM_COMMAND, 32795, 0);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].page, 4);
  EXPECT_EQ(sheets[0].format, 4);
  EXPECT_EQ(sheets[1].format, 1);
  EXPECT_EQ(sheets[0].device, 21);
  EXPECT_EQ(sheets[0].input, 1);
  EXPECT_EQ(sheets[0].node, Node(link, kNodeVideoInput, kPorchId));
  EXPECT_FALSE(link.m_videoSettingsOpen);

  // Mute inverts an input's muted flag.
  window.SendMessage(platform::WM_COMMAND, 32813, 0);
  EXPECT_EQ(Node(link, kNodeVideoInput, kPorchId)->m_muted, 1);
  window.SendMessage(platform::WM_COMMAND, 32813, 0);
  EXPECT_EQ(Node(link, kNodeVideoInput, kPorchId)->m_muted, 0);

  // The audio panel mutes the sound card's audio webcast and says so.
  window.SendMessage(platform::WM_COMMAND, 1133, 0);
  ASSERT_NE(Node(link, kNodeAudioInput, 10 << 16 | 1), nullptr);
  EXPECT_EQ(Node(link, kNodeAudioInput, 10 << 16 | 1)->m_muted, 1);
  EXPECT_EQ(window.Look().Panel(2)->Caption(), "Audio Muted");
  EXPECT_EQ(window.Look().Panel(2)->Image(), 12);
  window.SendMessage(platform::WM_COMMAND, 1133, 0);
  EXPECT_EQ(window.Look().Panel(2)->Caption(), "Mute Audio");
  EXPECT_EQ(window.Look().Panel(2)->Image(), 2);

  // View Logs hands the local logs page to the browser opener.
  const fs::path record = install / "opener.argv";
  ::setenv(platform::kShellOpenerVariable, (tamrel::testing::SourceDir() / "tests" / "fakes" / "record_argv.sh").c_str(), 1);
  ::setenv("ARGV_RECORD", record.c_str(), 1);
  const auto handedOver = [&](platform::UINT command) {
    fs::remove(record);
    window.SendMessage(platform::WM_COMMAND, command, 0);
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The next hand-over is taken once this one has ended.
    for (int i = 0; i < 500 && link.m_openingPage->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(record) ? tamrel::testing::ReadFile(record) : std::string("(nothing opened)");
  };
  EXPECT_EQ(handedOver(32801), std::string("http://127.0.0.1/cgi/nph-mlog.exe?-index") + '\0');
  // The bottom bar's Home Page opens the local web server's home page, the dynamic index, the same way.
  EXPECT_EQ(handedOver(701), std::string("http://127.0.0.1/index.html") + '\0');
  // Administer Mirror opens the web server's administration panel with the mirror's password as
  // its query, encoded so that it cannot change the query.
  store.SetString("tmMirror", "Password", "a b&c");
  EXPECT_EQ(handedOver(32856), std::string("http://127.0.0.1/admin/nph-panel.exe?a%20b%26c&index") + '\0');
  ::unsetenv(platform::kShellOpenerVariable);

  // The tooltips by control id.
  EXPECT_EQ(link.ControlTipText(700), "Help");
  EXPECT_EQ(link.ControlTipText(704), "Configure Tamrel");
  EXPECT_EQ(link.ControlTipText(kSourceTreeId), "");
  EXPECT_EQ(link.ControlTipText(0), "");
  EXPECT_EQ(link.ControlTipText(2306), "Start Webcast");

  window.Shutdown(0);
  window.DestroyWindow();
  Pump();
}

TEST_F(ItemBehaviourTest, HiddenCaptureDevicesLeaveTheirInputsAtTheRoot) {
  store.SetDword("Manager", "HideHW", 1);
  ManagerHost host;
  ModelLink link(store, install.string(), host);
  CManagerDlg window(host, link, store);
  ASSERT_TRUE(window.Create());
  auto* tree = window.GetDlgItemAs<QTreeWidget>(kSourceTreeId);
  const auto roots = [tree] {
    std::vector<std::string> texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) texts.push_back(tree->topLevelItem(i)->text(0).toStdString());
    return texts;
  };
  const std::vector<std::string> hidden = roots();
  EXPECT_EQ(std::count(hidden.begin(), hidden.end(), "Porch"), 1);
  EXPECT_EQ(std::count(hidden.begin(), hidden.end(), "Door cam"), 1);
  EXPECT_EQ(std::count(hidden.begin(), hidden.end(), "Logitech"), 0);
  ASSERT_NE(ItemOf(tree, "Nights"), nullptr);
  EXPECT_EQ(ItemOf(tree, "Nights")->parent(), ItemOf(tree, "Porch"));
  // Shown again: the media sources hold their inputs.
  link.ApplyHideHardware(0);
  ASSERT_NE(ItemOf(tree, "Logitech"), nullptr);
  EXPECT_EQ(ItemOf(tree, "Porch")->parent(), ItemOf(tree, "Logitech"));
  EXPECT_EQ(ItemOf(tree, "Nights")->parent(), ItemOf(tree, "Porch"));
  window.Shutdown(0);
  window.DestroyWindow();
  Pump();
}

TEST_F(ItemBehaviourTest, TilesOpenTheMenuOfTheNodeOrTheChooser) {
  ManagerHost host;
  ModelLink link(store, install.string(), host);
  CManagerDlg window(host, link, store);
  ASSERT_TRUE(window.Create());
  look = &window.Look();
  auto* tree = window.GetDlgItemAs<QTreeWidget>(kSourceTreeId);
  tree->setCurrentItem(nullptr);
  link.SelectNode(nullptr);

  // The Video tile with nothing selected lists the video inputs, then the network cameras; the
  // pick selects the camera and opens the tile's popup for it.
  choices = {40001};
  window.SendMessage(platform::WM_COMMAND, 650, 0);
  Pump();
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_EQ(shown[0].GetMenuItemCount(), 4);
  EXPECT_EQ(shown[0].GetMenuString(0, platform::MF_BYPOSITION), "Porch");
  EXPECT_EQ(shown[0].GetMenuString(1, platform::MF_BYPOSITION), "Door cam");
  EXPECT_EQ(shown[0].GetMenuItemID(3), 32830u);
  // The chooser's entries are drawn with their nodes' pictures.
  EXPECT_EQ(chooserIcons.size(), 2u);
  for (int icon : chooserIcons) EXPECT_NE(icon, 0);
  EXPECT_EQ(shown[1].GetMenuItemID(0), 32791u);
  EXPECT_EQ(link.SelectedNode(), Node(link, kNodeNetworkCamera, kDoorId));
  EXPECT_EQ(link.m_chooserAction, -1);

  // The screen tile finds the one screen capture and opens its popup at once.
  shown.clear();
  link.SelectNode(nullptr);
  window.SendMessage(platform::WM_COMMAND, 651, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].GetMenuString(4, platform::MF_BYPOSITION), "Screen Capture &Settings");
  EXPECT_EQ(link.SelectedNode()->Type(), kNodeScreenCapture);

  // A schedule selected and the Video tile: the selection moves up to its input.
  shown.clear();
  link.SelectNode(Node(link, kNodeSchedule, 5));
  window.SendMessage(platform::WM_COMMAND, 650, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].GetMenuItemID(0), 32791u);
  EXPECT_EQ(link.SelectedNode(), Node(link, kNodeVideoInput, kPorchId));

  // The Wireless tile on an input: no node entries, the five set-ups, then Preview Module.
  shown.clear();
  window.SendMessage(platform::WM_COMMAND, 657, 0);
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].GetMenuItemCount(), 7);
  EXPECT_EQ(shown[0].GetMenuItemID(0), 32794u);
  EXPECT_EQ(shown[0].GetMenuItemID(4), 32857u);
  EXPECT_EQ(shown[0].GetMenuItemID(6), 32830u);

  // The Scheduler tile on an input lists its schedules and Add New; the mirror tile its one entry.
  shown.clear();
  window.SendMessage(platform::WM_COMMAND, 656, 0);
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].GetMenuItemCount(), 5);
  EXPECT_EQ(shown[0].GetMenuString(0, platform::MF_BYPOSITION), "Nights");
  EXPECT_EQ(shown[0].GetMenuItemID(2), 32819u);
  shown.clear();
  window.SendMessage(platform::WM_COMMAND, 654, 0);
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].GetMenuItemCount(), 1);
  EXPECT_EQ(shown[0].GetMenuItemID(0), 32856u);
  // Ids past the tiles only reset the chooser.
  shown.clear();
  window.SendMessage(platform::WM_COMMAND, 660, 0);
  EXPECT_TRUE(shown.empty());

  window.Shutdown(0);
  look = nullptr;
  window.DestroyWindow();
  Pump();
}

TEST_F(ItemBehaviourTest, PropertiesTextsAndTheSmallDialogs) {
  ManagerHost host;
  ModelLink link(store, install.string(), host);
  CManagerDlg window(host, link, store);
  ASSERT_TRUE(window.Create());
  CConsoleModel& model = link.Model();

  CSourceNode* door = Node(link, kNodeNetworkCamera, kDoorId);
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(BuildItemStatusText(*door, model, store),
            "Device index : 13\r\nVideo index: 0\r\n\r\nHost Name: cam1:8080\r\nCamera Type: Axis 2100\r\n"
            "\r\nStatus : Idle");
  auto* porch = static_cast<CSwitchNode*>(Node(link, kNodeVideoInput, kPorchId));
  porch->m_state = kStateActive;
  porch->m_viewerCount = 3;
  EXPECT_EQ(BuildItemStatusText(*porch, model, store),
            "Device index : 21\r\nVideo index: 0\r\n\r\nStatus : 3 connected viewers");
  porch->m_state = 0x5000;
  EXPECT_EQ(BuildItemStatusText(*porch, model, store), "Device index : 21\r\nVideo index: 0\r\n");
  porch->m_state = kStateStopped;
  // Device names: the screen program, the device text's name for 10 and up, none known.
  const CSourceNode* logitech = porch->Parent();
  EXPECT_EQ(BuildItemStatusText(*logitech, model, store),
            "Device index : 21\r\nDevice name : Logitech (DirectShow Device)\r\n\r\nStatus : Idle");
  EXPECT_EQ(DeviceNameOf(9, "", model), "Screen Capture");
  EXPECT_EQ(DeviceNameOf(12, "12. Screen Capture Device", model), "Screen Capture Device");
  EXPECT_EQ(DeviceNameOf(-1, "", model), "[Unknown]");

  // View Status shows the name and the text.
  window.GetDlgItemAs<QTreeWidget>(kSourceTreeId)->setCurrentItem(nullptr);
  link.SelectNode(door);
  std::string name, text;
  OnNextDialog([&](QWidget* dialog) {
    for (auto* label : dialog->findChildren<QLabel*>()) {
      if (label->property("ctrlId").toInt() == 1007) name = label->text().toStdString();
    }
    if (auto* edit = dialog->findChild<QPlainTextEdit*>()) text = edit->toPlainText().toStdString();
    Button(dialog, 1)->click();
  });
  window.SendMessage(platform::WM_COMMAND, 32771, 0);
  EXPECT_EQ(name, "Door cam");
  EXPECT_NE(text.find("Host Name: cam1:8080\nCamera Type: Axis 2100"), std::string::npos);
  EXPECT_FALSE(window.ModalDialog());

  // While Properties is open its status follows the viewers as the capture program reports
  // them: one viewer, two, none.
  porch->m_state = kStateRunning;
  porch->m_viewerCount = 0;
  link.SelectNode(porch);
  std::vector<std::string> seen;
  OnNextDialog([&](QWidget* dialog) {
    auto* edit = dialog->findChild<QPlainTextEdit*>();
    ASSERT_NE(edit, nullptr);
    const auto statusReads = [&](const std::string& line) {
      const bool read = platform::uitest::RunUntil([&] { return edit->toPlainText().endsWith(QString::fromStdString(line)); },
                                                   tamrel::testing::ScaledMs(5000));
      seen.push_back(edit->toPlainText().section('\n', -1).toStdString());
      return read;
    };
    const platform::WPARAM porchInput = MakeViewerWord(21, 0);
    EXPECT_TRUE(statusReads("Status : Active"));
    platform::PostMessage(window.GetSafeHwnd(), WM_TAMREL_ADDUSER, porchInput, 0x0100007F);
    EXPECT_TRUE(statusReads("Status : 1 connected viewer"));
    platform::PostMessage(window.GetSafeHwnd(), WM_TAMREL_ADDUSER, porchInput, 0x0200007F);
    EXPECT_TRUE(statusReads("Status : 2 connected viewers"));
    platform::PostMessage(window.GetSafeHwnd(), WM_TAMREL_DELUSER, porchInput, 0x0100007F);
    platform::PostMessage(window.GetSafeHwnd(), WM_TAMREL_DELUSER, porchInput, 0x0200007F);
    EXPECT_TRUE(statusReads("Status : Active"));
    Button(dialog, 1)->click();
  });
  window.SendMessage(platform::WM_COMMAND, 32771, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"Status : Active", "Status : 1 connected viewer", "Status : 2 connected viewers",
                                            "Status : Active"}));
  // An item that goes while its Properties is open ends the dialog, which reads it no more.
  bool ended = false;
  OnNextDialog([&](QWidget* dialog) {
    link.ForgetNode(porch);
    ended = platform::uitest::RunUntil([] { return QApplication::activeModalWidget() == nullptr; }, 5000);
    if (!ended) Button(dialog, 1)->click();
  });
  window.SendMessage(platform::WM_COMMAND, 32771, 0);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(window.ModalDialog());
  porch->m_state = kStateStopped;

  // About: product, stored version and build stamp.
  std::string version, build;
  OnNextDialog([&](QWidget* dialog) {
    for (auto* label : dialog->findChildren<QLabel*>()) {
      if (label->property("ctrlId").toInt() == 1074) version = label->text().toStdString();
      if (label->property("ctrlId").toInt() == 1076) build = label->text().toStdString();
    }
    Button(dialog, 1)->click();
  });
  window.SendMessage(platform::WM_COMMAND, 32788, 0);
  EXPECT_EQ(version, "Version 3.5 Linux");
  EXPECT_EQ(build.rfind("Build: ", 0), 0u);

  // The exit confirmation: the box ticked and Cancel stores nothing; ticked and OK asks no more.
  struct Case {
    int button;
    bool confirmed;
    bool dontAsk;
  } cases[] = {{2, false, false}, {1, true, true}};
  for (const Case& c : cases) {
    OnNextDialog([&](QWidget* dialog) {
      Button(dialog, 1067)->click();
      Button(dialog, c.button)->click();
    });
    bool dontAsk = true;
    EXPECT_EQ(link.ConfirmShutdown(&dontAsk), c.confirmed);
    EXPECT_EQ(dontAsk, c.dontAsk);
  }
  OnNextDialog([&](QWidget* dialog) { Button(dialog, 1)->click(); });
  EXPECT_FALSE(link.ShowOnlineWarning());

  window.Shutdown(0);
  window.DestroyWindow();
  Pump();
}

// The camera's address as the capture program reads it: "Host" and "Port" values first (a camera
// added by hand, with a short record), else the record's fields.
TEST_F(ItemBehaviourTest, PropertiesShowTheAddressTheCaptureProgramUses) {
  ManagerHost host;
  ModelLink link(store, install.string(), host);
  CManagerDlg window(host, link, store);
  ASSERT_TRUE(window.Create());
  CSourceNode* door = Node(link, kNodeNetworkCamera, kDoorId);
  ASSERT_NE(door, nullptr);
  const char* camera = "MediaSource3\\Source0";
  const std::vector<platform::BYTE> shortRecord{1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0};
  struct Case {
    const char* host;             // the "Host" value; null: none
    platform::DWORD port;         // the "Port" value; 0: none
    bool shortRecord;             // the 12-byte record of the README, else cam1:8080's record
    const char* shown;
  } cases[] = {
      {"192.168.1.20", 8081, true, "Host Name: 192.168.1.20:8081\r\nCamera Type: Axis 2100"},
      {"porch.example", 0, false, "Host Name: porch.example:8080\r\n"},
      // An IPv6 address in brackets, as in the capture program's URL.
      {"::1", 18184, true, "Host Name: [::1]:18184\r\nCamera Type: Axis 2100"},
      {"fe80::2", 80, true, "Host Name: [fe80::2]\r\n"},
      {nullptr, 80, false, "Host Name: cam1\r\n"},
      {nullptr, 0, true, "Host Name: Unknown\r\nCamera Type: Axis 2100"},
      {nullptr, 0, false, "Host Name: cam1:8080\r\n"},
  };
  const NetCamSourcePrivate full = [] {
    NetCamSourcePrivate record;
    record.cameraType = 7;
    record.cameraSubtype = 2;
    record.port = 8080;
    record.host = "cam1";
    return record;
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    store.DeleteValue(camera, "Host");
    store.DeleteValue(camera, "Port");
    if (c.host) store.SetString(camera, "Host", c.host);
    if (c.port) store.SetDword(camera, "Port", c.port);
    const PrivateStructBytes bytes = full.Encode();
    if (c.shortRecord) {
      store.SetBinary(camera, "PrivateStruct", shortRecord.data(), static_cast<platform::DWORD>(shortRecord.size()));
    } else {
      store.SetBinary(camera, "PrivateStruct", bytes.data(), static_cast<platform::DWORD>(bytes.size()));
    }
    EXPECT_NE(BuildItemStatusText(*door, link.Model(), store).find(c.shown), std::string::npos)
        << BuildItemStatusText(*door, link.Model(), store);
  }

  // A name too long for the box is cut with an ellipsis; the line after it stays whole. So is a
  // source name too long for its line.
  const std::string longHost = "camera-on-the-far-side-of-the-garden-behind-the-shed.example.org";
  store.SetString(camera, "Host", longHost.c_str());
  door->m_name = "The camera on the far side of the garden, behind the shed by the old apple tree";
  link.SelectNode(door);
  std::string text;
  QString name;
  int widest = 0, room = 0, nameWidth = 0, nameRoom = 0;
  OnNextDialog([&](QWidget* dialog) {
    for (auto* label : dialog->findChildren<QLabel*>()) {
      if (label->property("ctrlId").toInt() != 1007) continue;
      name = label->text();
      nameWidth = QFontMetrics(label->font()).horizontalAdvance(name);
      nameRoom = label->contentsRect().width();
    }
    if (auto* edit = dialog->findChild<QPlainTextEdit*>()) {
      text = edit->toPlainText().toStdString();
      room = edit->contentsRect().width();
      for (const QString& line : edit->toPlainText().split('\n'))
        widest = std::max(widest, QFontMetrics(edit->font()).horizontalAdvance(line));
    }
    Button(dialog, 1)->click();
  });
  window.SendMessage(platform::WM_COMMAND, 32771, 0);
  EXPECT_NE(text.find("Host Name: camera-on-the"), std::string::npos) << text;
  EXPECT_NE(text.find("\u2026\nCamera Type: Axis 2100"), std::string::npos) << text;
  EXPECT_EQ(text.find(longHost), std::string::npos) << text;
  EXPECT_LE(widest, room);
  EXPECT_TRUE(name.startsWith("The camera on the far side")) << name.toStdString();
  EXPECT_TRUE(name.endsWith(QChar(0x2026))) << name.toStdString();
  EXPECT_LE(nameWidth, nameRoom);

  window.Shutdown(0);
  window.DestroyWindow();
  Pump();
}

}  // namespace

namespace {

TEST(WindowServicesTest, WebPageAddressFollowsTheHostNameAndTheIndexPage) {
  struct Case {
    const char* host;
    const char* domain;
    int port;
    bool dynIndex, ownServer;
    const char* index;
    const char* text;
  } cases[] = {
      {"", "cams.example", 80, true, false, "index", "Tamrel 3.5"},
      {"porch", "cams.example", 80, false, false, "index", "http://porch.cams.example/"},
      {"porch", "cams.example", 8080, false, false, "index", "http://porch.cams.example:8080/"},
      {"porch", "cams.example", 80, true, false, "index", "http://porch.cams.example/index.html"},
      {"porch", "cams.example", 80, true, true, "index", "http://porch.cams.example/"},
      {"porch", "cams.example", 8080, true, true, "home", "http://porch.cams.example:8080/home.html"},
      {"_tm12345", "cams.example", 80, true, false, "home", "home.html"},
      {"_tm12345", "cams.example", 80, false, false, "home", ""},
      {"porch", "", 80, false, false, "index", "http://porch/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WebPageAddressText(c.host, c.domain, c.port, c.dynIndex, c.ownServer, c.index, "Tamrel 3.5"), c.text)
        << c.host << " " << c.port << " " << c.dynIndex << c.ownServer << " " << c.index;
  }
}

TEST(WindowServicesTest, MailboxNoticeTextIsThreeThenThreeCountsThenTheAddress) {
  struct Case {
    const char* text;
    bool ok;
    int urgent, blink, pending;
    const char* url;
  } cases[] = {
      {"3,0,0,0,http://mail.example/box", true, 0, 0, 0, "http://mail.example/box"},
      {"3,1,0,0,http://mail.example/box?a=1,2", true, 1, 0, 1, "http://mail.example/box?a=1,2"},
      {"3;2;5;1 http://m.example/", true, 2, 5, 8, "http://m.example/"},
      {"3,0,1,2,x", true, 0, 1, 3, "x"},
      {"4,1,0,0,http://mail.example/box", false, 0, 0, 0, ""},
      {"3,1,0,0,", false, 0, 0, 0, ""},
      {"3,1,0,", false, 0, 0, 0, ""},
      {"3,1,0", false, 0, 0, 0, ""},
      {"3,x,0,0,http://mail.example/", false, 0, 0, 0, ""},
      {"3,99999999999,0,0,http://mail.example/", false, 0, 0, 0, ""},
      {"", false, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    MailboxNotice notice{-7, -7, -7, "old"};
    ASSERT_EQ(ParseNoticeText(c.text, &notice), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(notice.pending, -7) << c.text;
      EXPECT_EQ(notice.url, "old") << c.text;
      continue;
    }
    EXPECT_EQ(notice.urgentCount, c.urgent) << c.text;
    EXPECT_EQ(notice.blink, c.blink) << c.text;
    EXPECT_EQ(notice.pending, c.pending) << c.text;
    EXPECT_EQ(notice.url, c.url) << c.text;
  }
}

// A main window over a real model of the fixture's registry, shut down and destroyed at the end.
struct RunningConsole {
  RunningConsole(CRegKeyTree& store, const fs::path& install)
      : link(store, install.string(), host), window(host, link, store), created(window.Create()) {}
  ~RunningConsole() {
    window.Shutdown(0);
    window.DestroyWindow();
    Pump();
  }
  ManagerHost host;
  ModelLink link;
  CManagerDlg window;
  bool created;
};

TEST_F(ItemBehaviourTest, MailboxNoticeDrivesTheMessagesButton) {
  store.SetString(nullptr, "Message URL", "https://news.example/tamrel");
  RunningConsole console(store, install);
  ASSERT_TRUE(console.created);
  ModelLink& link = console.link;
  CManagerDlg& window = console.window;
  const fs::path record = install / "opener.argv";
  ::setenv(platform::kShellOpenerVariable, (tamrel::testing::SourceDir() / "tests" / "fakes" / "record_argv.sh").c_str(), 1);
  ::setenv("ARGV_RECORD", record.c_str(), 1);
  const auto opened = [&record] {
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string text = fs::exists(record) ? tamrel::testing::ReadFile(record) : std::string("(nothing)");
    fs::remove(record);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  };

  // A notice without urgent messages waits: the counts reach the tooltip and the icon blinks.
  link.ParseMailboxNotice("3,0,2,1,http://mail.example/box");
  EXPECT_EQ(link.m_noticePending, 3);
  EXPECT_EQ(link.m_noticeBlink, 2);
  EXPECT_EQ(link.ControlTipText(703), "Tamrel Mailbox - 3 messages (2 urgent)");
  const platform::UINT first = window.Timers().MessagesIcon();
  window.Timers().OnTimer(kAnimationTimer);
  const platform::UINT second = window.Timers().MessagesIcon();
  EXPECT_EQ(std::set<platform::UINT>({first, second}), std::set<platform::UINT>({213, 214}));
  EXPECT_FALSE(fs::exists(record));
  // A malformed text leaves the notice as it was.
  link.ParseMailboxNotice("4,1,0,0,http://other.example/");
  link.ParseMailboxNotice("3,1,0,0,");
  EXPECT_EQ(link.m_noticePending, 3);
  EXPECT_EQ(link.m_noticeUrl, "http://mail.example/box");

  // The button opens the notice's page and clears the notice.
  window.SendMessage(platform::WM_COMMAND, 703, 0);
  EXPECT_EQ(opened(), "http://mail.example/box");
  EXPECT_EQ(link.m_noticePending, 0);
  EXPECT_EQ(link.m_noticeBlink, 0);
  EXPECT_EQ(link.ControlTipText(703), "Tamrel Mailbox - no messages.");
  EXPECT_EQ(window.Timers().MessagesIcon(), 212u);
  window.Timers().OnTimer(kAnimationTimer);
  EXPECT_EQ(window.Timers().MessagesIcon(), 201u);

  // Without a notice: the messages page of the settings; without one, or with one that is no
  // web page, the button says there is none.
  window.SendMessage(platform::WM_COMMAND, 703, 0);
  EXPECT_EQ(opened(), "https://news.example/tamrel");
  for (const char* page : {"", "file:///etc/passwd"}) {
    boxes.clear();
    store.SetString(nullptr, "Message URL", page);
    window.SendMessage(platform::WM_COMMAND, 703, 0);
    ASSERT_EQ(boxes.size(), 1u) << page;
    EXPECT_EQ(boxes[0], "There is no messages page to open: none is set up.");
  }
  store.SetString(nullptr, "Message URL", "https://news.example/tamrel");

  // An urgent message opens at once.
  link.ParseMailboxNotice("3,1,0,0,http://mail.example/urgent");
  EXPECT_EQ(opened(), "http://mail.example/urgent");
  EXPECT_EQ(link.m_noticePending, 0);

  // A notice whose address is empty, or not a web page, is not opened and stays.
  for (const char* text : {"3,0,1,0, ", "3,0,1,0,file:///etc/passwd"}) {
    boxes.clear();
    link.ParseMailboxNotice(text);
    window.SendMessage(platform::WM_COMMAND, 703, 0);
    ASSERT_EQ(boxes.size(), 1u) << text;
    EXPECT_EQ(boxes[0], "Error retrieving messages.");
    EXPECT_EQ(link.m_noticePending, 1) << text;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(record));
  ::unsetenv(platform::kShellOpenerVariable);
}

TEST_F(ItemBehaviourTest, StartUpWritesTheClipFoldersAndTheWebPageAddress) {
  store.SetString("Dynamic DNS", "Host Name", "porch");
  store.SetString("Dynamic DNS", "Domain", "cams.example");
  store.SetString("Manager", "DynIndex Name", "home");
  RunningConsole console(store, install);
  ASSERT_TRUE(console.created);
  ModelLink& link = console.link;
  CManagerDlg& window = console.window;
  const std::string web = install.string() + "/webcast";
  EXPECT_EQ(store.GetStringDefault(nullptr, "Clip Dir", "(none)"), web + ";*" + web + "/cgi");
  // An existing value, even an empty one, is kept.
  store.SetString(nullptr, "Clip Dir", "");
  EXPECT_TRUE(link.EnsureClipDirDefault());
  EXPECT_EQ(store.GetStringDefault(nullptr, "Clip Dir", "(none)"), "");

  EXPECT_EQ(link.ControlTipText(701), "http://porch.cams.example/home.html");
  // The web server reports its port; a changed host name is taken at the next update.
  window.SendMessage(WM_TAMREL_SET_PARAM, 257, 8080);
  EXPECT_EQ(link.ControlTipText(701), "http://porch.cams.example:8080/home.html");
  store.SetString("Dynamic DNS", "Host Name", "");
  link.UpdateWebPageAddress();
  EXPECT_EQ(link.ControlTipText(701), "Tamrel 3.5");

  // While the host-name client is idle (the start-up's refresh has ended) the Setup popup offers
  // Update IP Address.
  ASSERT_TRUE(GetDynDnsUpdater().WaitIdle(60000));
  window.SendMessage(platform::WM_COMMAND, 704, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].GetMenuState(32814, platform::MF_BYCOMMAND) & platform::MF_GRAYED, 0u);
}

TEST_F(ItemBehaviourTest, PanelsOpenTheSourceChooser) {
  RunningConsole console(store, install);
  ASSERT_TRUE(console.created);
  ModelLink& link = console.link;
  CManagerDlg& window = console.window;
  link.SelectNode(nullptr);

  // Video Options lists the video inputs, the network cameras, then the screen captures; the
  // pick opens the item menu of the chosen source.
  choices = {40001};
  window.SendMessage(platform::WM_COMMAND, 32842, 0);
  Pump();
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_EQ(shown[0].GetMenuItemCount(), 3);
  EXPECT_EQ(shown[0].GetMenuString(0, platform::MF_BYPOSITION), "Porch");
  EXPECT_EQ(shown[0].GetMenuString(1, platform::MF_BYPOSITION), "Door cam");
  EXPECT_EQ(shown[0].GetMenuString(2, platform::MF_BYPOSITION), "Desktop");
  EXPECT_EQ(shown[0].GetMenuItemID(2), 40002u);
  EXPECT_EQ(link.SelectedNode(), Node(link, kNodeNetworkCamera, kDoorId));
  EXPECT_EQ(link.m_chooserAction, -1);

  // Audio Options has the one audio webcast: its menu opens at once.
  shown.clear();
  link.SelectNode(nullptr);
  window.SendMessage(platform::WM_COMMAND, 32843, 0);
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_NE(link.SelectedNode(), nullptr);
  EXPECT_EQ(link.SelectedNode()->Type(), kNodeAudioInput);

  // The webcast options panel offers the three choosers.
  shown.clear();
  window.SendMessage(platform::WM_COMMAND, 1135, 0);
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].GetMenuItemCount(), 3);
  EXPECT_EQ(shown[0].GetMenuItemID(0), 32841u);
  EXPECT_EQ(shown[0].GetMenuItemID(2), 32843u);

  // Video e-mail and its signature without a camera selected say so.
  boxes.clear();
  QTreeWidgetItem* logitech = ItemOf(window.GetDlgItemAs<QTreeWidget>(kSourceTreeId), "Logitech");
  ASSERT_NE(logitech, nullptr);
  link.SelectNode(ItemNodeOf(logitech));
  window.SendMessage(platform::WM_COMMAND, 32854, 0);
  link.SelectNode(nullptr);
  window.SendMessage(platform::WM_COMMAND, 32855, 0);
  // The tile menus' "New Video E-mail Signature..." is the same command.
  window.SendMessage(platform::WM_COMMAND, 32853, 0);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], "Please select a camera in the list first.");
  EXPECT_EQ(boxes[1], boxes[0]);
  EXPECT_EQ(boxes[2], boxes[0]);
}

// The daily host-name refresh against the fake service on 127.0.0.1 leaves the service's notice,
// which the next housekeeping minute reads into the Messages button; Update IP Address is greyed
// while the refresh waits for the service.
TEST_F(ItemBehaviourTest, TheDailyRefreshsNoticeReachesTheMessagesButton) {
  dyndnstest::DynDnsPeer service;
  service.Start();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WriteProductStringCreate(dyndnstest::kDnsKey, "Host Name", "porch"));
  service.Plan(R"({"status": 200, "body": "200 . . 203.0.113.5 [x] 3,0,2,1,http://mail.example/box", "delay_headers_ms": 3000})");
  RunningConsole console(store, install);
  ASSERT_TRUE(console.created);
  ModelLink& link = console.link;
  CManagerDlg& window = console.window;
  // The start-up ran the refresh; the service has not answered yet.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return service.Requests().size() == 1; }, 60000));
  if (!GetDynDnsUpdater().IsIdle()) {
    window.SendMessage(platform::WM_COMMAND, 704, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].GetMenuState(32814, platform::MF_BYCOMMAND) & platform::MF_GRAYED, 0u);
    EXPECT_NE(CManagerDlg::SystemMenu().GetMenuState(32814, platform::MF_BYCOMMAND) & platform::MF_GRAYED, 0u);
  }
  ASSERT_TRUE(GetDynDnsUpdater().WaitIdle(60000));
  EXPECT_EQ(link.m_noticePending, 0);
  window.Timers().OnHousekeeping();
  EXPECT_EQ(link.m_noticePending, 3);
  EXPECT_EQ(link.m_noticeBlink, 2);
  EXPECT_EQ(link.m_noticeUrl, "http://mail.example/box");
  EXPECT_EQ(link.ControlTipText(703), "Tamrel Mailbox - 3 messages (2 urgent)");
}

TEST_F(ItemBehaviourTest, HelpRequestsOpenTheTopicsPage) {
  RunningConsole console(store, install);
  ASSERT_TRUE(console.created);
  CManagerDlg& window = console.window;
  const fs::path record = install / "help.argv";
  ::setenv(platform::kShellOpenerVariable, (tamrel::testing::SourceDir() / "tests" / "fakes" / "record_argv.sh").c_str(), 1);
  ::setenv("ARGV_RECORD", record.c_str(), 1);
  // No help installed: the request is not handled.
  EXPECT_EQ(window.SendMessage(WM_TAMREL_HELP, 2, 0), 0);
  // The heartbeat's ping is answered with the window itself.
  EXPECT_EQ(window.SendMessage(WM_TAMREL_PING_PONG, 0, 0), static_cast<platform::LRESULT>(window.GetSafeHwnd()));

  const fs::path help = install / "help";
  fs::create_directories(help);
  store.SetString("Help", "Help File Path", help.c_str());
  store.SetString("Help", "Audio Webcasting", "audio.html");
  store.SetString("Help", "Vmail Send", "vmail.html#send");
  struct Case {
    platform::WPARAM topic;
    platform::LPARAM byNumber;
    std::string url;
  } cases[] = {
      {2, 0, "file://" + help.string() + "/audio.html"},
      {37, 0, "file://" + help.string() + "/vmail.html#send"},
      {1, 0, "file://" + help.string()},
      {3, 0, "file://" + help.string()},   // in the table, no page stored
      {10, 0, "file://" + help.string()},  // not in the table
      {21, 1, "file://" + help.string() + "/00021.html"},
      {2, 1, "file://" + help.string() + "/00002.html"},
  };
  for (const Case& c : cases) {
    fs::remove(record);
    EXPECT_EQ(window.SendMessage(WM_TAMREL_HELP, c.topic, c.byNumber), 1) << c.topic;
    ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return fs::exists(record); }, 10000)) << c.topic;
    std::string text = tamrel::testing::ReadFile(record);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    EXPECT_EQ(text, c.url) << c.topic;
  }
  ::unsetenv(platform::kShellOpenerVariable);}

TEST_F(ItemBehaviourTest, PreviewTamrelStartsOneDemonstrationAtATime) {
  RunningConsole console(store, install);
  ASSERT_TRUE(console.created);
  ModelLink& link = console.link;
  CManagerDlg& window = console.window;
  boxes.clear();  // the start-up's (the sound program is not there)
  // Preview Module does nothing before a tile or Preview Tamrel chose the demonstration.
  link.m_demoSlot = -1;
  window.SendMessage(platform::WM_COMMAND, 32830, 0);
  EXPECT_FALSE(link.m_demoProcess.IsValid());
  EXPECT_TRUE(boxes.empty());

  // The lower panel offers Preview Tamrel; without the program it says so and names it.
  choices = {32851};
  window.SendMessage(platform::WM_COMMAND, 1124, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].GetMenuItemID(0), 32851u);
  Pump();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Unable to start demonstration: the demonstration program \"tamrel-ex\" is not installed.");

  // A running demonstration is not started again; once it has ended it is.
  const fs::path starts = install / "demo.starts";
  tamrel::testing::WriteFile(install / "programs" / "tamrel-ex", "#!/bin/sh\necho started >> '" + starts.string() + "'\nexec sleep 60\n");
  fs::permissions(install / "programs" / "tamrel-ex", fs::perms::owner_all);
  window.SendMessage(platform::WM_COMMAND, 32830, 0);
  window.SendMessage(platform::WM_COMMAND, 32830, 0);
  ASSERT_TRUE(link.m_demoProcess.IsValid());
  // The line itself, not the file: the shell creates the file before it writes to it, and a
  // kill in between would leave the first start unrecorded.
  ASSERT_TRUE(tamrel::testing::WaitUntil(
      [&] { return fs::exists(starts) && tamrel::testing::ReadFile(starts) == "started\n"; }, 10000));
  link.m_demoProcess.Terminate(platform::TerminateMode::Kill);
  ASSERT_EQ(link.m_demoProcess.Wait(10000), platform::WAIT_OBJECT_0);
  window.SendMessage(platform::WM_COMMAND, 32830, 0);
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return tamrel::testing::ReadFile(starts) == "started\nstarted\n"; }, 10000))
      << tamrel::testing::ReadFile(starts);
  link.m_demoProcess.Terminate(platform::TerminateMode::Kill);
  link.m_demoProcess.Wait(10000);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST(WindowDragTest, ZonesAndASizeDragThatStopsAtTheMinimum) {
  struct Case {
    int x, y, zone;
  } cases[] = {{0, 0, 9},   {13, 13, 9}, {14, 2, 2},  {300, 0, 2},  {399, 0, 3},  {400, 299, 5}, {2, 299, 7},
               {0, 150, 8}, {5, 150, 8}, {6, 150, 0}, {396, 150, 4}, {200, 296, 6}, {200, 150, 0}, {200, 5, 2}};
  for (const Case& c : cases) EXPECT_EQ(HitTestFrame(c.x, c.y, 400, 300), c.zone) << c.x << "," << c.y;

  platform::uitest::Qt();
  QWidget window;
  window.setGeometry(100, 100, 400, 300);
  window.setMinimumSize(250, 200);
  window.show();
  WindowDrag drag(&window);
  const auto send = [&](QEvent::Type type, const QPoint& at) {
    QMouseEvent event(type, QPointF(at), QPointF(window.mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
  };
  // The left edge dragged far to the right: the window keeps its size until the release, then
  // has its minimum width with the right edge where it was.
  send(QEvent::MouseButtonPress, QPoint(2, 150));
  EXPECT_EQ(drag.Zone(), 8);
  send(QEvent::MouseMove, QPoint(1000, 150));
  EXPECT_EQ(window.geometry(), QRect(100, 100, 400, 300));
  // The outline is a 3-pixel frame around the new rectangle: the window shows through it.
  const QWidget* outline = drag.Outline();
  ASSERT_NE(outline, nullptr);
  EXPECT_TRUE(outline->isVisible());
  EXPECT_EQ(outline->geometry(), QRect(250, 100, 250, 300));
  const QRegion frame = outline->mask();
  EXPECT_TRUE(frame.contains(QPoint(0, 150)) && frame.contains(QPoint(2, 150)) && frame.contains(QPoint(249, 150)));
  EXPECT_TRUE(frame.contains(QPoint(125, 0)) && frame.contains(QPoint(125, 299)));
  EXPECT_FALSE(frame.contains(QPoint(3, 150)) || frame.contains(QPoint(125, 150)) || frame.contains(QPoint(246, 150)));
  send(QEvent::MouseButtonRelease, QPoint(1000, 150));
  EXPECT_EQ(drag.Zone(), 0);
  EXPECT_EQ(window.geometry(), QRect(250, 100, 250, 300));
  // A press in the middle moves the window at once.
  send(QEvent::MouseButtonPress, QPoint(100, 100));
  EXPECT_EQ(drag.Zone(), 1);
  send(QEvent::MouseMove, QPoint(130, 90));
  EXPECT_EQ(window.geometry().topLeft(), QPoint(280, 90));
  send(QEvent::MouseButtonRelease, QPoint(130, 90));
  EXPECT_EQ(window.size(), QSize(250, 300));

  // The right edge dragged far out: no wider than the maximum, and no further than the screen's
  // edge.
  window.setMaximumSize(400, 1200);
  const QRect area = window.screen()->availableVirtualGeometry();
  ASSERT_GT(area.width(), 500);
  struct Far {
    int left;
    int width;  // after the drag
  } fars[] = {{area.left() + 10, 400}, {area.right() - 300, 301}};
  for (const Far& far : fars) {
    window.setGeometry(far.left, 100, 250, 300);
    send(QEvent::MouseButtonPress, QPoint(248, 150));
    ASSERT_EQ(drag.Zone(), 4);
    send(QEvent::MouseMove, QPoint(248 + 3000, 150));
    EXPECT_EQ(drag.Outline()->geometry().width(), far.width) << far.left;
    send(QEvent::MouseButtonRelease, QPoint(248 + 3000, 150));
    EXPECT_EQ(window.geometry(), QRect(far.left, 100, far.width, 300));
  }
}

}  // namespace
