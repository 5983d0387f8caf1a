#pragma once
// CPreCheckDlg: prepkit's progress dialog (template 102, "Tamrel Pre Installation Check"). A
// 100 ms one-shot timer walks its steps, one per tick:
//   104 "Check your system for compatibility..."   shown at start
//   105 "Shutting down Tamrel processes..."        the product key and folders, then the
//                                                   running programs of the suite are closed
//   106 "Check for video capture device(s)..."      result bit 0
//   107 "Check for audio capture device(s)..."      result bit 1, then the proxy bypass list
//   108                                             the media-stack question (never asked on
//                                                   Linux) and the closing question
// and the dialog ends with the result (PreCheckResult.h). Cancel at any time asks whether to
// cancel the installation (1024). What each step finds is shown in the status line and handed
// to the report callback (the program prints it). GUI thread.

#include <functional>
#include <memory>
#include <string>

#include "installprep/PreCheckDevices.h"
#include "installprep/SuiteShutdown.h"
#include "platform/ui/Dialog.h"

inline constexpr platform::UINT kPreCheckTemplate = 102;
inline constexpr int kProgressBar = 1000;
inline constexpr int kStatusText = 1001;
inline constexpr platform::UINT_PTR kStepTimer = 4662;
inline constexpr platform::UINT kStepTimerMs = 100;
// The longest install folder taken (a Windows path and its terminator).
inline constexpr std::size_t kInstallDirMax = 259;

class CPreCheckDlg : public platform::Dialog {
 public:
  using Report = std::function<void(const std::string& line)>;

  // installDir is cut to kInstallDirMax characters. devices: the machine's when null.
  explicit CPreCheckDlg(std::string installDir, std::unique_ptr<PreCheckDevices> devices = nullptr,
                        ShutdownTimings timings = {});
  ~CPreCheckDlg() override;

  void SetReport(Report report) { m_report = std::move(report); }
  const std::string& InstallDir() const { return m_installDir; }
  int Result() const { return m_result; }
  platform::UINT Step() const { return m_step; }

 protected:
  platform::BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override {}

 private:
  void OnTimer(platform::UINT_PTR id);
  void RunStep();
  void Finish();
  void CloseProgramsStep();
  void VideoStep();
  void AudioStep();
  void UpdateProxyBypass();
  void SetStatus(const std::string& text);
  void Tell(const std::string& line);
  int Ask(platform::UINT textId, platform::UINT flags);
  void Idle(platform::DWORD ms);

  std::string m_installDir;
  std::unique_ptr<PreCheckDevices> m_devices;
  ShutdownTimings m_timings;
  Report m_report;
  platform::UINT m_step = 104;
  int m_result = 0;
  bool m_busy = false;
  bool m_cancelAsked = false;
  bool m_ended = false;
};
