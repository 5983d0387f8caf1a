#pragma once
// The Video Settings sheet of one video source: Performance, Advanced, Video Driver and, for a
// screen source, Screen Capture. OK writes the values and tells the running capture process.
//
//   CVideoSettingsDlg dlg(mainWnd, settings, source, "Desktop", ceiling, switched, startPage);
//   if (dlg.DoModal() == IDOK) ... copy dlg.Values() into the node
//
// Start pages: 0 Performance, 1 Screen Capture, 2 Video Driver, 3 Advanced (4 Wireless Devices is
// not offered and opens the first page).

#include <memory>
#include <string>

#include "console/sheets/VideoSettingsValues.h"
#include "platform/ui/PropertyPage.h"
#include "platform/ui/PropertySheet.h"

class CRegKeyTree;
class CVideoSettingsDlg;

class CPgPerformance : public platform::PropertyPage {
 public:
  explicit CPgPerformance(CVideoSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  platform::BOOL OnApply() override { return OnKillActive(); }
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnCompressionChanged();
  CVideoSettingsDlg& m_dlg;
  bool m_filling = false;
};

class CPgAdvanced : public platform::PropertyPage {
 public:
  explicit CPgAdvanced(CVideoSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  platform::BOOL OnApply() override { return OnKillActive(); }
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

class CPgScreenCap : public platform::PropertyPage {
 public:
  explicit CPgScreenCap(CVideoSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  platform::BOOL OnApply() override { return OnKillActive(); }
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
  CVideoSettingsDlg& m_dlg;
  bool m_aspectGuard = false;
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
  CPgScreenCap m_screen{*this};
  CPgPerformance m_performance{*this};
  CPgVideoDriver m_driver{*this};
  CPgAdvanced m_advanced{*this};
};
