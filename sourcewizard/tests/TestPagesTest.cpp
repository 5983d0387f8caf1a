// The test pages that a user meets besides the live preview: the Video for Windows page (no such
// driver on Linux), the frame files it reads, the setup and settings pages, the MX-8 page, and
// a switcher test that fails.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QComboBox>

#include <gtest/gtest.h>

#include "SwitcherEmulator.h"
#include "TestSupport.h"
#include "WizardTestSupport.h"
#include "platform/ui/MessageBox.h"
#include "sourcewizard/ComPortPage.h"
#include "sourcewizard/ConnectionPage.h"
#include "sourcewizard/DShowPreviewDialog.h"
#include "sourcewizard/DevicePage.h"
#include "sourcewizard/DiagnosticPage.h"
#include "sourcewizard/Mx8AdvancedDlg.h"
#include "sourcewizard/VfwCaptureWnd.h"

namespace {

using namespace wizardtest;
using platform::uitest::RunUntil;
using tamrel::fakes::SwitcherEmulator;

// These tests drive the wizard's less travelled pages by picking entries, pressing sheet buttons
// and clicking controls by number, then read back visibility, texts and the active template. The
// sheet tests describe the devices and ports with SetMachine first, install this hook next, and
// only then open the wizard. Hardware steps run while RunUntil waits on a counter such as
// RunsFinished or FramesShown. Runs taken to the end call EndRun before reading the store. The
// hook lives as long as this object, records each box's text and caption, and answers OK so that
// no box waits for a user.
struct Boxes {
  Boxes() {
    // The lambda holds this object's address, so a Boxes must stay in place while its hook is set.
    // The tests declare it before the wizard, which is therefore destroyed first and can still
    // show a box that gets caught.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      texts.push_back(r.text);
      captions.push_back(r.caption);
      return platform::IDOK;
    });
  }
  ~Boxes() { platform::SetMessageBoxHook(nullptr); }
  std::vector<std::string> texts, captions;
};

TEST(TestPages, WithoutVideoForWindowsDriversTheTestPageShowsTheConnectFailure) {
  platform::uitest::Qt();
  // An empty port list leaves no COM port to offer, so Next on the device page goes past the
  // connection page to the preview.
  SetMachine("USB Camera;TV Card", "");
  Boxes boxes;
  OpenWizard wizard(kModeFullWizard);
  ASSERT_TRUE(wizard.created);
  CMgrPropSheet& sheet = wizard.sheet;
  sheet.DevicePage().Select(0);
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_DSHOW_TEST);
  // The Next button does not lead here on this machine, so the test opens the page by its
  // template.
  ASSERT_TRUE(sheet.ShowPage(IDD_VFW_TEST));
  platform::PropertyPage& page = *sheet.GetActivePage();
  EXPECT_EQ(page.GetDlgItemText(1226),
            "Could not connect to capture source\n\nAdditional device configuration may be required. Click Configure to "
            "access the software driver settings..");
  EXPECT_TRUE(page.GetDlgItem(1223)->isHidden());
  EXPECT_TRUE(page.GetDlgItem(1224)->isHidden());
  EXPECT_FALSE(page.GetDlgItem(1225)->isHidden());
  Shot(sheet, "204-vfw-test");
  Click(page, 1225);  // Configure: no driver to connect to
  // The count is checked before indexing: a missing box ends the test here instead of reading past
  // the vector. The boxes accumulate over the whole test, so the setup page's box below is number
  // two.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Unable to connect to capture card - DirectShow 8.0+: USB Camera\r\nPlease check that no other program is using the capture device.");
  EXPECT_EQ(boxes.captions[0], "FAILURE: Diagnostic Application Error");

  ASSERT_TRUE(sheet.ShowPage(IDD_VFW_SETUP));
  Shot(sheet, "206-vfw-setup");
  Click(*sheet.GetActivePage(), 1215);
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.captions[1], "FAIL: Diagnostic Application Error");
  EXPECT_EQ(ActiveTemplate(sheet), IDD_VFW_SETUP);  // nothing was read: the page stays

  ASSERT_TRUE(sheet.ShowPage(IDD_DSHOW_SETTINGS));
  auto* list = sheet.GetActivePage()->GetDlgItemAs<QComboBox>(1240);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->itemText(0).toStdString(), "Video Source...");
  EXPECT_FALSE(sheet.IsButtonVisible(platform::ID_WIZNEXT));
  Shot(sheet, "222-dshow-settings");
  // Back leads to the preview page, not to the setup page that was on show just before the
  // settings page.
  sheet.PressButton(platform::ID_WIZBACK);
  EXPECT_EQ(ActiveTemplate(sheet), IDD_DSHOW_TEST);
}

