// The help launcher with a stub viewer that records its argv.
#include "common/HtmlHelpLauncher.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own help folder and a record path in a second folder. The path is exported
// before a launcher starts anything, so the stub inherits it. The record's existence is the sign
// that a viewer ran, so nothing else may create that file.
class HtmlHelpLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_help = tamrel::testing::MakeTempDir("help");
    m_record = tamrel::testing::MakeTempDir("record") / "argv";
    ::setenv("ARGV_RECORD", m_record.c_str(), 1);
  }

  static std::string Viewer() { return (tamrel::testing::SourceDir() / "tests/fakes/record_argv.sh").string(); }

  // The viewer's arguments, once it has run.
  std::vector<std::string> ViewerArguments() {
    // The stub is a separate process and may still be starting when HtmlHelp returns, hence the
    // wait of up to 20 s.
    EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return fs::exists(m_record); }, 20000));
    const std::string bytes = tamrel::testing::ReadFile(m_record);
    // Removing the record re-arms the wait. The URL test calls this once per launch, and a
    // leftover file would satisfy the next wait with the previous arguments.
    fs::remove(m_record);
    std::vector<std::string> args;
    // A zero byte ends each argument, the last one included, so arguments may hold blanks: "a\0b
    // c\0" gives {"a", "b c"}.
    for (std::size_t pos = 0; pos < bytes.size();) {
      const std::size_t end = bytes.find('\0', pos);
      args.push_back(bytes.substr(pos, end - pos));
      pos = end + 1;
    }
    return args;
  }

  fs::path m_help;
  fs::path m_record;
};

TEST_F(HtmlHelpLauncherTest, PageAndFileReachTheViewerAsOneUrl) {
  HtmlHelpLauncher launcher(Viewer());
  const std::string folder = m_help.string();
  struct Case {
    std::string text;
    std::string url;
  };
  // A page is appended when the help path is a folder, but replaces the last component when that
  // is a file: "index.html::/pages/ftp.html" becomes "/pages/ftp.html" in the same folder. The "#"
  // stays as the fragment mark, while blanks and shell characters are percent-encoded.
  for (const Case& c : {Case{folder + "::/intro.html", "file://" + folder + "/intro.html"},
                        Case{folder + "::/00021.html#Send E-mail", "file://" + folder + "/00021.html#Send%20E-mail"},
                        Case{folder + "/index.html::/pages/ftp.html", "file://" + folder + "/pages/ftp.html"},
                        // Without a page the help path goes alone, without "::/".
                        Case{folder + "/index.html", "file://" + folder + "/index.html"},
                        Case{folder + "/my help;$(id).html", "file://" + folder + "/my%20help%3B%24%28id%29.html"}}) {
    EXPECT_EQ(launcher.HtmlHelp(0, c.text, HH_DISPLAY_TOPIC, 0), 1u) << c.text;
    // Comparing with a one-element vector also proves that the blanks did not split the text into
    // several arguments.
    EXPECT_EQ(ViewerArguments(), std::vector<std::string>{c.url}) << c.text;
  }
  EXPECT_FALSE(launcher.FailureLatched());
}

TEST_F(HtmlHelpLauncherTest, RefusedTextsShowNothingAndDoNotLatch) {
  HtmlHelpLauncher launcher(Viewer());
  const std::string folder = m_help.string();
  // The refused texts have parent steps in the page or the help path, no absolute path at the
  // front, nothing at all, or a line break.
  for (const std::string& text : {folder + "::/../../etc/passwd", folder + "/../x::/a.html", std::string("-x::/a.html"),
                                  std::string("--help"), std::string(""), std::string("::/a.html"),
                                  folder + "::/a\nb.html", folder + "::/%2e%2e/x.html/../../y"}) {
    EXPECT_EQ(launcher.HtmlHelp(0, text, HH_DISPLAY_TOPIC, 0), 0u) << text;
  }
  EXPECT_EQ(launcher.HtmlHelp(0, folder + "::/a.html", 15, 0), 0u) << "only HH_DISPLAY_TOPIC";
  EXPECT_FALSE(fs::exists(m_record));
  EXPECT_FALSE(launcher.FailureLatched());
  // This launch has to come after the check for a missing record, because it makes the stub write
  // one. It shows that the refusals left the same launcher usable.
  EXPECT_EQ(launcher.HtmlHelp(0, folder + "::/a.html", HH_DISPLAY_TOPIC, 0), 1u);
}

// After the viewer failed once, help stays silent for the life of the process: a viewer that
// appears later is not tried.
TEST_F(HtmlHelpLauncherTest, MissingViewerLatchesTheFailure) {
  // The path is free at this point, so the first launch must fail.
  const fs::path viewer = m_help / "viewer.sh";
  HtmlHelpLauncher launcher(viewer.string());
  EXPECT_EQ(launcher.HtmlHelp(0, m_help.string() + "::/a.html", HH_DISPLAY_TOPIC, 0), 0u);
  EXPECT_TRUE(launcher.FailureLatched());
  // The stub now stands at the very path the launcher was given. A second attempt would therefore
  // find a viewer, and the 0 below can only come from the latch.
  fs::copy_file(Viewer(), viewer);
  EXPECT_EQ(launcher.HtmlHelp(0, m_help.string() + "::/a.html", HH_DISPLAY_TOPIC, 0), 0u);
  EXPECT_FALSE(fs::exists(m_record));
}

TEST_F(HtmlHelpLauncherTest, ProcessLauncherUsesTheShellOpener) {
  ::setenv("TAMREL_OPENER", Viewer().c_str(), 1);
  // The text names a folder without a page, so the URL is the folder itself with no slash added.
  EXPECT_EQ(HtmlHelpLauncher::ForProcess().HtmlHelp(0, m_help.string(), HH_DISPLAY_TOPIC, 0), 1u);
  EXPECT_EQ(ViewerArguments(), std::vector<std::string>{"file://" + m_help.string()});
}

}  // namespace
