// The connected viewers dialog under the offscreen platform, with a control window of the test's
// own: what the rows show, which records they leave out, disconnecting, the bandwidth from the
// connection table, hiding on OK and Cancel, and a source's new title.
#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "capture/viewers/ViewersDlg.h"
#include "common/CaptureWindowMessages.h"
#include "common/ConnectionTable.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/tests/UiTestSupport.h"

// The control window's record, as far as the dialog reads it through the host.
struct CaptureClient {
  // The client id that WM_CAPTURE_REMOVE_CLIENT carries in wParam, and the port under which the
  // client's slot is looked up in the connection table.
  platform::WORD id = 0;
  platform::DWORD tag = 0;
  platform::DWORD source = 0;
  std::time_t connected = 0;
};

namespace {

using platform::DWORD;
using platform::uitest::RunUntil;

// The device the dialog is opened for. The bandwidth test registers slots with this number as the
// address and the client id as the port.
constexpr int kDevice = 21;

// The control window: its client list, its device titles by source, and its handling of the
// dialog's disconnects (remove the client, then the row).
class ControlWindow : public platform::Wnd, public ViewersDlgHost {
 public:
  ControlWindow() {
    Map(this).Message(WM_CAPTURE_REMOVE_CLIENT, &ControlWindow::OnRemoveClient);
    CreateEx("TmVidcapControl", "tmVidcap - Front");
  }
  // Each record has its own allocation, so the returned pointer stays valid while the vector
  // grows. It ends when OnRemoveClient erases the client. Tests compare it with RowClient.
  const CaptureClient* Add(platform::WORD id, DWORD tag, DWORD source = 0, std::time_t connected = 1000000000) {
    clients.push_back(std::make_unique<CaptureClient>(CaptureClient{id, tag, source, connected}));
    return clients.back().get();
  }

  // Gives the records oldest first and with the programs included, so the order of the rows and
  // the filtering are the dialog's own work.
  std::vector<const CaptureClient*> ClientRecords() const override {
    std::vector<const CaptureClient*> records;
    for (const auto& client : clients) records.push_back(client.get());
    return records;
  }
  ViewerFields Fields(const CaptureClient& client) const override {
    return ViewerFields{client.id, client.tag, client.source, client.connected};
  }
  // A source without an entry in titles gives nullopt, which the row shows as "<Unknown>".
  std::optional<std::string> ClientDeviceTitle(const CaptureClient& client) const override {
    const auto it = titles.find(client.source);
    if (it == titles.end()) return std::nullopt;
    return it->second;
  }
  std::string TitleText() const override { return "Front"; }
  void SetViewersClosed(bool closed) override { viewersClosed = closed; }

  // Logs the message before looking up the client, so removed also counts a message whose id
  // matches nobody.
  platform::LRESULT OnRemoveClient(platform::WPARAM wParam, platform::LPARAM lParam) {
    removed.emplace_back(wParam, lParam);
    for (auto it = clients.begin(); it != clients.end(); ++it) {
      if ((*it)->id == wParam) {
        // The row goes first: the dialog finds it by the record's address, and the erase below
        // destroys the record.
        if (dialog) dialog->RemoveViewer(it->get());
        clients.erase(it);
        // The erase has invalidated the iterator, so the loop must not step on.
        break;
      }
    }
    return 0;
  }

  std::vector<std::unique_ptr<CaptureClient>> clients;
  // Source 0 alone has a title at the start. A test that wants another source known adds it before
  // opening the dialog.
  std::map<DWORD, std::string> titles{{0, "Front"}};
  std::vector<std::pair<platform::WPARAM, platform::LPARAM>> removed;
  bool viewersClosed = false;
  // Set by Open. While it is null, a removal drops only the record.
  CViewersDlg* dialog = nullptr;
};

// An IPv4 address as the viewer's program registers it: the bytes in network order.
DWORD Tag(int a, int b, int c, int d) {
  return static_cast<DWORD>(a) | static_cast<DWORD>(b) << 8 | static_cast<DWORD>(c) << 16 | static_cast<DWORD>(d) << 24;
}

// Holds the control window as a member, so it outlives the dialog that each test keeps in a local
// pointer.
class ViewersDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tmvidcap");
  }
  // Passes the control window twice, as the parent window and as the host. Clients added before
  // this call are listed when the dialog is created; later ones need AddViewer.
  std::unique_ptr<CViewersDlg> Open() {
    auto dialog = std::make_unique<CViewersDlg>(&control, control, kDevice);
    control.dialog = dialog.get();
    // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
    // returns one.
    EXPECT_TRUE(dialog->Create(&control));
    dialog->ShowWindow(platform::SW_SHOW);
    return dialog;
  }
  ControlWindow control;
};