// A packed 24-bit DIB file of w x h whose top row is red and the rest blue, written top-down
// (negative height) or bottom-up.
void WriteDib(const std::string& path, int w, int h, bool topDown) {
  // Rows of a DIB are padded to a multiple of four bytes. A width of 160 gives 480 bytes with no
  // padding, a width of 5 gives 15 bytes rounded up to 16.
  const int row = (w * 3 + 3) / 4 * 4;
  // 14 bytes of file header, 40 of info header, then the pixels: 160 x 120 makes 54 + 57600 =
  // 57654 bytes. The zero fill also supplies the header fields not set below and the padding.
  std::vector<unsigned char> file(14 + 40 + static_cast<std::size_t>(row) * h, 0);
  // The copy avoids writing through a misaligned pointer, since offsets such as 2, 10 and 18 are
  // not multiples of four. The bytes go out in the host's order, which has to be little-endian for
  // the file to be valid.
  const auto put32 = [&](std::size_t at, std::int32_t v) { std::memcpy(&file[at], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::int32_t>(file.size()));
  // The pixels start right after both headers, at 14 + 40.
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  // The sign of the height alone tells a reader the row order, so it must agree with the choice of
  // stored row in the loop below.
  put32(22, topDown ? -h : h);
  // One plane and 24 bits per pixel are 16-bit fields; their high bytes stay zero from the fill.
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < h; ++y) {
    // For a height of 120, picture row 0 is stored row 0 in the top-down file and stored row 119
    // in the bottom-up one.
    const int stored = topDown ? y : h - 1 - y;  // the file's row of picture row y
    for (int x = 0; x < w; ++x) {
      // Each pixel is three bytes in the order blue, green, red. Green is left at zero, so the
      // picture holds pure red and pure blue only.
      unsigned char* p = &file[54 + static_cast<std::size_t>(stored) * row + 3 * x];
      p[0] = y == 0 ? 0 : 255;  // blue
      p[2] = y == 0 ? 255 : 0;  // red
    }
  }
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before a caller loads or shortens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// Both files describe one picture, so the same two pixels are expected from each. A loader that
// ignored the sign of the height would return one of them upside down, with blue in row 0 and red
// in row 119.
TEST(TestPages, FrameFilesReadTheSameTopDownAndBottomUp) {
  platform::uitest::Qt();
  const std::string dir = tamrel::testing::MakeTempDir("dib").string();
  CVfwCaptureWnd wnd;
  for (const bool topDown : {true, false}) {
    const std::string path = dir + (topDown ? "/top.dib" : "/bottom.dib");
    WriteDib(path, 160, 120, topDown);
    QImage picture;
    ASSERT_EQ(wnd.LoadBitmap(path, &picture), kVfwNoError) << topDown;
    EXPECT_EQ(picture.size(), QSize(160, 120));
    EXPECT_EQ(picture.pixelColor(5, 0), QColor(255, 0, 0)) << topDown;
    EXPECT_EQ(picture.pixelColor(5, 119), QColor(0, 0, 255)) << topDown;
  }
  // A file cut short is not read.
  const std::string cut = dir + "/cut.dib";
  // The file is first written whole and then cut to 600 bytes. Both headers survive, with 546
  // bytes of pixels: one full row of 480 and part of the second. The failure therefore comes from
  // the missing pixels and not from a damaged header.
  WriteDib(cut, 160, 120, true);
  std::filesystem::resize_file(cut, 600);
  QImage picture;
  EXPECT_EQ(wnd.LoadBitmap(cut, &picture), kVfwLoadFailed);
  // The first 29 characters are exactly the message with its number; whatever follows may vary.
  EXPECT_EQ(wnd.ErrorText().substr(0, 29), "Internal application error #6");
}

TEST(TestPages, TheMx8PageOffersNextOnlyWithAPortInUse) {
  platform::uitest::Qt();
  // The emulator has to exist before SetMachine, which needs its path for COM1. Being declared
  // before the wizard, it also outlives it.
  SwitcherEmulator mx8({.model = 2});
  SetMachine("USB Camera;TV Card", "COM1=" + mx8.Path());
  Boxes boxes;
  OpenWizard wizard(kModeFullWizardAdvanced);
  ASSERT_TRUE(wizard.created);
  CMgrPropSheet& sheet = wizard.sheet;
  sheet.DevicePage().Select(0);
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_CONNECTION);
  sheet.ConnectionPage().Select(5);  // "MX-8 (Advanced)"
  EXPECT_TRUE(sheet.ConnectionPage().Mx8Advanced());
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_MX8);
  EXPECT_FALSE(sheet.IsButtonVisible(platform::IDCANCEL));
  // Next is there before any kind has been set, so the page opens in a state that counts as having
  // a port in use.
  EXPECT_TRUE(sheet.IsButtonVisible(platform::ID_WIZNEXT));
  sheet.Mx8Page().SetKind(1, kPortDualLensCamera);
  sheet.Mx8Page().SetKind(3, kPortRcaBoth);
  Shot(sheet, "219-mx8");
  // Ports are numbered from 1. Next must be gone once the last of the four is set to none.
  for (int port = 1; port <= 4; ++port) sheet.Mx8Page().SetKind(port, kPortNone);
  EXPECT_FALSE(sheet.IsButtonVisible(platform::ID_WIZNEXT));
  sheet.PressButton(platform::IDCANCEL);  // refused here
  // A result of -1 means that the wizard is still running.
  EXPECT_EQ(sheet.Result(), -1);
  // One port in use is enough to bring Next back. This kind yields two inputs, near and far, which
  // the test page's tree shows below.
  sheet.Mx8Page().SetKind(1, kPortDualLensCamera);
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_COMPORT);
  EXPECT_TRUE(sheet.IsButtonVisible(platform::IDCANCEL));
  sheet.ComPortPage().Select(0);
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_TESTS);
  std::vector<std::string> titles;
  // These are the working titles. The port suffix, as in "[COM1]", is added only when the source
  // is saved.
  for (const SourceRecord* input : sheet.Tree().WorkingInputs()) titles.push_back(input->Title.Str());
  EXPECT_EQ(titles, (std::vector<std::string>{"Video1 (near)", "Video1 (far)"}));
  ASSERT_TRUE(RunUntil([&] { return sheet.TestsPage().RunsFinished() == 1; }, 60000));
  EXPECT_TRUE(sheet.TestsPage().LastOutcome().passed);
  // One port only: no further switcher to chain.
  EXPECT_TRUE(sheet.TestsPage().GetDlgItem(1153)->isHidden());
  EXPECT_NE(sheet.TestsPage().GetDlgItemText(1152).find("Network cameras CANNOT be plugged into the switcher."), std::string::npos);
}

