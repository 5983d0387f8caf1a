// The user's story with the detector's windows in one run: a real tmvidcap captures the screen
// of a private X server; the detector's window and dialogs run in the test's process (offscreen)
// with the test as their user. The user makes a profile for the screen in the setup dialog (name,
// sensitivity, a region drawn on a still of the screen, a response made with the response
// program), starts it from the detector's window, moves something on the screen and sees the
// level, the cells and the event. The main program's commands (edit, update, stop, start,
// delete) come over the bus from a thread of the "main program" and are answered as it expects.
// With TAMREL_SHOTS_DIR set, the windows are saved there as PNGs.
#include <algorithm>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

#include <QApplication>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include "CapturePeer.h"
#include "DetectorFixture.h"
#include "EngineFixture.h"
#include "ScreenPainter.h"
#include "ScreenSource.h"
#include "TestSupport.h"
#include "Xvfb.h"
#include "common/RegKeyEntry.h"
#include "common/SuiteCommandLine.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/MotDetProfile.h"
#include "motiondetect/ui/MotDetDlg.h"
#include "motiondetect/ui/ProfileSetupDlg.h"
#include "motiondetect/ui/RegionDlg.h"
#include "motiondetect/ui/ResponsePage.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiConstants.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using namespace motdet_test;
using platform::uitest::RunUntil;

constexpr WPARAM kRunning = 0x2004, kMotion = 0x3004, kStopped = 0x1004;
constexpr WPARAM kNoStartAfterwards = 0x8000;

void Shoot(QWidget* widget, const std::string& name) {
  const char* dir = std::getenv("TAMREL_SHOTS_DIR");
  if (dir == nullptr || widget == nullptr) return;
  std::filesystem::create_directories(dir);
  widget->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// Runs act once on the dialog of type T as soon as it is the modal window on top, from the loop
// that the dialog's own DoModal runs.
template <class T>
void WhenModal(std::function<void(T&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* top = QApplication::activeModalWidget();
    T* dialog = top != nullptr ? dynamic_cast<T*>(platform::Wnd::FromWidget(top)) : nullptr;
    if (dialog == nullptr) return;
    timer->stop();
    timer->deleteLater();
    act(*dialog);
  });
  timer->start();
}

int CountPixels(const QImage& image, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++count;
  return count;
}

class UserStoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!m_xvfb.Start(kScreenWidth, kScreenHeight, 24)) GTEST_SKIP() << m_xvfb.Error();
    m_fakes = InstallFakePrograms();
    const fs::path programs = tamrel::testing::InstallDir() / "programs";
    fs::copy_file(tamrel::testing::BinaryDir() / "programs" / "tmvidcap", programs / "tmvidcap",
                  fs::copy_options::overwrite_existing);
    PutString(kProduct, "Installed Dir", fs::canonical(tamrel::testing::InstallDir()).string());
    g_installDir = fs::canonical(tamrel::testing::InstallDir()).string();
    PutString(kProduct, "Debug Dir", fs::canonical(platform::ProgramFolder()).parent_path().string());
    m_peer = std::make_unique<CapturePeer>(kScreenDevice, CapturePeer::CaptureSide::Process);
    // The board stays while its connection does: with its last client gone, the X server starts
    // afresh with a black screen.
    m_background = std::make_unique<ScreenPainter>();
    ASSERT_TRUE(m_background->Ok());
    m_background->Background(kScreenWidth, kScreenHeight);
    MakeScreenSource();

    platform::uitest::Qt();
    platform::SetResourceProgram("QuorMotDet");
    if (!g_productSettings.HasRoot()) {
      ASSERT_TRUE(g_productSettings.OpenRoot(kProduct, platform::KEY_READ | platform::KEY_WRITE));
    }
    // The user answers Yes to a question with Yes and No, No to one with Cancel as well.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      m_boxes.push_back(request.text);
      if ((request.flags & 0xF) == platform::MB_YESNO) return platform::IDYES;
      if ((request.flags & 0xF) == platform::MB_YESNOCANCEL) return platform::IDNO;
      return platform::EscapeResult(request.flags);
    });

    // The test clock runs at about twice real time.
    m_driving = true;
    m_driver = std::thread([this] {
      while (m_driving) {
        m_clock.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const std::string program = (programs / "tmvidcap").string();
    const std::string line = BuildCaptureCommandLine(program, kMediaSource, m_peer->MainWindow());
    m_vidcap = tamrel::testing::SpawnProgram(platform::SplitCommandLine(line), {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return m_peer->AnnouncedCapture() != 0; }, 30000));
  }

  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    m_driving = false;
    if (m_driver.joinable()) m_driver.join();
    m_peer.reset();
    if (m_vidcap.Running()) {
      EXPECT_EQ(m_vidcap.Wait(30000), 0);
    }
  }

  // A command of the main program, sent from a thread of its own over the bus; the detector's
  // loop runs meanwhile. The reply, or 0xDEAD when none came.
  LRESULT Command(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto reply = std::async(std::launch::async, [=] {
      platform::DWORD_PTR result = 0xDEAD;
      platform::SendMessageTimeout(window, message, wParam, lParam, 0, 20000, &result);
      return static_cast<LRESULT>(result);
    });
    EXPECT_TRUE(RunUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    return reply.get();
  }

  bool SawStatus(WPARAM word, std::size_t from) {
    const auto words = m_peer->StatusWords();
    return std::find(words.begin() + static_cast<std::ptrdiff_t>(std::min(from, words.size())), words.end(), word) !=
           words.end();
  }

  tamrel::testing::XvfbServer m_xvfb;
  platform::TestClock m_clock{50000};
  std::atomic<bool> m_driving{false};
  std::thread m_driver;
  FakePrograms m_fakes;
  std::unique_ptr<CapturePeer> m_peer;
  tamrel::testing::Process m_vidcap;
  MotionPainter m_painter;
  std::unique_ptr<ScreenPainter> m_background;
  std::vector<std::string> m_boxes;
};

