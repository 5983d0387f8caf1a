// Motion detection as a new user sets it up, through the real programs: on a fresh store the
// user makes a motion detector for the screen from the console's menu, gives it a response made
// in the response program, saves it, starts it from the console, and edits it while it runs.
// A second test opens a profile whose stored sensitivity is out of range and draws a small
// region at the lowest sensitivity.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Journey.h"
#include "platform/bus/Bus.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

using Rect = tamrel::testing::ScreenRect;

class MotionJourney : public ::testing::Test {
 protected:
  Rect Geometry(unsigned long window) { return suite.Geometry(window); }
  void Click(int x, int y, int button = 1) {
    suite.Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click " + std::to_string(button));
  }
  void Shot(const std::string& name) { EXPECT_FALSE(suite.Screenshot(name).empty()) << name; }

  Journey suite;
};

TEST_F(MotionJourney, AProfileWithAResponseIsMadeStartedAndEditedWhileItRuns) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown());  // the splash, of the same title, has gone

  // The Desktop source's menu: Motion Detector...
  const unsigned long console = suite.WaitXWindow("^Tamrel$");
  ASSERT_NE(console, 0u);
  const Rect c = Geometry(console);
  ASSERT_TRUE(suite.SelectConsoleRow(84, 41));
  Shot("01-console");
  Click(c.x + 84, c.y + 41, 3);
  usleep(500 * 1000);
  Shot("02-menu");
  Click(c.x + 164, c.y + 132);
  const unsigned long setup = suite.WaitXWindow("^Add New Profile");
  ASSERT_NE(setup, 0u) << suite.Log();
  usleep(500 * 1000);
  const Rect s = Geometry(setup);
  suite.Xdo("type --delay 20 'Desk'");
  Click(s.x + 152, s.y + 24);  // the Custom Responses tab
  usleep(500 * 1000);
  Shot("03-setup");
  Click(s.x + 347, s.y + 81);  // Change... of the slight level
  const unsigned long response = suite.WaitXWindow("^Tamrel Response$");
  ASSERT_NE(response, 0u) << testing::PrintToString(suite.Boxes());
  for (const std::string& box : suite.Boxes()) EXPECT_EQ(box.find("Setup Error"), std::string::npos) << box;
  usleep(800 * 1000);
  Shot("04-response");

  // The response window goes under the setup dialog; a second Change brings it back to the
  // front and copies nothing to the other levels.
  suite.Xdo("windowmove --sync " + std::to_string(response) + " 40 40");
  suite.Xdo("windowraise " + std::to_string(setup));
  usleep(500 * 1000);
  const long covered = suite.PixelAt(60, 44);
  Shot("05-response-covered");
  Click(s.x + 347, s.y + 81);
  EXPECT_TRUE(WaitUntil([&] { return suite.PixelAt(60, 44) != covered; }, tamrel::testing::ScaledMs(10000)))
      << "the response window stayed behind";
  Shot("06-second-change");
  for (int id : {2, 3}) {
    EXPECT_FALSE(suite.Store().GetSubkey(("Response\\" + std::to_string(id)).c_str(), false)) << id;
  }

  // The user sets up Run Program: the last tab.
  const Rect r = Geometry(response);
  Click(r.x + 324, r.y + 54);  // the Run Program tab
  usleep(300 * 1000);
  suite.Xdo("key alt+r");
  const fs::path responded = suite.InstallFolder() / "responded";
  usleep(300 * 1000);
  Click(r.x + 237, r.y + 133);
  usleep(300 * 1000);
  suite.Xdo("type --delay 20 '/usr/bin/touch'");
  Click(r.x + 300, r.y + 161);
  usleep(300 * 1000);
  suite.Xdo("type --delay 20 '" + responded.string() + "'");
  usleep(300 * 1000);
  Shot("07-run-program");
  Click(r.x + 325, r.y + 473);  // OK
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Tamrel Response$") == 0; }, Journey::kWaitMs));
  usleep(500 * 1000);
  Shot("08-responses-set");
  // The slight level's response, and a copy of it for each level above: the copies are made
  // once the response program has ended, which is a moment after its window has gone.
  for (int id : {1, 2, 3}) {
    const std::string key = "Response\\" + std::to_string(id);
    EXPECT_TRUE(WaitUntil([&] { return suite.Store().GetStringDefault(key.c_str(), "Run Path", "") == "/usr/bin/touch"; },
                          Journey::kWaitMs))
        << id << ": " << suite.Store().GetStringDefault(key.c_str(), "Run Path", "");
  }
  Click(s.x + 177, s.y + 230);  // OK of the setup
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Add New Profile") == 0; }, Journey::kWaitMs));
  usleep(1500 * 1000);
  Shot("09-saved");
  const fs::path logs = suite.InstallFolder() / "webcast" / "motdet" / "profile1";

  // The new profile runs at once; the user stops it in the detector's window (which ends the
  // detector) and starts it again from the console: the profile's item, Enter.
  unsigned long detector = suite.WaitXWindow("^Motion Detection - Desk$");
  ASSERT_NE(detector, 0u);
  Rect d = Geometry(detector);
  Click(d.x + d.w - 63, d.y + 68);  // Stop
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").empty(); }, Journey::kWaitMs));
  Click(c.x + 94, c.y + 59);  // the profile under Desktop
  suite.Xdo("key Return");
  detector = suite.WaitXWindow("^Motion Detection - Desk$");
  ASSERT_NE(detector, 0u) << suite.Log();
  ASSERT_EQ(suite.ProcessesNamed("QuorMotDet").size(), 1u);
  usleep(2000 * 1000);
  Shot("10-started-from-console");

  // Motion on the screen: events in the profile's log and the response's program run.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(logs / "events.iml"); }, tamrel::testing::ScaledMs(60000))) << suite.Log();
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(responded); }, tamrel::testing::ScaledMs(60000))) << suite.Log();

  // Edit while it runs: a new name. The window stays on the profile: its title, its buttons,
  // its live picture.
  d = Geometry(detector);
  Click(d.x + d.w - 65, d.y + 99);  // Edit
  const unsigned long change = suite.WaitXWindow("^Change Profile Settings - Desk$");
  ASSERT_NE(change, 0u);
  usleep(500 * 1000);
  suite.Xdo("key ctrl+a");
  suite.Xdo("type --delay 20 'Front desk'");
  Shot("11-edit");
  const Rect e = Geometry(change);
  Click(e.x + 177, e.y + 230);  // OK
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Change Profile Settings") == 0; }, Journey::kWaitMs));
  EXPECT_TRUE(WaitUntil([&] { return suite.XWindow("^Motion Detection - Front desk$") != 0; },
                        tamrel::testing::ScaledMs(10000)))
      << suite.Xdo("search --onlyvisible --name . getwindowname %@");
  // The span in which a preview that goes black after the edit does so; then its picture.
  usleep(2000 * 1000);
  d = Geometry(detector);
  const auto lit = [&] {
    int count = 0;
    for (int i = 1; i < 8; ++i) {
      if (suite.PixelAt(d.x + 11 + i * 70, d.y + 58 + i * 50) > 0) ++count;
    }
    return count;
  };
  EXPECT_TRUE(WaitUntil([&] { return lit() > 3; }, tamrel::testing::ScaledMs(10000))) << "the preview went black";
  Shot("12-edited");
  EXPECT_EQ(suite.ProcessesNamed("QuorMotDet").size(), 1u);

  // Three response profiles in all: the slight one and its two copies.
  EXPECT_FALSE(suite.Store().GetSubkey("Response\\4", false));

  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// A profile whose stored sensitivity lies outside the slider's range opens at the position its
