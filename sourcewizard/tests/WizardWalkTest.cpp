// A user walks the wizard over the suite's test capture devices and a switcher emulator on a
// pty: a device on an MX-4 with its four inputs, tested on the switcher, previewed live, then
// a second device straight; Finish writes the new tree. Cancelling leaves the stored tree as
// it was, byte for byte.
#include <string>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "SwitcherEmulator.h"
#include "WizardTestSupport.h"
#include "mediasource/CaptureDeviceText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "sourcewizard/ComPortPage.h"
#include "sourcewizard/ConnectionPage.h"
#include "sourcewizard/DShowPreviewDialog.h"
#include "sourcewizard/DevicePage.h"
#include "sourcewizard/DiagnosticPage.h"
#include "sourcewizard/WizardWorkKey.h"

namespace {

using namespace wizardtest;
using platform::uitest::RunUntil;
using tamrel::fakes::SwitcherEmulator;

// The tests here run the whole wizard from device choice to EndRun and compare the store before
// and after. While the sheet is open its sources stay out of the configuration key; EndRun writes
// them there on Finish and leaves the key alone on Cancel or when the save fails. The fixture
// supplies two cameras, one emulated switcher on COM1 and a message box hook. Each test steers the
// boxes through the shared answer, which must be set before the press that raises the box.
constexpr int kYes = 1233;
constexpr int kContinue = 1235;
const std::string kKey = kInstanceKey;

// GoogleTest builds a new fixture for each test, so the emulator, the recorded boxes and the
// answer start fresh. The emulator is a member and exists before SetUp asks for its path.
class WizardWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    // The text after a question mark describes the test device and is not part of its name, as the
    // stored "TV Card" shows later.
    SetMachine("USB Camera?sizes=320x240;TV Card?inputs=Composite,S-Video&tuner", "COM1=" + m_switcher.Path());
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      // The answer is read when a box appears, not when the hook is set, so a test can change it
      // between two presses.
      return answer;
    });
  }
  // The hook points into this fixture and must be gone before the fixture is destroyed.
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  SwitcherEmulator m_switcher{{.model = 1}};
  std::vector<std::string> boxes;
  int answer = platform::IDYES;
};

