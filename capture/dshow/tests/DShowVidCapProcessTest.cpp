// tmvidcap as the main program starts it, for a "DirectShow Device" media source on the test
// video device: a plain card serves its frames through the frame channel, and a card behind a
// switcher (the emulator on a pty, reached as "COM1") serves each input's frames in turn, each
// taken after its switch and the settle time.
//
// The emulator tells each selection; the test writes the selected digit into the file from
// which the test device (in tmvidcap) reads the input number it stamps into every frame, so a
// frame shows which camera reached the card when it was made.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DShowTestSupport.h"
#include "MessagePump.h"
#include "capture/vidcap/tests/VidCapTestSupport.h"
#include "common/ServerLink.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "platform/kernel/Tick.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "platform/video/VideoDevices.h"

namespace {

using dshowtest::ChannelFrame;
using dshowtest::ChannelReader;
using dshowtest::kDevice;
using dshowtest::kProductKey;
using dshowtest::kWaitMs;
using platform::DWORD;
using platform::HWND;
using tamrel::fakes::SwitcherEmulator;
using tamrel::testing::WaitUntil;

constexpr int kMedia = 1;

std::string Real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

// Handles what is sent and posted to this thread's windows until the condition holds.
bool Pump(const std::function<bool()>& done, int timeoutMs = kWaitMs) { return tamrel::testing::PumpUntil(done, timeoutMs); }

DWORD Send(HWND hwnd, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
  return static_cast<DWORD>(platform::SendMessage(hwnd, message, w, l));
}

// The main program's side: its window and server link, the installation tmvidcap finds, and
// tmvidcap started with the main program's command line.
class DShowVidCapProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tmvidcap (in the build's programs folder) finds instance "1" by "Installed Dir".
    dshowtest::SetText(kProductKey, "Installed Dir", Real(tamrel::testing::BinaryDir()));
    dshowtest::SetText(kProductKey, "Debug Dir",
                       Real(std::filesystem::path(platform::ProgramPath()).parent_path().parent_path()));
    ASSERT_EQ(link.Open(main.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  }
  void TearDown() override {
    if (vidcap.Running() && capture != 0) {
      platform::PostMessage(capture, WM_TAMREL_QUIT, kQuitEverything, 0);
      vidcap.Wait(kWaitMs);
    }
    vidcap.Kill();
    link.Close();
  }

  // Starts tmvidcap with "%s %d CP:0x%08x:%d" and waits for its announcement.
  void Start(const std::vector<std::string>& env) {
    const std::string program = (tamrel::testing::BinaryDir() / "programs" / "tmvidcap").string();
    const std::string line = BuildCaptureCommandLine(program, kMedia, main.Hwnd());
    std::vector<std::string> all = env;
    all.push_back("QT_QPA_PLATFORM=offscreen");
    vidcap = tamrel::testing::SpawnProgram(platform::SplitCommandLine(line), all);
    ASSERT_TRUE(Pump([&] { return !main.Of(WM_TAMREL_IDENTIFY.Get()).empty(); })) << "exit " << vidcap.Wait(0);
    const platform::MSG m = main.Of(WM_TAMREL_IDENTIFY.Get()).front();
    EXPECT_EQ(m.wParam, MakeIdentifyWord(ModuleKind::VideoCapture, kDevice));
    capture = static_cast<HWND>(m.lParam);
    ASSERT_NE(capture, 0u);
  }

  // A frame of `source` newer than the last one read from `reader`, asked for as a frame
  // client asks.
  std::optional<ChannelFrame> AskFrame(DWORD id, int source, ChannelReader& reader) {
    std::optional<ChannelFrame> frame;
    WaitUntil(
        [&] {
          Send(capture, WM_CAPTURE_GET_FRAME, id, source);
          frame = reader.Next();
          if (!frame) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return frame.has_value();
        },
        kWaitMs);
    return frame;
  }

  vidcaptest::Recorder main{"Tamrel"};
  CServerLink link;
  tamrel::testing::Process vidcap;
  HWND capture = 0;
};

TEST_F(DShowVidCapProcessTest, APlainCardServesItsFramesAtTheDevicesRowStep) {
  const PrivateStructBytes record = dshowtest::DShowRecord(50, 0, 160, 120);
  dshowtest::MakePlainSource(kMedia, "21. DirectShow Device:Cam A", &record);
  ASSERT_NO_FATAL_FAILURE(Start(
      {std::string(platform::kTestVideoDevicesVariable) + "=Other;Cam A?sizes=320x240,160x120&fps=60&format=RGB3&pad=6"}));
  EXPECT_EQ(platform::GetWindowText(capture), "tmVidcap - Cam A (DirectShow Device)");

  const DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(IsCaptureClientReply(id));
  ASSERT_TRUE(WaitUntil([&] { return Send(capture, WM_CAPTURE_FRAME_SIZE, 0, 0) == ((120u << 16) | 160u); }, kWaitMs));
  ChannelReader reader;
  ASSERT_TRUE(WaitUntil([&] { return reader.Open(kDevice, 0); }, kWaitMs));
  std::uint32_t last = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::optional<ChannelFrame> frame = AskFrame(id, 0, reader);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 160);
    EXPECT_EQ(frame->height, 120);
    EXPECT_EQ(frame->rowBytes, 486);  // the device's row step
    ASSERT_TRUE(frame->test) << "the test pattern does not read back: rows misplaced";
    EXPECT_EQ(frame->test->input, 0u);
    if (i > 0) {
      EXPECT_GT(frame->test->counter, last);
    }
    last = frame->test->counter;
  }
  EXPECT_EQ(Send(capture, WM_CAPTURE_GET_FRAME, id, 0), id);

