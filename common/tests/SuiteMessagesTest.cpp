// The suite's message names and parameter encodings, the command lines that carry the main
// window, and the single-instance probe against real processes.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "TestSupport.h"
#include "common/InstanceProbe.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/process/CommandLine.h"

namespace {

using linktest::Hex;
using linktest::ParseHex;
using platform::HWND;
using tamrel::testing::SpawnChild;

TEST(SuiteMessages, NamesAndNumbersAgreeWithRegisterWindowMessage) {
  EXPECT_STREQ(WM_TAMREL_IDENTIFY.Name(), "WM_TAMREL_IDENTIFY{549E4580-2D71-11d4-BE18-00D0B75DC1D3}");
  EXPECT_STREQ(kSuiteMessages[18]->Name(), "WM_TAMREL_HELP{549E4580-2D71-11d4-BE18-00D0B75DC1D3}");
  EXPECT_STREQ(WM_TAMREL_FINDOTHER.Name(), "WM_TAMREL_FINDOTHER{549E4580-2D71-11d4-BE18-00D0B75DC1D3}v35");
  EXPECT_STREQ(WM_RESP_STARTPROFILE.Name(), "WM_RESP_STARTPROFILE{DC5592E0-EACC-11d3-BE18-0080AD42E26C}");
  ASSERT_TRUE(RegisterSuiteMessages(SuiteProgram::Tamrel));
  std::vector<platform::UINT> numbers;
  for (const RegisteredMessage* m : kSuiteMessages) {
    const platform::UINT n = *m;
    EXPECT_GE(n, platform::kFirstRegisteredMessage);
    EXPECT_EQ(n, platform::RegisterWindowMessage(m->Name()));  // the same number for the same name
    numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end());
  // Used from many threads at once before any registration: one number.
  std::vector<std::thread> threads;
  std::vector<platform::UINT> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[static_cast<std::size_t>(i)] = WM_RESP_FINDOTHER; });
  for (auto& t : threads) t.join();
  for (platform::UINT n : seen) EXPECT_EQ(n, seen[0]);
  EXPECT_NE(seen[0], 0u);
}

TEST(SuiteMessages, ParameterEncodings) {
  // tmvidcap of capture device 21 announces 0x1501; kinds 1 and 2 carry the device.
  EXPECT_EQ(MakeIdentifyWord(ModuleKind::VideoCapture, 21), 0x1501u);
  EXPECT_EQ(MakeIdentifyWord(ModuleKind::MotionDetector), 4u);
  EXPECT_EQ(MakeIdentifyWord(ModuleKind::WebServerSupervisor), 8u);
  EXPECT_EQ(IdentifyKind(0x0C02), ModuleKind::ScreenCapture);
  EXPECT_EQ(IdentifyDevice(0x0C02), 12);
  EXPECT_EQ(MakeStatusWord(StatusState::Running, StatusKind::MotionProfile), 0x2004u);
  EXPECT_EQ(MakeStatusWord(StatusState::Stopped, StatusKind::Schedule), 0x1005u);
  EXPECT_EQ(StatusStateOf(0x3001), StatusState::Active);
  EXPECT_EQ(StatusKindOf(0x300E), StatusKind::MediaSource);
  EXPECT_EQ(MakeSourceId(21, 2), 0x00150002);
  EXPECT_EQ(SourceIdDevice(0x00150002), 21);
  EXPECT_EQ(SourceIdInput(0x00150002), 2);
  EXPECT_EQ(MakeViewerWord(21, 1), 0x1501u);
  EXPECT_EQ(ViewerWordDevice(0x1501), 21);
  EXPECT_EQ(ViewerWordSource(0x1501), 1);
  EXPECT_EQ(kQuitLinkClosed, 0x8153u);
  EXPECT_EQ(kQuitNoAnswer, 0x8154u);
}

