// The main program's commands to QuorMotDet over the bus: the test plays the main program (its
// window is the "CP:" window and the server link's), sends or posts every command and watches
// the replies, what the detector posts back, the store and the detector's window.
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "CapturePeer.h"
#include "DetectorFixture.h"
#include "EngineFixture.h"
#include "TestSupport.h"
#include "common/RegKeyEntry.h"
#include "framechannel/FrameChannel.h"
#include "platform/process/Process.h"
#include "platform/ui/UiConstants.h"

namespace {

using namespace motdet_test;

constexpr int kDevice = 21;
constexpr int kDriveway = 3;
constexpr int kGarden = 5;
constexpr WPARAM kRunning = 0x2004;

// A second window of the "main program", as one that was restarted would have.
class RecordingWindow {
 public:
  RecordingWindow() {
    std::promise<void> ready;
    m_thread = std::thread([this, &ready] {
      m_window = platform::CreateWindow("TestMainProgram", "Tamrel", [this](HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == platform::WM_CLOSE) {
          platform::DestroyWindow(h);
          platform::PostQuitMessage(0);
          return LRESULT{0};
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back({m, w, l});
        return LRESULT{0};
      });
      ready.set_value();
      platform::MSG msg;
      while (platform::GetMessage(&msg, 0, 0, 0) > 0) platform::DispatchMessage(&msg);
    });
    ready.get_future().wait();
  }
  ~RecordingWindow() {
    platform::PostMessage(m_window, platform::WM_CLOSE, 0, 0);
    m_thread.join();
  }
  HWND Window() const { return m_window; }
  struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Seen> Of(UINT message) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Seen> found;
    for (const Seen& s : m_seen)
      if (s.message == message) found.push_back(s);
    return found;
  }

 private:
  HWND m_window = 0;
  mutable std::mutex m_mutex;
  std::vector<Seen> m_seen;
  std::thread m_thread;
};

class QuorMotDetCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fakes = InstallFakePrograms();
    const fs::path programs = tamrel::testing::InstallDir() / "programs";
    fs::copy_file(tamrel::testing::BinaryDir() / "programs" / "QuorMotDet", programs / "QuorMotDet",
                  fs::copy_options::overwrite_existing);
    PutString(kProduct, "Installed Dir", fs::canonical(tamrel::testing::InstallDir()).string());
    PutString(kProduct, "Debug Dir", fs::canonical(platform::ProgramFolder()).parent_path().string());
    m_peer = std::make_unique<CapturePeer>(kDevice);
    ASSERT_TRUE(m_channel.Open(kDevice, 0));
    ProfileValues values;
    values.device = kDevice;
    values.responses = {31, 32, 33};
    WriteProfile(kDriveway, values);
    values.responses = {41, -1, -1};
    WriteProfile(kGarden, values);
    PutString(ProfileKey(kGarden), "Description", "Garden");
    fs::create_directories(ProfileFolder(kDriveway));
  }

  void TearDown() override {
    if (m_detector.Running()) {
      platform::PostMessage(m_window, WM_TAMREL_QUIT, kQuitEverything, 0);
      m_detector.Wait(30000);
    }
    m_peer.reset();
  }

  void StartDetector() {
    char cp[32];
    std::snprintf(cp, sizeof cp, "CP:0x%08x:0", m_peer->MainWindow());
    // Every question the detector asks is answered Yes.
    m_detector = tamrel::testing::SpawnProgram({(tamrel::testing::InstallDir() / "programs" / "QuorMotDet").string(), cp},
                                               {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=6"});
    ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !m_peer->IdentifiedAs(4).empty(); }, 30000));
    m_window = static_cast<HWND>(m_peer->IdentifiedAs(4).front().profile);
  }

  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
    platform::DWORD_PTR reply = 0xDEAD;
    EXPECT_NE(platform::SendMessageTimeout(m_window, message, wParam, lParam, 0, 20000, &reply), 0) << message;
    return static_cast<LRESULT>(reply);
  }

  bool WaitRunning(int id, std::size_t count = 1) {
    return tamrel::testing::WaitUntil([&] {
      std::size_t n = 0;
      for (const CapturePeer::Status& s : m_peer->Statuses())
        if (s.word == kRunning && s.profile == id) ++n;
      return n >= count;
    }, 30000);
  }
  bool WaitUpdate(int id) {
    return tamrel::testing::WaitUntil([&] {
      for (const CapturePeer::Status& s : m_peer->Updates())
        if (s.word == 4 && s.profile == id) return true;
      return false;
    }, 30000);
  }
  // The setup dialog with this title, once it shows.
  HWND WaitDialog(const std::string& title) {
    HWND dialog = 0;
    tamrel::testing::WaitUntil([&] { return (dialog = platform::FindWindow(nullptr, title.c_str())) != 0; }, 30000);
    return dialog;
  }
  bool KeyExists(const std::string& path) {
    CRegKeyEntry key;
    return key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ) == 0;
  }

  FakePrograms m_fakes;
  std::unique_ptr<CapturePeer> m_peer;
  CFrameChannel m_channel{FrameChannelRole::Writer};
  tamrel::testing::Process m_detector;
  HWND m_window = 0;
};

