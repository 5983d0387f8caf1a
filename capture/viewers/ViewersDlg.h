#pragma once
// CViewersDlg: the capture process's "Connected Viewers" dialog (template 130). It lists the web
// viewers registered with the capture process (address, connect time, current bandwidth, source)
// and disconnects the selected ones. Modeless; created on the control window's first
// WM_TAMREL_EDIT_PROFILE, then hidden and shown for the life of the process: OK and Cancel hide
// it and tell the control window that the user closed it.
//
// The rows show the control window's client records (CaptureClient), which the dialog reads
// through ViewersDlgHost; each row keeps the record it shows. Registrations of programs (a tag
// with a zero low word: the main program, the motion detector) are never shown.
//
// The bandwidth column is refreshed every second (timer 5671) from the viewer connection table:
// the slot whose address field holds the capture device number and whose port field the client
// id; the smaller of its measured rate and its granted bandwidth; 0 when the slot is not found
// or the table's lock is not had within 1000 ms.
//
// GUI thread (the control window's).

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/ConnectionTable.h"
#include "platform/base/Win32.h"
#include "platform/ui/Dialog.h"

class QTreeWidget;
class QTreeWidgetItem;

// The control window's record of one registered client (the capture process's client list).
struct CaptureClient;

// What a row shows of a record.
struct ViewerFields {
  platform::WORD clientId = 0;
  platform::DWORD tag = 0;            // an IPv4 address in network order, or a program's tag
  platform::DWORD sourceNumber = 0;
  std::time_t connected = 0;
};

// What the dialog needs of its control window.
class ViewersDlgHost {
 public:
  virtual ~ViewersDlgHost() = default;
  // The client list, in list order.
  virtual std::vector<const CaptureClient*> ClientRecords() const = 0;
  virtual ViewerFields Fields(const CaptureClient& client) const = 0;
  // The title of the record's source device; none when the device is gone.
  virtual std::optional<std::string> ClientDeviceTitle(const CaptureClient& client) const = 0;
  // The control window's title text (its caption without "tmVidcap - "), which the caption names.
  virtual std::string TitleText() const = 0;
  // OK or Cancel: the user closed the dialog.
  virtual void SetViewersClosed(bool closed) = 0;
};

// The dialog's texts: the address "%d.%d.%d.%d" of the tag's bytes from the lowest to the
// highest; the connect time "%m/%d/%y %H:%M:%S" in local time; the bandwidth of a slot.
std::string ViewerAddressText(platform::DWORD tag);
std::string ConnectedSinceText(std::time_t connected);
int ViewerBandwidth(const ConnectionSlot& slot);

class CViewersDlg : public platform::Dialog {
 public:
  static constexpr platform::UINT kTemplateId = 130;
  enum Control : int {
    kViewerList = 1000,
    kDisconnect = 1011,
    kViewerCount = 1012,
  };
  enum Column : int { kAddressColumn = 0, kSinceColumn = 1, kBandwidthColumn = 2, kSourceColumn = 3 };
  static constexpr platform::UINT_PTR kBandwidthTimer = 5671;
  static constexpr platform::UINT kBandwidthPeriodMs = 1000;

  // parent: the control window, to which disconnects are posted. The parent then creates the window (Create) and shows it.
  CViewersDlg(platform::Wnd* parent, ViewersDlgHost& host, int device);
  ~CViewersDlg() override;

  // A row for the record, at the top; false without a record. A program's record is not shown
  // (true).
  bool AddViewer(const CaptureClient* client);
  // Deletes the row of the record; false when no row shows it.
  bool RemoveViewer(const CaptureClient* client);
  // The source's title changed: reads "Title" of its source key (below HKEY_LOCAL_MACHINE) and,
  // when not empty, shows it for the viewers of that source.
  void RefreshTitle(int sourceNumber, const std::string& sourceKeyPath);

  // The rows, top first, and their records (for the control window and tests).
  int RowCount() const;
  const CaptureClient* RowClient(int row) const;
  std::string RowText(int row, int column) const;

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void OnDisconnect();
  void OnTimer(platform::UINT_PTR id);
  void UpdateBandwidths();
  void UpdateCount();
  void SizeColumns();
  QTreeWidget* List() const;
  static const CaptureClient* ItemClient(const QTreeWidgetItem* item);

  platform::Wnd* m_parent;
  ViewersDlgHost& m_host;
  int m_device;
  CConnectionTable m_table;
};
