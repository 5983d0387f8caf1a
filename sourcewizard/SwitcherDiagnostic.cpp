/*
 * Run clears the page's result texts and then chains three groups of tests, so that a failing
 * group keeps the later ones from starting. Each group reads the working switchers from the tree
 * again and reports through the view: red while it works, green once it has passed, Normal before
 * the next begins. The order matters: ports are checked before SwitcherTests connects to them, and
 * InputTests selects inputs only after those connects succeeded. A source without switchers passes
 * the last two groups at once.
 */
#include "sourcewizard/SwitcherDiagnostic.h"

#include <algorithm>

#include "sourcewizard/ConfigCommandLine.h"

namespace {

using platform::DWORD;

// The least number of selections, not the exact one: the walk goes on past it until it is back on
// input 1.
constexpr int kCycleSteps = 33;
// With a single input every step lands on input 1, so that walk stops at exactly ten.
constexpr int kSingleInputSteps = 10;

}  // namespace

// Codes 0x1003 to 0x1007 concern one port and start with its name; the others ignore it. An
// unknown code gives an empty text, so the caller's line then shows only its own prefix.
std::string SwitcherErrorText(DiagnosticView& view, DWORD code, const std::string& port) {
  switch (code) {
    case 0: return view.Text(501);
    case 0x1001: return view.Text(60002);
    case 0x1002: return view.Text(60003);
    case 0x1003: return port + view.Text(60005);
    case 0x1004: return port + view.Text(60006);
    case 0x1005: return port + view.Text(60007);
    case 0x1006: return port + view.Text(60008);
    case 0x1007: return port + view.Text(60009);
    case 0x1008: return view.Text(60010);
    default: return {};
  }
}

// A false `passed` can come with non-zero selections: InputTests counts into the outcome as it
// goes, and a later failed selection does not reset the counts.
DiagnosticOutcome CSwitcherDiagnostic::Run(bool disconnectFirst, bool advanced, bool mx8Advanced, int portsListed) {
  DiagnosticOutcome outcome;
  for (int id : {kPortResult, kSwitcherResult, kInputResult, kBanner}) m_view.SetText(id, "");
  m_view.SetText(kPortTitle, m_view.Text(2330));
  m_view.SetText(kSwitcherTitle, m_view.Text(2550));
  m_view.SetText(kInputTitle, m_view.Text(2530));
  // Comes ahead of PortTests, which asks of each needed port whether it is free.
  if (disconnectFirst) m_tree.Disconnect(DisconnectMode::CloseOnly);
  // Without a current source there is nothing to test; the default outcome goes back, with passed
  // false and no selections.
  if (!m_tree.Current()) {
    m_view.Message(m_view.Text(6060), m_view.Text(4040));
    m_view.ShowFailure(m_view.Text(2140));
    m_view.SetColour(DiagnosticColour::Normal);
    return outcome;
  }
  m_view.SetColour(DiagnosticColour::Red);
  m_view.SetText(kHeader, m_view.Text(2520));
  m_view.Repaint();
  m_view.Pause(4000);
  m_view.SetColour(DiagnosticColour::Normal);
  m_view.SetText(kHeader, m_view.Text(2520));
  m_view.Repaint();

  const bool passed = PortTests() && SwitcherTests() && InputTests(mx8Advanced, outcome);
  if (passed) {
    outcome.passed = true;
    // A source without switchers can pass too, but there is then no chain to extend, hence the
    // last condition.
    outcome.offerAnotherSwitcher = advanced && portsListed > 1 && !m_tree.WorkingSwitchers().empty();
  }
  m_view.SetColour(DiagnosticColour::Normal);
  return outcome;
}

