#pragma once
// CMSrcDiagnosticPage1: the tests page (150). Once per visit, 100 ms after it becomes active,
// it runs the switcher diagnostic (SwitcherDiagnostic.h) on the media source the COM port page
// made, showing each group's title in red while it runs and its result in green when it
// passes; a failure shows its banner and "Repeat Test". In FullWizardAdvanced a passed run may
// offer "Add Another Switcher". The run keeps the window painting but takes no user input
// (its buttons are hidden meanwhile).

#include <string>

#include "platform/ui/PropertyPage.h"
#include "sourcewizard/SwitcherDiagnostic.h"

inline constexpr platform::UINT WM_RUN_TESTS = 0x0400 + 100;

class CMSrcDiagnosticPage1 : public platform::PropertyPage, private DiagnosticView {
 public:
  CMSrcDiagnosticPage1();

  // The tests run again on the next visit.
  void Reset();
  bool Running() const { return m_running; }
  int RunsFinished() const { return m_runsFinished; }
  bool FailureShown() const { return m_failureShown; }
  const DiagnosticOutcome& LastOutcome() const { return m_outcome; }
  DiagnosticColour Colour() const { return m_colour; }

  platform::BOOL OnInitDialog() override;
  platform::BOOL OnSetActive() override;
  platform::LRESULT OnWizardNext() override;
  platform::LRESULT OnWizardBack() override;
  platform::BOOL OnQueryCancel() override;

 private:
  void OnTimer(platform::UINT_PTR id);
  platform::LRESULT OnRunTests(platform::WPARAM, platform::LPARAM lParam);
  void OnRepeat();
  void OnAddSwitcher();
  void IdleButtons();
  void RunningButtons();
  void ClearFailure();

  // DiagnosticView
  std::string Text(platform::UINT id) override;
  void SetText(int control, const std::string& text) override;
  void SetColour(DiagnosticColour colour) override;
  void Repaint() override;
  void ShowFailure(const std::string& text) override;
  void ShowBanner(const std::string& text) override;
  void Message(const std::string& text, const std::string& caption) override;
  void Pause(platform::DWORD ms) override;

  bool m_started = false;
  bool m_running = false;
  bool m_failureShown = false;
  int m_runsFinished = 0;
  DiagnosticColour m_colour = DiagnosticColour::Normal;
  DiagnosticOutcome m_outcome;
};
