// tmvidcap on a private X server, for a "DirectShow Device" media source on the test video
// device: the main program's SET_PARAM 1, 2 and 10 open the card's settings dialogs on the
// screen, and a frame size chosen in the format dialog is the size of the frames that follow.
//
// The dialogs are found and driven from outside, as a user would: xdotool finds the window by
// its title and types into it. With TAMREL_TEST_SHOTS set to a folder, a picture of the screen
// with each dialog open is saved there (ImageMagick's import).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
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
using tamrel::testing::WaitUntil;

constexpr int kMedia = 1;
constexpr char kDialogTitle[] = "Cam A Properties";

std::string Real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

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

class DShowDialogsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tamrel::testing::FindExecutable("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xvfb.Start(1024, 768)) << xvfb.Error();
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

  void Start(const std::string& devices) {
    const std::string program = (tamrel::testing::BinaryDir() / "programs" / "tmvidcap").string();
    const std::string line = BuildCaptureCommandLine(program, kMedia, main.Hwnd());
    vidcap = tamrel::testing::SpawnProgram(platform::SplitCommandLine(line),
                                           {std::string(platform::kTestVideoDevicesVariable) + "=" + devices,
                                            "QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return !main.Of(WM_TAMREL_IDENTIFY.Get()).empty(); }, kWaitMs))
        << "exit " << vidcap.Wait(0);
    capture = static_cast<HWND>(main.Of(WM_TAMREL_IDENTIFY.Get()).front().lParam);
    ASSERT_NE(capture, 0u);
  }

  // The next frame of source 0, asked for as a frame client asks.
  std::optional<ChannelFrame> AskFrame(DWORD id, ChannelReader& reader) {
    std::optional<ChannelFrame> frame;
    WaitUntil(
        [&] {
          platform::SendMessage(capture, WM_CAPTURE_GET_FRAME, id, 0);
          frame = reader.Next();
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

  tamrel::testing::XvfbServer xvfb;
  vidcaptest::Recorder main{"Tamrel"};
  CServerLink link;
  tamrel::testing::Process vidcap;
  HWND capture = 0;
};

TEST_F(DShowDialogsProcessTest, TheMainProgramsSettingsRequestsOpenTheCardsDialogsAndANewSizeIsServed) {
  const PrivateStructBytes record = dshowtest::DShowRecord(50, 0, 320, 240);
  dshowtest::MakePlainSource(kMedia, "21. DirectShow Device:Cam A", &record);
  ASSERT_NO_FATAL_FAILURE(Start("Cam A?sizes=320x240,160x120&fps=30&inputs=Composite,S-Video&tuner"));
  const DWORD id = static_cast<DWORD>(platform::SendMessage(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram));
  ASSERT_TRUE(IsCaptureClientReply(id));
  ChannelReader reader;
  ASSERT_TRUE(WaitUntil([&] { return reader.Open(kDevice, 0); }, kWaitMs));
  std::optional<ChannelFrame> frame = AskFrame(id, reader);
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
        frame = AskFrame(id, reader);
        return frame && frame->width == 160;
      },
      kWaitMs));
  EXPECT_EQ(frame->height, 120);
  EXPECT_TRUE(frame->test) << "the test pattern does not read back at the new size";
}

}  // namespace