// Checks in two passes that every switcher has a port, that the machine has it and that it is
// free. With no serial ports at all, the group passes only if the source has no switchers.
bool CSwitcherDiagnostic::PortTests() {
  m_view.SetColour(DiagnosticColour::Red);
  m_view.SetText(kPortTitle, m_view.Text(2330));
  const auto switchers = m_tree.WorkingSwitchers();
  const std::vector<std::string>& ports = m_tree.ComPorts();
  if (!ports.empty()) {
    std::string existing = m_view.Text(2070);
    for (const std::string& port : ports) existing += port + " ";
    m_view.SetText(kPortResult, existing);
    m_view.Repaint();
    m_view.Pause(2500);
    std::string needed = m_view.Text(2310);
    for (const SwitcherRecord* switcher : switchers) {
      // Tested before the search, which would otherwise report an unassigned port as a missing one
      // with an empty name.
      if (switcher->port.empty()) {
        m_view.SetText(kPortResult, m_view.Text(2170));
        m_view.ShowFailure(m_view.Text(2180));
        m_view.Message(m_view.Text(6220), m_view.Text(4020));
        m_view.Pause(2000);
        return false;
      }
      if (std::find(ports.begin(), ports.end(), switcher->port) == ports.end()) {
        m_view.SetText(kPortResult, m_view.Text(2080) + switcher->port + m_view.Text(2060));
        m_view.ShowFailure(m_view.Text(2110));
        m_view.Pause(2000);
        return false;
      }
      needed += switcher->port + " ";
    }
    if (switchers.empty()) needed += m_view.Text(2040);
    m_view.SetText(kPortResult, needed);
    m_view.Repaint();
    m_view.Pause(2000);
    // A second pass, so that a missing port is reported ahead of a busy one: if the first
    // switcher's port is busy and the second's does not exist, the user hears of the second.
    for (const SwitcherRecord* switcher : switchers) {
      if (!m_tree.IsPortFree(switcher->port)) {
        m_view.SetText(kPortResult, m_view.Text(2080) + switcher->port + m_view.Text(2320));
        m_view.ShowFailure(m_view.Text(2100));
        m_view.Pause(2000);
        return false;
      }
    }
    m_view.SetColour(DiagnosticColour::Green);
    m_view.SetText(kPortResult, m_view.Text(2270));
    m_view.Repaint();
    m_view.Pause(1000);
  } else {
    m_view.SetText(kPortResult, m_view.Text(2230));
    m_view.Repaint();
    m_view.Pause(2000);
    if (!switchers.empty()) {
      m_view.SetText(kPortResult, m_view.Text(2130));
      m_view.ShowFailure(m_view.Text(2120));
      m_view.Pause(1000);
      return false;
    }
    m_view.SetColour(DiagnosticColour::Green);
    m_view.SetText(kPortResult, m_view.Text(2280));
    m_view.Repaint();
    m_view.Pause(2000);
  }
  m_view.SetColour(DiagnosticColour::Normal);
  m_view.SetText(kPortTitle, m_view.Text(2010));
  return true;
}

// Connects the switchers in tree order and stops at the first that fails. Those connected before
// it are not disconnected here.
bool CSwitcherDiagnostic::SwitcherTests() {
  const auto switchers = m_tree.WorkingSwitchers();
  if (switchers.empty()) {
    m_view.SetColour(DiagnosticColour::Green);
    m_view.SetText(kSwitcherResult, m_view.Text(2300));
    m_view.Repaint();
    m_view.Pause(1000);
    return true;
  }
  m_view.SetColour(DiagnosticColour::Red);
  m_view.SetText(kSwitcherTitle, m_view.Text(2030));
  int ordinal = 0;
  for (SwitcherRecord* switcher : switchers) {
    m_view.SetText(kSwitcherResult, FormatNumber(m_view.Text(2210), ++ordinal));
    m_view.Repaint();
    m_view.Pause(1000);
    // An unknown model is refused before any attempt to connect.
    if (switcher->model == kSwitcherModelUnknown) {
      m_view.SetText(kSwitcherResult, m_view.Text(2160));
      m_view.ShowFailure(m_view.Text(2150));
      m_view.Pause(2000);
      return false;
    }
    std::string failedPort;
    const DWORD code = m_tree.ConnectSwitcher(*switcher, failedPort);
    if (code != 0) {
      m_view.SetText(kSwitcherResult, m_view.Text(2080) + SwitcherErrorText(m_view, code, failedPort));
      m_view.ShowFailure(m_view.Text(2540));
      m_view.Pause(2000);
      return false;
    }
  }
  m_view.SetColour(DiagnosticColour::Green);
  m_view.SetText(kSwitcherResult, m_view.Text(2270));
  m_view.Repaint();
  m_view.SetColour(DiagnosticColour::Normal);
  m_view.SetText(kSwitcherTitle, m_view.Text(2550));
  m_view.Repaint();
  m_view.Pause(1000);
  return true;
}

