// The whole road against the system's Apache: the supervisor's configuration and users file,
// tws, and the process control, on a free port of 127.0.0.1.
#include <filesystem>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "webserverconf/FirewallPortMap.h"
#include "webserverconf/HttpdConf.h"
#include "webserverconf/UserList.h"
#include "webserverconf/WebServerControl.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;
using tamrel::testing::WriteFile;

// Each group of up to three bytes is packed into 24 bits and read back as four 6-bit digits. For
// "Ma", n is 2 and v is 0x4D6100, giving the indices 19, 22 and 4 and then padding: "TWE=". Empty
// input gives an empty string.
std::string Base64(const std::string& in) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, in.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(in[i + k]) : 0);
    // A group of n bytes fills n + 1 digits, so k <= n picks the real ones and the rest become
    // '='.
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// Get fills this in only once a status line has arrived, so a refused connection, a failed send
// and a reply that is not HTTP all look the same: status 0 and an empty body.
struct Reply {
  int status = 0;  // 0: no answer
  std::string body;
};

// One HTTP/1.0 GET on 127.0.0.1, at most a few seconds.
Reply Get(int port, const std::string& path, const std::string& credentials = {}) {
  Reply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return reply;
  }
  // HTTP/1.0 without keep-alive makes the server close the connection after its reply. The read
  // loop relies on that, since it never looks at Content-Length.
  std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  if (!credentials.empty()) request += "Authorization: Basic " + Base64(credentials) + "\r\n";
  request += "\r\n";
  // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
  // would end the whole test program.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return reply;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The limit of 10000 ms holds for each wait, not for the whole reply. On a timeout the text
    // received so far is still parsed.
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // "HTTP/1.1 200" is exactly 12 characters, with the code at offsets 9 to 11, so the length check
  // keeps substr and stoi within a complete status code.
  if (text.rfind("HTTP/1.", 0) != 0 || text.size() < 12) return reply;
  reply.status = std::stoi(text.substr(9, 3));
  const auto bodyAt = text.find("\r\n\r\n");
  if (bodyAt != std::string::npos) reply.body = text.substr(bodyAt + 4);
  return reply;
}

class WebServerPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, so m_control stays null and TearDown has to allow for that.
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    // Started as root, the server serves as another account, which must reach the test's folders.
    if (::geteuid() == 0) ::chmod(tamrel::testing::TempRoot().c_str(), 0755);
    m_port = tamrel::testing::FreeTcpPort();
    m_paths = HttpdConfPaths::FromInstallFolder(tamrel::testing::InstallDir().string());
    int port = 0;
    ASSERT_TRUE(WriteDefaultHttpdConf(m_paths, port).ok);
    // The defaults are read back into m_values so that later rewrites start from a full set of
    // values, with only the port replaced by the free one.
    ASSERT_TRUE(ParseHttpdConf(m_paths.Configuration(), m_values).ok);
    m_values.port = m_port;
    Rewrite();

    WriteFile(m_paths.installFolder + "/webcast/index.html", "camera page\n");
    fs::create_directories(m_paths.installFolder + "/webcast/cgi");
    const std::string script = m_paths.installFolder + "/webcast/cgi/hello.cgi";
    WriteFile(script, "#!/bin/sh\nprintf 'Content-Type: text/plain\\n\\nran with %s\\n' \"$QUERY_STRING\"\n");
    ::chmod(script.c_str(), 0755);
    fs::create_directories(m_paths.installFolder + "/webcast/admin");
    WriteFile(m_paths.installFolder + "/webcast/admin/status.cgi", "#!/bin/sh\nprintf 'Content-Type: text/plain\\n\\nadmin\\n'\n");
    ::chmod((m_paths.installFolder + "/webcast/admin/status.cgi").c_str(), 0755);

    WebServerSettings settings;
    settings.serverArgv = {(tamrel::testing::BinaryDir() / "programs/tws").string()};
    settings.serverRoot = m_paths.serverRoot;
    settings.pidFile = m_paths.PidFile();
    settings.computerName = "cam-pc";
    m_control = std::make_unique<CWebServerControl>(settings, m_firewall);
    m_control->SetCurrentPort(m_port);
    ASSERT_TRUE(m_control->StartWebServer());
    // Any status counts as an answer, even an error page. The wait also ends when the process is
    // gone, so a server that dies at startup does not cost the full minute.
    ASSERT_TRUE(WaitUntil([&] { return Get(m_port, "/").status != 0 || !m_control->HasProcess(); }, 60000))
        << Log();
    // Answering requests does not prove that the pid file is there yet, and the tests compare its
    // content, so it gets a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_paths.PidFile()); }, 30000)) << Log();
  }

  void TearDown() override {
    if (m_control) m_control->StopWebServer(true);
  }

  // The rewrite keeps no line added by hand, so the test's own Listen (loopback only) goes in
  // after each one; it takes the place of the Port line.
  void Rewrite() {
    ASSERT_TRUE(RewriteHttpdConf(m_values, m_paths, {}).ok);
    WriteFile(m_paths.Configuration(),
              ReadFile(m_paths.Configuration()) + "Listen 127.0.0.1:" + std::to_string(m_port) + "\n");
  }

  std::string Log() const {
    const std::string path = m_paths.installFolder + "/logs/tmserver_error.log";
    return fs::exists(path) ? ReadFile(path) : std::string("(no error log)");
  }

  std::string PidFileText() const { return ReadFile(m_paths.PidFile()); }

  int m_port = 0;
  HttpdConfPaths m_paths;
  HttpdConfValues m_values;
  // Declared before m_control, and so destroyed after it: the control is constructed with this
  // object.
  CFirewallPortMap m_firewall{platform::CreateDefaultFirewallBackend()};
  std::unique_ptr<CWebServerControl> m_control;
};