TEST(SuiteCommandLine, BuildsTheFormsExactly) {
  // Media source 3, main window 0x12345.
  const std::string capture = BuildCaptureCommandLine("path", 3, 0x12345);
  EXPECT_EQ(capture, "path 3 CP:0x00012345:0");
  const std::vector<std::string> argv = platform::SplitCommandLine(capture);
  const std::vector<std::string> args(argv.begin() + 1, argv.end());
  EXPECT_EQ(ParseMediaSourceNumber(args), 3);
  EXPECT_EQ(ParseControllerWindow(args), 0x12345u);
  EXPECT_EQ(ParseControllerWindow(args, CpNumberBase::Detect), 0x12345u);

  EXPECT_EQ(BuildModuleCommandLine("/opt/tamrel/programs/scrgrab", "-dev 9", 0xABCDEF01), "/opt/tamrel/programs/scrgrab -dev 9 CP:0xabcdef01:0");
  EXPECT_EQ(BuildRecordingCommandLine("/p/rec", 7, 12, 0x10), "/p/rec 7 12 CP:0x00000010:0");
  EXPECT_EQ(BuildInstalledProgramCommandLine("/opt/tamrel", "QuorvexServer", 0x12345), "/opt/tamrel/programs/QuorvexServer CP:0x00012345");
  EXPECT_EQ(BuildIpNotifierCommandLine("/opt/tamrel", 0x12345), "/opt/tamrel/programs/ipnotify CP:0x00012345");
  EXPECT_EQ(BuildResourceMonitorCommandLine("/opt/tamrel", 0x12345), "/opt/tamrel/programs/tmrsmon TMHWND:00012345");
  // A path with a blank is quoted, so the split starts the program itself.
  const std::string spaced = BuildCaptureCommandLine("/home/a b/tmvidcap", 3, 0x12345);
  EXPECT_EQ(spaced, "\"/home/a b/tmvidcap\" 3 CP:0x00012345:0");
  EXPECT_EQ(platform::SplitCommandLine(spaced).front(), "/home/a b/tmvidcap");
  EXPECT_EQ(platform::SplitCommandLine(BuildInstalledProgramCommandLine("/opt/my tamrel", "QuorvexServer", 1)).front(),
            "/opt/my tamrel/programs/QuorvexServer");
}

