// The log windows offscreen: what they show of the web server's logs, their refresh, where they
// come back, and clearing a log the server still writes.
#include "webserverconf/server/LogWindows.h"

#include <filesystem>

#include <sys/stat.h>

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "ServerUiTestSupport.h"
#include "TestSupport.h"
#include "webserverconf/HttpdConf.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

class LogWindows : public ::testing::Test {
 protected:
  LogWindows() : m_paths(HttpdConfPaths::FromInstallFolder(tamrel::testing::InstallDir().string())) {}
  fs::path AccessLog() const { return fs::path(m_paths.installFolder) / "logs/tmserver_access.log"; }
  fs::path ErrorLog() const { return fs::path(m_paths.installFolder) / "logs/tmserver_error.log"; }
  static void Append(const fs::path& path, const std::string& text) {
    WriteFile(path, (fs::exists(path) ? ReadFile(path) : std::string()) + text);
  }

  servertest::ScriptedBoxes m_boxes;
  HttpdConfPaths m_paths;
};

TEST_F(LogWindows, AWindowShowsItsLogsTailAndFollowsIt) {
  CLogWindows logs(m_paths.serverRoot);
  WriteFile(AccessLog(), "127.0.0.1 - - \"GET /<script>alert(1)</script> HTTP/1.0\" 404 \xff\n");
  logs.Show(0);
  ASSERT_TRUE(logs.IsOpen(0));
  CLogDlg* w = logs.Window(0);
  EXPECT_EQ(w->GetWindowText(), AccessLog().string());
  // Plain text whatever a viewer put into the request; bytes that are no UTF-8 are marked.
  EXPECT_EQ(w->Text(), "127.0.0.1 - - \"GET /<script>alert(1)</script> HTTP/1.0\" 404 \xEF\xBF\xBD\n");

  Append(AccessLog(), "second request\n");
  logs.RefreshOpen();
  EXPECT_NE(w->Text().find("second request\n"), std::string::npos);

  // Grown past the window's size: the last 0x7FFF bytes from the first whole line on.
  std::string big;
  while (big.size() < 40000) big += "request " + std::to_string(big.size()) + "\n";
  WriteFile(AccessLog(), big);
  logs.RefreshOpen();
  const std::string shown = w->Text();
  EXPECT_LT(shown.size(), kLogTailBytes);
  EXPECT_TRUE(big.size() >= shown.size() && big.compare(big.size() - shown.size(), shown.size(), shown) == 0);
  EXPECT_EQ(shown.rfind("request ", 0), 0u);
  EXPECT_EQ(big[big.size() - shown.size() - 1], '\n');

  // The error log has its own window; a log that does not exist shows empty and appears later.
  logs.Show(1);
  ASSERT_TRUE(logs.IsOpen(1));
  EXPECT_EQ(logs.Window(1)->Text(), "");
  WriteFile(ErrorLog(), "[error] something\n");
  logs.RefreshOpen();
  EXPECT_EQ(logs.Window(1)->Text(), "[error] something\n");
  EXPECT_EQ(logs.Window(0), w);

  // Entries without a file have no window; the commands map onto the entries.
  logs.Show(4);
  EXPECT_FALSE(logs.IsOpen(4));
  EXPECT_EQ(CLogWindows::EntryOfShowCommand(40023), 0);
  EXPECT_EQ(CLogWindows::EntryOfShowCommand(40032), 9);
  EXPECT_EQ(CLogWindows::EntryOfShowCommand(40033), -1);
  EXPECT_EQ(CLogWindows::EntryOfClearCommand(40035), 1);
  EXPECT_EQ(CLogWindows::EntryOfClearCommand(40044), -1);
}

TEST_F(LogWindows, AWindowOpensMidDesktopAndComesBackWhereItWasClosed) {
  CLogWindows logs(m_paths.serverRoot);
  logs.Show(0);
  ASSERT_TRUE(logs.IsOpen(0));
  const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect first = logs.Window(0)->Widget()->geometry();
  EXPECT_EQ(first.topLeft(), QPoint(desk.left() + desk.width() / 4, desk.top() + desk.height() / 4));

  const QRect moved(40, 50, 300, 200);
  logs.Window(0)->Widget()->setGeometry(moved);
  logs.Window(0)->SendMessage(platform::WM_CLOSE);
  EXPECT_FALSE(logs.IsOpen(0));
  EXPECT_EQ(logs.Placement(0), moved);
  logs.Show(0);
  ASSERT_TRUE(logs.IsOpen(0));
  EXPECT_EQ(logs.Window(0)->Widget()->geometry(), moved);
  logs.CloseAll();
  EXPECT_FALSE(logs.IsOpen(0));
}

TEST_F(LogWindows, ClearingAsksAndEmptiesTheFileInPlace) {
  CLogWindows logs(m_paths.serverRoot);
  WriteFile(AccessLog(), "old request\n");
  logs.Show(0);
  m_boxes.answers = {platform::IDNO, platform::IDYES};
  logs.Clear(0);
  ASSERT_EQ(m_boxes.asked.size(), 1u);
  EXPECT_EQ(m_boxes.asked[0].text, "Are you sure?");
  EXPECT_EQ(m_boxes.asked[0].caption, "Clear Log File");
  EXPECT_EQ(ReadFile(AccessLog()), "old request\n");

  struct stat before {}, after {};
  ASSERT_EQ(::stat(AccessLog().c_str(), &before), 0);
  logs.Clear(0);
  // Still there, and empty: the server goes on writing into it.
  ASSERT_TRUE(fs::exists(AccessLog()));
  EXPECT_EQ(fs::file_size(AccessLog()), 0u);
  ASSERT_EQ(::stat(AccessLog().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(logs.Window(0)->Text(), "");
  Append(AccessLog(), "new request\n");
  logs.RefreshOpen();
  EXPECT_EQ(logs.Window(0)->Text(), "new request\n");
}

}  // namespace
