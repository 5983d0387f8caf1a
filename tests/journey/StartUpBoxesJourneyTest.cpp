// The boxes of a start-up as a user meets them under a window manager, with nobody answering for
// the user: whatever the start-up shows, the box on top is the one that takes the keys.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "console/schedule/ScheduleRules.h"
#include "sourcetree/ScheduleItem.h"
#include "sourcetree/SourceNode.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

// The motion detector never announces its window: each profile that starts ends with "Start
// Module Error". Two profiles of the screen start with the console (`scheduled` false: the
// start-up starts them behind its splash screen) or run on schedules of all times (the
// scheduler's first ticks start them once the start-up has shown its question).
void InstallFailingModules(Journey& suite, bool scheduled) {
  const fs::path detector = suite.Programs() / "QuorMotDet";
  fs::remove(detector);
  std::ofstream(detector) << "#!/bin/sh\nexec sleep 600\n";
  fs::permissions(detector, fs::perms::owner_all);
  for (int profile = 1; profile <= 2; ++profile) {
    const std::string key = "MotDet\\" + std::to_string(profile);
    suite.Store().SetString(key.c_str(), "Description", profile == 1 ? "Desk watch" : "Door watch");
    suite.Store().SetDword(key.c_str(), "Source", static_cast<platform::DWORD>(Journey::kScreenDevice << 16 | 1));
    for (const char* response : {"Response_1", "Response_2", "Response_3"}) suite.Store().SetDword(key.c_str(), response, 0xFFFFFFFF);
    if (!scheduled) continue;
    ScheduleRecord always;
    always.start = schedule::MakeJan1971(schedule::kAlwaysDay, 0, 0, 0);
    always.finish = schedule::MakeJan1971(schedule::kAlwaysDay, 23, 59, 59);
    always.targetType = kNodeMotionProfile;
    always.targetId = profile;
    always.name = "Schedule " + std::to_string(profile);
    const std::vector<std::uint8_t> record = EncodeScheduleRecord(always);
    suite.Store().SetBinary("Manager\\Schedules", std::to_string(profile + 1).c_str(), record.data(), record.size());
  }
  if (scheduled) return;
  const std::uint8_t autostarts[] = {8, 1, 0, 0, 0, 8, 2, 0, 0, 0};  // the profile nodes (type 8, ids 1 and 2)
  suite.Store().SetBinary("Manager", "Autostarts", autostarts, sizeof autostarts);
}

// The top of the window manager's stack of the screen's windows and the window that holds the
// keyboard, once both have come to rest.
struct TopAndFocus {
  unsigned long top = 0, focus = 0;
  bool operator==(const TopAndFocus&) const = default;
};
TopAndFocus ReadTopAndFocus(const Journey& suite) {
  TopAndFocus now;
  std::istringstream stack(tamrel::testing::OnDisplay(suite, "xprop -root _NET_CLIENT_LIST_STACKING"));
  std::string word;
  while (stack >> word) {
    if (word.rfind("0x", 0) == 0) now.top = std::stoul(word, nullptr, 16);
  }
  std::istringstream(suite.Xdo("getwindowfocus")) >> now.focus;
  return now;
}

// Answers every box of the start-up until the console shows, each with what `keys` gives for its
// title and how often it came ("key Return", "type mycam\nkey Return": xdotool commands, pressed
// without looking where they go), after checking that it is on top and takes the keys. The
// titles met, in order.
std::vector<std::string> AnswerStartUpBoxes(Journey& suite, const std::function<std::string(const std::string&, int)>& keys) {
  const auto settled = [&] { return tamrel::testing::Settled([&] { return ReadTopAndFocus(suite); }); };
  std::vector<std::string> met;
  const auto title = [&](unsigned long window) {
    std::string name = suite.Xdo("getwindowname " + std::to_string(window));
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  };
  // Until the console shows: each box that comes is on top and takes the keys.
  WaitUntil([&] {
    if (suite.Console() == 0 && tamrel::testing::WindowOfProcess(suite.TamrelPid()) != 0) suite.WaitForConsole(0);
    if (suite.Console() != 0 && suite.WaitConsoleShown(0)) return true;
    const TopAndFocus shown = settled();
    // The splash screen (550 x 250) goes by the console's title, as the online warning does; the
    // busy box of a host-name attempt ends by itself.
    const auto answerable = [&](unsigned long window) {
      const std::string name = title(window);
      const tamrel::testing::ScreenRect at = suite.Geometry(window);
      return window != 0 && !name.empty() && !(name == "Tamrel" && at.w == 550 && at.h == 250) &&
             name.find("Painter") == std::string::npos && !name.ends_with("...") && suite.XWindow("^" + name + "$") == window;
    };
    unsigned long box = shown.top;
    if (!answerable(box)) {
      if (shown.focus == shown.top || !answerable(shown.focus)) return false;
      // A box holds the keys under a window that shows: it is answered all the same.
      ADD_FAILURE() << title(shown.focus) << " holds the keys under " << title(shown.top);
      box = shown.focus;
    }
    const std::string name = title(box);
    EXPECT_EQ(shown.focus, box) << name << " is on top without the keys";
    met.push_back(name);
    suite.Screenshot("box-" + std::to_string(met.size()));
    std::istringstream commands(keys(name, static_cast<int>(std::count(met.begin(), met.end(), name))));
    for (std::string command; std::getline(commands, command);) suite.Xdo(command);
    // Answered, the box goes, or another comes over it.
    WaitUntil([&] { return ReadTopAndFocus(suite) != shown; }, Journey::kWaitMs);
    return false;
  }, 3 * Journey::kWaitMs);
  return met;
}

