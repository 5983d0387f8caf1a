// A schedule as its operator changes it in the real tamrel: "Edit..." opens the Schedule Event
// dialog with the schedule's days and times and stores what OK gives, F2 renames it for good,
// and the dialog opens again where it was last closed, after a restart too. The store is read
// back with the suite's own tmreg.
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Journey.h"
#include "console/app/ManagerDlg.h"
#include "console/schedule/ScheduleRules.h"
#include "platform/bus/Bus.h"
#include "sourcetree/ScheduleItem.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

constexpr platform::WPARAM kAddSchedule = 32772;
constexpr platform::WPARAM kEdit = 32773;
// The first schedule id "MaxSID" gives.
constexpr char kFirstSchedule[] = "2";

// The schedule's record as tmreg shows it; none when it is not there.
std::optional<ScheduleRecord> StoredSchedule(const Journey& suite, const std::string& id) {
  const std::string command = "'" + (suite.Programs() / "tmreg").string() + "' query 'HKLM\\" + Journey::ProductKey() +
                              "\\Manager\\Schedules' /v " + id + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  // "    2    REG_BINARY    0800..."
  std::istringstream line(out.substr(out.find("REG_BINARY") == std::string::npos ? out.size() : out.find("REG_BINARY")));
  std::string type, hex;
  if (!(line >> type >> hex)) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return DecodeScheduleRecord(bytes);
}

std::string StoredName(const Journey& suite) {
  const auto record = StoredSchedule(suite, kFirstSchedule);
  return record ? record->name : "<none>";
}

// The window's top-left corner on the screen ("x,y"); empty when there is no such window.
std::string Corner(const Journey& suite, unsigned long window) {
  const std::string geometry = suite.Xdo("getwindowgeometry " + std::to_string(window));
  const auto at = geometry.find("Position: ");
  if (at == std::string::npos) return {};
  return geometry.substr(at + 10, geometry.find(' ', at + 10) - at - 10);
}

// The shown window of this title, once it shows; 0 when it does not within the time.
unsigned long WaitWindow(const Journey& suite, const std::string& title, int timeoutMs = Journey::kWaitMs) {
  unsigned long window = 0;
  WaitUntil([&] { return (window = suite.XWindow("^" + title + "$")) != 0; }, timeoutMs);
  return window;
}

// Keys to the window, focused first, as a user types them.
void Keys(const Journey& suite, unsigned long window, const std::string& keys) {
  suite.Xdo("windowfocus --sync " + std::to_string(window) + " key --delay 80 " + keys);
  ::usleep(300000);
}

// The main window on the screen with the keyboard's focus in its tree (the start-up shows it
// last; keys sent before then go nowhere).
unsigned long ConsoleOnScreen(const Journey& suite) {
  if (!suite.WaitConsoleShown()) return 0;
  return WaitWindow(suite, "Tamrel");
}

void Command(const Journey& suite, platform::WPARAM id) {
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, id, 0));
}

// Fields 12 and 13 of the window record, as the console wrote it at its end.
std::string StoredScheduleCorner(Journey& suite) {
  std::uint8_t bytes[kWindowRecordSize] = {};
  platform::DWORD size = 0;
  if (suite.Store().GetBinary("Manager", "Position", bytes, sizeof bytes, nullptr, 0, &size) != 0) return "<none>";
  const WindowRecord record = WindowRecord::Decode(bytes, size);
  return std::to_string(record.field[11]) + "," + std::to_string(record.field[12]);
}

