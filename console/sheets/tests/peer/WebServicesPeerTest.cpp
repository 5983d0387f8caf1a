// The Configure sheet's Web Services page with the real web server supervisor QuorvexServer and
// the system's Apache on 127.0.0.1: the page starts the supervisor, which serves on its port and
// opens its configuration sheet when asked; after the port was changed in the server's
// configuration, a stop and a start from the page bring it back on the new port; the page's
// values survive a new settings store on the same file. The test plays the main program (a bus
// window and the server link as its creator).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Loopback.h"
#include "MessagePump.h"
#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "console/sheets/SettingsDlg.h"
#include "platform/bus/Bus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "webserverconf/HttpdConf.h"

namespace {

namespace fs = std::filesystem;
using platform::HWND;
using platform::LPARAM;
using platform::WPARAM;

constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\1";
constexpr char kInstanceKey[] = "HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1";
constexpr int kTestFolderLevels = 2;  // the test lies two folders below the build folder
constexpr int kWebServices = 1;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void AppendFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

class WebServicesPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    m_install = tamrel::testing::InstallDir();
    // Started as root, the server serves as another account, which must reach the test's folders.
    if (::geteuid() == 0) ::chmod(tamrel::testing::TempRoot().c_str(), 0755);
    ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Installed Dir", m_install.c_str()));
    ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Debug Dir", tamrel::testing::BinaryDir().c_str()));
    ASSERT_TRUE(SetProductKey(kProduct));
    fs::create_directories(m_install / "programs");
    for (const char* program : {"tws", "QuorvexServer"}) {
      fs::create_symlink(tamrel::testing::BinaryDir() / "programs" / program, m_install / "programs" / program);
    }
    fs::create_directories(m_install / "webcast");
    std::ofstream(m_install / "webcast/index.html") << "<html><body>Tamrel</body></html>\n";
    m_paths = HttpdConfPaths::FromInstallFolder(m_install.string());
    int port = 0;
    ASSERT_TRUE(WriteDefaultHttpdConf(m_paths, port).ok);
    SetPort(tamrel::testing::FreeTcpPort());

    // What the supervisor needs of its own start: no screen, no one to answer its messages.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TAMREL_MESSAGEBOX_ANSWER", "escape", 1);
    m_hwnd = platform::CreateWindow("TamrelTestMain", "Tamrel test", [this](HWND, platform::UINT m, WPARAM w, LPARAM l) {
      if (m == WM_TAMREL_SET_PARAM && w == 257) m_announcedPort = static_cast<int>(l);
      if (m == WM_TAMREL_IDENTIFY && (w & 255) == 8) m_identified = static_cast<HWND>(l);
      return platform::LRESULT{0};
    });
    ASSERT_EQ(m_link.Open(m_hwnd, 0, kTestFolderLevels, kServerLinkWindowClient, 0, true), kServerLinkOpened);

    platform::HKEY key = nullptr;
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kProduct, 0, platform::KEY_ALL_ACCESS, &key, nullptr);
    platform::RegCloseKey(key);
    ASSERT_TRUE(m_store.OpenRoot(kProduct, platform::KEY_READ | platform::KEY_WRITE));
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      m_boxes.push_back(r.text);
      return platform::IDOK;
    });
  }

  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    if (const HWND server = platform::FindWindow(nullptr, "Quorvex Server")) {
      platform::PostMessage(server, WM_TAMREL_QUIT, static_cast<WPARAM>(-1), 0);
      tamrel::testing::PumpUntil([] { return platform::FindWindow(nullptr, "Quorvex Server") == 0; }, 30000);
    }
    // A server the supervisor left behind must not outlive the test; SIGTERM lets it end its
    // own children.
    const fs::path pidFile = m_paths.PidFile();
    const pid_t pid = fs::exists(pidFile) ? static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str())) : 0;
    if (pid > 0 && ::kill(pid, 0) == 0) {
      ::kill(pid, SIGTERM);
      if (!tamrel::testing::WaitUntil([&] { return ::kill(pid, 0) != 0; }, 30000)) ::kill(pid, SIGKILL);
    }
    m_link.Close();
    if (m_hwnd) platform::DestroyWindow(m_hwnd);
  }

  // The port as the server's own configuration sheet writes it, on 127.0.0.1 only.
  void SetPort(int port) {
    HttpdConfValues values;
    ASSERT_TRUE(ParseHttpdConf(m_paths.Configuration(), values).ok);
    values.port = port;
    ASSERT_TRUE(RewriteHttpdConf(values, m_paths, {}).ok);
    AppendFile(m_paths.Configuration(), "Listen 127.0.0.1:" + std::to_string(port) + "\n");
    m_port = port;
  }

  bool Serves(int port) { return tamrel::testing::HttpGet(port, "/index.html").status == 200; }

  void Click(platform::PropertyPage* page, int id) {
    page->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
  }

  std::string ErrorLog() const {
    const fs::path path = m_install / "logs/tmserver_error.log";
    return fs::exists(path) ? ReadFile(path) : std::string("(no error log)");
  }

  fs::path m_install;
  HttpdConfPaths m_paths = HttpdConfPaths::FromInstallFolder("");
  int m_port = 0;
  HWND m_hwnd = 0;
  HWND m_identified = 0;
  int m_announcedPort = 0;
  CServerLink m_link;
  CRegKeyTree m_store;
  std::vector<std::string> m_boxes;
};