TEST_F(UserStoryTest, AProfileMadeInTheSetupDialogWatchesTheScreenAndAnswersTheMainProgram) {
  CMotDetDlg window(m_peer->MainWindow());
  ASSERT_TRUE(window.Create());
  const HWND detector = window.GetSafeHwnd();
  EXPECT_EQ(window.ProfileTable()->count(), 0);
  EXPECT_EQ(window.GetWindowText(), "Tamrel Motion Detection");

  // The main program asks for a new profile of the screen (device 12, input 1), not to be
  // started: the user names it, sets the sensitivity, draws the region on a still of the screen
  // (the right half ignored) and makes a response for the slight level.
  int regionWidth = 0;
  RegionMask drawn{};
  WhenModal<CProfileSetupDlg>([&](CProfileSetupDlg& setup) {
    platform::PropertyPage* general = setup.GetPage(0);
    general->SetDlgItemText(1058, "Desk");
    general->GetDlgItemAs<QSlider>(1018)->setValue(700);
    Shoot(setup.Widget(), "story-setup-general");
    WhenModal<CRegionDlg>([&](CRegionDlg& region) {
      CRegionCanvas* canvas = region.Canvas();
      const int w = canvas->width();
      const int h = canvas->height();
      regionWidth = w;
      canvas->DrawStroke({{w / 2, 0}, {w, 0}, {w, h}, {w / 2, h}});
      drawn = canvas->ReadMask();
      Shoot(region.Widget(), "story-region-editor");
      region.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
    });
    general->SendMessage(platform::WM_COMMAND, 1059, 0);  // Region..., with a still from tmvidcap
    setup.SetActivePage(1);
    auto* responses = static_cast<CResponsePage*>(setup.GetPage(1));
    responses->SendMessage(platform::WM_COMMAND, 1045, 0);  // Change for the slight level
    RunUntil([&] { return !responses->IsBusy(); }, 20000);
    Shoot(setup.Widget(), "story-setup-responses");
    setup.SetActivePage(2);
    Shoot(setup.Widget(), "story-setup-logs");
    setup.PressButton(platform::IDOK);
  });
  platform::PostMessage(detector, WM_TAMREL_NEW_PROFILE, kNoStartAfterwards,
                        static_cast<LPARAM>(platform::MAKELONG(1, kScreenDevice)));
  ASSERT_TRUE(RunUntil([&] { return window.ProfileTable()->count() == 1; }, 60000)) << m_boxes.size();
  ASSERT_GT(regionWidth, 0) << "the region editor never opened";
  EXPECT_EQ(drawn[0], 1);                    // left: watched
  EXPECT_EQ(drawn[kMaskWidth - 1], 0);       // right: ignored
  const int id = window.ProfileTable()->item(0)->data(Qt::UserRole).toInt();
  EXPECT_EQ(window.ProfileTable()->item(0)->text(), "Desk");
  EXPECT_EQ(window.DisplayedProfile(), id);
  CRegKeyEntry key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKey(id).c_str(), platform::KEY_READ), 0);
  MotDetProfile saved;
  ASSERT_TRUE(LoadProfile(id, saved));
  EXPECT_EQ(saved.slider, 700);
  EXPECT_EQ(saved.mask[0], 1);
  EXPECT_EQ(saved.mask[kMaskWidth - 1], 0);
  EXPECT_EQ(saved.sourceValue, EncodeProfileSource(kScreenDevice, 1));
  // The levels above got copies of the slight level's response, with their own ids.
  std::vector<std::string> responseIds;
  for (const char* name : {"Response_1", "Response_2", "Response_3"}) {
    responseIds.push_back(std::to_string(static_cast<int>(key.GetDwordDefault(name, static_cast<DWORD>(-1)))));
  }
  const int slight = std::stoi(responseIds[0]);
  EXPECT_EQ(std::set<std::string>(responseIds.begin(), responseIds.end()).size(), 3u);
  // A fresh store: the first response profile ever made is 1.
  EXPECT_EQ(slight, 1) << (m_boxes.empty() ? std::string() : m_boxes.back());
  key.Close();
  ASSERT_FALSE(ReadArgvLines(m_fakes.quorRespLog).empty());
  EXPECT_EQ(ReadArgvLines(m_fakes.quorRespLog)[0], (std::vector<std::string>{"/new", std::to_string(slight)}));
  ASSERT_TRUE(RunUntil([&] { return !m_peer->Updates().empty(); }, 10000));
  EXPECT_EQ(m_peer->Updates().back().profile, id);

  // The user opens the window and starts the profile with its Start/Stop button.
  platform::PostMessage(detector, WM_TAMREL_WAKE, 0, 0);
  ASSERT_TRUE(RunUntil([&] { return window.IsWindowVisible(); }, 10000));
  window.SendMessage(platform::WM_COMMAND, 1000, 0);
  ASSERT_TRUE(RunUntil([&] { return window.RunningProfiles() == std::vector<int>{id} && SawStatus(kRunning, 0); }, 30000));
  EXPECT_EQ(window.GetWindowText(), "Motion Detection - Desk");

  // Something moves in the watched half: the meter shows the level, the picture the ignored
  // cells (blue) and the cells with motion (pink), and the main program hears of the motion.
  const std::size_t before = m_peer->StatusWords().size();
  int highest = 0;
  bool ignoredShown = false;
  bool motionShown = false;
  m_painter.SetMoving(true);
  const bool seen = RunUntil(
      [&] {
        highest = std::max(highest, window.Meter()->Pos());
        const QImage& picture = window.PreviewImage();
        ignoredShown = ignoredShown || CountPixels(picture, qRgb(0, 0, 255)) > 0;
        if (!motionShown && CountPixels(picture, qRgb(255, 0, 128)) > 0) {
          motionShown = true;
          Shoot(window.Widget(), "story-main-window-motion");
        }
        return SawStatus(kMotion, before) && highest > 0 && ignoredShown && motionShown;
      },
      60000);
  m_painter.SetMoving(false);
  ASSERT_TRUE(seen) << "level " << highest << " ignored cells " << ignoredShown << " motion cells " << motionShown;
  // Hidden by the main program, the window is sent no frames; shown again, it is.
  ASSERT_EQ(window.PreviewWindowOf(id), window.GetSafeHwnd());
  EXPECT_EQ(Command(detector, WM_TAMREL_DISAPPEAR, 1, 0), 0);
  EXPECT_EQ(window.PreviewWindowOf(id), platform::HWND{0});
  EXPECT_EQ(Command(detector, WM_TAMREL_DISAPPEAR, 0, 0), 0);
  EXPECT_TRUE(window.IsWindowVisible());
  EXPECT_EQ(window.PreviewWindowOf(id), window.GetSafeHwnd());
  // The event: its response started, its pages written.
  ASSERT_TRUE(RunUntil([&] { return ReadArgvLines(m_fakes.quorRespLog).size() >= 2; }, 30000));
  // The event's level (any of the three, as the screen's motion goes) started its response.
  const std::vector<std::string> run = ReadArgvLines(m_fakes.quorRespLog)[1];
  ASSERT_EQ(run.size(), 3u);
  EXPECT_EQ(run[0], "/run");
  EXPECT_NE(std::find(responseIds.begin(), responseIds.end(), run[1]), responseIds.end()) << run[1];
  ASSERT_TRUE(RunUntil([&] { return fs::exists(ProfileFolder(id) / "desc.txt"); }, 30000));
  EXPECT_EQ(ReadText(ProfileFolder(id) / "desc.txt"), "Desk");

  // The main program: EDIT opens the setup dialog over the running profile (the user changes
  // the sensitivity), UPDATE takes a name the main program wrote, STOP ends the profile, START
  // brings it back, and DELETE removes it while it runs, its keys once its thread has ended.
  WhenModal<CProfileSetupDlg>([&](CProfileSetupDlg& setup) {
    setup.GetPage(0)->GetDlgItemAs<QSlider>(1018)->setValue(300);
    setup.PressButton(platform::IDOK);
  });
  EXPECT_EQ(Command(detector, WM_TAMREL_EDIT_PROFILE, 0, id), 0);
  EXPECT_EQ(window.RunningProfiles(), std::vector<int>{id});
  ASSERT_TRUE(LoadProfile(id, saved));
  EXPECT_EQ(saved.slider, 300);
  PutString(ProfileKey(id), "Description", "Desk (screen)");
  EXPECT_EQ(Command(detector, WM_TAMREL_UPDATE_PROFILE, 4, id), 1);
  EXPECT_EQ(window.ProfileTable()->item(0)->text(), "Desk (screen)");

  const std::size_t beforeStop = m_peer->StatusWords().size();
  EXPECT_EQ(Command(detector, WM_TAMREL_STOP_PROFILE, 0, id), 0);
  ASSERT_TRUE(RunUntil([&] { return window.RunningProfiles().empty() && SawStatus(kStopped, beforeStop); }, 30000));
  EXPECT_EQ(Command(detector, WM_TAMREL_START_PROFILE, 1, id), 1);
  ASSERT_TRUE(RunUntil([&] { return window.RunningProfiles() == std::vector<int>{id}; }, 30000));

  m_boxes.clear();
  EXPECT_EQ(Command(detector, WM_TAMREL_DELETE_PROFILE, 0, id), 1);
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_NE(m_boxes[0].find("This profile is currently running."), std::string::npos) << m_boxes[0];
  EXPECT_EQ(window.ProfileTable()->count(), 0);
  ASSERT_TRUE(RunUntil([&] { return window.RunningProfiles().empty(); }, 30000));
  EXPECT_NE(key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKey(id).c_str(), platform::KEY_READ), 0);
  EXPECT_TRUE(fs::exists(ProfileFolder(id))) << "the logs were kept";
}

}  // namespace
