// The QuorResp program as the motion detector starts it, offscreen: the command line, the run
// mode that ends when its actions are done, the hand-over of a second "/run" to the runner, an
// editor that never takes a hand-over, and the fate of a "/new" profile.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/bus/Bus.h"
#include "platform/sound/tests/WavBuilder.h"
#include "platform/ui/UiConstants.h"
#include "response/tests/ResponseFixture.h"

namespace {

using namespace tamrel::testing;
namespace fs = std::filesystem;

// A TCP listener on 127.0.0.1 that accepts and then says nothing, so that an SMTP client waits.
class SilentServer {
 public:
  SilentServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listener, 4);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length);
    m_port = ntohs(addr.sin_port);
  }
  ~SilentServer() {
    CloseClient();
    ::close(m_listener);
  }
  int Port() const { return m_port; }
  bool Accept(int timeoutMs) {
    return WaitUntil([&] {
      m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      return m_client >= 0;
    }, timeoutMs);
  }
  void CloseClient() {
    if (m_client >= 0) ::close(m_client);
    m_client = -1;
  }

 private:
  int m_listener = -1;
  int m_client = -1;
  int m_port = 0;
};

class QuorRespProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestProduct();
    // The program finds this instance from its own folder, one level up.
    CRegKeyEntry key;
    ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, kTestProductKey, platform::KEY_ALL_ACCESS), 0);
    ASSERT_EQ(key.SetString("Debug Dir", fs::canonical(BinaryDir()).c_str()), 0);
    folder = MakeTempDir("runs");
    fs::copy_file(SourceDir() / "tests/fakes/record_argv.sh", folder / "record");
  }

  Process Start(const std::vector<std::string>& args, const std::string& record = "runner") {
    std::vector<std::string> argv{(BinaryDir() / "programs" / "QuorResp").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnProgram(argv, {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=escape",
                               "TAMREL_SOUND_DEVICE=null", "ARGV_RECORD=" + (folder / record).string()});
  }

  // A profile whose program action records its arguments (under the starter's ARGV_RECORD).
  void ProgramProfile(int id, const std::string& parameters) {
    ProfileWriter(id)
        .Active(ResponseAction::Program)
        .Text(ResponseValue::kRunPath, (folder / "record").string())
        .Text(ResponseValue::kRunParameters, parameters);
  }

  static platform::HWND DialogWindow() { return platform::FindWindow(nullptr, "Tamrel Response"); }

  fs::path folder;
};

TEST_F(QuorRespProgram, EndsAtOnceWithoutAProfile) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"/run"}, {"0"}, {"run", "7"}, {"/RUN", "7", "1"}}) {
    auto program = Start(args);
    EXPECT_EQ(program.Wait(30000), 0) << (args.empty() ? "" : args[0]);
  }
}

// "/run 7 0" runs every active action (sound on the null device, the program) and ends.
TEST_F(QuorRespProgram, RunModeRunsTheActionsAndEnds) {
  WriteFile(folder / "bell.wav", PcmWave(1, 8000, 800));
  ProgramProfile(7, "motion \"front door\"");
  ProfileWriter(7).Active(ResponseAction::Sound).Text(ResponseValue::kAudioFile, (folder / "bell.wav").string());
  auto program = Start({"/run", "7", "0"});
  EXPECT_EQ(program.Wait(60000), 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder / "runner"); }, 30000));
  EXPECT_EQ(ReadFile(folder / "runner"), std::string("motion\0front door\0", 18));
  EXPECT_NE(ReadProfileNumber(7, "Audio Run Time"), 0xDEADBEEFu);
  EXPECT_NE(ReadProfileNumber(7, "Run Run Time"), 0xDEADBEEFu);
  EXPECT_EQ(DialogWindow(), 0u);
}

// While a runner is busy (its mail waits for a silent server), "/run 8 8" hands its request
// over and ends; the runner starts the program (under its own environment) and ends once its
// mail has failed.
TEST_F(QuorRespProgram, SecondRunIsHandedToTheRunner) {
  SilentServer smtp;
  ProfileWriter(5)
      .Active(ResponseAction::Email)
      .Text(ResponseValue::kEmailServer, "127.0.0.1")
      .Number(ResponseValue::kEmailPort, static_cast<platform::DWORD>(smtp.Port()))
      .Text(ResponseValue::kEmailFrom, "cam@example.com")
      .Text(ResponseValue::kEmailSendTo, "me@example.com");
  ProgramProfile(8, "handed");
  auto runner = Start({"/run", "5", "2"});
  ASSERT_TRUE(smtp.Accept(30000));
  auto second = Start({"/run", "8", "8"}, "second");
  EXPECT_EQ(second.Wait(30000), 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder / "runner"); }, 30000));
  EXPECT_EQ(ReadFile(folder / "runner"), std::string("handed\0", 7));
  EXPECT_FALSE(fs::exists(folder / "second"));
  EXPECT_EQ(runner.Wait(200), -1);  // still busy with its mail
  smtp.CloseClient();
  EXPECT_EQ(runner.Wait(60000), 0);
}

// An open editor is never taken for a runner: "/run" runs by itself; the editor stays open
// until Cancel, and a bare id keeps its profile.
TEST_F(QuorRespProgram, AnEditorNeverTakesARun) {
  ProgramProfile(7, "by itself");
  auto editor = Start({"7"}, "editor");
  ASSERT_TRUE(WaitUntil([] { return DialogWindow() != 0; }, 30000));
  const platform::HWND editorWindow = DialogWindow();
  auto run = Start({"/run", "7", "8"}, "run");
  EXPECT_EQ(run.Wait(60000), 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder / "run"); }, 30000));
  EXPECT_FALSE(fs::exists(folder / "editor"));
  EXPECT_TRUE(platform::IsWindow(editorWindow));
  platform::PostMessage(editorWindow, platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, 0), 0);
  EXPECT_EQ(editor.Wait(30000), 0);
  EXPECT_NE(ReadProfileNumber(7, "Run Active"), 0xDEADBEEFu);
}

// "/new 7" and Cancel: the profile the detector just made goes again; "/new 8" and OK keeps it.
TEST_F(QuorRespProgram, NewProfileIsKeptOnlyWhenConfirmed) {
  for (const auto& [id, command, kept] : {std::tuple{7, platform::IDCANCEL, false}, std::tuple{8, platform::IDOK, true}}) {
    ProfileWriter(id).Number(ResponseValue::kResponseMask, static_cast<platform::DWORD>(-1));
    auto editor = Start({"/new", std::to_string(id)});
    ASSERT_TRUE(WaitUntil([] { return DialogWindow() != 0; }, 30000));
    platform::PostMessage(DialogWindow(), platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<platform::WORD>(command), 0), 0);
    EXPECT_EQ(editor.Wait(30000), 0);
    CRegKeyEntry key;
    EXPECT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKeyPath(id).c_str(), platform::KEY_READ) == 0, kept) << id;
    if (kept) {
      EXPECT_EQ(key.GetStringDefault(ResponseValue::kDescription, ""), "No customized response");
    }
    ASSERT_TRUE(WaitUntil([] { return DialogWindow() == 0; }, 30000));
  }
}

}  // namespace
