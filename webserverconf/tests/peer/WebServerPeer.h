#pragma once
// The fixture of the tests against the system's Apache: the supervisor's configuration on a free
// port of 127.0.0.1 (a Listen line keeps the server on the loopback address), a document root with
// a page, a CGI program and the admin folder, and tws started through CWebServerControl.
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Loopback.h"
#include "TestSupport.h"
#include "webserverconf/FirewallPortMap.h"
#include "webserverconf/HttpdConf.h"
#include "webserverconf/WebServerControl.h"

namespace webserverpeer {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;
using tamrel::testing::WriteFile;

using Reply = tamrel::testing::HttpReply;

inline Reply Get(int port, const std::string& path, const std::string& credentials = {}) {
  return tamrel::testing::HttpGet(port, path, credentials);
}

class WebServerPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    // Started as root, the server serves as another account, which must reach the test's folders.
    if (::geteuid() == 0) ::chmod(tamrel::testing::TempRoot().c_str(), 0755);
    m_port = tamrel::testing::FreeTcpPort();
    m_paths = HttpdConfPaths::FromInstallFolder(tamrel::testing::InstallDir().string());
    int port = 0;
    ASSERT_TRUE(WriteDefaultHttpdConf(m_paths, port).ok);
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
    ASSERT_TRUE(WaitUntil([&] { return Get(m_port, "/").status != 0 || !m_control->HasProcess(); }, 60000))
        << Log();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_paths.PidFile()); }, 30000)) << Log();
  }

  void TearDown() override {
    if (m_control) m_control->StopWebServer(true);
  }

  // The rewrite keeps no line added by hand, so the test's own Listen (loopback only) goes in
  // after each one; it takes the place of the Port line.
  void Rewrite() {
    ASSERT_TRUE(RewriteHttpdConf(m_values, m_paths, {}).ok);
    AppendListen();
  }
  void AppendListen() {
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
  CFirewallPortMap m_firewall{platform::CreateDefaultFirewallBackend()};
  std::unique_ptr<CWebServerControl> m_control;
};

}  // namespace webserverpeer
