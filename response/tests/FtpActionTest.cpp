// The FTP action and Test against pyftpdlib on 127.0.0.1 in active mode.
#include "response/FtpAction.h"

#include <gtest/gtest.h>

#include "response/ActionJobs.h"

#include "response/tests/ResponseFixture.h"
#include "tests/fakes/PythonPeer.h"

namespace {

using namespace tamrel::testing;
namespace fs = std::filesystem;

// Runs the FTP Test, the upload action and the whole action job against a real local server, then
// compares the outcome code with what is left in the server's folder. Each test calls StartServer
// before Settings, because Settings reads the port of the running server. The Test makes up its
// own file, while the action takes the picture's path from the profile's stored record, so those
// tests write that record first. The server's permission string decides which step of a transfer
// fails.
class FtpActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy set in the caller's environment could otherwise divert the transfers meant for
    // 127.0.0.1.
    for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    UseTestProduct();
    m_root = MakeTempDir("ftproot");
    fs::create_directories(m_root / "cams");
  }
  // Each letter grants one right in pyftpdlib: w stores a file, d deletes, e changes folder, l
  // lists. Tests drop letters to make a single step fail.
  void StartServer(const std::string& perm = "elradfmwMT") {
    ASSERT_TRUE(m_server.Start("ftp_server.py", {"--root", m_root.string(), "--perm", perm})) << m_server.Error();
  }
  FtpSettings Settings(const std::string& directory = "cams") const {
    return FtpSettings{"127.0.0.1", directory, "ftpuser", "ftppass", static_cast<platform::DWORD>(m_server.Port())};
  }
  std::vector<std::string> Files(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make results
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_root;
  PythonPeer m_server;
};

TEST_F(FtpActionTest, TestUploadsAndRemovesItsFile) {
  StartServer();
  const FtpOutcome outcome = RunFtpTest(Settings());
  EXPECT_EQ(outcome.code, kFtpOk) << outcome.inet.text;
  // The outcome code alone would not show that the uploaded file was removed again.
  EXPECT_TRUE(Files(m_root / "cams").empty());
  EXPECT_EQ(RunFtpTest(Settings("")).code, kFtpOk);  // the login folder
}

// With test_file_1.txt and test_file_2.txt on the server the Test takes test_file_3.txt; a
// server that refuses the delete leaves it there, which shows the name and gives code 3.
TEST_F(FtpActionTest, TestTakesTheFirstFreeNameAndReportsAFailedRemove) {
  WriteFile(m_root / "cams" / "test_file_1.txt", "old");
  WriteFile(m_root / "cams" / "test_file_2.txt", "old");
  StartServer("elrw");  // no delete right
  EXPECT_EQ(RunFtpTest(Settings()).code, kFtpCannotRemove);
  // The content shows that the upload was complete before the delete was refused.
  EXPECT_EQ(ReadFile(m_root / "cams" / "test_file_3.txt"), "test text");
}

// The search for a free test name is bounded: a folder that holds every candidate fails the
// Test instead of probing for ever.
TEST_F(FtpActionTest, TestNameSearchIsBounded) {
  for (int n = 1; n <= kMaxTestFileNumber; ++n) WriteFile(m_root / "cams" / ("test_file_" + std::to_string(n) + ".txt"), "");
  StartServer();
  EXPECT_EQ(RunFtpTest(Settings()).code, kFtpCannotWrite);
  // An unchanged count shows that no file was added beyond the last candidate and none was
  // removed.
  EXPECT_EQ(Files(m_root / "cams").size(), static_cast<std::size_t>(kMaxTestFileNumber));
}

TEST_F(FtpActionTest, TestFailures) {
  StartServer();
  EXPECT_EQ(RunFtpTest(Settings("no/such/folder")).code, kFtpNoDirectory);

  FtpSettings wrong = Settings();
  wrong.password = "wrong-password-xyz";
  const FtpOutcome login = RunFtpTest(wrong);
  EXPECT_EQ(login.code, kFtpInternetError);
  EXPECT_EQ(login.inet.status, platform::InetStatus::LoginFailed);
  // The error text can be shown to the user, so it must not repeat the password.
  EXPECT_EQ(login.inet.text.find("wrong-password-xyz"), std::string::npos);

  FtpSettings smuggled = Settings();
  // A login written into the server field must give an error and not replace the user and password
  // of the settings.
  smuggled.server = "user:pw@127.0.0.1";
  EXPECT_EQ(RunFtpTest(smuggled).code, kFtpInternetError);
}