TEST_F(WebServicesPeer, StopAndStartFromThePageBringTheServerBackOnItsNewPort) {
  SettingsContext context;
  context.settings = &m_store;
  context.installDir = m_install.string();
  context.mainWindow = m_hwnd;
  context.bandwidthBudget = 128;
  std::vector<HWND> told;
  context.supervisorChanged = [&](HWND window) { told.push_back(window); };
  std::vector<platform::DWORD> started;
  context.supervisorStarted = [&](platform::DWORD pid) { started.push_back(pid); };
  CSettingsDlg dlg(nullptr, context, 1);
  const int firstPort = m_port;
  int secondPort = 0;
  platform::uitest::Later(0, [&] {
    platform::PropertyPage* page = dlg.GetPage(kWebServices);
    EXPECT_EQ(page->GetDlgItemText(1025), "Start web server now");
    EXPECT_FALSE(page->GetDlgItem(1029)->isEnabled());
    Click(page, 1025);
    ASSERT_TRUE(m_boxes.empty()) << m_boxes.front();
    ASSERT_EQ(told.size(), 1u);
    ASSERT_NE(told[0], 0u);
    EXPECT_EQ(page->GetDlgItemText(1025), "Stop web server now");
    EXPECT_TRUE(page->GetDlgItem(1029)->isEnabled());
    ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return Serves(firstPort); }, 60000)) << ErrorLog();
    EXPECT_TRUE(tamrel::testing::PumpUntil([&] { return m_identified == told[0]; }, 30000))
        << "the supervisor announces the window the page found";
    // "Configure Web Server" opens the supervisor's own configuration sheet.
    Click(page, 1029);
    HWND configure = 0;
    EXPECT_TRUE(tamrel::testing::PumpUntil(
        [&] { return (configure = platform::FindWindow(nullptr, "Configure Quorvex Server")) != 0; }, 30000));
    if (configure) platform::PostMessage(configure, platform::WM_CLOSE, 0, 0);

    // The port changes in the server's configuration; the server takes it at its next start.
    SetPort(tamrel::testing::FreeTcpPort());
    secondPort = m_port;
    Click(page, 1025);
    ASSERT_TRUE(m_boxes.empty()) << m_boxes.front();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], 0u);
    EXPECT_EQ(page->GetDlgItemText(1025), "Start web server now");
    EXPECT_TRUE(tamrel::testing::PumpUntil([&] { return !Serves(firstPort); }, 30000)) << "the server is off";

    m_announcedPort = 0;
    Click(page, 1025);
    ASSERT_TRUE(m_boxes.empty()) << m_boxes.front();
    ASSERT_EQ(told.size(), 3u);
    ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return Serves(secondPort); }, 60000)) << ErrorLog();
    EXPECT_FALSE(Serves(firstPort));
    EXPECT_TRUE(tamrel::testing::PumpUntil([&] { return m_announcedPort == secondPort; }, 30000))
        << "the supervisor tells the main program its new port";

    page->CheckDlgButton(1027, platform::BST_CHECKED);
    dlg.PressButton(platform::IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), platform::IDOK);
  EXPECT_EQ(started.size(), 2u) << "each start hands its process to the main window";
  SettingsApplyHost host;
  ApplySettings(m_store, dlg.Values(), dlg.Context(), host);

  // The values come back from the store's file through a store opened anew.
  CRegKeyTree reopened;
  ASSERT_TRUE(reopened.OpenRoot(kProduct, platform::KEY_READ));
  SettingsContext again;
  again.settings = &reopened;
  EXPECT_TRUE(LoadSettings(again).useTws);
  EXPECT_EQ(reopened.GetDwordDefault(nullptr, "Use TWS", 0), 1u);
}

}  // namespace
