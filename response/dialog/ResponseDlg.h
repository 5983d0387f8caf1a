#pragma once
// CResponseDlg: the one window of the response program (template 102, "Tamrel Response").
//
// Edit mode: the visible profile editor, a sheet with one page per action the profile has
// (sound, e-mail, FTP upload, program), OK and Cancel, and the caption buttons (minimise, help).
// OK saves every page, writes "_Description" and "LastID" and ends the program; Cancel ends it.
//
// Run mode: hidden; it runs the "/run" requests (ResponseRunner.h). Only a run-mode
// window answers WM_RESP_FINDOTHER and takes WM_RESP_STARTPROFILE, so a hand-over never reaches
// an editor. It ends the program when no worker runs and no request waits.
//
// GUI thread only; workers reach the window by posting WM_RESP_ACTION_DONE.

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QPointer>
#include <QTabWidget>

#include "platform/kernel/Event.h"
#include "platform/ui/Dialog.h"
#include "response/ActionJobs.h"
#include "response/ResponseRunner.h"

namespace platform {
class Process;
}

class CAudioPage;
class CEmailPage;
class CExtPropPage;
class CFtpPage;
class CRunProgPage;
class CaptionStrip;

class CResponseDlg : public platform::Dialog {
 public:
  enum class Mode { Run = 0, Edit = 1 };

  struct Hooks {
    std::function<void()> confirmed;    // edit: OK has saved the profile (keep a new one)
    std::function<void()> runnerEnded;  // run: the runner ends (close the instance mutex)
    ActionEnvironment environment;      // run: what the action workers use
    RunClock clock = SystemSeconds;
  };

  static constexpr platform::UINT kTemplateId = 102;
  static constexpr int kSheetFrame = 999;

  CResponseDlg(Mode mode, int profileId, ResponseActionMask mask, Hooks hooks);
  ~CResponseDlg() override;

  // Creates the window. Edit: builds the sheet and shows the dialog. Run: stays hidden and takes
  // the first request (the profile id and mask given).
  bool Create();

  // A page's input changed: OK is enabled exactly when every page is valid.
  void SetPageValid(CExtPropPage* page, bool valid);
  // A page changed its tab image: the dialog grows when the tab row has become wider or taller.
  void RelayoutTabs();

  Mode GetMode() const { return m_mode; }
  const std::vector<CExtPropPage*>& SheetPages() const { return m_sheetPages; }
  QTabWidget* Sheet() const { return m_tabs.data(); }
  CaptionStrip* Caption() const { return m_caption; }
  CResponseRunner* Runner() const { return m_runner.get(); }

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  class RunnerHost;

  void BuildSheet();
  bool AskQuitAnyway();
  platform::LRESULT OnFindOther(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnStartProfile(platform::WPARAM profileId, platform::LPARAM mask);
  platform::LRESULT OnActionDone(platform::WPARAM, platform::LPARAM token);
  platform::LRESULT OnPump(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnHelp(platform::WPARAM, platform::LPARAM);
  // The main program's QUIT(-1, its window) at its shut-down: an open editor ends with the suite
  // (as Cancel: nothing unconfirmed is kept).
  platform::LRESULT OnSuiteQuit(platform::WPARAM, platform::LPARAM);
  platform::HWND m_mainProgram = 0;  // the main program's window when the editor opened
  // A main program that ends without its QUIT (killed, crashed) ends the editor all the same:
  // a thread waits on its process, held since the editor opened, and posts the QUIT it would
  // have sent.
  void WatchMainProgram();
  std::shared_ptr<platform::Process> m_mainProcess;
  platform::Event m_stopWatching;
  std::thread m_mainWatcher;
  void OnTimer(platform::UINT_PTR id);
  void EndRunner();

  Mode m_mode;
  int m_profileId;
  ResponseActionMask m_mask;
  Hooks m_hooks;

  // Constructed in this order; each loads its values from the record.
  std::unique_ptr<CAudioPage> m_audio;
  std::unique_ptr<CFtpPage> m_ftp;
  std::unique_ptr<CEmailPage> m_email;
  std::unique_ptr<CRunProgPage> m_runProg;
  std::vector<CExtPropPage*> m_sheetPages;
  std::vector<bool> m_pageValid;
  QPointer<QTabWidget> m_tabs;
  CaptionStrip* m_caption = nullptr;

  std::unique_ptr<RunnerHost> m_host;
  std::unique_ptr<CResponseRunner> m_runner;
};