TEST_F(WizardWalk, ASwitcherSourceAndASingleSourceAreTestedAndWrittenAtFinish) {
  // The sheet is given this variable's address, so it is declared first and outlives the sheet.
  int exitCode = -1;
  CMgrPropSheet sheet("Quorvex Configuration", kKey, kModeFullWizard, &exitCode);
  ASSERT_TRUE(sheet.Usable());
  sheet.CreateDefaultSource();
  ASSERT_TRUE(sheet.Create());
  // Nothing is written under the key while the wizard runs.
  EXPECT_EQ(DumpTree(kKey), "<none>");

  ASSERT_EQ(ActiveTemplate(sheet), IDD_DEVICE);
  EXPECT_FALSE(sheet.IsButtonVisible(platform::ID_WIZBACK));
  // With nothing selected the page offers Finish and no Next; selecting a device below swaps the
  // two.
  EXPECT_TRUE(sheet.IsButtonVisible(platform::ID_WIZFINISH));
  EXPECT_EQ(sheet.DevicePage().EntryCount(), 2);
  Shot(sheet, "143-device");
  sheet.DevicePage().Select(0);
  EXPECT_TRUE(sheet.IsButtonVisible(platform::ID_WIZNEXT));
  EXPECT_FALSE(sheet.IsButtonVisible(platform::ID_WIZFINISH));
  sheet.PressButton(platform::ID_WIZNEXT);

  ASSERT_EQ(ActiveTemplate(sheet), IDD_CONNECTION);
  EXPECT_EQ(sheet.GetWindowText(), "Configuring 'DirectShow 8.0+: USB Camera'");
  EXPECT_FALSE(sheet.IsButtonVisible(platform::ID_WIZNEXT));
  sheet.ConnectionPage().Select(4);  // MX-4
  Shot(sheet, "141-connection");
  sheet.PressButton(platform::ID_WIZNEXT);

  ASSERT_EQ(ActiveTemplate(sheet), IDD_COMPORT);
  sheet.ComPortPage().Select(0);
  Shot(sheet, "142-comport");
  sheet.PressButton(platform::ID_WIZNEXT);

  ASSERT_EQ(ActiveTemplate(sheet), IDD_TESTS);
  // The switcher test starts by itself when its page opens, so the test only waits for the first
  // run to end.
  ASSERT_TRUE(RunUntil([&] { return sheet.TestsPage().RunsFinished() == 1; }, 60000));
  EXPECT_TRUE(sheet.TestsPage().LastOutcome().passed);
  EXPECT_EQ(sheet.TestsPage().LastOutcome().selections, 33);
  EXPECT_EQ(sheet.TestsPage().LastOutcome().lastSelected, 1);
  EXPECT_EQ(sheet.TestsPage().GetDlgItemText(1148), "PASSED");
  EXPECT_TRUE(sheet.IsButtonVisible(platform::ID_WIZNEXT));
  Shot(sheet, "150-tests-passed");
  sheet.PressButton(platform::ID_WIZNEXT);

  ASSERT_EQ(ActiveTemplate(sheet), IDD_DSHOW_TEST);
  auto& preview = static_cast<CDShowPreviewDialog&>(*sheet.GetActivePage());
  ASSERT_TRUE(RunUntil([&] { return preview.FramesShown() >= 3; }, 20000));
  EXPECT_EQ(preview.GetDlgItemText(1231), "Is video being displayed correctly?");
  // Multiplying across checks the 4:3 shape without the rounding of a division: 320 x 240 gives
  // 960 on both sides.
  EXPECT_EQ(preview.PictureRect().width() * 3, preview.PictureRect().height() * 4);
  Shot(sheet, "218-preview");
  Click(preview, kYes);
  EXPECT_FALSE(preview.PreviewRunning());
  // Finish is possible now because one device has passed, and Continue shows because a second one
  // is left.
  EXPECT_TRUE(sheet.IsButtonVisible(platform::ID_WIZFINISH));
  EXPECT_FALSE(preview.GetDlgItem(kContinue)->isHidden());
  EXPECT_NE(preview.GetDlgItemText(1231).find("Click Continue"), std::string::npos);
  Shot(sheet, "218-passed");
  Click(preview, kContinue);

  // The second device, straight into the computer.
  ASSERT_EQ(ActiveTemplate(sheet), IDD_DEVICE);
  // The finished camera has left the list, so index 0 now means the TV card.
  ASSERT_EQ(sheet.DevicePage().EntryCount(), 1);
  sheet.DevicePage().Select(0);
  // The switcher's port passed and left the list: with no COM port offered the device goes
  // straight to its test.
  EXPECT_EQ(sheet.ComPortPage().PortsOffered(), 0);
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_DSHOW_TEST);
  // The reference taken for the first device is used again, which relies on the sheet keeping one
  // preview page for all devices.
  ASSERT_TRUE(RunUntil([&] { return preview.FramesShown() >= 1; }, 20000));
  Click(preview, kYes);
  // No device is left to go on to, so only Finish remains.
  EXPECT_TRUE(preview.GetDlgItem(kContinue)->isHidden());
  sheet.PressButton(platform::ID_WIZFINISH);
  ASSERT_EQ(sheet.Result(), platform::ID_WIZFINISH);
  // Pressing Finish sets the result and closes the wizard; the key is still empty until EndRun.
  EXPECT_EQ(DumpTree(kKey), "<none>");

  EXPECT_EQ(sheet.EndRun(sheet.Result(), exitCode), kExitFinishedWithSwitchers);
  EXPECT_EQ(Text(kKey, "swVersion"), "1.00");
  EXPECT_EQ(Text(kKey + "\\MediaSource1", "CaptureDevice"), "12. Screen Capture Device");
  EXPECT_EQ(Text(kKey + "\\MediaSource1\\Source0", "Title"), "Desktop");
  EXPECT_EQ(Text(kKey + "\\MediaSource2", "CaptureDevice"), "21. DirectShow Device:USB Camera");
  EXPECT_EQ(Text(kKey + "\\MediaSource2", "GroupTitle"), "Untitled MediaSource2");
  EXPECT_EQ(Text(kKey + "\\MediaSource2\\Switch1", "Port"), "COM1");
  EXPECT_EQ(Text(kKey + "\\MediaSource2\\Switch1", "Title"), "MX-4");
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(Text(kKey + "\\MediaSource2\\Switch1\\Source" + std::to_string(i), "Title"),
              "Video" + std::to_string(i) + " [COM1]");
  }
  // The number in front differs between the two DirectShow cameras, 21 and 22, so it cannot serve
  // as a fixed type prefix.
  EXPECT_EQ(Text(kKey + "\\MediaSource3", "CaptureDevice"), "22. DirectShow Device:TV Card");
  // The switcher's inputs used no letter, so the first source on its own starts at A.
  EXPECT_EQ(Text(kKey + "\\MediaSource3\\Source0", "Title"), "Video A");
  EXPECT_EQ(Text(kKey + "\\Strings", "DShow_01"), "Video Format....");
  EXPECT_EQ(Text(kKey + "\\Strings", "DShow_13"), "Video Input...");
  // The work key must be gone after a run, whether it was finished or cancelled.
  EXPECT_EQ(DumpTree(kWizardWorkKey), "<none>");
  EXPECT_TRUE(m_switcher.Violations().empty());
}