TEST(ScheduleJourney, EditAndRenameAreStoredAndTheDialogComesBackWhereItWasClosed) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  unsigned long main = ConsoleOnScreen(suite);
  ASSERT_NE(main, 0u) << suite.Log();

  // "Add Schedule..." on the screen input (the tree's first item with the hardware hidden); the
  // dialog is put somewhere else and confirmed as it stands: every day, always.
  Keys(suite, main, "Home");
  Command(suite, kAddSchedule);
  unsigned long dialog = WaitWindow(suite, "Desktop - New Schedule");
  ASSERT_NE(dialog, 0u) << suite.Log();
  suite.Xdo("windowmove --sync " + std::to_string(dialog) + " 300 200");
  ASSERT_TRUE(WaitUntil([&] { return Corner(suite, dialog) == "300,200"; }, tamrel::testing::ScaledMs(5000)))
      << Corner(suite, dialog);
  Keys(suite, dialog, "Return");
  ASSERT_TRUE(WaitUntil([&] { return StoredSchedule(suite, kFirstSchedule).has_value(); }, Journey::kWaitMs))
      << suite.Log();
  const ScheduleRecord added = *StoredSchedule(suite, kFirstSchedule);
  EXPECT_EQ(added.name, "Schedule 1");
  EXPECT_TRUE(schedule::IsAlwaysWindow(added.start, added.finish));

  // "Edit..." on the new schedule (selected by the add): its dialog, where the last one closed.
  Command(suite, kEdit);
  dialog = WaitWindow(suite, "Desktop - Schedule 1", tamrel::testing::ScaledMs(10000));
  ASSERT_NE(dialog, 0u) << "Edit... opened nothing";
  EXPECT_EQ(Corner(suite, dialog), "300,200");
  suite.Screenshot("edit-dialog");
  // Always cleared: the window of the day the pickers show (06:00 to 21:00), stored on OK.
  Keys(suite, dialog, "alt+a");
  suite.Screenshot("edit-dialog-window");
  Keys(suite, dialog, "Return");
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto record = StoredSchedule(suite, kFirstSchedule);
        return record && !schedule::IsAlwaysWindow(record->start, record->finish);
      },
      tamrel::testing::ScaledMs(10000)))
      << "the edit was not stored";
  ASSERT_EQ(WaitWindow(suite, "Desktop - Schedule 1", 500), 0u);

  // F2 on the schedule, a new name, Enter: the record keeps it.
  Keys(suite, main, "F2");
  Keys(suite, main, "ctrl+a");
  suite.Xdo("type --delay 40 'Weekday hours'");
  Keys(suite, main, "Return");
  EXPECT_TRUE(WaitUntil([&] { return StoredName(suite) == "Weekday hours"; }, tamrel::testing::ScaledMs(10000)))
      << StoredName(suite);
  suite.Screenshot("renamed");
  ASSERT_TRUE(suite.Quit()) << suite.Error();
  EXPECT_EQ(StoredScheduleCorner(suite), "300,200");

  // After a restart: the new name, and Enter on the schedule (as a double click) opens its
  // dialog where it was closed before.
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  main = ConsoleOnScreen(suite);
  ASSERT_NE(main, 0u) << suite.Log();
  // The tree comes up expanded: the schedule is the item below the input.
  Keys(suite, main, "Home Down");
  suite.Screenshot("selected-after-restart");
  Keys(suite, main, "Return");
  dialog = WaitWindow(suite, "Desktop - Weekday hours", tamrel::testing::ScaledMs(10000));
  ASSERT_NE(dialog, 0u) << "no dialog for the renamed schedule";
  EXPECT_EQ(Corner(suite, dialog), "300,200");
  suite.Screenshot("edit-after-restart");
  Keys(suite, dialog, "Escape");
  ASSERT_TRUE(WaitUntil([&] { return WaitWindow(suite, "Desktop - Weekday hours", 200) == 0; }, Journey::kWaitMs));
  EXPECT_EQ(StoredName(suite), "Weekday hours");
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// Under a window manager, whose frame the dialog does not know before it is shown, it still
// comes back where it was closed: at every opening and after a restart.
TEST(ScheduleJourney, UnderAWindowManagerTheDialogStaysWhereItWasClosed) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  suite.AddScreenSource();
  // Three openings in one run, and one after a restart (the corner kept in the window record).
  std::vector<std::string> corners;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
    const unsigned long main = ConsoleOnScreen(suite);
    ASSERT_NE(main, 0u) << suite.Log();
    Keys(suite, main, "Home");
    for (int opening = 0; opening < (run == 0 ? 3 : 1); ++opening) {
      SCOPED_TRACE("opening " + std::to_string(opening));
      Command(suite, kAddSchedule);
      const unsigned long dialog = WaitWindow(suite, "Desktop - New Schedule");
      ASSERT_NE(dialog, 0u) << suite.Log();
      if (corners.empty()) {
        suite.Xdo("windowmove --sync " + std::to_string(dialog) + " 300 200");
        ::usleep(500000);
      }
      // The corner once the window manager has framed and placed it.
      std::string corner = Corner(suite, dialog);
      WaitUntil(
          [&] {
            ::usleep(300000);
            const std::string now = Corner(suite, dialog);
            return std::exchange(corner, now) == now;
          },
          Journey::kWaitMs);
      corners.push_back(corner);
      if (run == 1) suite.Screenshot("schedule-under-wm");
      Keys(suite, dialog, "Escape");
      ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Desktop - New Schedule$") == 0; }, Journey::kWaitMs));
    }
    ASSERT_TRUE(suite.Quit()) << suite.Error();
  }
  for (std::size_t i = 1; i < corners.size(); ++i) EXPECT_EQ(corners[i], corners[0]) << "opening " << i;
}

}  // namespace
