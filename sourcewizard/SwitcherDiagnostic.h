#pragma once
// CSwitcherDiagnostic: the tests page's run over the current media source of the tree, in
// three groups: the serial ports its switchers need, each switcher's presence and model, and
// the switching of the inputs (the user watches the LEDs). The first failure ends the run with
// a banner; a passed run ends on input 1. What the page shows goes through DiagnosticView, so
// the run is the same on the page and in tests.

#include <string>

#include "mediasource/MediaSourceTree.h"
#include "platform/base/Win32.h"

// Controls of the tests page.
inline constexpr int kPortTitle = 1145;
inline constexpr int kSwitcherTitle = 1146;
inline constexpr int kInputTitle = 1149;
inline constexpr int kHeader = 1150;
inline constexpr int kPortResult = 1144;
inline constexpr int kSwitcherResult = 1147;
inline constexpr int kInputResult = 1148;
inline constexpr int kBanner = 1152;

enum class DiagnosticColour { Normal = 0, Red = 1, Green = 2 };

class DiagnosticView {
 public:
  virtual ~DiagnosticView() = default;
  virtual std::string Text(platform::UINT id) = 0;  // the string table
  virtual void SetText(int control, const std::string& text) = 0;
  virtual void SetColour(DiagnosticColour colour) = 0;
  virtual void Repaint() = 0;
  virtual void ShowFailure(const std::string& text) = 0;
  virtual void ShowBanner(const std::string& text) = 0;
  virtual void Message(const std::string& text, const std::string& caption) = 0;
  // Pause(ms) waits one twelfth of ms.
  virtual void Pause(platform::DWORD ms) = 0;
};

// The text of a ConnectSwitcher code for the port.
std::string SwitcherErrorText(DiagnosticView& view, platform::DWORD code, const std::string& port);

struct DiagnosticOutcome {
  bool passed = false;
  bool offerAnotherSwitcher = false;
  int selections = 0;       // inputs selected in the cycle
  int lastSelected = 0;     // the input selected last (1-based), 0 none
};

class CSwitcherDiagnostic {
 public:
  CSwitcherDiagnostic(CMediaSourceTree& tree, DiagnosticView& view) : m_tree(tree), m_view(view) {}

  // One run. disconnectFirst: the switchers' ports are closed first (Repeat Test, a chain).
  // advanced: FullWizardAdvanced, which may offer another switcher when portsListed > 1;
  // mx8Advanced: the MX-8 in advanced form (its inputs cycle like several switchers').
  DiagnosticOutcome Run(bool disconnectFirst, bool advanced, bool mx8Advanced, int portsListed);

 private:
  bool PortTests();
  bool SwitcherTests();
  bool InputTests(bool mx8Advanced, DiagnosticOutcome& outcome);

  CMediaSourceTree& m_tree;
  DiagnosticView& m_view;
};