TEST(StartUpBoxesJourney, TheBoxOnTopTakesTheKeys) {
  constexpr char kHostName[] = "^Enter Tamrel Host Name$";
  constexpr char kModuleError[] = "^Start Module Error$";
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  suite.AddScreenSource("0 0 640 480 320 240 1");
  suite.Store().SetDword("Manager", "Setup", 1);
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);
  InstallFailingModules(suite, true);
  ASSERT_TRUE(suite.StartTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER="})) << suite.Error();
  const auto settled = [&] { return tamrel::testing::Settled([&] { return ReadTopAndFocus(suite); }); };

  // No host name is stored: the start-up asks for one, on top and with the keys.
  const unsigned long hostName = suite.WaitXWindow(kHostName);
  ASSERT_NE(hostName, 0u) << suite.Log();
  TopAndFocus shown = settled();
  EXPECT_EQ(shown.top, hostName);
  EXPECT_EQ(shown.focus, hostName);
  // Meanwhile the scheduler starts the profiles, and the detector fails them (the console gives
  // up on it after 10 s): what it has to say waits for the question's answer.
  unsigned long error = 0;
  WaitUntil([&] { return (error = suite.XWindow(kModuleError)) != 0; }, tamrel::testing::ScaledMs(20000));
  suite.Screenshot("question");
  if (error != 0) {
    shown = settled();
    EXPECT_EQ(shown.top, error) << "the question hides the box that holds the keys";
    EXPECT_EQ(shown.focus, error);
    FAIL() << "a box came while the question was up";
  }
  // The question answered, the boxes that waited for it come one after another, each on top
  // and answered by the key a user presses without looking where it goes.
  ASSERT_TRUE(suite.PressUntil(hostName, "Escape", [&] { return suite.XWindow(kHostName) == 0; }));
  // Both profiles' failures are told; where the detector is slow to fail (a sanitizer build) the
  // scheduler tries a profile again, and that failure is told too, the same way.
  int answered = 0;
  for (; answered < 6; ++answered) {
    if (answered < 2) {
      ASSERT_NE(error = suite.WaitXWindow(kModuleError), 0u) << answered << "\n" << suite.Log();
    } else {
      WaitUntil([&] { return (error = suite.XWindow(kModuleError)) != 0 || suite.WaitConsoleShown(0); }, Journey::kWaitMs);
      if (error == 0) break;
    }
    shown = settled();
    suite.Screenshot("error-" + std::to_string(answered));
    EXPECT_EQ(shown.top, error) << answered;
    ASSERT_EQ(shown.focus, error) << answered;
    suite.Xdo("key Return");
    ASSERT_TRUE(WaitUntil([&] { return suite.XWindow(kModuleError) != error; }, Journey::kWaitMs)) << answered;
  }
  ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
  suite.Screenshot("console");
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// Profiles that start with the console fail behind the splash screen, which stays on top: each
// "Start Module Error" comes above the splash, with the keys, and so does the host-name question
// after them.
TEST(StartUpBoxesJourney, ModuleErrorsOfTheStartUpComeAboveTheSplashScreen) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  suite.AddScreenSource("0 0 640 480 320 240 1");
  suite.Store().SetDword("Manager", "Setup", 1);
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);
  InstallFailingModules(suite, false);
  suite.SpawnTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER="});
  const std::vector<std::string> met = AnswerStartUpBoxes(suite, [](const std::string& name, int) {
    return std::string(name == "Enter Tamrel Host Name" ? "key Escape" : "key Return");
  });
  ASSERT_TRUE(suite.WaitConsoleShown(0)) << "met: " << met.size() << "\n" << suite.Log();
  EXPECT_EQ(met, (std::vector<std::string>{"Start Module Error", "Start Module Error", "Enter Tamrel Host Name"}));
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// A new user's first start under a window manager, nobody answering for the user: the wizard of
// the fresh installation, then every box the start-up shows (the online warning, the host-name
// question), each on top with the keys when it shows, answered by the keys a user presses
// without looking where they go. The start says nothing of the IP notifier, which is not
// installed, and stores its updates as off, as the Dynamic DNS page then shows them.
TEST(StartUpBoxesJourney, TheFirstStartAsANewUserMeetsIt) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  ASSERT_FALSE(fs::exists(suite.Programs() / "ipnotify"));
  suite.Store().SetDword("Manager", "Setup", 0);
  suite.SpawnTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER="});
  // The wizard comes first; Return is its Finish: the screen alone.
  ASSERT_NE(suite.WaitXWindow("^Quorvex Configuration$"), 0u) << suite.Log();
  const std::vector<std::string> met = AnswerStartUpBoxes(suite, [](const std::string& name, int seen) {
    // The host-name question is tried once (no dynamic host-name service is set up: the
    // attempt fails and says so), then cancelled.
    if (name != "Enter Tamrel Host Name") return std::string("key Return");
    return std::string(seen == 1 ? "type mycam\nkey Return" : "key Escape");
  });
  ASSERT_TRUE(suite.WaitConsoleShown(0)) << "met: " << met.size() << "\n" << suite.Log();
  for (const std::string& name : met) std::printf("met: %s\n", name.c_str());
  EXPECT_NE(std::find(met.begin(), met.end(), "Enter Tamrel Host Name"), met.end());
  EXPECT_EQ(std::count(met.begin(), met.end(), "Tamrel Error"), 0) << "the notifier that is not installed was named";
  EXPECT_EQ(suite.Store().GetStringDefault("Dynamic DNS", "Dynamic Host", ""), "0");
  suite.Screenshot("console");
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