TEST(TestPages, AFailedSwitcherTestOffersRepeatAndNotNext) {
  platform::uitest::Qt();
  // The port itself exists and leads to an emulator, but the reset gets no answer. This exercises
  // the missing switcher, not a missing port.
  SwitcherEmulator silent({.model = 1, .answerReset = false});
  SetMachine("USB Camera;TV Card", "COM1=" + silent.Path());
  Boxes boxes;
  OpenWizard wizard(kModeFullWizard);
  ASSERT_TRUE(wizard.created);
  CMgrPropSheet& sheet = wizard.sheet;
  sheet.DevicePage().Select(0);
  sheet.PressButton(platform::ID_WIZNEXT);
  sheet.ConnectionPage().Select(4);
  sheet.PressButton(platform::ID_WIZNEXT);
  sheet.ComPortPage().Select(0);
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_TESTS);
  // A failed run counts as finished too, so this wait ends on either result and the checks below
  // tell which it was.
  ASSERT_TRUE(RunUntil([&] { return sheet.TestsPage().RunsFinished() == 1; }, 60000));
  CMSrcDiagnosticPage1& tests = sheet.TestsPage();
  EXPECT_TRUE(tests.FailureShown());
  EXPECT_EQ(tests.GetDlgItemText(1147), "FAILURE: COM1 has no switcher attached. ");
  EXPECT_FALSE(tests.GetDlgItem(1151)->isHidden());
  EXPECT_FALSE(sheet.IsButtonVisible(platform::ID_WIZNEXT));
  EXPECT_TRUE(sheet.IsButtonVisible(platform::ID_WIZBACK));
  Shot(sheet, "150-tests-failed");
  // The switcher answers now: Repeat Test passes.
  silent.SetBehaviour({.model = 1});
  Click(tests, 1151);
  // The counter continues over repeats. Waiting for 1 again would succeed at once and read the
  // outcome of the failed run.
  ASSERT_TRUE(RunUntil([&] { return tests.RunsFinished() == 2; }, 60000));
  EXPECT_TRUE(tests.LastOutcome().passed);
  EXPECT_TRUE(sheet.IsButtonVisible(platform::ID_WIZNEXT));
  // Back drops the media source the COM port page made.
  sheet.PressButton(platform::ID_WIZBACK);
  EXPECT_EQ(ActiveTemplate(sheet), IDD_COMPORT);
  EXPECT_EQ(sheet.Tree().Current(), nullptr);
}

}  // namespace

