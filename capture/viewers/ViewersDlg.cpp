/*
 * Keeps a row per viewer record in a tree widget and stores the record's address in the row, as
 * the key for removing, retitling, metering and disconnecting. Rows come from the host's list at
 * initialisation and later from AddViewer, while a timer rewrites the bandwidth column from the
 * shared connection table. The host reads records again through these bare pointers, so a row must
 * be removed before its record is freed. Disconnecting only posts requests to the parent window; a
 * row goes when RemoveViewer is called for it.
 */
#include "capture/viewers/ViewersDlg.h"

#include <algorithm>
#include <cstdio>

#include <QHeaderView>
#include <QTreeWidget>
#include <QVariant>

#include "common/CaptureWindowMessages.h"
#include "platform/registry/Registry.h"
#include "platform/ui/StringTable.h"

using platform::DWORD;

namespace {

// String table numbers, separate from the control ids: 1000 is a heading here and the list control
// in the header.
enum : platform::UINT {
  kIpAddressHeading = 1000,
  kConnectedSinceHeading = 1001,
  kBandwidthHeading = 1002,
  kSourceHeading = 1022,
  kUnknownSource = 1023,
  kTitleFormat = 1025,
};

constexpr int kClientRole = Qt::UserRole;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The first "%s" of a format of the string table replaced by `value`.
std::string FormatOne(std::string format, const std::string& value) {
  const std::size_t at = format.find("%s");
  // A plain replacement, not printf, so percent signs inside the value stay literal and a format
  // without "%s" comes back unchanged.
  if (at != std::string::npos) format.replace(at, 2, value);
  return format;
}

// "Title" of a source key below HKEY_LOCAL_MACHINE; empty when it cannot be read.
std::string ReadSourceTitle(const std::string& keyPath) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, keyPath.c_str(), platform::KEY_READ, &key) != 0) return {};
  char title[512] = {};
  DWORD type = 0;
  // One byte is held back so that the terminator written below always fits, even when the stored
  // text has none of its own.
  DWORD size = sizeof title - 1;
  const platform::LONG rc = platform::RegQueryValue(key, "Title", &type, reinterpret_cast<platform::BYTE*>(title), &size);
  platform::RegCloseKey(key);
  if (rc != 0 || (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ)) return {};
  title[std::min<DWORD>(size, sizeof title - 1)] = '\0';
  return title;
}

}  // namespace

std::string ViewerAddressText(DWORD tag) {
  char text[16];
  // The lowest byte comes first: tag 0x0100A8C0 gives 192.168.0.1. The longest address has 15
  // characters, which with the terminator exactly fills the buffer.
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF, tag >> 24);
  return text;
}

std::string ConnectedSinceText(std::time_t connected) {
  std::tm local{};
  // A time that cannot be converted gives an empty text, so the row still appears.
  if (localtime_r(&connected, &local) == nullptr) return {};
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local);
  return std::string(text, length);
}

// Measured 300 with 200 granted gives 200; measured -5 gives 0.
int ViewerBandwidth(const ConnectionSlot& slot) {
  // Both come from other programs through shared memory: a negative value shows as none.
  return std::max(0, std::min(slot.measured, slot.granted));
}

CViewersDlg::CViewersDlg(platform::Wnd* parent, ViewersDlgHost& host, int device)
    : Dialog(kTemplateId, parent), m_parent(parent), m_host(host), m_device(device) {
  Map(this).Notify(kDisconnect, platform::BN_CLICKED, &CViewersDlg::OnDisconnect).Timer(&CViewersDlg::OnTimer);
}

CViewersDlg::~CViewersDlg() = default;

QTreeWidget* CViewersDlg::List() const { return GetDlgItemAs<QTreeWidget>(kViewerList); }

const CaptureClient* CViewersDlg::ItemClient(const QTreeWidgetItem* item) {
  if (item == nullptr) return nullptr;
  // An item without stored data yields 0 and so a null record, which callers have to check for.
  return reinterpret_cast<const CaptureClient*>(item->data(kAddressColumn, kClientRole).value<quintptr>());
}

platform::BOOL CViewersDlg::OnInitDialog() {
  if (QTreeWidget* list = List()) {
    list->setColumnCount(4);
    list->setHeaderLabels({Text(platform::LoadString(kIpAddressHeading)), Text(platform::LoadString(kConnectedSinceHeading)),
                           Text(platform::LoadString(kBandwidthHeading)), Text(platform::LoadString(kSourceHeading))});
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setRootIsDecorated(false);
  }
  // Each row is inserted at the top, so the last record of the host's list ends up first.
  for (const CaptureClient* client : m_host.ClientRecords()) AddViewer(client);
  SizeColumns();
  // Needed even after the loop: with no records, or only programs' records, AddViewer never
  // reaches its own count update.
  UpdateCount();
  SetWindowText(FormatOne(platform::LoadString(kTitleFormat), m_host.TitleText()));
  SetTimer(kBandwidthTimer, kBandwidthPeriodMs);
  return TRUE;
}