TEST_F(QuorMotDetCommandsTest, EveryCommandGivesItsReplyAndEffect) {
  StartDetector();
  ASSERT_FALSE(platform::IsWindowVisible(m_window));

  // Commands that stand alone: their replies.
  struct Case {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT reply;
  };
  const Case cases[] = {
      {"the single-instance probe answers its own number", WM_MOTDET_FINDOTHER, 0, 0,
       static_cast<LRESULT>(WM_MOTDET_FINDOTHER.Get())},
      {"UPDATE of a profile that exists", WM_TAMREL_UPDATE_PROFILE, 0, kDriveway, 1},
      {"UPDATE of an unknown profile", WM_TAMREL_UPDATE_PROFILE, 0, 99, 0},
      {"DELETE of a profile not in the table", WM_TAMREL_DELETE_PROFILE, 0, 99, 1},
      {"SET_PARAM of the web port", WM_TAMREL_SET_PARAM, 257, 8080, 0},
      {"SET_PARAM of another code", WM_TAMREL_SET_PARAM, 12, 1, 0},
      {"QUIT with 0 is ignored", WM_TAMREL_QUIT, 0, 0, 0},
      {"STOP of a profile that does not run", WM_TAMREL_STOP_PROFILE, 0, kGarden, 0},
      {"DISAPPEAR", WM_TAMREL_DISAPPEAR, 1, 0, 0},
      {"TOFRONT goes to default processing", WM_MOTDET_TOFRONT, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Send(c.message, c.wParam, c.lParam), c.reply) << c.what;
  EXPECT_TRUE(m_detector.Running());
  EXPECT_FALSE(platform::IsWindowVisible(m_window));

  // START from the scheduler: begun (1), the window stays hidden, the profile reports running.
  EXPECT_EQ(Send(WM_TAMREL_START_PROFILE, 1, kDriveway), 1);
  ASSERT_TRUE(WaitRunning(kDriveway));
  EXPECT_FALSE(platform::IsWindowVisible(m_window));
  // Asked by the user for a running profile: shown with it displayed, and no second thread.
  EXPECT_EQ(Send(WM_TAMREL_START_PROFILE, 0, kDriveway), 1);
  EXPECT_TRUE(platform::IsWindowVisible(m_window));
  EXPECT_TRUE(tamrel::testing::WaitUntil(
      [&] { return platform::GetWindowText(m_window) == "Motion Detection - Driveway"; }, 30000))
      << platform::GetWindowText(m_window);
  EXPECT_EQ(m_peer->AddClients(), 1);

  // DISAPPEAR hides; DISAPPEAR (0) shows again since the user did not hide it; WAKE shows.
  EXPECT_EQ(Send(WM_TAMREL_DISAPPEAR, 1, 0), 0);
  EXPECT_FALSE(platform::IsWindowVisible(m_window));
  EXPECT_EQ(Send(WM_TAMREL_DISAPPEAR, 0, 0), 0);
  EXPECT_TRUE(platform::IsWindowVisible(m_window));
  EXPECT_EQ(Send(WM_TAMREL_DISAPPEAR, 1, 0), 0);
  EXPECT_EQ(Send(WM_TAMREL_WAKE, 0, 0), 0);
  // Hidden, minimised and restored: the X server's notices of the first two may still arrive
  // after the reply and hide the window a moment before the last one shows it again.
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return platform::IsWindowVisible(m_window) != FALSE; }, 10000));

  // A restarted main program is adopted: it gets the detector's IDENTIFY and a running report
  // for each running profile, once.
  RecordingWindow restarted;
  EXPECT_EQ(Send(WM_TAMREL_PING_PONG, 0, static_cast<LPARAM>(restarted.Window())), 0);
  EXPECT_EQ(Send(WM_TAMREL_IDENTIFY, 0, static_cast<LPARAM>(restarted.Window())), 0);
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !restarted.Of(WM_TAMREL_SET_STATUS).empty(); }, 10000));
  Send(WM_MOTDET_FINDOTHER, 0, 0);  // everything posted before this has been sent
  ASSERT_EQ(restarted.Of(WM_TAMREL_IDENTIFY).size(), 1u);
  EXPECT_EQ(restarted.Of(WM_TAMREL_IDENTIFY)[0].lParam, static_cast<LPARAM>(m_window));
  ASSERT_EQ(restarted.Of(WM_TAMREL_SET_STATUS).size(), 1u);
  EXPECT_EQ(restarted.Of(WM_TAMREL_SET_STATUS)[0].wParam, kRunning);
  EXPECT_EQ(restarted.Of(WM_TAMREL_SET_STATUS)[0].lParam, kDriveway);
  // Back to the first one, which the rest of the test watches.
  EXPECT_EQ(Send(WM_TAMREL_PING_PONG, 0, static_cast<LPARAM>(m_peer->MainWindow())), 0);

  // EDIT: the setup dialog; its OK saves the whole record and the main program hears of it.
  ASSERT_TRUE(platform::PostMessage(m_window, WM_TAMREL_EDIT_PROFILE, 0, kGarden));
  HWND dialog = WaitDialog("Change Profile Settings - Garden");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(platform::PostMessage(dialog, platform::WM_COMMAND, platform::IDOK, 0));
  ASSERT_TRUE(WaitUpdate(kGarden));
  CRegKeyEntry garden;
  ASSERT_EQ(garden.Open(platform::HKEY_LOCAL_MACHINE, ProfileKey(kGarden).c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(garden.GetStringDefault("Description", ""), "Garden");
  EXPECT_EQ(garden.GetDwordDefault("Log Size", 0), 200u);  // written from the setup's defaults
  EXPECT_EQ(garden.QueryValueSize("Password"), 32u);
  EXPECT_EQ(garden.GetDwordDefault("Source", 0), EncodeProfileSource(kDevice, 1));

  // NEW with 0x8000: a new profile on the preset source, not started.
  ASSERT_TRUE(platform::PostMessage(m_window, WM_TAMREL_NEW_PROFILE, 0x8000, (kDevice << 16) | 1));
  dialog = WaitDialog("Add New Profile - Motion Detection Profile 1");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(platform::PostMessage(dialog, platform::WM_COMMAND, platform::IDOK, 0));
  ASSERT_TRUE(WaitUpdate(kGarden + 1));
  CRegKeyEntry created;
  ASSERT_EQ(created.Open(platform::HKEY_LOCAL_MACHINE, ProfileKey(kGarden + 1).c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(created.GetStringDefault("Description", ""), "Motion Detection Profile 1");
  EXPECT_EQ(created.GetDwordDefault("Source", 0), EncodeProfileSource(kDevice, 1));
  EXPECT_EQ(m_peer->AddClients(), 1);

  // DELETE of the running profile (Yes, and Yes to its logs): stopped first, then its keys,
  // its response profiles and its logs go; it was the last running one, so the program ends.
  EXPECT_EQ(Send(WM_TAMREL_DELETE_PROFILE, 0, kDriveway), 1);
  ASSERT_TRUE(WaitUpdate(kDriveway));
  EXPECT_EQ(m_detector.Wait(30000), 0);
  EXPECT_FALSE(KeyExists(ProfileKey(kDriveway)));
  EXPECT_FALSE(KeyExists(std::string(kProduct) + "\\Response\\31"));
  EXPECT_FALSE(KeyExists(std::string(kProduct) + "\\Response\\33"));
  EXPECT_TRUE(KeyExists(std::string(kProduct) + "\\Response\\41"));
  EXPECT_FALSE(fs::exists(ProfileFolder(kDriveway)));
  EXPECT_TRUE(KeyExists(ProfileKey(kGarden)));
  m_peer->Sync();
  EXPECT_EQ(m_peer->StatusWords().back(), 0x1004u);
}

TEST_F(QuorMotDetCommandsTest, StoppingTheOnlyRunningProfileEndsTheProgramAndSavesItsPosition) {
  StartDetector();
  EXPECT_EQ(Send(WM_TAMREL_START_PROFILE, 1, kGarden), 1);
  ASSERT_TRUE(WaitRunning(kGarden));
  // A START while it runs or starts does nothing more.
  EXPECT_EQ(Send(WM_TAMREL_START_PROFILE, 1, kGarden), 1);
  EXPECT_EQ(Send(WM_TAMREL_STOP_PROFILE, 0, kGarden), 0);
  EXPECT_EQ(m_detector.Wait(30000), 0);
  EXPECT_EQ(m_peer->AddClients(), 1);
  CRegKeyEntry motDet;
  ASSERT_EQ(motDet.Open(platform::HKEY_LOCAL_MACHINE, (std::string(kProduct) + "\\MotDet").c_str(), platform::KEY_READ), 0);
  EXPECT_NE(motDet.QueryValueSize("LastX"), 0u);
  EXPECT_NE(motDet.QueryValueSize("LastY"), 0u);
}

}  // namespace