namespace {

// FullWizardAdvanced: a passed switcher offers another one, which joins the same media source
// on the next port; the connection list then starts with the first switcher model.
TEST(TestPages, AnotherSwitcherJoinsTheSameMediaSource) {
  platform::uitest::Qt();
  SwitcherEmulator first({.model = 1});
  SwitcherEmulator second({.model = 2});
  // Both emulators are mapped before the wizard opens, with the port entries separated by a
  // semicolon.
  SetMachine("USB Camera", "COM1=" + first.Path() + ";COM2=" + second.Path());
  Boxes boxes;
  OpenWizard wizard(kModeFullWizardAdvanced);
  ASSERT_TRUE(wizard.created);
  CMgrPropSheet& sheet = wizard.sheet;
  // One device: the device page is skipped and the connection page has no Back.
  ASSERT_EQ(ActiveTemplate(sheet), IDD_CONNECTION);
  EXPECT_FALSE(sheet.IsButtonVisible(platform::ID_WIZBACK));
  sheet.ConnectionPage().Select(4);  // MX-4
  sheet.PressButton(platform::ID_WIZNEXT);
  sheet.ComPortPage().Select(0);  // COM1
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_TESTS);
  ASSERT_TRUE(RunUntil([&] { return sheet.TestsPage().RunsFinished() == 1; }, 60000));
  ASSERT_TRUE(sheet.TestsPage().LastOutcome().passed);
  // This control offers another switcher. It shows because COM2 is still free, whereas the MX-8
  // test has a single port and finds it hidden.
  ASSERT_FALSE(sheet.TestsPage().GetDlgItem(1153)->isHidden());
  Click(sheet.TestsPage(), 1153);

  ASSERT_EQ(ActiveTemplate(sheet), IDD_CONNECTION);
  EXPECT_TRUE(sheet.Sources().ChainActive());
  // What an index means depends on the chain: outside it entry 0 is the direct connection, here it
  // is the first switcher model. Tests that pick by number must know which list is on show.
  sheet.ConnectionPage().Select(0);  // now the MXT-81
  EXPECT_EQ(sheet.ConnectionPage().GetConnectionType(), kConnectionMxt81);
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_COMPORT);
  // COM1 already belongs to the first switcher and is left out, so index 0 now means COM2.
  ASSERT_EQ(sheet.ComPortPage().ListedPorts(), 1);
  sheet.ComPortPage().Select(0);  // COM2
  EXPECT_EQ(sheet.ComPortPage().SelectedPort(), "COM2");
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_TESTS);
  // The test page counts runs across both visits, so the second switcher's run is number 2.
  ASSERT_TRUE(RunUntil([&] { return sheet.TestsPage().RunsFinished() == 2; }, 60000));
  EXPECT_TRUE(sheet.TestsPage().LastOutcome().passed) << sheet.TestsPage().GetDlgItemText(1147);
  EXPECT_EQ(sheet.Tree().WorkingSwitchers().size(), 2u);
  EXPECT_EQ(sheet.TestsPage().GetDlgItemText(1148), "PASSED");
  sheet.PressButton(platform::ID_WIZNEXT);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_DSHOW_TEST);
  // The cast is unchecked and relies on the assertion just above; with another page active it
  // would be undefined behaviour.
  auto& preview = static_cast<CDShowPreviewDialog&>(*sheet.GetActivePage());
  ASSERT_TRUE(RunUntil([&] { return preview.FramesShown() >= 1; }, 20000));
  Click(preview, 1233);  // Yes: the only device, so the wizard finishes
  ASSERT_EQ(sheet.Result(), platform::ID_WIZFINISH);
  // EndRun does the writing, so the store can be read only after it.
  EXPECT_EQ(sheet.EndRun(sheet.Result(), wizard.exitCode), kExitFinishedWithSwitchers);
  // MediaSource1 is the screen from the minimal group, which puts the camera at 2. Both switchers
  // are keys under that one source, in the order they were added.
  const std::string source = std::string(kInstanceKey) + "\\MediaSource2";
  EXPECT_EQ(Text(source + "\\Switch1", "Port"), "COM1");
  EXPECT_EQ(Text(source + "\\Switch2", "Port"), "COM2");
  EXPECT_EQ(Text(source + "\\Switch2", "Title"), "MXT-81");
}

}  // namespace

