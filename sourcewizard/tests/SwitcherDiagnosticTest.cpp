// The tests page's run over switcher emulators on ptys: each group's outcome, the texts a
// failure leaves, and the walk of the inputs that ends on input 1.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SwitcherEmulator.h"
#include "mediasource/MediaSourceTree.h"
#include "mediasource/PortCode.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "sourcewizard/SwitcherDiagnostic.h"
#include "sourcewizard/WizardSources.h"

namespace {

using tamrel::fakes::SwitcherEmulator;

// Stands in for the tests page and keeps what the run shows. Texts are stored by control and a
// later text replaces an earlier one, so the tests see the final state of each control. Messages
// and pauses are kept in order instead.
class RecordingView final : public DiagnosticView {
 public:
  std::string Text(platform::UINT id) override { return platform::LoadString(id); }
  void SetText(int control, const std::string& text) override {
    texts[control] = text;
    // SetColour names no control: the colour applies to the texts set after it, so each text is
    // stored with the colour in force at that moment.
    colours[control] = colour;
  }
  void SetColour(DiagnosticColour c) override { colour = c; }
  void Repaint() override {}
  void ShowFailure(const std::string& text) override { failure = text; }
  void ShowBanner(const std::string& text) override { banner = text; }
  void Message(const std::string& text, const std::string&) override { messages.push_back(text); }
  // Returns at once, which keeps the runs short while the requested times can still be checked.
  void Pause(platform::DWORD ms) override { pauses.push_back(ms); }

