// String tables, menu resources, icons and the resource set of a program.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

namespace platform {
namespace {

// Tests the text forms of string tables and menus, both through the resources built into the test
// program and by giving literal text to the parsers. The string parser goes on after a bad line
// and collects an error for each, while the menu parser reports one problem and keeps the menus
// completed before it. The last test loads icons and turns each problem found in the program's
// resources into a failure of its own.
TEST(StringTable, EmbeddedTableKeepsTextsExactlyWithEscapes) {
  EXPECT_EQ(ResourceProgram(), "uitest");
  EXPECT_EQ(LoadString(1), "plain text");
  EXPECT_EQ(LoadString(2), "tab\there, newline\nand \"quotes\" \\ backslash");
  EXPECT_EQ(LoadString(3), "  two leading blanks,  and doubled");
  EXPECT_EQ(LoadString(4), "octal A hex B end");
  EXPECT_EQ(LoadString(1024), "tmVidcap - %s");
  std::string text = "stale";
  EXPECT_TRUE(LoadString(5, &text));  // present and empty
  EXPECT_EQ(text, "");
  // The text is empty for a missing id as well as for an empty string, so only the return value
  // tells them apart.
  EXPECT_FALSE(LoadString(6, &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(StringTableErrors().empty());
}

TEST(StringTable, BadLinesAreReportedAndSkipped) {
  const char* text =
      "10\tgood\r\n"
      "# comment\n"
      "\n"
      "x1\tnot a number\n"
      "11 no tab\n"
      "70000\tid too large\n"
      "12\tbad \\q escape\n"
      "13\tends in \\\n"
      "10\tsecond ten\n"
      "14\t\\x\n"
      "15\tlast";  // no final line feed
  std::map<UINT, std::string> table;
  std::vector<std::string> errors;
  ParseStringTable(text, &table, &errors);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table[10], "good");
  EXPECT_EQ(table[15], "last");
  ASSERT_EQ(errors.size(), 7u);
  EXPECT_EQ(errors[0].rfind("line 4:", 0), 0u) << errors[0];
  EXPECT_NE(errors[5].find("twice"), std::string::npos) << errors[5];
}

TEST(MenuResource, ParsesNestedPopupsWithStates) {
  Menu menu;
  ASSERT_TRUE(LoadMenu(131, &menu));
  ASSERT_EQ(menu.GetMenuItemCount(), 2);
  Menu* source = menu.GetSubMenu(0);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetMenuItemCount(), 4);
  EXPECT_EQ(source->GetMenuItemID(0), 32771u);
  EXPECT_EQ(source->GetMenuItemID(2), 0u);  // separator
  EXPECT_EQ(source->GetMenuItemID(3), Menu::kNoItem);  // popup
  EXPECT_EQ(source->GetMenuString(32771, MF_BYCOMMAND), "&Start");
  EXPECT_EQ(source->GetMenuState(32772, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  // By command, the search goes into popups.
  EXPECT_EQ(menu.GetMenuState(32800, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(menu.GetMenuString(32800, MF_BYCOMMAND), "Properties\tAlt+Enter");
  EXPECT_EQ(menu.GetSubMenu(1)->GetMenuState(0, MF_BYPOSITION) & MF_DEFAULT, MF_DEFAULT);
  EXPECT_FALSE(LoadMenu(132, &menu));
}

TEST(MenuResource, ReportsTheFirstProblemWithItsLine) {
  struct Case {
    const char* text;
    const char* problem;
    // How many menus must remain in the map after the failure.
    std::size_t menus;
  };
  const Case cases[] = {
      {"menu 1\n item 5 \"a\"\nend\nmenu 2\n item x \"b\"\nend\n", "line 5: an item's command id", 1},
      {"menu 1\n popup \"p\"\n  item 5 \"a\"\n end\n", "line 5: the file ends inside a menu", 0},
      {"menu 0\nend\n", "line 1: a menu id", 0},
      {"menu 1\n item 5 \"open\n end\n", "line 2: a text without its closing quote", 0},
      {"menu 1\n item 5 \"a\" bold\nend\n", "line 2: expected item, popup", 0},
      {"menu 1\nend\nmenu 1\nend\n", "line 4: menu 1 given twice", 1},
      {"item 5 \"a\"\n", "line 1: expected \"menu <id>\"", 0},
  };
  for (const Case& c : cases) {
    std::map<UINT, Menu> menus;
    std::vector<std::string> errors;
    EXPECT_FALSE(ParseMenuResources(c.text, &menus, &errors)) << c.text;
    ASSERT_EQ(errors.size(), 1u) << c.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the message may vary.
    EXPECT_EQ(errors[0].rfind(c.problem, 0), 0u) << errors[0] << " | " << c.problem;
    EXPECT_EQ(menus.size(), c.menus) << c.text;
  }
}

TEST(Resources, IconsLoadAndEveryResourceVerifies) {
  uitest::Qt();
  EXPECT_FALSE(LoadIcon(128).isNull());
  EXPECT_EQ(LoadIcon(128).pixmap(32, 32).size(), QSize(32, 32));
  EXPECT_TRUE(LoadIcon(129).isNull());
  const std::vector<std::string> problems = VerifyProgramResources();
  // ADD_FAILURE does not stop the test, so one run lists all the problems.
  for (const auto& p : problems) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace platform