// Mixes two program tags with two viewers: clients 1 and 3 must give no row, and the count must
// leave them out too.
TEST_F(ViewersDialog, ShowsTheViewersNewestFirstAndNoPrograms) {
  control.Add(1, kCaptureTagMainProgram);
  const CaptureClient* first = control.Add(2, Tag(192, 168, 0, 5), 0, 1000000000);
  control.Add(3, kCaptureTagMotionDetector);
  // Source 1 has no title in the control window, which gives the "<Unknown>" text checked below.
  const CaptureClient* second = control.Add(4, Tag(10, 0, 0, 17), 1);
  auto dialog = Open();

  EXPECT_EQ(dialog->GetWindowText(), "Connected Viewers - Front");
  auto* list = dialog->GetDlgItemAs<QTreeWidget>(CViewersDlg::kViewerList);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->columnCount(), 4);
  EXPECT_EQ(list->headerItem()->text(0).toStdString(), "IP Address");
  EXPECT_EQ(list->headerItem()->text(1).toStdString(), "Connected Since");
  EXPECT_EQ(list->headerItem()->text(2).toStdString(), "Bandwidth (kbps)");
  EXPECT_EQ(list->headerItem()->text(3).toStdString(), "Source");
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  // Every column is at least as wide as its heading.
  for (int column = 0; column < 4; ++column) {
    EXPECT_GE(list->columnWidth(column), list->header()->sectionSizeHint(column)) << column;
  }

  ASSERT_EQ(dialog->RowCount(), 2);
  EXPECT_EQ(dialog->GetDlgItemText(CViewersDlg::kViewerCount), "2");
  EXPECT_EQ(dialog->RowClient(0), second);  // added last, shown first
  EXPECT_EQ(dialog->RowClient(1), first);
  EXPECT_EQ(dialog->RowText(1, CViewersDlg::kAddressColumn), "192.168.0.5");
  // Compared with the formatting function's own result, so the check does not depend on the
  // machine's time zone.
  EXPECT_EQ(dialog->RowText(1, CViewersDlg::kSinceColumn), ConnectedSinceText(1000000000));
  EXPECT_EQ(dialog->RowText(1, CViewersDlg::kSourceColumn), "Front");
  EXPECT_EQ(dialog->RowText(0, CViewersDlg::kSourceColumn), "<Unknown>");  // its device is gone
  EXPECT_EQ(dialog->RowText(0, CViewersDlg::kBandwidthColumn), "0");

  // Later registrations: viewers at the top, programs left out, no record refused.
  EXPECT_TRUE(dialog->AddViewer(control.Add(5, kCaptureTagMainProgram)));
  const CaptureClient* third = control.Add(6, Tag(172, 16, 3, 4));
  EXPECT_TRUE(dialog->AddViewer(third));
  EXPECT_FALSE(dialog->AddViewer(nullptr));
  EXPECT_EQ(dialog->RowCount(), 3);
  EXPECT_EQ(dialog->RowClient(0), third);
  EXPECT_EQ(dialog->GetDlgItemText(CViewersDlg::kViewerCount), "3");
  // Removing a row needs only the record's address. The second call finds no row and returns
  // false, and the count goes from 3 to 2 once.
  EXPECT_TRUE(dialog->RemoveViewer(first));
  EXPECT_FALSE(dialog->RemoveViewer(first));
  EXPECT_EQ(dialog->GetDlgItemText(CViewersDlg::kViewerCount), "2");
}

