// The generated pages served by the system's Apache through the web server supervisor: this test
// plays the main program (a bus window and the server link as its creator), writes the pages of
// an installation with two webcast cameras into a fresh install folder, starts QuorvexServer on
// a free port of 127.0.0.1, fetches every page, checks it with xmllint's HTML parser and takes a
// screenshot of it in headless Chromium (kept in $TAMREL_SHOT_DIR when that is set).
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Loopback.h"
#include "MessagePump.h"
#include "PageTestSupport.h"
#include "Screenshot.h"
#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "publishing/DynamicIndex.h"
#include "publishing/WebPageGenerator.h"
#include "webserverconf/HttpdConf.h"

namespace {

using namespace pagetest;
using platform::HWND;
using platform::LPARAM;
using platform::WPARAM;
using tamrel::testing::PumpUntil;
using tamrel::testing::WaitUntil;

constexpr char kInstanceKey[] = "HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1";
constexpr int kTestFolderLevels = 1;  // the test lies one folder below the build folder

// The camera names, as a user may type them.
const std::string kFrontDoor = "Front \"door\" & <porch>";
const std::string kGarage = "Gar\xc3\xa1ge $HOME 'east'";

class PagesPeer : public PageTest {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    // The pages of the whole installation go to the process's install folder, which the
    // supervisor finds through the instance key.
    m_install = tamrel::testing::InstallDir();
    PageTest::SetUp();
    // Started as root, the server serves as another account, which must reach the test's folders.
    if (::geteuid() == 0) ::chmod(tamrel::testing::TempRoot().c_str(), 0755);
    ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Installed Dir", m_install.c_str()));
    ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Debug Dir", tamrel::testing::BinaryDir().c_str()));
    ASSERT_TRUE(SetProductKey("Software\\Quorvex, Inc.\\Tamrel\\1"));
    fs::create_symlink(tamrel::testing::BinaryDir() / "programs/tws", m_install / "programs/tws");

    const HttpdConfPaths paths = HttpdConfPaths::FromInstallFolder(m_install.string());
    m_pidFile = paths.PidFile();
    m_port = tamrel::testing::FreeTcpPort();
    int port = 0;
    ASSERT_TRUE(WriteDefaultHttpdConf(paths, port).ok);
    HttpdConfValues values;
    ASSERT_TRUE(ParseHttpdConf(paths.Configuration(), values).ok);
    values.port = m_port;
    ASSERT_TRUE(RewriteHttpdConf(values, paths, {}).ok);
    WriteFile(paths.Configuration(), ReadFile(paths.Configuration()) + "Listen 127.0.0.1:" + std::to_string(m_port) + "\n");
    WriteStillProgram();

    m_hwnd = platform::CreateWindow("TamrelTestMain", "Tamrel test", [this](HWND, platform::UINT m, WPARAM w, LPARAM l) {
      if (m == WM_TAMREL_SET_PARAM && w == 257) m_announcedPort = static_cast<int>(l);
      if (m == WM_TAMREL_IDENTIFY && (w & 255) == 8) m_server = static_cast<HWND>(l);
      return platform::LRESULT{0};
    });
    ASSERT_EQ(m_link.Open(m_hwnd, 0, kTestFolderLevels, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  }

  void TearDown() override {
    if (m_server) platform::PostMessage(m_server, WM_TAMREL_QUIT, static_cast<WPARAM>(-1), 0);
    if (m_program.Running() && m_program.Wait(30000) == -1) m_program.Kill(SIGKILL);
    // A server the supervisor left behind must not outlive the test.
    // SIGTERM first: the server then ends its own children.
    const pid_t pid = fs::exists(m_pidFile) ? static_cast<pid_t>(std::atoi(ReadFile(m_pidFile).c_str())) : 0;
    if (pid > 0 && ::kill(pid, 0) == 0) {
      ::kill(pid, SIGTERM);
      if (!WaitUntil([&] { return ::kill(pid, 0) != 0; }, 30000)) ::kill(pid, SIGKILL);
    }
    m_link.Close();
    if (m_hwnd) platform::DestroyWindow(m_hwnd);
  }

  // The frame programs the pages name, as the install lays them into the web root's cgi folder.
  // Without a camera behind them they answer the no-picture image.
  void WriteStillProgram() {
    const fs::path cgi = m_install / "webcast/cgi";
    fs::create_directories(cgi);
    for (const char* program : {"nph-still.exe", "nph-pict.exe"}) {
      const fs::path built = tamrel::testing::BinaryDir() / "webcast/cgi" / program;
      if (fs::exists(built)) fs::copy_file(built, cgi / program, fs::copy_options::overwrite_existing);
    }
  }

  void StartServer() {
    m_program = tamrel::testing::SpawnProgram(
        {(tamrel::testing::BinaryDir() / "programs/QuorvexServer").string(), "CP:" + Hex(m_hwnd)},
        {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=escape"});
    ASSERT_TRUE(PumpUntil([&] { return m_server != 0 && m_announcedPort != 0; }, 60000));
    EXPECT_EQ(m_announcedPort, m_port);
    ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(m_port, "/index.html").status == 200; }, 60000))
        << ErrorLog();
  }

