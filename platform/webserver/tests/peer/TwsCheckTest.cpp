// tws -t against the system's Apache: the suite's configuration is accepted, a rejected one
// leaves the last accepted tws.conf in place, and the reasons reach the report file.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/webserver/Tws.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

class TwsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    m_install = tamrel::testing::MakeTempDir("install");
    for (const char* sub : {"programs/conf", "programs/users", "webcast/cgi", "webcast/admin", "logs"}) {
      fs::create_directories(m_install / sub);
    }
    std::string text = ReadFile(tamrel::testing::SourceDir() / "platform/webserver/tests/data/httpd-default.conf");
    for (std::size_t at; (at = text.find("/opt/Tamrel")) != std::string::npos;) text.replace(at, 11, m_install.string());
    WriteFile(Conf(), text);
  }

  fs::path Conf() const { return m_install / "programs/conf/httpd.conf"; }
  fs::path Report() const { return m_install / "report.txt"; }

  int Tws(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(tamrel::testing::BinaryDir() / "programs/tws").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return tamrel::testing::SpawnProgram(argv).Wait(120000);
  }

  fs::path m_install;
};

TEST_F(TwsCheck, TheSuitesConfigurationIsAcceptedAndItsIncludesCreated) {
  ASSERT_EQ(Tws({"-t", "-f", Conf().string(), "-e", Report().string()}), platform::kTwsOk) << ReadFile(Report());
  EXPECT_NE(ReadFile(Report()).find("Syntax OK"), std::string::npos);
  const std::string made = ReadFile(m_install / "programs/conf/tws.conf");
  EXPECT_NE(made.find("\nListen 8080\n"), std::string::npos);
  EXPECT_EQ(ReadFile(m_install / "programs/conf/wireless.conf"), "");
  EXPECT_EQ(ReadFile(m_install / "programs/conf/usersdef.conf"), "");
}

TEST_F(TwsCheck, ARejectedConfigurationKeepsTheLastAcceptedOne) {
  ASSERT_EQ(Tws({"-t", "-f", Conf().string(), "-e", Report().string()}), platform::kTwsOk);
  const std::string accepted = ReadFile(m_install / "programs/conf/tws.conf");

  WriteFile(m_install / "programs/conf/usersdef.conf", "NoSuchDirective here\n");
  EXPECT_EQ(Tws({"-t", "-f", Conf().string(), "-e", Report().string()}), platform::kTwsRejected);
  EXPECT_NE(ReadFile(Report()).find("NoSuchDirective"), std::string::npos) << ReadFile(Report());
  EXPECT_EQ(ReadFile(m_install / "programs/conf/tws.conf"), accepted);
  // No candidate file is left beside it.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(m_install / "programs/conf")) {
    files += entry.path().filename().string().rfind("tws.conf", 0) == 0;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(TwsCheck, AFileItCannotTranslateOrReadIsRefused) {
  WriteFile(Conf(), ReadFile(Conf()) + "Port 0\n");
  EXPECT_EQ(Tws({"-t", "-f", Conf().string(), "-e", Report().string()}), platform::kTwsRejected);
  EXPECT_NE(ReadFile(Report()).find("Port \"0\""), std::string::npos) << ReadFile(Report());
  EXPECT_FALSE(fs::exists(m_install / "programs/conf/tws.conf"));

  EXPECT_EQ(Tws({"-t", "-f", (m_install / "missing.conf").string(), "-e", Report().string()}), platform::kTwsUsage);
  EXPECT_EQ(Tws({"-x"}), platform::kTwsUsage);
}

}  // namespace