bool CViewersDlg::AddViewer(const CaptureClient* client) {
  if (client == nullptr) return false;
  const ViewerFields fields = m_host.Fields(*client);
  if (!IsViewerClientTag(fields.tag)) return true;
  QTreeWidget* list = List();
  if (list == nullptr) return false;
  auto* item = new QTreeWidgetItem;
  item->setText(kAddressColumn, Text(ViewerAddressText(fields.tag)));
  item->setData(kAddressColumn, kClientRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(client)));
  item->setText(kSinceColumn, Text(ConnectedSinceText(fields.connected)));
  item->setText(kBandwidthColumn, QStringLiteral("0"));
  // Only a missing title gets the "unknown" text; a title that is present but empty is shown
  // empty.
  const std::optional<std::string> source = m_host.ClientDeviceTitle(*client);
  item->setText(kSourceColumn, Text(source ? *source : platform::LoadString(kUnknownSource)));
  list->insertTopLevelItem(0, item);
  UpdateCount();
  SizeColumns();
  return true;
}

bool CViewersDlg::RemoveViewer(const CaptureClient* client) {
  QTreeWidget* list = List();
  if (list == nullptr || client == nullptr) return false;
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    if (ItemClient(list->topLevelItem(row)) == client) {
      // takeTopLevelItem only detaches the item and hands over ownership, so it must be deleted
      // here. Returning at once also avoids walking on with shifted row numbers.
      delete list->takeTopLevelItem(row);
      UpdateCount();
      return true;
    }
  }
  return false;
}

void CViewersDlg::RefreshTitle(int sourceNumber, const std::string& sourceKeyPath) {
  const std::string title = ReadSourceTitle(sourceKeyPath);
  QTreeWidget* list = List();
  if (title.empty() || list == nullptr) return;
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    const CaptureClient* client = ItemClient(item);
    if (client != nullptr && m_host.Fields(*client).sourceNumber == static_cast<DWORD>(sourceNumber)) {
      item->setText(kSourceColumn, Text(title));
    }
  }
}

int CViewersDlg::RowCount() const {
  const QTreeWidget* list = List();
  return list ? list->topLevelItemCount() : 0;
}

const CaptureClient* CViewersDlg::RowClient(int row) const {
  const QTreeWidget* list = List();
  // A row out of range gives a null item, which ItemClient turns into a null record.
  return list ? ItemClient(list->topLevelItem(row)) : nullptr;
}

std::string CViewersDlg::RowText(int row, int column) const {
  const QTreeWidget* list = List();
  const QTreeWidgetItem* item = list ? list->topLevelItem(row) : nullptr;
  return item ? item->text(column).toStdString() : std::string();
}

void CViewersDlg::OnOK() {
  m_host.SetViewersClosed(true);
  // The window is hidden, not destroyed, and the timer is not stopped here, so the rows stay and
  // can be updated for the next showing.
  ShowWindow(platform::SW_HIDE);
}

void CViewersDlg::OnCancel() { OnOK(); }

void CViewersDlg::OnDisconnect() {
  QTreeWidget* list = List();
  if (list == nullptr || m_parent == nullptr) return;
  // The records first: the control window removes rows as it handles each message.
  std::vector<ViewerFields> chosen;
  for (const QTreeWidgetItem* item : list->selectedItems()) {
    // Fields are copied by value, so the posting loop below touches neither rows nor records.
    if (const CaptureClient* client = ItemClient(item)) chosen.push_back(m_host.Fields(*client));
  }
  for (const ViewerFields& fields : chosen) {
    // Posting returns without waiting for the handler, so no row is removed while this loop runs.
    platform::PostMessage(m_parent->GetSafeHwnd(), WM_CAPTURE_REMOVE_CLIENT, fields.clientId,
                          static_cast<platform::LPARAM>(fields.sourceNumber));
  }
}

void CViewersDlg::OnTimer(platform::UINT_PTR id) {
  if (id != kBandwidthTimer) {
    DefaultProc(platform::WM_TIMER, id, 0);
    return;
  }
  UpdateBandwidths();
}

void CViewersDlg::UpdateBandwidths() {
  QTreeWidget* list = List();
  if (list == nullptr) return;
  // The table belongs to the main program; it may start after this process.
  if (!m_table.HasView()) m_table.Open(0, 0, false);
  // One lock covers the whole pass, so every row is read from the same state of the table. Without
  // the lock the loop still runs and sets the rows to 0, so no old rate stays on display.
  const bool locked = m_table.HasView() && m_table.Lock();
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    const CaptureClient* client = ItemClient(item);
    if (client == nullptr) continue;
    int bandwidth = 0;
    if (locked) {
      const ViewerFields fields = m_host.Fields(*client);
      const int index = m_table.FindSlot(static_cast<DWORD>(m_device), fields.clientId, true);
      ConnectionSlot slot;
      // An index of 0 or below counts as not found, and a failed read also leaves 0.
      if (index > 0 && m_table.ReadSlot(index, slot)) bandwidth = ViewerBandwidth(slot);
    }
    item->setText(kBandwidthColumn, QString::number(bandwidth));
  }
  // Released only if it was taken; the loop has no early return that could skip this.
  if (locked) m_table.Unlock();
}

void CViewersDlg::UpdateCount() { SetDlgItemInt(kViewerCount, static_cast<platform::UINT>(RowCount())); }

void CViewersDlg::SizeColumns() {
  QTreeWidget* list = List();
  if (list == nullptr) return;
  // The larger of the heading and the contents, as the list view's "use header" sizing.
  for (int column = 0; column < list->columnCount(); ++column) list->resizeColumnToContents(column);
}
