#pragma once
// CViewersView: what the control window asks of its connected-viewers dialog. The dialog is
// made on the first WM_TAMREL_EDIT_PROFILE by the factory the application gives the control
// window (CCaptureDlg::SetViewersFactory), and lives, shown or hidden, until the window ends.
// Control thread only.

#include <functional>
#include <memory>

#include "capture/device/CaptureClient.h"

class CCaptureDevice;
class CCaptureDlg;

class CViewersView {
 public:
  virtual ~CViewersView() = default;
  // A client registered: false without a record; program tags are not shown (true).
  virtual bool AddViewer(CaptureClient* record) = 0;
  // A client left (the record is freed after the call): false when no row shows it.
  virtual bool RemoveViewer(CaptureClient* record) = 0;
  // The device's "Title" changed.
  virtual void RefreshTitle(CCaptureDevice* device) = 0;
  virtual void ShowViewers(bool show) = 0;
};

// Makes the dialog for the control window (its parent); null when it cannot be made.
using ViewersViewFactory = std::function<std::unique_ptr<CViewersView>(CCaptureDlg& parent)>;
