#pragma once
// CCaptureViewers: the control window's connected-viewers dialog. It makes the dialog
// (CViewersDlg, template 130) over the control window's client list and devices and carries
// the control window's calls (CViewersView) to it. Control thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/vidcap/CaptureDlg.h"
#include "capture/vidcap/ViewersView.h"
#include "capture/viewers/ViewersDlg.h"

class CCaptureViewers : public CViewersView, public ViewersDlgHost {
 public:
  explicit CCaptureViewers(CCaptureDlg& window);
  ~CCaptureViewers() override;
  CCaptureViewers(const CCaptureViewers&) = delete;
  CCaptureViewers& operator=(const CCaptureViewers&) = delete;

  // The factory the application gives the control window: the dialog created (hidden) over
  // the window; null when its template does not load.
  static std::unique_ptr<CViewersView> Make(CCaptureDlg& window);

  // CViewersView.
  bool AddViewer(CaptureClient* record) override;
  bool RemoveViewer(CaptureClient* record) override;
  void RefreshTitle(CCaptureDevice* device) override;
  void ShowViewers(bool show) override;

  // ViewersDlgHost.
  std::vector<const CaptureClient*> ClientRecords() const override;
  ViewerFields Fields(const CaptureClient& client) const override;
  std::optional<std::string> ClientDeviceTitle(const CaptureClient& client) const override;
  std::string TitleText() const override { return m_window.TitleText(); }
  void SetViewersClosed(bool closed) override;

  CViewersDlg& Dialog() { return m_dialog; }

 private:
  CCaptureDlg& m_window;
  CViewersDlg m_dialog;
};