namespace {

// SingleCamera on a machine with one camera: the device page is skipped, the preview has no
// Back, and Yes ends the wizard at once.
TEST(TestPages, SingleCameraWithOneDeviceGoesStraightToItsPreview) {
  platform::uitest::Qt();
  SetMachine("USB Camera", "");
  Boxes boxes;
  OpenWizard wizard(kModeSingleCamera);
  ASSERT_TRUE(wizard.created);
  CMgrPropSheet& sheet = wizard.sheet;
  ASSERT_EQ(sheet.GetPageCount(), 3);
  EXPECT_EQ(sheet.GetPage(1)->TemplateId(), IDD_DSHOW_TEST);
  EXPECT_EQ(sheet.GetPage(2)->TemplateId(), IDD_DSHOW_SETTINGS);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_DSHOW_TEST);
  EXPECT_FALSE(sheet.IsButtonVisible(platform::ID_WIZBACK));
  // With neither Next nor Finish on offer, the way on from this page is its own Yes and No
  // controls.
  EXPECT_FALSE(sheet.IsButtonVisible(platform::ID_WIZNEXT));
  EXPECT_FALSE(sheet.IsButtonVisible(platform::ID_WIZFINISH));
  auto& preview = static_cast<CDShowPreviewDialog&>(*sheet.GetActivePage());
  ASSERT_TRUE(RunUntil([&] { return preview.FramesShown() >= 1; }, 20000));
  // No: the settings page, whose Back starts the preview again.
  Click(preview, 1234);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_DSHOW_SETTINGS);
  sheet.PressButton(platform::ID_WIZBACK);
  ASSERT_EQ(ActiveTemplate(sheet), IDD_DSHOW_TEST);
  ASSERT_TRUE(RunUntil([&] { return preview.FramesShown() >= 1; }, 20000));
  Click(preview, 1233);
  ASSERT_EQ(sheet.Result(), platform::ID_WIZFINISH);
  // No switcher was saved, so the code is the plain one and not the variant for runs with
  // switchers.
  EXPECT_EQ(sheet.EndRun(sheet.Result(), wizard.exitCode), kExitFinished);
  EXPECT_EQ(Text(std::string(kInstanceKey) + "\\MediaSource2", "CaptureDevice"), "21. DirectShow Device:USB Camera");
  // The preview's format went with the media source: 320 x 240, 30 frames a second.
  platform::HKEY key = nullptr;
  // The helper Text reads strings only, so this binary value is fetched directly.
  ASSERT_EQ(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, (std::string(kInstanceKey) + "\\MediaSource2").c_str(),
                                 platform::KEY_READ, &key), 0);
  platform::BYTE record[256] = {};
  // The size goes in as the buffer's capacity and comes back as the stored length. Decode is then
  // given just those bytes, not the zeros behind them.
  platform::DWORD size = sizeof record, type = 0;
  ASSERT_EQ(platform::RegQueryValue(key, "PrivateStruct", &type, record, &size), 0);
  platform::RegCloseKey(key);
  const PrivateStructFields fields = PrivateStructFields::Decode(std::span<const platform::BYTE>(record, size));
  EXPECT_EQ(fields.type, 2u);
  EXPECT_EQ(fields.subtype, 0x201u);
  EXPECT_EQ(fields.width, 320u);
  EXPECT_EQ(fields.height, 240u);
  // The frame time is in units of 100 nanoseconds: 10,000,000 / 30 = 333333, rounded down.
  EXPECT_EQ(fields.avgTimePerFrame, 333333u);
}

}  // namespace
