// tmvidcap as the main program starts it, for a "DirectShow Device" media source on the test
// video device: a plain card serves its frames through the frame channel, and a card behind a
// switcher (the emulator on a pty, reached as "COM1") serves each input's frames in turn, each
// taken after its switch and the settle time.
//
// The emulator tells each selection; the test writes the selected digit into the file from
// which the test device (in tmvidcap) reads the input number it stamps into every frame, so a
// frame shows which camera reached the card when it was made.
//
// The settings dialogs are opened on a private X server and driven from outside, as a user
// would: xdotool finds the window by its title and types into it. With TAMREL_TEST_SHOTS set to
// a folder, a picture of the screen with each dialog open is saved there (ImageMagick's import).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DShowTestSupport.h"
#include "MessagePump.h"
#include "Xvfb.h"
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
constexpr char kDialogTitle[] = "Cam A Properties";

std::string Real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

// Handles what is sent and posted to this thread's windows until the condition holds.
bool Pump(const std::function<bool()>& done, int timeoutMs = kWaitMs) { return tamrel::testing::PumpUntil(done, timeoutMs); }

DWORD Send(HWND hwnd, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
  return static_cast<DWORD>(platform::SendMessage(hwnd, message, w, l));
}

// Runs a tool of the test (fixed arguments, no shell) and gives its standard output.
std::string Output(const std::vector<std::string>& argv) {
  const std::filesystem::path out = tamrel::testing::MakeTempDir("tool") / "out";
  std::vector<std::string> all{"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$OUT\" 2>/dev/null"};
  all.insert(all.end(), argv.begin(), argv.end());
  tamrel::testing::Process tool = tamrel::testing::SpawnProgram(all, {"OUT=" + out.string()});
  tool.Wait(kWaitMs);
  return std::filesystem::exists(out) ? tamrel::testing::ReadFile(out) : std::string();
}

// The X window of the open settings dialog; empty while there is none.
std::string DialogWindow() {
  const std::string found = Output({"xdotool", "search", "--onlyvisible", "--name", std::string("^") + kDialogTitle + "$"});
  return found.substr(0, found.find('\n'));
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
    if (std::none_of(all.begin(), all.end(), [](const std::string& e) { return e.starts_with("QT_QPA_PLATFORM="); })) {
      all.push_back("QT_QPA_PLATFORM=offscreen");
    }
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

  // Sends SET_PARAM(code, value) as the main program does (the reply comes once the dialog is
  // closed), waits for the dialog, pictures the screen, types `keys` into the dialog and waits
  // for the reply.
  DWORD Dialog(int code, DWORD value, const std::string& shot, const std::vector<std::string>& keys) {
    std::future<DWORD> reply = std::async(std::launch::async, [this, code, value] {
      return static_cast<DWORD>(platform::SendMessage(capture, WM_TAMREL_SET_PARAM, code, value));
    });
    std::string window;
    EXPECT_TRUE(WaitUntil([&] { return !(window = DialogWindow()).empty(); }, kWaitMs)) << "no dialog for " << code;
    if (window.empty()) {
      vidcap.Kill();  // ends the send
      return reply.get();
    }
    if (const char* shots = std::getenv("TAMREL_TEST_SHOTS")) {
      Output({"import", "-window", "root", (std::filesystem::path(shots) / (shot + ".png")).string()});
    }
    Output({"xdotool", "windowfocus", "--sync", window});
    std::vector<std::string> type{"xdotool", "key", "--delay", "100"};
    type.insert(type.end(), keys.begin(), keys.end());
    Output(type);
    EXPECT_TRUE(WaitUntil([&] { return DialogWindow().empty(); }, kWaitMs)) << "the dialog for " << code << " stays";
    return reply.get();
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

TEST_F(DShowVidCapProcessTest, TheMainProgramsSettingsRequestsOpenTheCardsDialogsAndANewSizeIsServed) {
  if (tamrel::testing::FindExecutable("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  tamrel::testing::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start(1024, 768)) << xvfb.Error();
  const PrivateStructBytes record = dshowtest::DShowRecord(50, 0, 320, 240);
  dshowtest::MakePlainSource(kMedia, "21. DirectShow Device:Cam A", &record);
  ASSERT_NO_FATAL_FAILURE(Start({std::string(platform::kTestVideoDevicesVariable) +
                                     "=Cam A?sizes=320x240,160x120&fps=30&inputs=Composite,S-Video&tuner",
                                 "QT_QPA_PLATFORM=xcb"}));
  const DWORD id = static_cast<DWORD>(platform::SendMessage(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram));
  ASSERT_TRUE(IsCaptureClientReply(id));
  ChannelReader reader;
  ASSERT_TRUE(WaitUntil([&] { return reader.Open(kDevice, 0); }, kWaitMs));
  std::optional<ChannelFrame> frame = AskFrame(id, 0, reader);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 320);

  // "Video Source..." and the entry of the crossbar dialog, each left with Escape; then
  // "Video Format...", where the next size down is chosen and taken with Enter.
  EXPECT_EQ(Dialog(2, 0, "video-source", {"Escape"}), 1u);
  EXPECT_EQ(Dialog(10, static_cast<DWORD>(kDialogCrossbar) << 16, "video-crossbar", {"Escape"}), 1u);
  EXPECT_EQ(Dialog(10, static_cast<DWORD>(kDialogTuner) << 16, "tv-tuner", {"Escape"}), 1u);
  EXPECT_EQ(Dialog(1, 0, "video-format", {"Down", "Return"}), 1u);

  // The format is the card's record now, and the frames that follow have it.
  const std::vector<platform::BYTE> stored = dshowtest::StoredPrivateStruct(kMedia);
  PrivateStructBytes bytes{};
  ASSERT_GE(stored.size(), bytes.size());
  std::copy_n(stored.begin(), bytes.size(), bytes.begin());
  EXPECT_EQ(PrivateStructFields::Decode(bytes).width, 160u);
  ASSERT_TRUE(WaitUntil(
      [&] {
        frame = AskFrame(id, 0, reader);
        return frame && frame->width == 160;
      },
      kWaitMs));
  EXPECT_EQ(frame->height, 120);
  EXPECT_TRUE(frame->test) << "the test pattern does not read back at the new size";
}

}  // namespace
