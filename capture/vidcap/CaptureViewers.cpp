/*
 * Joins the control window and its connected-viewers dialog in both directions. Calls from the
 * window go straight on to the dialog, while the dialog asks this object for client records, their
 * fields and device titles, which are read from the window at each call and not kept here.
 */
#include "capture/vidcap/CaptureViewers.h"

CCaptureViewers::CCaptureViewers(CCaptureDlg& window)
    : m_window(window), m_dialog(&window, *this, window.DeviceNumber()) {}

CCaptureViewers::~CCaptureViewers() = default;

std::unique_ptr<CViewersView> CCaptureViewers::Make(CCaptureDlg& window) {
  auto viewers = std::make_unique<CCaptureViewers>(window);
  // A failed Create frees the new object on return, so the caller holds either a created dialog or
  // null.
  if (!viewers->m_dialog.Create(&window)) return nullptr;
  return viewers;
}

bool CCaptureViewers::AddViewer(CaptureClient* record) { return m_dialog.AddViewer(record); }

bool CCaptureViewers::RemoveViewer(CaptureClient* record) { return m_dialog.RemoveViewer(record); }

void CCaptureViewers::RefreshTitle(CCaptureDevice* device) {
  if (device != nullptr) m_dialog.RefreshTitle(device->SourceNumber(), device->SourceKeyPath());
}

void CCaptureViewers::ShowViewers(bool show) { m_dialog.ShowWindow(show ? platform::SW_SHOW : platform::SW_HIDE); }

std::vector<const CaptureClient*> CCaptureViewers::ClientRecords() const {
  std::vector<const CaptureClient*> records;
  // The pointers do not own the clients and must not outlive their records in the window's list.
  for (const auto& client : m_window.Clients()) records.push_back(client.get());
  return records;
}

ViewerFields CCaptureViewers::Fields(const CaptureClient& client) const {
  return ViewerFields{client.id, client.tag, client.sourceNumber, client.connected};
}

std::optional<std::string> CCaptureViewers::ClientDeviceTitle(const CaptureClient& client) const {
  const CCaptureDevice* device = m_window.FindClientDevice(client.id);
  // No device for the client's id gives nullopt, which the dialog can tell from an empty title.
  if (device == nullptr) return std::nullopt;
  return device->Title();
}

void CCaptureViewers::SetViewersClosed(bool closed) { m_window.SetViewersClosed(closed); }