// Rows stand newest first, 13, 12, 11, so selecting the top two leaves client 11.
TEST_F(ViewersDialog, DisconnectPostsARemovalForEverySelectedViewer) {
  control.Add(11, Tag(192, 168, 0, 5), 0);
  control.Add(12, Tag(192, 168, 0, 6), 1);
  control.Add(13, Tag(192, 168, 0, 7), 0);
  auto dialog = Open();
  auto* list = dialog->GetDlgItemAs<QTreeWidget>(CViewersDlg::kViewerList);
  ASSERT_EQ(dialog->RowCount(), 3);
  list->topLevelItem(0)->setSelected(true);  // client 13
  list->topLevelItem(1)->setSelected(true);  // client 12
  dialog->GetDlgItemAs<QPushButton>(CViewersDlg::kDisconnect)->click();
  // The removals are posted, so they reach the control window only while the event loop runs.
  ASSERT_TRUE(RunUntil([&] { return control.removed.size() == 2; }));
  // Messages come in row order from the top, with the client id in wParam and the client's source
  // in lParam.
  EXPECT_EQ(control.removed[0], (std::pair<platform::WPARAM, platform::LPARAM>{13, 0}));
  EXPECT_EQ(control.removed[1], (std::pair<platform::WPARAM, platform::LPARAM>{12, 1}));
  // The rows went because OnRemoveClient called RemoveViewer.
  ASSERT_EQ(dialog->RowCount(), 1);
  EXPECT_EQ(dialog->RowText(0, CViewersDlg::kAddressColumn), "192.168.0.5");
  EXPECT_EQ(dialog->GetDlgItemText(CViewersDlg::kViewerCount), "1");
  // Nothing selected: nothing posted.
  list->clearSelection();
  dialog->GetDlgItemAs<QPushButton>(CViewersDlg::kDisconnect)->click();
  // The condition is never true, so this runs the loop to its time limit and gives a stray message
  // the chance to arrive.
  RunUntil([] { return false; }, 200);
  EXPECT_EQ(control.removed.size(), 2u);
}

TEST_F(ViewersDialog, BandwidthIsTheSmallerOfMeasuredAndGrantedEverySecond) {
  CConnectionTable table;
  // The table's names are machine-wide, so this fails with kCreatorExists while another creator is
  // running.
  ASSERT_TRUE(table.Create(200, 1000));
  // Registers a slot, then changes it under one lock, since FindSlot, ReadSlot and WriteSlot all
  // refuse without it. Reading first keeps the used flag, address and port, because WriteSlot
  // replaces the whole slot.
  auto setSlot = [&](DWORD address, platform::WORD port, int granted, int measured) {
    ASSERT_TRUE(table.Register(address, port));
    ASSERT_TRUE(table.Lock());
    const int index = table.FindSlot(address, port, true);
    ConnectionSlot slot;
    ASSERT_TRUE(table.ReadSlot(index, slot));
    slot.granted = granted;
    slot.measured = measured;
    ASSERT_TRUE(table.WriteSlot(index, slot));
    table.Unlock();
  };
  setSlot(kDevice, 21, 64, 40);   // measured below the grant
  setSlot(kDevice, 22, 30, 90);   // granted below the measure
  setSlot(kDevice + 1, 23, 50, 50);  // another device's client 23
  control.Add(21, Tag(10, 0, 0, 1));
  control.Add(22, Tag(10, 0, 0, 2));
  control.Add(23, Tag(10, 0, 0, 3));  // not in the table for this device
  auto dialog = Open();
  // Rows top first: 23, 22, 21. The timer refreshes them within about a second.
  ASSERT_TRUE(RunUntil([&] { return dialog->RowText(2, CViewersDlg::kBandwidthColumn) == "40"; }, 10000));
  // The smaller of granted 30 and measured 90; the row awaited above shows 40 out of 64 and 40.
  EXPECT_EQ(dialog->RowText(1, CViewersDlg::kBandwidthColumn), "30");
  // Port 23 is registered only under address 22, so a lookup by port alone would wrongly show 50
  // here.
  EXPECT_EQ(dialog->RowText(0, CViewersDlg::kBandwidthColumn), "0");

  // A table whose lock stays taken counts as 0 for every row.
  std::atomic<bool> held{false}, release{false};
  // The lock belongs to the thread that took it, so a second thread with its own table object must
  // take it, keep it and release it.
  std::thread holder([&] {
    CConnectionTable other;
    // If opening or locking fails, held stays false and the wait below reports it.
    if (other.Open(0, 0, false) && other.Lock()) held = true;
    tamrel::testing::WaitUntil([&] { return release.load(); }, 30000);
    other.Unlock();
  });
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return held.load(); }, 10000));
  // Sent directly, so the refresh is finished when the call returns, without waiting for the
  // timer.
  dialog->SendMessage(platform::WM_TIMER, CViewersDlg::kBandwidthTimer, 0);
  EXPECT_EQ(dialog->RowText(2, CViewersDlg::kBandwidthColumn), "0");
  EXPECT_EQ(dialog->RowText(1, CViewersDlg::kBandwidthColumn), "0");
  release = true;
  // Joining makes sure the lock is free again before the next refresh, which then finds the
  // unchanged slots.
  holder.join();
  dialog->SendMessage(platform::WM_TIMER, CViewersDlg::kBandwidthTimer, 0);
  EXPECT_EQ(dialog->RowText(2, CViewersDlg::kBandwidthColumn), "40");
}

