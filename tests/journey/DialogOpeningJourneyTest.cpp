// Dialogs as a user opens them: "Send Video E-mail..." opens at once also when the source's
// capture program is not running or does not answer (its preview says there is no picture), and under a window
// manager the sheets whose titles are longer than their pages are wide - the motion profile's
// and Video Settings of a source with a long name - are wide enough for the whole title.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "platform/bus/Bus.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::WaitUntil;
using Clock = std::chrono::steady_clock;

constexpr platform::UINT kSendVideoMail = 32854;
constexpr platform::UINT kEditSelected = 32773;  // Video Settings... of an input, Edit... of a profile
constexpr char kVideoMailTitle[] = "^Send Video E-mail$";

// The width a title needs in the window manager's title bar (a bold face of about 6.5 pixels a
// character, with the window's icon and three buttons beside it): "Delete Motion Detection
// Profile" needs about 300 pixels.
int TitleBarWidth(const std::string& title) { return static_cast<int>(title.size()) * 13 / 2 + 100; }

// How long Send Video E-mail... on the selected Desktop input takes to show its dialog; the
// dialog is closed again. -1 when it does not show. `noPicture`, when given, tells whether its
// preview said that there is no picture (the no-picture image is mostly black; the screen's
// picture is the painter's blue with its white square).
long OpenVideoMail(Journey& suite, const std::string& shot, bool* noPicture = nullptr) {
  const auto asked = Clock::now();
  if (!platform::PostMessage(suite.Console(), platform::WM_COMMAND, kSendVideoMail, 0)) return -1;
  unsigned long dialog = 0;
  if (!WaitUntil([&] { return (dialog = suite.XWindow(kVideoMailTitle)) != 0; }, Journey::kWaitMs)) return -1;
  const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
  ::usleep(300 * 1000);
  suite.Screenshot(shot);
  if (noPicture) {
    constexpr int kPreviewX = 447, kPreviewY = 70, kPreviewW = 120, kPreviewH = 90;  // in the dialog
    const tamrel::testing::ScreenRect at = suite.Geometry(dialog);
    const std::vector<long> pixels = suite.PixelsIn(at.x + kPreviewX, at.y + kPreviewY, kPreviewW, kPreviewH);
    const auto black = std::count(pixels.begin(), pixels.end(), 0L);
    *noPicture = !pixels.empty() && black * 2 > static_cast<long>(pixels.size());
  }
  if (!suite.PressUntil(dialog, "Escape", [&] { return suite.XWindow(kVideoMailTitle) == 0; })) return -1;
  return took;
}

TEST(DialogOpeningJourney, SendVideoMailOpensAtOnceWithoutTheCaptureProgram) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource("0 0 640 480 320 240 1");
  suite.Store().SetDword("Manager", "Setup", 1);
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);
  suite.Store().SetString("Dynamic DNS", "Host Name", "mycam");
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs));
  ASSERT_TRUE(suite.SelectConsoleRow(94, 41));  // Desktop

  // The capture program is stopped before any picture was taken from it (it ends in order and
  // frees its frame channel); the console notices and drops its window.
  const auto programs = suite.ProcessesNamed("tmvidcap");
  ASSERT_EQ(programs.size(), 1u);
  ASSERT_EQ(::kill(programs[0].pid, SIGTERM), 0);
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("tmvidcap").empty(); }, Journey::kWaitMs));
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) == 0; }, Journey::kWaitMs));
  const long stopped = OpenVideoMail(suite, "stopped");
  std::printf("Send Video E-mail with the capture program stopped: %ld ms\n", stopped);
  ASSERT_GE(stopped, 0) << suite.Log();
  EXPECT_LT(stopped, ScaledMs(3000));

  // Start Webcast starts it again: the dialog takes its picture as quickly.
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs));
  bool noPicture = true;
  const long running = OpenVideoMail(suite, "running", &noPicture);
  std::printf("Send Video E-mail with the capture program running: %ld ms\n", running);
  EXPECT_GE(running, 0) << suite.Log();
  EXPECT_LT(running, ScaledMs(3000));
  EXPECT_FALSE(noPicture) << "no live picture";

  // The capture program stops answering (SIGSTOP), its last picture still in the console's frame
  // source: the dialog opens as quickly and does not show that picture as if it were live.
  const auto capture = suite.ProcessesNamed("tmvidcap");
  ASSERT_EQ(capture.size(), 1u);
  ASSERT_EQ(::kill(capture[0].pid, SIGSTOP), 0);
  const long silent = OpenVideoMail(suite, "not-answering", &noPicture);
  ::kill(capture[0].pid, SIGCONT);
  std::printf("Send Video E-mail with the capture program stopped by a signal: %ld ms\n", silent);
  EXPECT_GE(silent, 0) << suite.Log();
  EXPECT_LT(silent, ScaledMs(3000));
  EXPECT_TRUE(noPicture) << "the last picture of a capture program that does not answer is shown as live";
  // Not as an error: the preview says there is no picture.
  for (const std::string& box : suite.Boxes()) EXPECT_EQ(box.find("Error capturing video."), std::string::npos) << box;
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST(DialogOpeningJourney, LongTitlesOfSheetsReadWholeUnderAWindowManager) {
  const std::string source = "Front door camera above the garage of the east wing";
  const std::string profile = "Motion Detection Profile 1";
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  suite.AddScreenSource("0 0 640 480 320 240 1");
  suite.Store().SetString("MediaSource1\\Source0", "Title", source.c_str());
  suite.Store().SetDword("Manager", "Setup", 1);
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);
  suite.Store().SetString("Dynamic DNS", "Host Name", "mycam");
  suite.AddAutostartProfile(profile, Journey::kScreenDevice);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1; }, Journey::kWaitMs));
  const unsigned long console = suite.WaitXWindow("^Tamrel$");
  ASSERT_NE(console, 0u);

  const struct {
    int row;  // a point of the item's row in the console's tree, where no text is drawn
    std::string title;
  } sheets[] = {
      {34, source + " Settings"},  // above the long name's letters, which reach across the tree
      {59, "Change Profile Settings - " + profile},
  };
  for (const auto& sheet : sheets) {
    SCOPED_TRACE(sheet.title);
    suite.Xdo("windowactivate --sync " + std::to_string(console));
    const bool selected = suite.SelectConsoleRow(94, sheet.row);
    if (!selected) suite.Screenshot("not-selected-" + std::to_string(sheet.row));
    ASSERT_TRUE(selected);
    ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kEditSelected, 0));
    unsigned long window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = suite.XWindow("^" + sheet.title + "$")) != 0; }, Journey::kWaitMs))
        << suite.Xdo("search --onlyvisible --name . getwindowname %@") << suite.Log();
    ::usleep(500 * 1000);  // the window manager's frame drawn
    suite.Screenshot("title-" + std::to_string(sheet.row));
    const tamrel::testing::ScreenRect frame = suite.Frame(window);
    std::printf("%s: %d wide\n", sheet.title.c_str(), frame.w);
    EXPECT_GE(frame.w, TitleBarWidth(sheet.title));
    ASSERT_TRUE(suite.PressUntil(window, "Escape", [&] { return suite.XWindow("^" + sheet.title + "$") == 0; }));
  }
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