  static std::string Hex(HWND hwnd) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", hwnd);
    return text;
  }
  std::string ErrorLog() const {
    const fs::path path = m_install / "logs/tmserver_error.log";
    return fs::exists(path) ? ReadFile(path) : std::string("(no error log)");
  }

  // Fetches a page through the server into a file of its own.
  fs::path Fetch(const std::string& path) {
    const tamrel::testing::HttpReply reply = tamrel::testing::HttpGet(m_port, path);
    EXPECT_EQ(reply.status, 200) << path;
    const fs::path file = tamrel::testing::MakeTempDir("fetched") / "page.html";
    WriteFile(file, reply.body);
    return file;
  }

  // A headless Chromium screenshot of the page; false when none came out.
  bool Screenshot(const std::string& path, const std::string& name) {
    return !tamrel::testing::PageScreenshot("http://127.0.0.1:" + std::to_string(m_port) + path, name).empty();
  }

  int m_port = 0;
  int m_announcedPort = 0;
  HWND m_hwnd = 0;
  HWND m_server = 0;
  CServerLink m_link;
  tamrel::testing::Process m_program;
  std::string m_pidFile;
};

TEST_F(PagesPeer, ThePagesAreServedWellFormedWithTheirTitlesEscaped) {
  AddCamera(kFrontDoor, true);
  AddCamera("Not webcast", false);
  AddCamera(kGarage, true);
  m_sizes = {{320, 240}, {320, 240}, {352, 288}};
  m_audio = true;
  ASSERT_EQ(WriteDynamicIndex(IndexInput(), {}), DynamicIndexResult::Written);
  ASSERT_TRUE(WriteAudioOnlyPage(m_site));
  WriteSourcePages(m_site, 21, m_cameras, m_sizes, 128);
  CWebPageGenerator page(m_site.installFolder, m_cameras[0], m_port);
  PrepareCreatePage(page, m_site.settings, 21, 1, {320, 240}, kFrontDoor);
  page.m_pageName = "frontdoor";
  page.m_title = kFrontDoor + " (made by hand)";
  page.m_audio = false;
  page.m_framePeriod = 200;
  page.m_cgiParams = "-video+0";
  ASSERT_TRUE(page.GeneratePage(true));
  ASSERT_NO_FATAL_FAILURE(StartServer());

  struct Served {
    std::string path;
    std::string shot;
    std::string xpath;
    std::string value;
  };
  const std::vector<Served> pages = {
      {"/index.html", "index", "string((//div[@class='camname'])[1])", kFrontDoor},
      {"/index.html", "", "string((//div[@class='camname'])[2])", kGarage},
      {"/dynamicindex/cam0av.html", "cam0av", "string(//title)", kFrontDoor},
      {"/dynamicindex/cam2vo.html", "cam2vo", "string(//p[@class='caption'])", kGarage},
      {"/dynamicindex/aonly.html", "aonly", "string(//title)", "Tamrel Main Page"},
      {"/frontdoor.html", "frontdoor", "string(//title)", kFrontDoor + " (made by hand)"},
      // Each camera's picture names its device and input.
      {"/dynamicindex/cam0av.html", "", "string(//img[@class='still']/@src)", "/cgi/nph-still.exe?-device+21+-video+0"},
      {"/dynamicindex/cam2vo.html", "", "string(//img[@class='still']/@src)", "/cgi/nph-still.exe?-device+21+-video+2"},
      {"/frontdoor.html", "", "string(//img[@class='still']/@src)", "/cgi/nph-still.exe?-device+21+-video+0"},
  };
  for (const Served& served : pages) {
    SCOPED_TRACE(served.path);
    const fs::path file = Fetch(served.path);
    EXPECT_EQ(CheckHtml(file).complaints, "");
    EXPECT_EQ(CheckHtml(file, served.xpath).value, served.value);
    if (!served.shot.empty()) {
      EXPECT_TRUE(Screenshot(served.path, served.shot));
    }
  }
  // What the pages point to is there: the frame pictures, and the still program.
  EXPECT_EQ(tamrel::testing::HttpGet(m_port, "/dynamicindex/images/top.gif").status, 200);
  EXPECT_EQ(tamrel::testing::HttpGet(m_port, "/dynamicindex/images/avright.gif").status, 200);
  if (fs::exists(m_install / "webcast/cgi/nph-still.exe")) {
    EXPECT_EQ(tamrel::testing::HttpGet(m_port, "/cgi/nph-still.exe?-device+21+-video+0").status, 200) << ErrorLog();
    EXPECT_EQ(tamrel::testing::HttpGet(m_port, "/cgi/nph-still.exe?-vid+0").status, 200) << ErrorLog();
    EXPECT_EQ(tamrel::testing::HttpGet(m_port, "/cgi/nph-pict.exe?-gw+80+-gh+60+-dev+21+-vid+0+-wap+11").status, 200);
    EXPECT_EQ(tamrel::testing::HttpGet(m_port, "/cgi/nph-still.exe?-nonsense").status, 400);
  }
}

}  // namespace
