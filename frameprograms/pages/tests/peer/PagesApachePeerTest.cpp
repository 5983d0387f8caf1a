// The clip and motion-log programs behind the system's Apache, run by tws from the suite's own
// configuration: the addresses the console, the detector and the pages open answer, the
// programs run as the web server's account with only what Apache passes them, and no query
// reaches a file outside the clips and logs folders. Headless Chromium takes screenshots of the
// pages (kept in $TAMREL_SHOT_DIR when that is set).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Loopback.h"
#include "Screenshot.h"
#include "TestSupport.h"
#include "frameprograms/pages/tests/CgiRun.h"
#include "frameprograms/pages/tests/PagesFixture.h"

namespace {

using pagestest::EventLogBytes;
using pagestest::Install;
using tamrel::testing::HttpGet;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;
namespace fs = std::filesystem;

constexpr std::uint32_t kEvent = 1800000000;

class PagesApachePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    // Run as root, Apache serves as www-data, which must reach the test's folders.
    if (::geteuid() == 0) {
      for (fs::path p = m_install.root; p != tamrel::testing::TempRoot().parent_path(); p = p.parent_path()) {
        ::chmod(p.c_str(), 0755);
      }
    }
    for (const char* sub : {"programs/conf", "programs/users", "webcast/admin", "logs"}) {
      fs::create_directories(m_install.root / sub);
    }
    for (const char* name : {"nph-mlog.exe", "nph-reel.exe"}) {
      fs::copy_file(tamrel::testing::BinaryDir() / "webcast/cgi" / name, m_install.cgi / name);
    }
    m_install.AddClip("door.tmc", Install::Clip("Front door", 1200, 4, 320, 240));
    m_install.AddClip("yard.tmc", Install::Clip("Back yard at night", 3725000, 2, 240, 320));
    const fs::path porch = m_install.AddProfile(1, "Porch", EventLogBytes({{kEvent, kEvent + 40, 1}, {kEvent + 600, kEvent + 700, 3}}));
    for (const std::uint32_t start : {kEvent, kEvent + 600}) {
      WriteFile(porch / (EventStamp(start) + ".jpg"), cliptest::MakeJpeg(563, 475, 3, false, static_cast<int>(start % 11) + 2));
      WriteFile(porch / (EventStamp(start) + ".html"), "<html><body>event</body></html>");
    }
    fs::copy_file(m_install.clips / "door.tmc", porch / (EventStamp(kEvent + 600) + ".tmc"));
    m_install.AddProfile(2, "Garage", {0x12, 0x66, 0xEE, 0x0D, 0xEE});  // a log cut short
    fs::copy_file(tamrel::testing::SourceDir() / "frameprograms/pages/latest.html", m_install.motdet / "latest.html");
    const fs::path outside = tamrel::testing::MakeTempDir("outside");
    WriteFile(outside / "secret.tmc", Install::Clip("Secret", 300, 1));
    fs::create_symlink(outside / "secret.tmc", m_install.clips / "link.tmc");
    m_secret = outside / "secret.tmc";

    m_port = tamrel::testing::FreeTcpPort();
    std::string conf = ReadFile(tamrel::testing::SourceDir() / "platform/webserver/tests/data/httpd-default.conf");
    for (std::size_t at; (at = conf.find("/opt/Tamrel")) != std::string::npos;) conf.replace(at, 11, m_install.root.string());
    conf.replace(conf.find("Port 8080"), 9, "Port " + std::to_string(m_port));
    WriteFile(m_install.root / "programs/conf/httpd.conf", conf);
    m_tws = tamrel::testing::SpawnProgram({(tamrel::testing::BinaryDir() / "programs/tws").string(), "-f",
                                           (m_install.root / "programs/conf/httpd.conf").string()});
    ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return HttpGet(m_port, "/motdet/latest.html", {}, 1000).status != 0; },
                                           tamrel::testing::ScaledMs(60000)))
        << "Apache did not answer: " << ErrorLog();
  }

  void TearDown() override {
    if (m_tws.Running()) {
      m_tws.Kill(SIGTERM);
      if (m_tws.Wait(tamrel::testing::ScaledMs(20000)) == -1) m_tws.Kill(SIGKILL);
    }
  }

  std::string ErrorLog() const {
    const fs::path log = m_install.root / "logs/tmserver_error.log";
    return fs::exists(log) ? ReadFile(log) : "(no error log)";
  }

  // A screenshot of the page at path by headless Chromium; true when it wrote a PNG.
  bool Screenshot(const std::string& path, const std::string& name, const std::string& size = "1000,720") {
    return !tamrel::testing::PageScreenshot("http://127.0.0.1:" + std::to_string(m_port) + path, name, size).empty();
  }

  Install m_install;
  fs::path m_secret;
  int m_port = 0;
  tamrel::testing::Process m_tws;
};