TEST_F(ViewersDialog, OkAndCancelHideTheDialogAndKeepIt) {
  control.Add(31, Tag(192, 168, 1, 2));
  auto dialog = Open();
  ASSERT_TRUE(dialog->IsWindowVisible());
  dialog->GetDlgItemAs<QPushButton>(platform::IDOK)->click();
  EXPECT_FALSE(dialog->IsWindowVisible());
  EXPECT_TRUE(control.viewersClosed);
  // A handle that is still there and a row that is still listed show that the dialog was hidden,
  // not destroyed.
  EXPECT_NE(dialog->GetSafeHwnd(), 0u);
  EXPECT_EQ(dialog->RowCount(), 1);

  // Reset, so that the check after Escape proves that this second way of closing reports it as
  // well.
  control.viewersClosed = false;
  dialog->ShowWindow(platform::SW_SHOW);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog->Widget(), &escape);
  ASSERT_TRUE(RunUntil([&] { return !dialog->IsWindowVisible(); }, 5000));
  EXPECT_TRUE(control.viewersClosed);
  EXPECT_NE(dialog->GetSafeHwnd(), 0u);
}

// Client 42 on source 1 is the top row and client 41 on source 0 the second; only the top one may
// change.
TEST_F(ViewersDialog, ANewSourceTitleReachesTheRowsOfThatSource) {
  const std::string key = "Software\\Quorvex, Inc.\\Tamrel\\3.5\\MediaSource1\\Switch0\\Source1";
  platform::HKEY handle = nullptr;
  ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, key.c_str(), 0, platform::KEY_ALL_ACCESS, &handle,
                                   nullptr),
            0);
  control.titles[1] = "Yard";
  control.Add(41, Tag(192, 168, 1, 2), 0);
  control.Add(42, Tag(192, 168, 1, 3), 1);
  auto dialog = Open();
  ASSERT_EQ(dialog->RowText(0, CViewersDlg::kSourceColumn), "Yard");

  dialog->RefreshTitle(1, key);  // no "Title" yet: nothing changes
  EXPECT_EQ(dialog->RowText(0, CViewersDlg::kSourceColumn), "Yard");
  const char title[] = "Back Yard";
  // The size includes the terminating zero: 9 characters and 1 make 10 bytes.
  ASSERT_EQ(platform::RegSetValue(handle, "Title", platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(title),
                                  sizeof title),
            0);
  platform::RegCloseKey(handle);
  dialog->RefreshTitle(1, key);
  // The control window still answers "Yard" for source 1, so the new text can only have come from
  // the registry key.
  EXPECT_EQ(dialog->RowText(0, CViewersDlg::kSourceColumn), "Back Yard");
  EXPECT_EQ(dialog->RowText(1, CViewersDlg::kSourceColumn), "Front");
}

TEST(ViewerTexts, AddressTimeAndBandwidth) {
  EXPECT_EQ(ViewerAddressText(Tag(192, 168, 0, 5)), "192.168.0.5");
  EXPECT_EQ(ViewerAddressText(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(ViewerAddressText(Tag(1, 0, 0, 0)), "1.0.0.0");

  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The time zone is set to UTC above, which makes these fixed texts hold on any machine.
  EXPECT_EQ(ConnectedSinceText(0), "01/01/70 00:00:00");
  EXPECT_EQ(ConnectedSinceText(1700000000), "11/14/23 22:13:20");

  ConnectionSlot slot;
  slot.granted = 10;
  slot.measured = -5;  // another program's value: never shown below 0
  // The smaller of 10 and -5 is -5, which is raised to 0.
  EXPECT_EQ(ViewerBandwidth(slot), 0);
  slot.measured = 7;
  EXPECT_EQ(ViewerBandwidth(slot), 7);
}

TEST(ViewerResources, TemplateAndStringsLoad) {
  platform::uitest::Qt();
  platform::SetResourceProgram("tmvidcap");
  // An empty list means that no resource problem was reported.
  EXPECT_EQ(platform::VerifyProgramResources(), std::vector<std::string>{});
}

}  // namespace
