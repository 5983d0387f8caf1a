/*
 * Checks SplitCommandLine and BuildCommandLine against each other. One table pins the vector that
 * a given line splits into, a second pins the exact line built from a vector and splits it again,
 * and a seeded random run asks only that build followed by split returns the vector it began with.
 */
#include "platform/process/CommandLine.h"

#include <random>

#include <gtest/gtest.h>

#include "platform/process/Process.h"

namespace platform {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsByTheWindowsRules) {
  struct Case {
    const char* line;
    Args argv;
  };
  // Backslashes are special only in front of a quote. In `a\\\"b` the first two give one backslash
  // and the third makes the quote literal; the four in `a\\\\"b c"` give two and leave the quote
  // to open a quoted stretch.
  const Case cases[] = {
      // The documented examples.
      {R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
      {R"(p "ab\"c" "\\" d)", {"p", "ab\"c", "\\", "d"}},
      {R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
      {R"(p a"b"" c d)", {"p", R"(ab" c d)"}},
      // Doubled quotes inside quotes, empty arguments, blanks and tabs.
      {R"(p "a""b" "" """")", {"p", "a\"b", "", "\""}},
      {"p \t a\t\tb  ", {"p", "a", "b"}},
      {R"(p "unterminated \"x)", {"p", "unterminated \"x"}},
      {R"(p trailing\)", {"p", "trailing\\"}},
      // argv[0]: up to the next quote, no escapes; or up to a blank.
      {R"("C:\Program Files\x.exe" -a)", {R"(C:\Program Files\x.exe)", "-a"}},
      {R"("a b"c d)", {"a b", "c", "d"}},
      {R"(C:\dir\x.exe\"y z")", {R"(C:\dir\x.exe\"y)", "z"}},
      {R"(a"b c")", {"a\"b", "c"}},
      {R"("unterminated program)", {"unterminated program"}},
      {" x", {"", "x"}},
      {"   ", {""}},
      // Lines the suite builds.
      {"/opt/tamrel/programs/tmvidcap 3 CP:0x00001234:5", {"/opt/tamrel/programs/tmvidcap", "3", "CP:0x00001234:5"}},
      {R"(/i/programs/tmConfig RegistryKey=1 FullWizardAdvanced "Restart=/i x/programs/tamrel")",
       {"/i/programs/tmConfig", "RegistryKey=1", "FullWizardAdvanced", "Restart=/i x/programs/tamrel"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.argv) << c.line;
  // An empty line yields the program's own path, whereas a line of blanks yields one empty
  // argument.
  EXPECT_EQ(SplitCommandLine(""), Args{ProgramPath()});
}

TEST(CommandLine, BuildsLinesThatSplitBack) {
  struct Case {
    Args argv;
    const char* line;
  };
  // `c:\dir\` has no blank and stays bare, while `c:\my dir\` needs quotes, so its last backslash
  // is doubled to keep the closing quote a quote.
  const Case cases[] = {
      {{"prog"}, "prog"},
      {{"my prog", "a b", "", "x\\", "q\"", "c:\\dir\\", "c:\\my dir\\"},
       R"("my prog" "a b" "" x\ "q\"" c:\dir\ "c:\my dir\\")"},
      {{"", "tab\there", "\\\"", "plain"}, R"("" "tab	here" "\\\"" plain)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildCommandLine(c.argv), c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.argv) << c.line;
  }
}

TEST(CommandLine, AnyVectorRoundTrips) {
  std::mt19937 random(12345);
  // The backslash is in here twice, so runs of them before quotes and at the end come up often.
  const std::string alphabet = "ab \t\"\\\\x";
  auto text = [&](bool program) {
    std::string s;
    const int length = static_cast<int>(random() % 7);
    for (int i = 0; i < length; ++i) {
      char c = alphabet[random() % alphabet.size()];
      // The program name has no escape for a quote, so one there could not survive the trip.
      if (program && c == '"') c = 'p';
      s += c;
    }
    return s;
  };
  for (int round = 0; round < 5000; ++round) {
    Args argv{text(true)};
    const int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) argv.push_back(text(false));
    const std::string line = BuildCommandLine(argv);
    ASSERT_EQ(SplitCommandLine(line), argv) << line;
  }
}

}  // namespace
}  // namespace platform