TEST_F(PagesApachePeer, TheLogAndClipAddressesAnswerThroughApache) {
  // "View Logs" of the console and the detector.
  const auto logs = HttpGet(m_port, "/cgi/nph-mlog.exe?-index");
  ASSERT_EQ(logs.status, 200) << ErrorLog();
  EXPECT_NE(logs.body.find("<h2>Porch</h2>"), std::string::npos);
  EXPECT_NE(logs.body.find("The events file holds no readable record."), std::string::npos);
  const std::string still = "/motdet/profile1/" + EventStamp(kEvent + 600) + ".jpg";
  EXPECT_NE(logs.body.find("../motdet/profile1/" + EventStamp(kEvent + 600) + ".jpg"), std::string::npos);
  // The still the index shows, served by Apache itself, and the event's clip through the clip program.
  EXPECT_EQ(HttpGet(m_port, still).status, 200);
  const std::string eventClip = "/cgi/nph-reel.exe?-skipjs+-page+-file+/motdet/profile1/" + EventStamp(kEvent + 600) + ".tmc";
  EXPECT_NE(logs.body.find(eventClip.substr(5)), std::string::npos);
  EXPECT_EQ(HttpGet(m_port, eventClip).status, 200);

  // "Recorded clips" and "Visit Clips Webpage", the first pictures, View Clip and the stream.
  const auto clips = HttpGet(m_port, "/cgi/nph-reel.exe?-index");
  ASSERT_EQ(clips.status, 200);
  EXPECT_NE(clips.body.find("Back yard at night"), std::string::npos);
  EXPECT_NE(clips.body.find("1:02:05"), std::string::npos);
  const auto picture = HttpGet(m_port, "/cgi/nph-reel.exe?-file+/clips/door.tmc+-vid+0");
  ASSERT_EQ(picture.status, 200);
  EXPECT_TRUE(picture.body.starts_with("\xFF\xD8"));
  EXPECT_EQ(HttpGet(m_port, "/cgi/nph-reel.exe?-skipjs+-page+-file+/clips/door.tmc").status, 200);
  const auto stream = HttpGet(m_port, "/cgi/nph-reel.exe?-file+/clips/door.tmc+-loop+0");
  ASSERT_EQ(stream.status, 200);
  EXPECT_EQ(pagestest::PushParts(stream.body).size(), 4u);

  // "Motion logs" before the first event.
  const auto latest = HttpGet(m_port, "/motdet/latest.html");
  EXPECT_EQ(latest.status, 200);
  EXPECT_NE(latest.body.find("No motion has been detected yet."), std::string::npos);

  // Nothing outside the clips and logs folders, however it is named.
  struct Case {
    std::string query;
    int status;
  };
  const std::vector<Case> hostile = {
      {"-file+..%2F..%2F..%2Fetc%2Fpasswd", 400},
      {"-file+%2e%2e%2fprograms%2fconf%2fhttpd.conf", 400},
      {"-file+/etc/passwd", 400},
      {"-file+" + m_secret.string() + "+-vid+0", 404},
      {"-file+/clips/link.tmc+-vid+0", 404},
      {"-file+/cgi/nph-reel.exe", 400},
      {"-file+%2Fproc%2Fself%2Fenviron", 400},
      {"-bogus", 400},
      {"", 400},
  };
  for (const Case& c : hostile) {
    const auto answer = HttpGet(m_port, "/cgi/nph-reel.exe?" + c.query);
    EXPECT_EQ(answer.status, c.status) << c.query;
    EXPECT_EQ(answer.body.find("Secret"), std::string::npos) << c.query;
  }

  EXPECT_TRUE(Screenshot("/cgi/nph-mlog.exe?-index", "motion-logs", "1000,1000"));
  EXPECT_TRUE(Screenshot("/cgi/nph-reel.exe?-index", "clip-index"));
  EXPECT_TRUE(Screenshot("/cgi/nph-reel.exe?-skipjs+-page+-file+/clips/door.tmc", "clip-page"));
  EXPECT_TRUE(Screenshot("/motdet/latest.html", "latest-before-events", "800,300"));
}

}  // namespace
