/*
 * Checks how generated pages are found in the web root, how their local addresses are built and
 * how one is deleted. The listing test writes one file per rule, so each name absent from its
 * expected list stands for a different reason to leave a file out.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "publishing/WebPageList.h"

namespace {

using namespace pagetest;

std::string Lines(int blank, const std::string& then) {
  std::string text;
  for (int i = 0; i < blank; ++i) text += "<p>line</p>\n";
  return text + then;
}

TEST_F(PageTest, ListsTheGeneratedPagesOfTheWebRoot) {
  const std::string marker = "<meta name=\"TMWBD\" content=\"Tamrel web page\">\n";
  WriteFile(Web("porch.html"), "<!-- x -->\n" + marker + "<title>Porch &amp; garden</title>\n");
  WriteFile(Web("untitled.html"), marker + "<p>no title</p>\n");
  WriteFile(Web("late.html"), Lines(15, marker + "<title>Late</title>\n"));
  WriteFile(Web("line15.html"), Lines(14, marker) + "<title>Fifteen</title>\n");
  WriteFile(Web("two.html"), marker + "<title>First</title>\n<title>Second</title>\n");
  WriteFile(Web("long.html"), marker + "<title>" + std::string(300, 'L') + "&amp;" + "</title>\n");
  WriteFile(Web("mine.html"), "<title>Not generated</title>\n");
  WriteFile(Web("old.htm"), marker + "<title>Old</title>\n");
  WriteFile(Web("index.html"), marker + "<title>Index</title>\n");
  WriteFile(Web("dynamicindex/cam0av.html"), marker + "<title>Camera</title>\n");
  fs::create_directories(Web("folder.html"));

  std::vector<GeneratedPage> pages = ListGeneratedPages(m_install.string(), "index.html");
  // Sorted so that the comparison does not depend on the order in which the folder is read.
  std::sort(pages.begin(), pages.end(), [](const GeneratedPage& a, const GeneratedPage& b) { return a.fileName < b.fileName; });
  std::vector<std::pair<std::string, std::string>> got;
  for (const GeneratedPage& p : pages) got.emplace_back(p.fileName, p.title);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"line15.html", ""},
      {"long.html", std::string(300, 'L') + "&"},
      {"porch.html", "Porch & garden"},
      {"two.html", "Second"},
      {"untitled.html", ""},
  };
  EXPECT_EQ(got, expected);
  // Under another index name the index page is a page like the others.
  EXPECT_EQ(ListGeneratedPages(m_install.string(), "home.html").size(), 6u);
}

TEST(LocalPageAddress, LoopbackWithThePortUnless80) {
  EXPECT_EQ(LocalPageAddress(80, "porch.html"), "http://127.0.0.1/porch.html");
  EXPECT_EQ(LocalPageAddress(8080, "porch.html"), "http://127.0.0.1:8080/porch.html");
  // A bare # or ? would end the path and begin a fragment or a query.
  EXPECT_EQ(LocalPageAddress(8080, "a b#?.html"), "http://127.0.0.1:8080/a%20b%23%3F.html");
}

TEST_F(PageTest, DeletesOnlyPagesOfTheWebRoot) {
  // The text carries no marker, so deletion does not depend on one.
  WriteFile(Web("porch.html"), "x");
  WriteFile(m_install / "outside.html", "x");
  EXPECT_TRUE(DeleteGeneratedPage(m_install.string(), "porch.html"));
  EXPECT_FALSE(fs::exists(Web("porch.html")));
  EXPECT_FALSE(DeleteGeneratedPage(m_install.string(), "porch.html"));
  EXPECT_FALSE(DeleteGeneratedPage(m_install.string(), "../outside.html"));
  EXPECT_TRUE(fs::exists(m_install / "outside.html"));
}

}  // namespace