  platform::PostMessage(capture, WM_TAMREL_QUIT, kQuitEverything, 0);
  EXPECT_EQ(vidcap.Wait(kWaitMs), 0);
}

TEST_F(DShowVidCapProcessTest, AClientAskingFasterThanTheCardGetsNearlyEveryFrame) {
  constexpr std::uint32_t kFramesToWatch = 30;
  const PrivateStructBytes record = dshowtest::DShowRecord(50, 0, 160, 120);
  dshowtest::MakePlainSource(kMedia, "21. DirectShow Device:Cam A", &record);
  ASSERT_NO_FATAL_FAILURE(
      Start({std::string(platform::kTestVideoDevicesVariable) + "=Cam A?sizes=160x120&fps=10"}));
  const DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(IsCaptureClientReply(id));
  ChannelReader reader;
  ASSERT_TRUE(WaitUntil([&] { return reader.Open(kDevice, 0); }, kWaitMs));
  // About five requests per frame of the card; every frame carries the card's frame counter.
  std::vector<std::uint32_t> counters;
  ASSERT_TRUE(WaitUntil(
      [&] {
        Send(capture, WM_CAPTURE_GET_FRAME, id, 0);
        while (const std::optional<ChannelFrame> frame = reader.Next()) {
          if (frame->test) counters.push_back(frame->test->counter);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return counters.size() > 1 && counters.back() - counters.front() >= kFramesToWatch;
      },
      kWaitMs));
  const std::uint32_t made = counters.back() - counters.front() + 1;
  EXPECT_GT(counters.size() * 4, made * 3) << counters.size() << " of " << made << " frames of the card reached the client";

  platform::PostMessage(capture, WM_TAMREL_QUIT, kQuitEverything, 0);
  EXPECT_EQ(vidcap.Wait(kWaitMs), 0);
}

// One selection the switcher made: its digit and when.
struct Switch {
  int digit;
  DWORD tick;
};

TEST_F(DShowVidCapProcessTest, ACardBehindASwitcherServesEachInputAfterItsSwitchAndTheSettleTime) {
  constexpr DWORD kSettleMs = 150;
  constexpr int kInputs = 3;
  SwitcherEmulator emulator{SwitcherEmulator::Behaviour{.model = 1}};
  const std::string selectedFile = (tamrel::testing::MakeTempDir("switch") / "selected").string();
  std::mutex lock;
  std::vector<Switch> switches;
  emulator.SetSelectionListener([&](const SwitcherEmulator::Selection& selection) {
    const std::string temporary = selectedFile + ".new";
    tamrel::testing::WriteFile(temporary, std::to_string(selection.digit));
    std::filesystem::rename(temporary, selectedFile);
    std::lock_guard<std::mutex> guard(lock);
    switches.push_back({selection.digit, platform::GetTickCount()});
  });
  // The last switch before a tick.
  const auto switchBefore = [&](DWORD tick) -> std::optional<Switch> {
    std::lock_guard<std::mutex> guard(lock);
    std::optional<Switch> found;
    for (const Switch& s : switches) {
      if (static_cast<std::int32_t>(platform::TickDiff(tick, s.tick)) >= 0) found = s;
    }
    return found;
  };

  dshowtest::MakeSwitchedSource(kMedia, "21. DirectShow Device:Cam A", dshowtest::DShowRecord(kSettleMs, 0, 160, 120),
                                kInputs);
  ASSERT_NO_FATAL_FAILURE(Start({std::string(platform::kTestVideoDevicesVariable) +
                                     "=Cam A?sizes=160x120&fps=60&inputfile=" + selectedFile,
                                 "TAMREL_SERIAL_PORTS=COM1=" + emulator.Path()}));
  // The set-up selected the first input.
  ASSERT_TRUE(WaitUntil([&] { return emulator.Selected().digit == 1; }, kWaitMs))
      << "switcher log: " << emulator.Log() << ", tmvidcap exit " << vidcap.Wait(0);

  std::vector<DWORD> ids;
  std::vector<std::unique_ptr<ChannelReader>> readers;
  for (int source = 0; source < kInputs; ++source) {
    ids.push_back(Send(capture, WM_CAPTURE_ADD_CLIENT, source, kClientTagMainProgram));
    ASSERT_TRUE(IsCaptureClientReply(ids.back())) << source;
    readers.push_back(std::make_unique<ChannelReader>());
    ASSERT_TRUE(WaitUntil([&] { return readers.back()->Open(kDevice, source); }, kWaitMs)) << source;
  }
  EXPECT_EQ(Send(capture, WM_CAPTURE_CLIENT_COUNT, 0, 2), 3u);  // the clients of the process

  bool first = true;
  for (int input : {1, 2, 3, 1, 3}) {
    SCOPED_TRACE(input);
    const int source = input - 1;
    ChannelReader& reader = *readers[static_cast<std::size_t>(source)];
    while (reader.Next()) {
    }  // frames of earlier requests
    const std::optional<ChannelFrame> frame = AskFrame(ids[static_cast<std::size_t>(source)], source, reader);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 160);
    ASSERT_TRUE(frame->test);
    EXPECT_EQ(frame->test->input, static_cast<std::uint32_t>(input)) << "a frame of another camera";
    const std::optional<Switch> last = switchBefore(frame->stamp);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->digit, input);
    // The first input was selected by the set-up, which does not wait; every later one was
    // switched to for this frame.
    if (!first) {
      EXPECT_GE(platform::TickDiff(frame->stamp, last->tick), kSettleMs);
    }
    first = false;
  }
  EXPECT_TRUE(emulator.Violations().empty()) << emulator.Violations().front();

  platform::PostMessage(capture, WM_TAMREL_QUIT, kQuitEverything, 0);
  EXPECT_EQ(vidcap.Wait(kWaitMs), 0);
  capture = 0;
}

}  // namespace