// engine runs at; the region editor's warning speaks of the slider as the user has set it.
TEST_F(MotionJourney, TheSetupShowsTheStoredSensitivityAsTheEngineReadsItAndTheRegionWarningFollowsTheSlider) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  const double stored = 2.0;  // slider 1920: the engine clamps it to 1000
  std::uint8_t bytes[8];
  std::memcpy(bytes, &stored, sizeof bytes);
  suite.Store().SetString("MotDet\\1", "Description", "Porch");
  suite.Store().SetDword("MotDet\\1", "Source", 12 << 16 | 1);
  suite.Store().SetBinary("MotDet\\1", "Sensitivity", bytes, sizeof bytes);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown());  // the splash, of the same title, has gone
  const unsigned long console = suite.WaitXWindow("^Tamrel$");
  ASSERT_NE(console, 0u);
  const Rect c = Geometry(console);
  ASSERT_TRUE(suite.SelectConsoleRow(94, 59));  // the profile under Desktop, which the menu's Edit acts on
  Click(c.x + 94, c.y + 59, 3);  // its menu
  usleep(500 * 1000);
  Shot("01-console");
  suite.Xdo("key Escape");
  platform::PostMessage(suite.Console(), platform::WM_COMMAND, 32773, 0);  // its menu's Edit
  unsigned long change = suite.WaitXWindow("^Change Profile Settings - Porch$");
  ASSERT_NE(change, 0u) << suite.Log();
  usleep(800 * 1000);
  Shot("02-opened");
  // OK at once: the dialog saves the position it opened at, the engine's 1000.
  Rect e = Geometry(change);
  Click(e.x + 177, e.y + 230);
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Change Profile Settings") == 0; }, Journey::kWaitMs));
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").empty(); }, Journey::kWaitMs));
  double saved = 0;
  ASSERT_EQ(suite.Store().GetBinary("MotDet\\1", "Sensitivity", &saved, sizeof saved), 0);
  EXPECT_NEAR(saved, 0.85, 1e-9) << "slider " << (saved + 0.4) * 800;

  // Again, with the slider set to Less: six watched cells can never report motion there.
  Click(c.x + 94, c.y + 59, 3);
  usleep(500 * 1000);
  suite.Xdo("key Escape");
  platform::PostMessage(suite.Console(), platform::WM_COMMAND, 32773, 0);
  change = suite.WaitXWindow("^Change Profile Settings - Porch$");
  ASSERT_NE(change, 0u) << suite.Log();
  usleep(800 * 1000);
  e = Geometry(change);
  Click(e.x + 344, e.y + 70);  // the slider's handle
  suite.Xdo("key Home");
  usleep(300 * 1000);
  Shot("03-slider-less");
  Click(e.x + 251, e.y + 129);  // Region to Monitor...
  const unsigned long region = suite.WaitXWindow("^Region to Monitor$");
  ASSERT_NE(region, 0u) << suite.Log();
  usleep(800 * 1000);
  const Rect g = Geometry(region);
  Click(g.x + 332, g.y + 526);  // Invert: nothing watched
  Click(g.x + 179, g.y + 513);  // Watch region
  // A stroke inside cells 5-7 of rows 5-6 of the detector's 20 x 20 grid on the 640 x 480 still:
  // a few watched cells, fewer than the 9 changed cells the detector needs at Less.
  const int x0 = g.x + 12 + 5 * 32 + 6, x1 = g.x + 12 + 8 * 32 - 6;
  const int y0 = g.y + 12 + 5 * 24 + 4, y1 = g.y + 12 + 7 * 24 - 4;
  suite.Xdo("mousemove --sync " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1");
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{x1, y0}, {x1, y1}, {x0, y1}, {x0, y0 + 2}}) {
    suite.Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    usleep(100 * 1000);
  }
  suite.Xdo("mouseup 1");
  usleep(300 * 1000);
  Shot("04-region");
  Click(g.x + 331, g.y + 573);  // OK
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Region to Monitor$") == 0; }, Journey::kWaitMs));
  bool warned = false;
  for (const std::string& box : suite.Boxes()) {
    warned = warned || (box.rfind("Region to Monitor: Only ", 0) == 0 && box.find("at least 9 changed") != std::string::npos);
  }
  EXPECT_TRUE(warned) << testing::PrintToString(suite.Boxes());
  e = Geometry(change);
  Click(e.x + 263, e.y + 230);  // Cancel
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").empty(); }, Journey::kWaitMs));
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

}  // namespace
