// FTP against pyftpdlib on 127.0.0.1 (tests/fakes/ftp_server.py), in active and passive mode.
#include "platform/inet/FtpConnection.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/inet/InternetSession.h"
#include "tests/fakes/PythonPeer.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using tamrel::testing::PythonPeer;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// The bool parameter is the transfer mode, true for passive and false for active, so each test
// body runs once in either mode. Every run builds its own fixture with an empty root folder and
// its own server process, and the tests check results directly in m_root.
class FtpConnectionTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Unset so that a proxy configured on the machine cannot come between the session and the
    // server on 127.0.0.1.
    for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    m_root = tamrel::testing::MakeTempDir("ftproot");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // server.
    ASSERT_TRUE(m_server.Start("ftp_server.py", {"--root", m_root.string()})) << m_server.Error();
  }

  FtpLogin Login(const std::string& password = "ftppass") const {
    return FtpLogin{"127.0.0.1", m_server.Port(), "ftpuser", password};
  }

  FtpOptions Options() const {
    FtpOptions options;
    options.passive = GetParam();
    return options;
  }

  // ASSERT macros need a function returning void, so this only records the failure; each caller
  // must check the pointer before using it.
  std::unique_ptr<FtpConnection> Connect() {
    InetResult result;
    auto connection = m_session.ConnectFtp(Login(), Options(), result);
    EXPECT_TRUE(result.Ok()) << result.text;
    return connection;
  }

  fs::path m_root;
  PythonPeer m_server;
  InternetSession m_session;
};

TEST_P(FtpConnectionTest, UploadListAndDelete) {
  auto ftp = Connect();
  ASSERT_NE(ftp, nullptr);
  ASSERT_TRUE(ftp->PutData("first picture", "event 1.jpg").Ok());
  ASSERT_TRUE(ftp->PutData("second", "b.jpg").Ok());
  EXPECT_EQ(ReadFile(m_root / "event 1.jpg"), "first picture");

  std::vector<std::string> names;
  ASSERT_TRUE(ftp->ListNames(names).Ok());
  // The order of the listing is up to the server, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.jpg", "event 1.jpg"}));

  bool exists = false;
  ASSERT_TRUE(ftp->FileExists("event 1.jpg", exists).Ok());
  EXPECT_TRUE(exists);
  ASSERT_TRUE(ftp->Remove("event 1.jpg").Ok());
  EXPECT_FALSE(fs::exists(m_root / "event 1.jpg"));
  // exists is still true from the first query, so the false below shows that the call wrote it.
  ASSERT_TRUE(ftp->FileExists("event 1.jpg", exists).Ok());
  EXPECT_FALSE(exists);
  EXPECT_FALSE(ftp->Remove("event 1.jpg").Ok());
}

// Every byte value survives (binary mode), in a folder reached relatively and absolutely.
TEST_P(FtpConnectionTest, FileUploadIntoAFolderIsBinaryExact) {
  fs::create_directories(m_root / "cams" / "front");
  std::string bytes;
  // 7 and 256 share no factor, so any 256 successive values of i give every byte value once: 0, 7,
  // ... 252, then 259 % 256 = 3.
  for (int i = 0; i < 100'000; ++i) bytes += static_cast<char>((i * 7) % 256);
  // A text-mode transfer could rewrite these mixed line ends, which would break the comparison.
  bytes += "\r\n\n\r";
  const fs::path local = tamrel::testing::MakeTempDir("local") / "still.jpg";
  WriteFile(local, bytes);

  auto ftp = Connect();
  ASSERT_NE(ftp, nullptr);
  ASSERT_TRUE(ftp->ChangeDirectory("cams").Ok());
  ASSERT_TRUE(ftp->ChangeDirectory("front").Ok());
  EXPECT_EQ(ftp->CurrentDirectory(), "cams/front");
  ASSERT_TRUE(ftp->PutFile(local, "still.jpg").Ok());
  EXPECT_TRUE(ReadFile(m_root / "cams" / "front" / "still.jpg") == bytes);

  // The leading slash starts from the root, not from cams/front, so top.txt must land in cams.
  ASSERT_TRUE(ftp->ChangeDirectory("/cams").Ok());
  ASSERT_TRUE(ftp->PutData("top", "top.txt").Ok());
  EXPECT_EQ(ReadFile(m_root / "cams" / "top.txt"), "top");
  ASSERT_TRUE(ftp->ChangeDirectory("/").Ok());
  ASSERT_TRUE(ftp->PutData("root", "root.txt").Ok());
  EXPECT_EQ(ReadFile(m_root / "root.txt"), "root");
}

TEST_P(FtpConnectionTest, RefusalsAndFailures) {
  auto ftp = Connect();
  ASSERT_NE(ftp, nullptr);
  EXPECT_EQ(ftp->ChangeDirectory("missing").status, InetStatus::NotFound);
  // A refused change leaves the directory as it was after login.
  EXPECT_EQ(ftp->CurrentDirectory(), "");
  // A line break would end the FTP command and start another, such as the DELE here.
  for (const char* name : {"", "a/b.jpg", "a\r\nDELE x", "x\n"}) {
    EXPECT_EQ(ftp->PutData("x", name).status, InetStatus::BadArgument) << name;
    EXPECT_EQ(ftp->Remove(name).status, InetStatus::BadArgument) << name;
  }
  EXPECT_EQ(ftp->PutFile(m_root / "no such file", "x.jpg").status, InetStatus::NotFound);

  InetResult result;
  EXPECT_EQ(m_session.ConnectFtp(Login("wrong"), Options(), result), nullptr);
  EXPECT_EQ(result.status, InetStatus::LoginFailed);
  EXPECT_FALSE(result.text.empty());
  EXPECT_EQ(result.text.find("wrong"), std::string::npos) << "the password must not show";

  for (const char* server : {"user@127.0.0.1", "127.0.0.1/x", "", "-x", "a b"}) {
    FtpLogin login = Login();
    login.server = server;
    EXPECT_EQ(m_session.ConnectFtp(login, Options(), result), nullptr) << server;
    EXPECT_EQ(result.status, InetStatus::BadArgument) << server;
  }
}

INSTANTIATE_TEST_SUITE_P(Mode, FtpConnectionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) { return mode.param ? "Passive" : "Active"; });

}  // namespace
}  // namespace platform
