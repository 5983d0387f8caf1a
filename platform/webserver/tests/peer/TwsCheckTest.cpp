// tws -t against the system's Apache: the suite's configuration is accepted without a change on
// disk, a rejected one is reported, an Include outside the installation is refused.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/webserver/Tws.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// Each test gets its own installation in a temporary folder and runs the built tws program on it
// as a separate process. Reports are written to a second folder, so that a snapshot of the
// installation does not change because of them.
class TwsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running.
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    m_install = tamrel::testing::MakeTempDir("install");
    for (const char* sub : {"programs/conf", "programs/users", "webcast/cgi", "webcast/admin", "logs"}) {
      fs::create_directories(m_install / sub);
    }
    std::string text = ReadFile(tamrel::testing::SourceDir() / "platform/webserver/tests/data/httpd-default.conf");
    // Moves the configuration's paths into the temporary installation; 11 is the length of
    // "/opt/Tamrel". Each search starts again at the front, so the loop ends only because the new
    // path does not contain the old one.
    for (std::size_t at; (at = text.find("/opt/Tamrel")) != std::string::npos;) text.replace(at, 11, m_install.string());
    m_text = text;
    WriteFile(Conf(), text);
    m_elsewhere = tamrel::testing::MakeTempDir("elsewhere");
  }

  fs::path Conf() const { return m_install / "programs/conf/httpd.conf"; }
  fs::path Report() const { return m_elsewhere / "report.txt"; }

  int Tws(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(tamrel::testing::BinaryDir() / "programs/tws").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Returns the program's exit code, which the tests compare with the platform::kTws values.
    return tamrel::testing::SpawnProgram(argv).Wait(120000);
  }

  fs::path m_install;
  fs::path m_elsewhere;  // outside the installation
  std::string m_text;    // the suite's configuration
};

// Every file below the installation with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Folders are recorded too, so a new empty one also makes two snapshots differ.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    files[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "(folder)";
  }
  return files;
}

TEST_F(TwsCheck, TheSuitesConfigurationIsAcceptedAndTheCheckChangesNothingOnDisk) {
  const auto before = Snapshot(m_install);
  ASSERT_EQ(Tws({"-t", "-f", Conf().string(), "-e", Report().string()}), platform::kTwsOk)
      << ReadFile(Report());
  EXPECT_NE(ReadFile(Report()).find("Syntax OK"), std::string::npos);
  EXPECT_EQ(Snapshot(m_install), before) << "no tws.conf, no empty include files";
}

TEST_F(TwsCheck, ARejectedConfigurationIsReportedAndLeavesNoCandidate) {
  // The suite's configuration includes this file, so the server meets the bad directive through an
  // Include and not in the translated text itself.
  WriteFile(m_install / "programs/conf/usersdef.conf", "NoSuchDirective here\n");
  const auto before = Snapshot(m_install);
  EXPECT_EQ(Tws({"-t", "-f", Conf().string(), "-e", Report().string()}), platform::kTwsRejected);
  EXPECT_NE(ReadFile(Report()).find("NoSuchDirective"), std::string::npos)
      << ReadFile(Report());
  EXPECT_EQ(Snapshot(m_install), before);
  // The candidate configuration is written under the runtime folder, which the snapshot does not
  // cover, so its leftovers are looked for here by their names.
  for (const auto& entry : fs::recursive_directory_iterator(tamrel::testing::RuntimeDir())) {
    EXPECT_EQ(entry.path().filename().string().find(".XXX"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().filename().string().find(".conf."), std::string::npos) << "candidate left: " << entry.path();
  }
}

TEST_F(TwsCheck, AnIncludeOutsideTheInstallationIsRefusedUnread) {
  const fs::path secret = m_elsewhere / "secret.txt";
  WriteFile(secret, "the first line of a private file\n");
  // A file that exists, one that does not, and a path that begins with the installation's folder
  // but climbs out of it through "..": comparing the beginning of the path would accept the last.
  for (const fs::path& target : {secret, m_elsewhere / "absent.conf", m_install / "programs/../../outside.conf"}) {
    // Starts from the saved text each time, so the file holds just one of the targets.
    WriteFile(Conf(), m_text + "Include \"" + target.string() + "\"\n");
    // The refusal must also come without -t, where tws would otherwise go on to start the server.
    for (const bool check : {true, false}) {
      std::vector<std::string> args{"-f", Conf().string(), "-e", Report().string()};
      if (check) args.insert(args.begin(), "-t");
      EXPECT_EQ(Tws(args), platform::kTwsRejected) << target;
      const std::string report = ReadFile(Report());
      EXPECT_NE(report.find("outside the installation"), std::string::npos) << report;
      // A server that parsed the file would quote its first line in the syntax error, and so show
      // its contents.
      EXPECT_EQ(report.find("first line of a private file"), std::string::npos) << report;
    }
  }
  EXPECT_FALSE(fs::exists(m_elsewhere / "absent.conf")) << "nothing is created outside";
  EXPECT_FALSE(fs::exists(m_install.parent_path() / "outside.conf"));
}

TEST_F(TwsCheck, AFileItCannotTranslateOrReadIsRefused) {
  WriteFile(Conf(), ReadFile(Conf()) + "Port 0\n");
  EXPECT_EQ(Tws({"-t", "-f", Conf().string(), "-e", Report().string()}), platform::kTwsRejected);
  EXPECT_NE(ReadFile(Report()).find("Port \"0\""), std::string::npos) << ReadFile(Report());
  EXPECT_FALSE(fs::exists(m_install / "programs/conf/tws.conf"));

  // A file that cannot be read counts as wrong usage, like an unknown option; kTwsRejected is for
  // one that was read and refused.
  EXPECT_EQ(Tws({"-t", "-f", (m_install / "missing.conf").string(), "-e", Report().string()}), platform::kTwsUsage);
  EXPECT_EQ(Tws({"-x"}), platform::kTwsUsage);
}

}  // namespace