  std::map<int, std::string> texts;
  std::map<int, DiagnosticColour> colours;
  DiagnosticColour colour = DiagnosticColour::Normal;
  std::string failure, banner;
  std::vector<std::string> messages;
  std::vector<platform::DWORD> pauses;
};

// The machine's ports are the given emulators' ptys (COM1, COM2, ...).
void Ports(const std::vector<const SwitcherEmulator*>& lines) {
  // Two emulators give "COM1=<path>;COM2=<path>;". The variable is overwritten on each call, so
  // ports of an earlier test do not linger.
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += "COM" + std::to_string(i + 1) + "=" + lines[i]->Path() + ";";
  ::setenv("TAMREL_SERIAL_PORTS", text.c_str(), 1);
}

// One media source with one switcher of `type` on `port` (its four inputs), as the COM port
// page makes it.
void MakeSource(CMediaSourceTree& tree, CCaptureDeviceList& catalogue, int type, const std::string& port, int inputs = 4) {
  // Goes through the wizard's own class, so the tree has the shape the diagnostic meets in use.
  // Four inputs are always made, then surplus ones are removed from the back: with inputs = 3,
  // Video1 to Video3 remain.
  CWizardSources sources(tree, catalogue);
  WizardChoice choice;
  choice.connectionType = type;
  choice.deviceEntry = "DirectShow 8.0+: USB Camera";
  choice.comPort = port;
  ASSERT_TRUE(sources.CreateWizardSource(choice, {"Video1", "Video2", "Video3", "Video4"}, false));
  while (static_cast<int>(tree.WorkingInputs().size()) > inputs) tree.RemoveInput(tree.WorkingInputs().back());
}

struct DiagRun {
  RecordingView view;
  DiagnosticOutcome outcome;
};

// The ports are set before the tree is made and used. Tree, catalogue and diagnostic end with this
// call; the returned view and outcome are plain recorded data and stay usable.
DiagRun RunOn(const std::vector<const SwitcherEmulator*>& lines, int type, const std::string& port, int inputs = 4) {
  platform::uitest::Qt();
  Ports(lines);
  DiagRun run;
  CMediaSourceTree tree;
  tree.Settings().SetBaseKey("Software\\Quorvex, Inc.\\tmConfig Work");
  CCaptureDeviceList catalogue;
  MakeSource(tree, catalogue, type, port, inputs);
  CSwitcherDiagnostic diagnostic(tree, run.view);
  // The last argument is the number of emulated ports, so a run with one emulator passes 1.
  run.outcome = diagnostic.Run(false, false, false, static_cast<int>(lines.size()));
  return run;
}

TEST(SwitcherDiagnostic, FourInputsCycleThirtyThreeTimesAndEndOnInputOne) {
  SwitcherEmulator mx4({.model = 1});
  std::vector<int> seen;
  // Set before the run, so that the very first selection is recorded too.
  mx4.SetSelectionListener([&](const SwitcherEmulator::Selection& s) { seen.push_back(s.digit); });
  DiagRun run = RunOn({&mx4}, kConnectionMx4, "COM1");
  EXPECT_TRUE(run.outcome.passed) << run.view.failure;
  // Four inputs in turn: 32 selections are eight full rounds, and the 33rd lands on input 1 again,
  // so no extra step is needed to end there.
  EXPECT_EQ(run.outcome.selections, 33);
  EXPECT_EQ(run.outcome.lastSelected, 1);
  EXPECT_EQ(run.view.texts.at(kInputResult), "PASSED");
  EXPECT_EQ(run.view.colours.at(kInputResult), DiagnosticColour::Green);
  EXPECT_EQ(run.view.banner, "PASSED: Serial communication is working.");
  EXPECT_EQ(run.view.texts.at(kPortResult), "PASSED");
  // Asks the emulator itself, so the outcome's own count is not the only witness to the final
  // input.
  EXPECT_EQ(mx4.Selected().digit, 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 1);
  EXPECT_TRUE(mx4.Violations().empty());
  // The header pause and the first port pause, at their twelfth.
  ASSERT_GE(run.view.pauses.size(), 2u);
  EXPECT_EQ(run.view.pauses[0], 4000u);
}

TEST(SwitcherDiagnostic, OneInputIsSelectedTenTimes) {
  SwitcherEmulator mx4({.model = 1});
  DiagRun run = RunOn({&mx4}, kConnectionMx4, "COM1", 1);
  EXPECT_TRUE(run.outcome.passed);
  // With a single input the count is 10 rather than 33, and every selection is input 1.
  EXPECT_EQ(run.outcome.selections, 10);
  EXPECT_EQ(run.outcome.lastSelected, 1);
}

TEST(SwitcherDiagnostic, EachFaultStopsTheRunWithItsTexts) {
  struct Case {
    const char* name;
    SwitcherEmulator::Behaviour behaviour;
    int type;
    std::string port;
    int control;
    std::string result;
    std::string failure;
  };
  const std::string notFound =
      "The selected Switcher was not found on the serial port. Verify that all required cables are properly connected or select another COM port.";
  // The first case fails on the port: only COM1 is emulated, so COM3 does not exist. The other
  // four get past the port and fail on the switcher, each with its own result text but the same
  // advice. Model 1 is what the passing MX-4 runs use, so model 2 is a mismatch.
  const std::vector<Case> cases = {
      {"missing port", {.model = 1}, kConnectionMx4, "COM3", kPortResult, "FAILURE: COM3 does not exist",
       "FAILURE: Specified serial port is not available. Check that the port is not being used by another application."},
      {"silent", {.model = 1, .answerReset = false}, kConnectionMx4, "COM1", kSwitcherResult,
       "FAILURE: COM1 has no switcher attached. ", notFound},
      {"other model", {.model = 2}, kConnectionMx4, "COM1", kSwitcherResult,
       "FAILURE: COM1 is connected to a different model switcher. ", notFound},
      {"unknown answer", {.model = 1, .resetAnswer = 'x'}, kConnectionMx4, "COM1", kSwitcherResult,
       "FAILURE: COM1 switcher identified as an unsupported model. ", notFound},
      {"bad echo", {.model = 1, .wrongEchoFor = 'U'}, kConnectionMx4, "COM1", kSwitcherResult,
       "FAILURE: COM1 had hardware errors, switcher connection faulty.", notFound},
  };
  for (const Case& c : cases) {
    // A new emulator for each case, so no state of one fault reaches the next.
    SwitcherEmulator line(c.behaviour);
    DiagRun run = RunOn({&line}, c.type, c.port);
    EXPECT_FALSE(run.outcome.passed) << c.name;
    // The index operator gives an empty text for a control never written, so a missing result
    // fails the comparison, with the case's name, instead of throwing.
    EXPECT_EQ(run.view.texts[c.control], c.result) << c.name;
    EXPECT_EQ(run.view.failure, c.failure) << c.name;
    EXPECT_EQ(run.view.colours[c.control], DiagnosticColour::Red) << c.name;
  }
}

TEST(SwitcherDiagnostic, APortHeldByAnotherProgramFailsAfterItWasFoundToExist) {
  SwitcherEmulator line({.model = 1});
  platform::uitest::Qt();
  Ports({&line});
  // Has to outlive the run: the port stays open as long as this tree does. RunOn sets the same
  // port list again, so COM1 is still the same pty.
  CMediaSourceTree holder;  // another program with the port open
  ASSERT_NE(holder.Ports().Open("COM1"), kNoPort);
  DiagRun run = RunOn({&line}, kConnectionMx4, "COM1");
  EXPECT_FALSE(run.outcome.passed);
  EXPECT_EQ(run.view.texts[kPortResult], "FAILURE: COM1 in use by another program!");
  EXPECT_EQ(run.view.failure, "FAILURE: A selected serial port is in use.");
}

// The data bytes a switcher received (the log without its line-event markers).
int DataBytes(const std::string& log) {
  // Markers for DTR changes and purges share the log with the data, and counting them would make
  // the echo limit derived from it too high.
  int count = 0;
  for (const char c : log) {
    if (c != SwitcherEmulator::kDtrLow && c != SwitcherEmulator::kDtrHigh && c != SwitcherEmulator::kPurge) ++count;
  }
  return count;
}

// Three inputs take 34 selections to end on input 1 (33 reach input 3): a switcher that stops
// answering on that last selection has not passed.
TEST(SwitcherDiagnostic, AFailureOnTheWayBackToInputOneFailsTheRun) {
  // Measures how many bytes connecting takes, without selecting anything, so the echo limit below
  // need not fix a number that depends on the connection protocol.
  int connectBytes = 0;
  {
    SwitcherEmulator probe({.model = 1});
    Ports({&probe});
    CMediaSourceTree tree;
    CCaptureDeviceList catalogue;
    MakeSource(tree, catalogue, kConnectionMx4, "COM1", 3);
    std::string failed;
    ASSERT_EQ(tree.ConnectSwitcher(*tree.WorkingSwitchers()[0], failed), 0u);
    connectBytes = DataBytes(probe.Log());
  }
  // A control run with the same three inputs: it passes with 34 selections, so the failure below
  // comes from the echo limit alone. 33 selections are eleven full rounds ending on input 3; one
  // more returns to input 1.
  SwitcherEmulator healthy({.model = 1});
  const DiagRun passed = RunOn({&healthy}, kConnectionMx4, "COM1", 3);
  ASSERT_TRUE(passed.outcome.passed);
  EXPECT_EQ(passed.outcome.selections, 34);
  EXPECT_EQ(passed.outcome.lastSelected, 1);

  // (A busy machine may make the host send a character twice, which spends an echo sooner; the
  // run then fails before the way back, never passes.)
  SwitcherEmulator line({.model = 1, .echoLimit = connectBytes + 33});
  // The limit covers connecting and 33 selections at one byte each. Had connecting taken 10 bytes,
  // it would be 43, and the 34th selection would get no echo.
  DiagRun run = RunOn({&line}, kConnectionMx4, "COM1", 3);
  EXPECT_LE(run.outcome.selections, 33);
  EXPECT_FALSE(run.outcome.passed);
  EXPECT_EQ(run.view.texts[kInputResult], "FAILURE: Communication port error.");
  EXPECT_EQ(run.view.failure, "FAILURE: Verify that the serial port cable is connected.");
}

TEST(SwitcherDiagnostic, WithoutAMediaSourceTheRunSaysSo) {
  platform::uitest::Qt();
  RecordingView view;
  // Left empty on purpose: no source is made, so the run has nothing to test and must report it by
  // a message.
  CMediaSourceTree tree;
  CSwitcherDiagnostic diagnostic(tree, view);
  EXPECT_FALSE(diagnostic.Run(true, false, false, 0).passed);
  // Stops the test here if there is no message, since the next line reads the first one.
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0], "Requested configuration does not exist for testing.");
}

}  // namespace
