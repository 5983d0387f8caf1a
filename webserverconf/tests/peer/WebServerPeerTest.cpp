// The whole road against the system's Apache: the supervisor's configuration and users file,
// tws, and the process control, on a free port of 127.0.0.1.
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "webserverconf/UserList.h"
#include "webserverconf/tests/peer/WebServerPeer.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;
using tamrel::testing::WriteFile;
using webserverpeer::Get;
using webserverpeer::Reply;
using webserverpeer::WebServerPeer;

TEST_F(WebServerPeer, ServesTheDocumentRootAndRunsCgiPrograms) {
  const Reply page = Get(m_port, "/index.html");
  EXPECT_EQ(page.status, 200) << Log();
  EXPECT_EQ(page.body, "camera page\n");
  EXPECT_EQ(Get(m_port, "/quorvex/index.html").body, "camera page\n");

  // The script runs; its text is never handed out.
  const Reply cgi = Get(m_port, "/cgi/hello.cgi?cam=2");
  EXPECT_EQ(cgi.status, 200) << Log();
  EXPECT_EQ(cgi.body, "ran with cam=2\n");

  // .htaccess files stay private; the admin folder asks for a password.
  WriteFile(m_paths.installFolder + "/webcast/.htaccess", "secret\n");
  EXPECT_EQ(Get(m_port, "/.htaccess").status, 403);
  EXPECT_EQ(Get(m_port, "/admin/status.cgi").status, 401);

  const pid_t pid = m_control->ServerPid();
  EXPECT_EQ(PidFileText(), std::to_string(pid) + "\n");
  m_control->StopWebServer(true);
  EXPECT_FALSE(fs::exists(m_paths.PidFile()));
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(Get(m_port, "/").status, 0);
}

TEST_F(WebServerPeer, UsersOfTheUsersPageLogInAfterARestartThatKeepsTheServer) {
  ASSERT_EQ(Get(m_port, "/").status, 200);
  const pid_t pid = m_control->ServerPid();

  CUserList users(m_paths.UsersFile(), m_values.allowAll);
  std::string password = "s3cret pass";
  ASSERT_EQ(users.Add("viewer", password), UserEditResult::Ok);
  users.SetAllowAll(false);
  const UsersApplyResult applied = users.Apply();
  ASSERT_TRUE(applied.written) << applied.message;
  ASSERT_TRUE(applied.allowAllChanged);
  m_values.allowAll = users.AllowAll();
  Rewrite();

  const WebServerSignalResult restart = m_control->SignalWebServer(true);
  ASSERT_EQ(restart.result, WebServerSignal::Signalled) << restart.messages;
  ASSERT_TRUE(WaitUntil([&] { return Get(m_port, "/index.html").status == 401; }, 60000)) << Log();
  const Reply in = Get(m_port, "/index.html", "viewer:s3cret pass");
  EXPECT_EQ(in.status, 200) << Log();
  EXPECT_EQ(in.body, "camera page\n");
  EXPECT_EQ(Get(m_port, "/index.html", "viewer:wrong").status, 401);
  EXPECT_EQ(Get(m_port, "/cgi/hello.cgi", "viewer:s3cret pass").body, "ran with \n");

  EXPECT_EQ(m_control->ServerPid(), pid);
  EXPECT_EQ(PidFileText(), std::to_string(pid) + "\n");
  m_control->CheckRunning();
  EXPECT_TRUE(m_control->Running());
}

TEST_F(WebServerPeer, AConfigurationTheServerRejectsIsReportedAndTheServerKept) {
  const pid_t pid = m_control->ServerPid();
  const std::string accepted = ReadFile(m_paths.serverRoot + "/conf/tws.conf");
  WriteFile(m_paths.serverRoot + "/conf/usersdef.conf", "ThisIsNoDirective at all\n");

  const WebServerSignalResult r = m_control->SignalWebServer(true);
  EXPECT_EQ(r.result, WebServerSignal::Rejected);
  EXPECT_NE(r.messages.find("ThisIsNoDirective"), std::string::npos) << r.messages;
  EXPECT_EQ(ReadFile(m_paths.serverRoot + "/conf/tws.conf"), accepted);
  EXPECT_EQ(Get(m_port, "/index.html").status, 200);
  m_control->CheckRunning();
  EXPECT_TRUE(m_control->Running());
  EXPECT_EQ(m_control->ServerPid(), pid);

  // Mended, the next restart goes through.
  WriteFile(m_paths.serverRoot + "/conf/usersdef.conf", "# nothing of mine\n");
  EXPECT_EQ(m_control->SignalWebServer(true).result, WebServerSignal::Signalled);
  EXPECT_EQ(m_control->ServerPid(), pid);
}

}  // namespace