TEST_F(FtpActionTest, TestWithoutWriteRightCannotWrite) {
  StartServer("elr");
  EXPECT_EQ(RunFtpTest(Settings()).code, kFtpCannotWrite);
}

// The event picture goes up under its own file name, byte for byte, into the folder.
TEST_F(FtpActionTest, UploadsTheEventPicture) {
  StartServer();
  const fs::path picture = MotionProfileFolder(3, 7) / "2024_05_01__12_00_00.jpg";
  std::string bytes;
  // 13 is odd, so the products modulo 256 run through all 256 byte values before repeating. The
  // data thus holds zeros, carriage returns (i = 1 gives 13) and line feeds (i = 178 gives 2314,
  // which leaves 10), and a text-mode transfer or a zero-terminated copy would change it.
  for (int i = 0; i < 50'000; ++i) bytes += static_cast<char>(i * 13 % 256);
  WriteFile(picture, bytes);
  ProfileWriter(7).Text(ResponseValue::kFtpFile, picture.string());
  const FtpOutcome outcome = RunFtpAction(7, Settings());
  ASSERT_EQ(outcome.code, kFtpOk) << outcome.inet.text;
  EXPECT_EQ(ReadFile(m_root / "cams" / "2024_05_01__12_00_00.jpg"), bytes);
}

TEST_F(FtpActionTest, UploadsNothingThatIsNotAnEventFile) {
  StartServer();
  const fs::path secret = MakeTempDir("home") / "passwords.txt";
  WriteFile(secret, "secret");
  MotionProfileFolder(3, 7);
  // This must come before the loop, since ProfileWriter creates the key whose absence is tested
  // here.
  EXPECT_EQ(RunFtpAction(7, Settings()).code, kFtpNoProfileKey);
  struct Case {
    std::string file;
    int code;
  };
  const Case cases[] = {
      {"", kFtpNoFile},
      {secret.string(), kFtpNotEventFile},
      {(InstallDir() / "webcast/motdet/profile3/missing.jpg").string(), kFtpNotEventFile},
  };
  for (const Case& c : cases) {
    ProfileWriter(7).Text(ResponseValue::kFtpFile, c.file);
    const FtpOutcome outcome = RunFtpAction(7, Settings());
    EXPECT_EQ(outcome.code, c.code) << c.file;
    // The outcome names the file only when it was refused as no event file, which lets the caller
    // show the path.
    EXPECT_EQ(outcome.file, c.code == kFtpNotEventFile ? c.file : "");
  }
  EXPECT_TRUE(Files(m_root / "cams").empty());

  // The local file is now acceptable, so the missing server folder is the one reason left to fail.
  const fs::path picture = InstallDir() / "webcast/motdet/profile3/e.jpg";
  WriteFile(picture, "jpeg");
  ProfileWriter(7).Text(ResponseValue::kFtpFile, picture.string());
  EXPECT_EQ(RunFtpAction(7, Settings("missing")).code, kFtpNoDirectory);
}

// A run whose file may not go up says so in a box; an empty record stays silent.
TEST_F(FtpActionTest, ARunWhoseFileIsNoEventFileSaysSo) {
  StartServer();
  const fs::path secret = MakeTempDir("home") / "passwords.txt";
  WriteFile(secret, "secret");
  MotionProfileFolder(3, 7);
  ActionJob job;
  job.profileId = 7;
  job.action = ResponseAction::Ftp;
  job.profile.ftp = Settings();
  std::vector<std::string> boxes;
  ActionEnvironment environment;
  // Caption and text are joined so that one compare checks both.
  environment.messageBox = [&](const std::string& text, const std::string& caption) { boxes.push_back(caption + ": " + text); };
  ProfileWriter(7).Text(ResponseValue::kFtpFile, secret.string());
  RunActionJob(job, environment);
  EXPECT_EQ(boxes, std::vector<std::string>{"FTP Error: Unable to open file to upload: " + secret.string()});
  boxes.clear();
  ProfileWriter(7).Text(ResponseValue::kFtpFile, "");
  RunActionJob(job, environment);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(Files(m_root / "cams").empty());
}

}  // namespace
