#pragma once
// CTamrelApp: the application object of tamrel, the suite's main program. It decides whether the
// program may start (instance key, install folder, single instance, a media source, the
// take-over of a reconfigured tree), writes "Version", shows the splash and creates the main
// window, whose initialisation starts the rest. At exit it starts the follow-up program of a
// reconfiguration when the main window asked for one.

#include <memory>
#include <string>

#include "common/RegKeyTree.h"
#include "console/app/ManagerDlg.h"
#include "console/app/SplashWnd.h"
#include "console/app/StartupGate.h"
#include "platform/ui/Application.h"

class CTamrelApp : public platform::Application, public ManagerHost {
 public:
  CTamrelApp();
  ~CTamrelApp() override;

  // ManagerHost
  CSplashWnd* Splash() override { return m_splash.get(); }
  void DestroySplash() override { m_splash.reset(); }
  int RestartMode() override { return m_restartMode; }
  void SetRestartMode(int mode) override { m_restartMode = mode; }

  CManagerDlg* Window() const { return m_window.get(); }
  CRegKeyTree& Settings() { return m_settings; }
  const std::string& InstallDir() const { return m_installDir; }
  const FileVersionStrings& Version() const { return m_version; }

  // The splash operations of the main window's start-up; nothing without a splash.
  void SetSplashStatus(int position, platform::UINT id);
  void SetSplashProgress(int position);
  void SetSplashText(const std::string& text);
  void ShowSplash(int command);

  // Starts the follow-up program of restart modes 1 (tmConfig on the side key) and 3 (srcsetup).
  void RestartAfterExit();

 protected:
  bool InitInstance() override;
  int ExitInstance() override;
  // Ctrl-C and SIGTERM shut the suite down in order, as Exit does.
  void OnTerminateRequest() override;
  int OnDisplayLost() override;

 private:
  void CreateSplash(const std::string& versionText);
  // Marks the run as failed (its exit status says so); false, for InitInstance to return.
  bool Fail();

  CRegKeyTree m_settings;
  bool m_instanceFound = false;
  std::string m_installDir;
  int m_restartMode = 0;
  bool m_failed = false;
  FileVersionStrings m_version;
  InstanceClaim m_instance;
  std::unique_ptr<CSplashWnd> m_splash;
  std::unique_ptr<ManagerModel> m_model;
  std::unique_ptr<CManagerDlg> m_window;
};