TEST_F(WebServerPeer, ServesTheDocumentRootAndRunsCgiPrograms) {
  const Reply page = Get(m_port, "/index.html");
  EXPECT_EQ(page.status, 200) << Log();
  EXPECT_EQ(page.body, "camera page\n");
  // The same page must also be reachable under the /quorvex/ prefix.
  EXPECT_EQ(Get(m_port, "/quorvex/index.html").body, "camera page\n");

  // The script runs; its text is never handed out.
  const Reply cgi = Get(m_port, "/cgi/hello.cgi?cam=2");
  EXPECT_EQ(cgi.status, 200) << Log();
  EXPECT_EQ(cgi.body, "ran with cam=2\n");

  // .htaccess files stay private; the admin folder asks for a password.
  WriteFile(m_paths.installFolder + "/webcast/.htaccess", "secret\n");
  EXPECT_EQ(Get(m_port, "/.htaccess").status, 403);
  EXPECT_EQ(Get(m_port, "/admin/status.cgi").status, 401);

  // Taken while the server runs, because the checks after the stop still need the number.
  const pid_t pid = m_control->ServerPid();
  EXPECT_EQ(PidFileText(), std::to_string(pid) + "\n");
  m_control->StopWebServer(true);
  EXPECT_FALSE(fs::exists(m_paths.PidFile()));
  // Signal 0 only probes for the process. An unreaped child would still be found, so -1 also shows
  // that the stop collected it.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(Get(m_port, "/").status, 0);
}

// The page is open at first, then a user is added and open access is switched off. The 401 after
// the restart therefore comes from the new configuration, not from the starting state.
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
  // Rewrite builds the configuration from m_values, so the new setting must be copied there first,
  // or the old one would be written again.
  m_values.allowAll = users.AllowAll();
  Rewrite();

  const WebServerSignalResult restart = m_control->SignalWebServer(true);
  ASSERT_EQ(restart.result, WebServerSignal::Signalled) << restart.messages;
  // The signal returns before the new configuration is necessarily in force, so the change from
  // 200 to 401 is polled for.
  ASSERT_TRUE(WaitUntil([&] { return Get(m_port, "/index.html").status == 401; }, 60000)) << Log();
  const Reply in = Get(m_port, "/index.html", "viewer:s3cret pass");
  EXPECT_EQ(in.status, 200) << Log();
  EXPECT_EQ(in.body, "camera page\n");
  EXPECT_EQ(Get(m_port, "/index.html", "viewer:wrong").status, 401);
  // Without a query QUERY_STRING is empty, which leaves the blank after "with" at the end of the
  // line.
  EXPECT_EQ(Get(m_port, "/cgi/hello.cgi", "viewer:s3cret pass").body, "ran with \n");

  // The restart happens inside the running server: the same process id stays in the control and in
  // the pid file.
  EXPECT_EQ(m_control->ServerPid(), pid);
  EXPECT_EQ(PidFileText(), std::to_string(pid) + "\n");
  m_control->CheckRunning();
  EXPECT_TRUE(m_control->Running());
}

TEST_F(WebServerPeer, AConfigurationTheServerRejectsIsReportedAndTheServerKept) {
  const pid_t pid = m_control->ServerPid();
  // Kept from before the failed restart, to show below that the rejection leaves tws.conf
  // unchanged byte for byte.
  const std::string accepted = ReadFile(m_paths.serverRoot + "/conf/tws.conf");
  WriteFile(m_paths.serverRoot + "/conf/usersdef.conf", "ThisIsNoDirective at all\n");

  const WebServerSignalResult r = m_control->SignalWebServer(true);
  EXPECT_EQ(r.result, WebServerSignal::Rejected);
  // The server's own complaint has to reach the caller, recognised here by the name of the bad
  // directive.
  EXPECT_NE(r.messages.find("ThisIsNoDirective"), std::string::npos) << r.messages;
  EXPECT_EQ(ReadFile(m_paths.serverRoot + "/conf/tws.conf"), accepted);
  // The running server goes on with the configuration it already loaded, although the bad line is
  // still on disk.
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
