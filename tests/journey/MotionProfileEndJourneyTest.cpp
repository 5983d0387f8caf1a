// How a running motion profile ends, through the real programs: deleted from the console with its
// logs, it leaves no log folder behind; stopped by the console's Exit while its e-mail response
// waits on a mail server that accepts and never answers, the response program goes with the suite.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Journey.h"
#include "Loopback.h"
#include "platform/bus/Bus.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

constexpr platform::UINT kCommandDelete = 32789;  // the selected item's Delete

class MotionProfileEndJourney : public ::testing::Test {
 protected:
  // Profile 1 "Desk watch" on the screen, started with the console; its three levels run
  // `response` (none when -1).
  void AddRunningProfile(platform::DWORD response) {
    suite.AddScreenSource("0 0 640 480 320 240 1");
    CRegKeyTree& store = suite.Store();
    store.SetDword("Manager", "Setup", 1);
    store.SetString("MotDet\\1", "Description", "Desk watch");
    store.SetDword("MotDet\\1", "Source", static_cast<platform::DWORD>(Journey::kScreenDevice << 16 | 1));
    store.SetDword("MotDet\\1", "Autostart", 1);
    for (const char* level : {"Response_1", "Response_2", "Response_3"}) store.SetDword("MotDet\\1", level, response);
    const std::uint8_t autostart[] = {8, 1, 0, 0, 0};  // the profile node (type 8, id 1)
    store.SetBinary("Manager", "Autostarts", autostart, sizeof autostart);
  }
  // Starts the suite and waits until the profile's log holds a file with this ending: ".iml" once
  // the profile runs and logs, ".jpg" once an event of the moving picture has its picture.
  bool StartAndWaitForLog(const std::string& extension, const std::vector<std::string>& env = {}) {
    if (!suite.StartTamrel({}, env)) return false;
    if (!WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1; }, Journey::kWaitMs)) return false;
    return WaitUntil([&] {
      std::error_code error;
      for (const auto& entry : fs::recursive_directory_iterator(Logs(), error)) {
        if (entry.path().extension() == extension) return true;
      }
      return false;
    }, tamrel::testing::ScaledMs(60000));
  }
  fs::path Logs() const { return suite.InstallFolder() / "webcast" / "motdet" / "profile1"; }

  Journey suite;
};

// Delete on the running profile, "Delete motion logs as well?" Yes: the folder goes, without
// "Not all log files could be deleted.", and the profile with it.
TEST_F(MotionProfileEndJourney, DeletingARunningProfileWithItsLogsDeletesThem) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  AddRunningProfile(0xFFFFFFFF);
  ASSERT_TRUE(StartAndWaitForLog(".iml", {"TAMREL_MESSAGEBOX_ANSWER=6"})) << suite.Error() << "\n" << suite.Log();
  ASSERT_TRUE(suite.WaitConsoleShown());
  const unsigned long console = suite.WaitXWindow("^Tamrel$");
  ASSERT_NE(console, 0u);
  suite.Xdo("windowactivate --sync " + std::to_string(console));
  ASSERT_TRUE(suite.SelectConsoleRow(94, 59));  // the profile under Desktop
  suite.Screenshot("01-profile-selected");
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kCommandDelete, 0));
  ASSERT_TRUE(WaitUntil([&] {
    for (const std::string& box : suite.Boxes()) {
      if (box.starts_with("Delete Motion Detection Profile: ")) return true;
    }
    return false;
  }, Journey::kWaitMs)) << testing::PrintToString(suite.Boxes());
  const bool gone = WaitUntil([&] { return !fs::exists(Logs()); }, tamrel::testing::ScaledMs(15000));
  // Any box about the logs comes before the folder's end; a moment for a late one.
  ::usleep(1000 * 1000);
  suite.Screenshot("02-deleted");
  std::string left;
  std::error_code error;
  for (fs::recursive_directory_iterator it(Logs(), error), end; !error && it != end; it.increment(error)) {
    left += " " + it->path().filename().string();
  }
  EXPECT_TRUE(gone) << "the log folder stayed:" << left;
  for (const std::string& box : suite.Boxes()) EXPECT_EQ(box.find("Not all log files"), std::string::npos) << box;
  EXPECT_FALSE(suite.Store().GetSubkey("MotDet\\1", false));
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// Exit while the e-mail response of the profile's event waits on a mail server that accepts and
// never greets: Exit still leaves no program of the suite running.
TEST_F(MotionProfileEndJourney, AResponseWaitingOnItsMailServerEndsWithTheSuite) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  tamrel::testing::LoopbackListener silent(16);  // accepts (the kernel does) and never answers
  CRegKeyTree& store = suite.Store();
  store.SetDword("Response\\1", "E-mail Active", 1);
  store.SetString("Response\\1", "E-mail Server", "127.0.0.1");
  store.SetDword("Response\\1", "E-mail Port", static_cast<platform::DWORD>(silent.Port()));
  store.SetString("Response\\1", "E-mail From", "cam@example.com");
  store.SetString("Response\\1", "E-mail SendTo", "me@example.com");
  store.SetString("Response\\1", "E-mail Subject", "Motion");
  store.SetDword("Response\\1", "E-mail MinWait", 0);
  AddRunningProfile(1);
  ASSERT_TRUE(StartAndWaitForLog(".jpg")) << suite.Error() << "\n" << suite.Log();

  // The event's picture starts the e-mail response, which connects and waits for a greeting.
  const int connection = silent.Accept(tamrel::testing::ScaledMs(90000));
  ASSERT_GE(connection, 0) << "the response never reached the mail server\n" << suite.Log();
  ASSERT_FALSE(suite.ProcessesNamed("QuorResp").empty());
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  ::close(connection);
}

}  // namespace