TEST_F(WizardWalk, CancelKeepsTheStoredConfigurationByteForByte) {
  // A configuration of an earlier run.
  {
    // The inner block destroys the first sheet before the wizard under test opens. EndRun works
    // here without Create, storing the minimal group alone.
    int code = -1;
    CMgrPropSheet first("Quorvex Configuration", kKey, kModeFullWizard, &code);
    first.CreateDefaultSource();
    ASSERT_EQ(first.EndRun(platform::ID_WIZFINISH, code), kExitFinished);
  }
  // Cutting the last part of the path dumps the parent key, so a change beside the configuration
  // is noticed as well as one inside it.
  const std::string before = DumpTree(std::string(kKey).substr(0, std::string(kKey).rfind('\\')));
  ASSERT_NE(before.find("MediaSource1"), std::string::npos);

  OpenWizard wizard(kModeFullWizard);
  ASSERT_TRUE(wizard.created);
  CMgrPropSheet& sheet = wizard.sheet;
  int& exitCode = wizard.exitCode;
  sheet.DevicePage().Select(1);
  sheet.PressButton(platform::ID_WIZNEXT);
  // Entry 0 is the direct connection in this list, so Next skips the COM port and switcher test
  // pages.
  sheet.ConnectionPage().Select(0);
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_DSHOW_TEST);
  auto& preview = static_cast<CDShowPreviewDialog&>(*sheet.GetActivePage());
  ASSERT_TRUE(RunUntil([&] { return preview.FramesShown() >= 1; }, 20000));
  Click(preview, kYes);
  Click(preview, kContinue);  // saves the TV card's media source in this run
  ASSERT_EQ(ActiveTemplate(sheet), IDD_DEVICE);

  // Cancel asks first; "Cancel" stays, "No" lets the cancel go on.
  answer = platform::IDCANCEL;
  sheet.PressButton(platform::IDCANCEL);
  // The result stays at -1 and the sheet remains usable, so the same button can be pressed again
  // with another answer.
  EXPECT_EQ(sheet.Result(), -1);
  ASSERT_EQ(boxes.back(), "Do you want to save your setup configuration?");
  answer = platform::IDNO;
  sheet.PressButton(platform::IDCANCEL);
  ASSERT_EQ(sheet.Result(), platform::IDCANCEL);
  EXPECT_EQ(sheet.EndRun(sheet.Result(), exitCode), kExitCancelled);
  // The TV card's source had already been saved within this run, so equal dumps show that such
  // saves do not reach the stored configuration.
  EXPECT_EQ(DumpTree(std::string(kKey).substr(0, std::string(kKey).rfind('\\'))), before);
  EXPECT_EQ(DumpTree(kWizardWorkKey), "<none>");
}

// A Finish whose configuration cannot be stored says so in a box and ends with the registry
// fault; the configuration key is left as it was.
TEST_F(WizardWalk, AFailedSaveAtFinishIsShownAndReported) {
  // A configuration key inside the work key: the store refuses to move a key into itself.
  const std::string config = std::string(kWizardWorkKey) + "\\Nested";
  int exitCode = -1;
  CMgrPropSheet sheet("Quorvex Configuration", config, kModeFullWizard, &exitCode);
  ASSERT_TRUE(sheet.Usable());
  sheet.CreateDefaultSource();
  // EndRun is called without showing the sheet; its return value, not the Finish passed in, tells
  // that the save failed.
  EXPECT_EQ(sheet.EndRun(platform::ID_WIZFINISH, exitCode), kExitRegistryFault);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "REGISTRY FAULT!");
  EXPECT_EQ(Text(config + "\\MediaSource1", "CaptureDevice"), "<none>");
}

TEST_F(WizardWalk, FinishOnTheDevicePageAsksAboutTheMinimalGroup) {
  OpenWizard wizard(kModeFullWizard);
  ASSERT_TRUE(wizard.created);
  CMgrPropSheet& sheet = wizard.sheet;
  int& exitCode = wizard.exitCode;
  answer = platform::IDNO;
  sheet.PressButton(platform::ID_WIZFINISH);
  // Answering No keeps the wizard open. The question is asked anew at the next press, where Yes
  // lets it end.
  EXPECT_EQ(sheet.Result(), -1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "You have not configured any additional video sources aside from the minimal group. Is this OK?");
  answer = platform::IDYES;
  sheet.PressButton(platform::ID_WIZFINISH);
  ASSERT_EQ(sheet.Result(), platform::ID_WIZFINISH);
  EXPECT_EQ(sheet.EndRun(sheet.Result(), exitCode), kExitFinished);
  EXPECT_EQ(Text(kKey + "\\MediaSource1", "CaptureDevice"), "12. Screen Capture Device");
  // Only the screen was stored: accepting the question adds no further source.
  EXPECT_EQ(Text(kKey + "\\MediaSource2", "CaptureDevice"), "<none>");
}

}  // namespace