bool CSwitcherDiagnostic::InputTests(bool mx8Advanced, DiagnosticOutcome& outcome) {
  const auto switchers = m_tree.WorkingSwitchers();
  if (switchers.empty()) {
    m_view.SetColour(DiagnosticColour::Green);
    m_view.SetText(kInputResult, m_view.Text(2300));
    m_view.Repaint();
    m_view.Pause(1000);
    return true;
  }
  m_view.SetColour(DiagnosticColour::Red);
  m_view.SetText(kInputTitle, m_view.Text(2020));
  const int inputs = static_cast<int>(m_tree.WorkingInputs().size());
  // Must be caught here: with a count of 0 the walk below would still ask for input 1.
  if (inputs == 0) {
    m_view.SetText(kInputResult, m_view.Text(2220));
    m_view.Repaint();
    m_view.Pause(2000);
    m_view.SetText(kInputResult, m_view.Text(2680));
    m_view.ShowFailure(m_view.Text(2240));
    m_view.Pause(1000);
    return false;
  }
  int steps = kCycleSteps;
  // Tested first, so an advanced MX-8 with just one input still walks the full 33 steps rather
  // than ten.
  if (switchers.size() > 1 || mx8Advanced) {
    m_view.SetText(kInputResult, m_view.Text(2201));
  } else if (inputs == 1) {
    m_view.SetText(kInputResult, m_view.Text(2260));
    steps = kSingleInputSteps;
  } else {
    m_view.SetText(kInputResult, FormatNumber(m_view.Text(2200), inputs));
  }
  m_view.Repaint();
  m_view.Pause(2000);
  // The walk ends on input 1; a selection that fails on the way back there fails the run all
  // the same.
  int input = 0;
  int done = 0;
  bool failed = false;
  // Both conditions must hold. With 4 inputs step 33 is input 1 and the walk ends there; with 3
  // inputs step 33 is input 3, so it ends at step 34.
  while (!(done >= steps && input == 1)) {
    // Starting from 0 makes input 1 the first selected; after the last input the walk wraps to 1.
    input = input >= inputs ? 1 : input + 1;
    // No settling wait is asked for: the pace comes from the Pause below, 100 ms for its nominal
    // 1200. The counts change only after a success, so lastSelected names an input that did
    // switch.
    if (!m_tree.SelectInput(input, SettleWait::No)) {
      failed = true;
      break;
    }
    outcome.lastSelected = input;
    ++outcome.selections;
    m_view.Pause(1200);
    ++done;
  }
  if (failed) {
    m_view.SetText(kInputResult, m_view.Text(2090));
    m_view.ShowFailure(m_view.Text(2190));
    return false;
  }
  m_view.SetColour(DiagnosticColour::Green);
  m_view.SetText(kInputResult, m_view.Text(2270));
  std::string banner = m_view.Text(2290);
  // The extra sentence is added once, however many switchers of this model the source has.
  for (const SwitcherRecord* switcher : switchers) {
    if (switcher->model == kSwitcherModelMx8) {
      banner += m_view.Text(2291);
      break;
    }
  }
  m_view.ShowBanner(banner);
  m_view.Repaint();
  m_view.SetColour(DiagnosticColour::Normal);
  m_view.SetText(kInputTitle, m_view.Text(2020));
  m_view.Repaint();
  return true;
}
