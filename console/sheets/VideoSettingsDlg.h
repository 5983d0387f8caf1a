#pragma once
// The Video Settings sheet of one video source: Performance, Advanced, Video Driver (Screen
// Capture for a screen source) and Wireless Devices. OK writes the values and tells the running
// capture process; the wireless rows are saved as the user leaves each one.
//
//   CVideoSettingsDlg dlg(mainWnd, settings, source, "Desktop", ceiling, switched, startPage, ...);
//   dlg.SetWireless(node, nodesByKind, startKind);
//   if (dlg.Run() == IDOK) ... copy dlg.Values() into the node
//
// Start pages: 0 Performance, 1 Screen Capture, 2 Video Driver, 3 Advanced, 4 Wireless Devices; a
// page the sheet does not hold opens the first.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "console/sheets/CaptureAreaDrag.h"
#include "console/sheets/VideoSettingsValues.h"
#include "console/sheets/SheetSupport.h"
#include "platform/ui/DragFrame.h"
#include "platform/ui/PropertyPage.h"
#include "platform/ui/PropertySheet.h"

class CRegKeyTree;
class CSourceNode;
class CVideoSettingsDlg;
class CWirelessNode;
class QEvent;
class QTreeWidgetItem;

inline constexpr int kWirelessKinds = 5;
using WirelessNodes = std::array<CWirelessNode*, kWirelessKinds>;

// The default image of a kind of mobile device: size and colour.
struct WirelessDefault {
  int width;
  int height;
  bool grayscale;
};
WirelessDefault DefaultWirelessImage(int kind);
// A wireless size text: a whole decimal number above zero of at most 19 characters that fits
// an int; 0 otherwise.
int ParseWirelessSize(const std::string& text);

class CPgPerformance : public sheets::StoringPage {
 public:
  explicit CPgPerformance(CVideoSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnCompressionChanged();
  CVideoSettingsDlg& m_dlg;
  bool m_filling = false;
};

class CPgAdvanced : public sheets::StoringPage {
 public:
  explicit CPgAdvanced(CVideoSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  CVideoSettingsDlg& m_dlg;
};

class CPgVideoDriver : public platform::PropertyPage {
 public:
  explicit CPgVideoDriver(CVideoSettingsDlg& dlg);
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnFormat();
  void OnSource();
  void OnEditSetting();
  CVideoSettingsDlg& m_dlg;
};

class CPgScreenCap : public sheets::StoringPage {
 public:
  explicit CPgScreenCap(CVideoSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnEntireDesktop();
  void OnOutputCaptured();
  void OnFixedAspect();
  void OnCaptureWidth() { OnCaptureSize(true); }
  void OnCaptureHeight() { OnCaptureSize(false); }
  void OnOutputWidth() { OnOutputSize(true); }
  void OnOutputHeight() { OnOutputSize(false); }
  void OnCaptureSize(bool width);
  void OnOutputSize(bool width);
  void UpdateEnabling();
  int Number(int id) const;
  // The capture area drawn with the mouse: the page's own mouse events, and while the mouse is
  // captured every key and the loss of the window; true when the event is the page's.
  bool OnPageEvent(QObject* watched, QEvent* event);
  bool OnCaptureEvent(QObject* watched, QEvent* event);
  void DoStep(CCaptureAreaDrag::Action action);
  void EndCapture();
  // Leaving a field of the area: a width or height past the screen's edge is cut to what Left or
  // Top leaves of the screen.
  void CutToScreen(int id);
  CVideoSettingsDlg& m_dlg;
  bool m_aspectGuard = false;
  bool m_filling = false;
  CCaptureAreaDrag m_drag;
  platform::DragFrame m_band{1};
  // Owned by the page, not by its widget, which may see events after the page has gone.
  std::unique_ptr<QObject> m_pageTap;
  std::unique_ptr<QObject> m_captureTap;
};

class CPgWireless : public sheets::StoringPage {
 public:
  explicit CPgWireless(CVideoSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  void OnHelp() override;
  void SetStartKind(int kind) { m_startKind = kind; }
  // Selects the kind's row and fills the edits; -1 when there is none.
  void SelectKind(int kind);

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  bool ValidateCurrent();
  void ApplyCurrent();
  void OnSizeEdited();
  void OnColour();
  QTreeWidgetItem* Row(int index) const;
  CVideoSettingsDlg& m_dlg;
  int m_startKind = 0;
  int m_currentKind = -1;
  int m_currentRow = -1;
  bool m_filling = false;
};

class CVideoSettingsDlg : public platform::PropertySheet {
 public:
  CVideoSettingsDlg(platform::Wnd* parent, CRegKeyTree& settings, VideoSource source, const std::string& nodeName,
                    int ceilingKbps, bool switched, int startPage, std::string mediaSourceKey,
                    platform::HWND mainWindow);

  // DoModal, then on OK the save; IDOK or IDCANCEL.
  platform::INT_PTR Run();

  VideoSettingsValues& Values() { return m_values; }
  const VideoSource& Source() const { return m_source; }
  bool Switched() const { return m_switched; }
  platform::HWND MainWindow() const { return m_mainWindow; }
  CRegKeyTree& Settings() { return m_settings; }
  const std::string& MediaSourceKey() const { return m_mediaSourceKey; }
  bool Loaded() const { return m_loaded; }

  // The source node the wireless pages belong to, its wireless nodes by kind, and the kind the
  // Wireless Devices page selects first (start page 4).
  void SetWireless(CSourceNode* node, const WirelessNodes& nodes, int startKind);
  CSourceNode* WirelessParent() const { return m_wirelessParent; }
  WirelessNodes& Wireless() { return m_wireless; }
  // Wireless nodes this run created (their items are the caller's to show).
  const std::vector<CWirelessNode*>& CreatedWireless() const { return m_created; }
  void AddCreatedWireless(CWirelessNode* node) { m_created.push_back(node); }

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  CRegKeyTree& m_settings;
  VideoSource m_source;
  bool m_switched;
  std::string m_mediaSourceKey;
  platform::HWND m_mainWindow;
  VideoSettingsValues m_values;
  bool m_loaded = false;
  bool m_saved = false;
  int m_startPage = 0;
  CSourceNode* m_wirelessParent = nullptr;
  WirelessNodes m_wireless{};
  std::vector<CWirelessNode*> m_created;
  CPgScreenCap m_screen{*this};
  CPgPerformance m_performance{*this};
  CPgVideoDriver m_driver{*this};
  CPgAdvanced m_advanced{*this};
  CPgWireless m_wirelessPage{*this};
};