TEST(SuiteCommandLine, TheMainWindowIsReadFromItsOwnArgument) {
  struct Case {
    const char* line;
    CpNumberBase base;
    HWND window;
  };
  const Case cases[] = {
      {"3 CP:0x00012345:0", CpNumberBase::Hexadecimal, 0x12345},
      {"CP:12345", CpNumberBase::Hexadecimal, 0x12345},   // hexadecimal without "0x"
      {"CP:12345", CpNumberBase::HexOrDecimal, 12345},
      {"CP:12345", CpNumberBase::Detect, 12345},
      {"CP:010", CpNumberBase::Detect, 8},               // strtoul's octal
      {"CP:0X1f", CpNumberBase::HexOrDecimal, 0x1F},
      // The last "CP:" argument counts; "CP:" inside another argument does not.
      {"/setup CP:0x1 CP:0x2", CpNumberBase::Hexadecimal, 2},
      {"/media/CP:0x999/clip CP:0x00000042:0", CpNumberBase::Hexadecimal, 0x42},
      {"\"x CP:0x77\" 3", CpNumberBase::Hexadecimal, 0},
      {"/media/CP:0x999", CpNumberBase::Hexadecimal, 0},
      // No number, or one past 32 bits, gives no window.
      {"CP:", CpNumberBase::Hexadecimal, 0},
      {"CP:zz", CpNumberBase::Hexadecimal, 0},
      {"CP:0x100000000", CpNumberBase::Hexadecimal, 0},
      {"", CpNumberBase::Hexadecimal, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseControllerWindow(std::string_view(c.line), c.base), c.window) << c.line;
}

TEST(SuiteCommandLine, MediaSourceNumberAndTrayOption) {
  EXPECT_EQ(ParseMediaSourceNumber(std::string_view("3 CP:0x00012345:0")), 3);
  EXPECT_EQ(ParseMediaSourceNumber(std::string_view("12")), 12);
  EXPECT_EQ(ParseMediaSourceNumber(std::string_view("")), -1);
  EXPECT_EQ(ParseMediaSourceNumber(std::string_view("CP:0x1 3")), -1);
  EXPECT_EQ(ParseMediaSourceNumber(std::string_view("-3")), -1);
  EXPECT_EQ(ParseMediaSourceNumber(std::string_view("99999999999")), -1);
  const std::vector<std::string> tray{"-Tray"}, path{"/opt/x-tray/y"}, none{};
  EXPECT_TRUE(HasTrayOption(tray));
  EXPECT_FALSE(HasTrayOption(path));
  EXPECT_FALSE(HasTrayOption(none));
}

// args: ready file, mode. Modes: "answer" (a window that answers FINDOTHER with its number),
// "wrong" (answers 0), "hang" (a window that stops looking at its queue), "mutex" (holds tamrel's
// instance mutex, no window). Writes its window (or 0) to the ready file, then runs until killed.
TAMREL_CHILD(InstanceChild) {
  const std::string mode = args.at(1);
  SingleInstance instance;
  if (mode == "mutex" && instance.Claim(kTamrelInstance, 10) != SingleInstance::Result::First) return 3;
  HWND hwnd = 0;
  if (mode != "mutex") {
    const platform::UINT findOther = WM_TAMREL_FINDOTHER;
    hwnd = platform::CreateWindow("TestInstance", mode, [findOther, mode](HWND, platform::UINT m, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
      if (m != findOther) return 0;
      return mode == "wrong" ? 0 : static_cast<platform::LRESULT>(findOther);
    });
  }
  linktest::WriteReady(args.at(0), Hex(hwnd));
  if (mode == "hang" || mode == "mutex") {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  linktest::PumpForever();
  return 0;
}

tamrel::testing::Process StartInstanceChild(const std::string& mode, HWND* hwnd) {
  static int serial = 0;
  const std::string ready = linktest::ReadyFile("instance-" + std::to_string(++serial));
  auto child = SpawnChild("InstanceChild", {ready, mode});
  const std::string text = linktest::WaitReady(ready);
  *hwnd = text.empty() ? 0 : ParseHex(text);
  return child;
}

TEST(InstanceProbe, FindsTheAnsweringWindowPastWrongAndHungOnes) {
  HWND answering = 0, wrong = 0, hung = 0;
  auto a = StartInstanceChild("answer", &answering);
  auto b = StartInstanceChild("wrong", &wrong);
  auto c = StartInstanceChild("hang", &hung);  // the newest: asked first
  ASSERT_NE(answering, 0u);
  ASSERT_NE(wrong, 0u);
  ASSERT_NE(hung, 0u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FindOtherInstance(WM_TAMREL_FINDOTHER, 1), answering);
  // The hung window costs at most its 200 ms: one round stays far below the bus's 5 s hung limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // Another program's probe message finds nobody.
  EXPECT_EQ(FindOtherInstance(WM_MOTDET_FINDOTHER, 2, 10), 0u);
}

TEST(InstanceProbe, ClaimTellsFirstFoundAndNotFound) {
  {
    SingleInstance first;
    EXPECT_EQ(first.Claim(kTamrelInstance, 10), SingleInstance::Result::First);
    // A window that answers in the same process is found by a second claim.
    const platform::UINT findOther = WM_TAMREL_FINDOTHER;
    const HWND mine = platform::CreateWindow("TestInstance", "Tamrel", [findOther](HWND, platform::UINT m, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
      return m == findOther ? static_cast<platform::LRESULT>(findOther) : 0;
    });
    // The answer comes from this thread's window: ask from another thread.
    SingleInstance second;
    std::atomic<SingleInstance::Result> result{SingleInstance::Result::Failed};
    std::thread asker([&] { result = second.Claim(kTamrelInstance, 10); });
    linktest::PumpUntil([&] { return result != SingleInstance::Result::Failed; });
    asker.join();
    EXPECT_EQ(result, SingleInstance::Result::OtherFound);
    EXPECT_EQ(second.OtherWindow(), mine);
    platform::DestroyWindow(mine);
  }
  // A holder of the mutex without a window (tmConfig holds tamrel's mutex): not found.
  HWND none = 1;
  auto holder = StartInstanceChild("mutex", &none);
  EXPECT_EQ(none, 0u);
  SingleInstance third;
  EXPECT_EQ(third.Claim(kTamrelInstance, 10), SingleInstance::Result::OtherNotFound);
  third.Release();
  // Once the holder is killed the mutex is gone with it.
  holder.Kill(9);
  holder.Wait(10000);
  SingleInstance fourth;
  EXPECT_EQ(fourth.Claim(kTamrelInstance, 10), SingleInstance::Result::First);
}

}  // namespace
