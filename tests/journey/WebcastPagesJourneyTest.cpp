// The pages a browser reloads while the user switches the webcast on and off: every generated page
// of the web root is fetched through the real web server again and again while Start/Stop
// Webcast is pressed, and each answer must be a whole page, ending as its format ends.
//
// One kind of cut answer is the web server's own: it takes a file's length from a look at its
// name before it opens it, so a page renamed over in between goes out at the old page's length
// (the new page cut there, or the new page and NUL bytes up to there). Such an answer has the
// length of another whole version of the page; it is counted and named, not failed. Every other
// answer that is not whole fails the test.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Journey.h"
#include "Loopback.h"
#include "platform/bus/Bus.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

constexpr int kSwitches = 40;

// The generated pages of the web root as the server names them ("/index_ppc.html", ...).
std::vector<std::string> GeneratedPages(const fs::path& web) {
  std::vector<std::string> pages;
  for (const char* folder : {"", "dynamicindex"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(web / folder, error)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".html" || ext == ".wml")) {
        pages.push_back(std::string("/") + (*folder ? std::string(folder) + "/" : "") + entry.path().filename().string());
      }
    }
  }
  return pages;
}

// A whole page: HTML ends with </html>, a WML deck with </wml>, each followed by at most a line end.
bool Whole(const std::string& page, const std::string& body) {
  if (body.find('\0') != std::string::npos) return false;
  std::string text = body;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.ends_with(page.ends_with(".wml") ? "</wml>" : "</html>");
}

TEST(WebcastPagesJourney, EveryPageFetchedWhileTheWebcastIsSwitchedIsWhole) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const int port = suite.UseWebServer();
  ASSERT_NE(port, 0);
  suite.AddScreenSource();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, "/index.html").status == 200; }, Journey::kWaitMs))
      << suite.Log();
  const fs::path web = suite.InstallFolder() / "webcast";
  // The pages of a webcast camera too: one switch on first.
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(web / "dynamicindex" / "cam0.wml"); }, Journey::kWaitMs)) << suite.Log();
  const std::vector<std::string> pages = GeneratedPages(web);
  ASSERT_GE(pages.size(), 10u) << ::testing::PrintToString(pages);

  std::atomic<bool> switching{true};
  std::map<std::string, int> fetched;
  std::map<std::string, std::vector<std::string>> versions;  // page: the whole answers, each once
  std::map<std::string, std::vector<tamrel::testing::HttpReply>> broken;  // page: the other answers
  std::thread browser([&] {
    while (switching) {
      for (const std::string& page : pages) {
        tamrel::testing::HttpReply reply = tamrel::testing::HttpGet(port, page);
        ++fetched[page];
        std::vector<std::string>& seen = versions[page];
        if (reply.status == 200 && Whole(page, reply.body)) {
          if (std::find(seen.begin(), seen.end(), reply.body) == seen.end()) seen.push_back(reply.body);
        } else {
          broken[page].push_back(std::move(reply));
        }
      }
    }
  });
  for (int i = 0; i < kSwitches; ++i) {
    platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0);
    ::usleep(tamrel::testing::ScaledMs(250) * 1000);
  }
  switching = false;
  browser.join();
  suite.Screenshot("after-switches");

  for (const std::string& page : pages) EXPECT_GT(fetched[page], kSwitches / 2) << page;
  // The server's own length race: as long as another whole version, and that version's start or
  // a whole version with NUL bytes after it.
  const auto serversRace = [&](const std::string& page, const std::string& body) {
    const std::vector<std::string>& seen = versions[page];
    const bool oldLength = std::any_of(seen.begin(), seen.end(), [&](const std::string& v) { return v.size() == body.size(); });
    return oldLength && std::any_of(seen.begin(), seen.end(), [&](const std::string& v) {
             if (v.size() >= body.size()) return v.compare(0, body.size(), body) == 0;
             return body.compare(0, v.size(), v) == 0 && body.find_first_not_of('\0', v.size()) == std::string::npos;
           });
  };
  int races = 0;
  for (const auto& [page, answers] : broken) {
    for (const tamrel::testing::HttpReply& answer : answers) {
      if (answer.status == 200 && serversRace(page, answer.body)) {
        ++races;
        std::cout << "the web server's length race: " << page << ", " << answer.body.size() << " bytes\n";
        continue;
      }
      ADD_FAILURE() << page << " (" << fetched[page] << " fetched): " << answer.status << ", " << answer.body.size()
                    << " bytes ending \"" << answer.body.substr(answer.body.size() > 40 ? answer.body.size() - 40 : 0)
                    << "\"";
    }
  }
  ::testing::Test::RecordProperty("server_length_races", races);
  // No fresh page was left beside the pages.
  for (const char* folder : {"", "dynamicindex"}) {
    for (const auto& entry : fs::directory_iterator(web / folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".html."), std::string::npos) << name;
      EXPECT_EQ(name.find(".wml."), std::string::npos) << name;
    }
  }
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
