// Renames as a user makes them while things run: F2 on a webcasting camera whose motion profile
// runs and sees motion (the camera's collapsed item blinks meanwhile), on the running profile
// itself and on its schedule, which is on, stores the typed name, again and again, never the caption the tree shows
// ("Porch - Webcasting"); an edit given up with Escape leaves the next rename working.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "console/schedule/ScheduleRules.h"
#include "platform/imaging/tests/JpegTestSupport.h"
#include "sourcetree/ScheduleItem.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::OnDisplay;
using tamrel::testing::WaitUntil;
using tamrel::testing::WebcastInput;

// The main window, focused, gets `keys` (its tree has the focus), then the in-place edit's new
// text and Enter.
void RenameWithF2(const Journey& suite, const std::string& keys, const std::string& name, const std::string& end = "Return") {
  OnDisplay(suite, "w=$(xdotool search --onlyvisible --name '^Tamrel$' | head -n1); xdotool windowfocus --sync $w; "
                   "xdotool key --window $w " + keys + " sleep 0.3 key F2 sleep 0.5 key ctrl+a type --delay 60 '" + name +
                   "'; xdotool sleep 0.6 key " + end);
}

struct Renamed {
  const char* what;
  const char* keys;  // to the item: the camera is the tree's first, the profile below it, its schedule below that
  std::function<std::string()> stored;  // the name its record holds now
};

// A local time of January 1971, the form schedules store their times in.
std::int32_t StoredTime(int day, int hour, int minute) {
  std::tm parts{};
  parts.tm_year = 71;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_isdst = -1;
  return static_cast<std::int32_t>(std::mktime(&parts));
}

TEST(RenameJourney, RenamesWhileAProfileRunsStoreTheTypedName) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  // The camera's picture and its negative in turn: the profile sees motion all the time, so the
  // camera's collapsed item blinks between the motion and the capturing pictures.
  std::vector<std::string> frames;
  for (const bool negative : {false, true}) {
    std::vector<std::uint8_t> rgb = platform::testing::PatternRgb(320, 240);
    if (negative) {
      for (auto& byte : rgb) byte = static_cast<std::uint8_t>(255 - byte);
    }
    const auto jpeg = platform::testing::EncodeJpeg(rgb, 320, 240, TJPF_RGB, TJSAMP_420);
    const auto file = tamrel::testing::MakeTempDir("motion") / (negative ? "negative.jpg" : "picture.jpg");
    tamrel::testing::WriteFile(file, std::string(jpeg.begin(), jpeg.end()));
    frames.push_back(file.string());
  }
  std::vector<std::string> cameraArgs = {"--frames"};
  cameraArgs.insert(cameraArgs.end(), frames.begin(), frames.end());
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch", "/video?interval=250", cameraArgs)) << suite.Error();
  suite.AddAutostartProfile("Porch watch", Journey::kCameraDevice);
  // The profile and the camera's webcast (type 13, id 31 << 16 | 1) start with the console.
  const std::uint8_t autostarts[] = {8, 1, 0, 0, 0, 13, 1, 0, Journey::kCameraDevice, 0};
  suite.Store().SetBinary("Manager", "Autostarts", autostarts, sizeof autostarts);
  // The profile's schedule, always on: it runs from the start.
  ScheduleRecord always;
  always.start = StoredTime(schedule::kAlwaysDay, 0, 0);
  always.finish = StoredTime(schedule::kAlwaysDay, 23, 59);
  always.targetType = 8;
  always.targetId = 1;
  always.name = "Always";
  const std::vector<std::uint8_t> record = EncodeScheduleRecord(always);
  suite.Store().SetBinary("Manager\\Schedules", "2", record.data(), static_cast<platform::DWORD>(record.size()));
  suite.Store().SetDword("Manager", "MaxSID", 2);
  const auto text = [&](const char* key, const char* value) {
    return [&suite, key, value] { return suite.Store().GetStringDefault(key, value, ""); };
  };
  const auto scheduleName = [&suite]() -> std::string {
    std::uint8_t bytes[1024] = {};
    platform::DWORD size = 0;
    if (suite.Store().GetBinary("Manager\\Schedules", "2", bytes, sizeof bytes, nullptr, 0, &size) != platform::ERROR_SUCCESS)
      return "<none>";
    const auto stored = DecodeScheduleRecord(std::span<const std::uint8_t>(bytes, size));
    return stored ? stored->name : "<unreadable>";
  };
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown());
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1 && WebcastInput(suite) != 0; },
                        Journey::kWaitMs))
      << suite.Log();
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Tamrel$") != 0; }, Journey::kWaitMs));
  // The profile has seen motion once its log holds an event's picture.
  const auto logs = suite.InstallFolder() / "webcast" / "motdet" / "profile1";
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(logs, error)) {
          if (entry.path().extension() == ".jpg") return true;
        }
        return false;
      },
      tamrel::testing::ScaledMs(60000)))
      << suite.Log();

  // The camera collapsed, as its blinking picture shows the profile's motion; then the profile,
  // the camera expanded again.
  for (const Renamed& item : {Renamed{"camera", "Home minus", text("MediaSource1\\Source0", "Title")},
                              Renamed{"profile", "Home plus Down", text("MotDet\\1", "Description")},
                              Renamed{"schedule", "Home plus Down plus Down", scheduleName}}) {
    for (const std::string name : {"Front door", "Back door"}) {
      SCOPED_TRACE(std::string(item.what) + " to " + name);
      RenameWithF2(suite, item.keys, name);
      EXPECT_TRUE(WaitUntil([&] { return item.stored() == name; }, Journey::kWaitMs)) << item.stored();
      suite.Screenshot(std::string(item.what) + "-" + name);
    }
  }
  // An edit given up with Escape changes nothing, and the next rename is taken as ever.
  RenameWithF2(suite, "Home", "Side door", "Escape");
  RenameWithF2(suite, "Home", "Garden");
  EXPECT_TRUE(WaitUntil([&] { return suite.Store().GetStringDefault("MediaSource1\\Source0", "Title", "") == "Garden"; },
                        Journey::kWaitMs))
      << suite.Store().GetStringDefault("MediaSource1\\Source0", "Title", "");
  suite.Screenshot("camera-after-escape");
  EXPECT_EQ(suite.ProcessesNamed("QuorMotDet").size(), 1u);
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
