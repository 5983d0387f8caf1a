// tmConfig's command line: the wizard's own token rules, the modes and the restart option.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sourcewizard/ConfigCommandLine.h"

namespace {

using Tokens = std::vector<std::string>;

TEST(ConfigCommandLine, TokensFollowTheWizardsQuoteRules) {
  struct Case {
    std::string line;
    Tokens tokens;
  };
  const std::vector<Case> cases = {
      {"RegistryKey=3.5 FullWizard", {"tmConfig.exe", "RegistryKey=3.5", "FullWizard"}},
      {" \t\r\nRegistryKey=3.5\f\vFullWizard  ", {"tmConfig.exe", "RegistryKey=3.5", "FullWizard"}},
      // A quoted token keeps its blanks; the quotes go.
      {R"(RegistryKey=3.5_tmp FullWizardAdvanced "Restart=/opt/Tamrel 3.5/programs/tamrel")",
       {"tmConfig.exe", "RegistryKey=3.5_tmp", "FullWizardAdvanced", "Restart=/opt/Tamrel 3.5/programs/tamrel"}},
      // Without its closing quote a token takes the rest of the line.
      {R"(RegistryKey=1 FullWizard "Restart=/a b c)", {"tmConfig.exe", "RegistryKey=1", "FullWizard", "Restart=/a b c"}},
      // Text right after a closing quote starts the next token.
      {R"("a b"c d)", {"tmConfig.exe", "a b", "c", "d"}},
      {"", {"tmConfig.exe"}},
  };
  for (const Case& c : cases) {
    Tokens tokens;
    EXPECT_EQ(SplitCommandLine(c.line, tokens, kMaxTokens, kConfigProgramName), static_cast<int>(c.tokens.size())) << c.line;
    EXPECT_EQ(tokens, c.tokens) << c.line;
  }
  // Forty tokens: the program name and the first 31.
  std::string line;
  for (int i = 1; i <= 40; ++i) line += "t" + std::to_string(i) + " ";
  Tokens tokens;
  EXPECT_EQ(SplitCommandLine(line, tokens, kMaxTokens, kConfigProgramName), 32);
  EXPECT_EQ(tokens.back(), "t31");
}

TEST(ConfigCommandLine, ModesAreExactAndTheRestartCommandSurvivesARefusal) {
  struct Case {
    std::string line;
    bool accepted;
    int mode;
    std::string key;
    bool restartAtEnd;
    std::string restart;
  };
  const std::string base = "Software\\Quorvex, Inc.\\Tamrel\\";
  const std::vector<Case> cases = {
      {"RegistryKey=3.5 FullWizard", true, kModeFullWizard, base + "3.5", false, ""},
      {"RegistryKey=3.5 SingleCamera", true, kModeSingleCamera, base + "3.5", false, ""},
      {"RegistryKey=3.5 Diagnostic", true, kModeDiagnostic, base + "3.5", false, ""},
      {"RegistryKey=3.5_tmp FullWizardAdvanced \"Restart=/i x/programs/tamrel\"", true, kModeFullWizardAdvanced,
       base + "3.5_tmp", true, "/i x/programs/tamrel"},
      {"RegistryKey=3.5 fullwizard", false, kModeNone, base + "3.5", false, ""},
      {"RegistryKey=3.5", false, kModeNone, "", false, ""},
      {"Key=3.5 FullWizard", false, kModeNone, "", false, ""},
      {"RegistryKey=3.5 Other Restart=/bin/true", false, kModeNone, base + "3.5", true, "/bin/true"},
      // A later option replaces an earlier one; an empty command asks for nothing.
      {"RegistryKey=1 FullWizard Restart=/a Restart=/b", true, kModeFullWizard, base + "1", true, "/b"},
      {"RegistryKey=1 FullWizard Restart=", true, kModeFullWizard, base + "1", false, ""},
      // A key name that would reach another key of the store is refused.
      {"RegistryKey=3.5\\Manager FullWizard", false, kModeNone, "", false, ""},
      {"RegistryKey= FullWizard", false, kModeNone, "", false, ""},
  };
  for (const Case& c : cases) {
    ConfigCommandLine command;
    EXPECT_EQ(command.Parse(c.line), c.accepted) << c.line;
    EXPECT_EQ(command.mode, c.mode) << c.line;
    if (!c.key.empty()) {
      EXPECT_EQ(command.keyPath, c.key) << c.line;
    }
    EXPECT_EQ(command.restartAtEnd, c.restartAtEnd) << c.line;
    EXPECT_EQ(command.restartCommand, c.restart) << c.line;
  }
}

TEST(ConfigCommandLine, TheRestartCommandRunsWithoutAShell) {
  EXPECT_EQ(RestartArgv("/bin/true"), (Tokens{"/bin/true"}));
  EXPECT_EQ(RestartArgv("/no/such/program -tray"), (Tokens{"/no/such/program", "-tray"}));
  EXPECT_EQ(RestartArgv("/bin/echo $(id); rm -rf x"), (Tokens{"/bin/echo", "$(id);", "rm", "-rf", "x"}));
  EXPECT_TRUE(RestartArgv("").empty());
  EXPECT_EQ(FormatText("Configuring '%s'", "DirectShow 8.0+: Cam %d"), "Configuring 'DirectShow 8.0+: Cam %d'");
  EXPECT_EQ(FormatNumber("Untitled MediaSource%d", 3), "Untitled MediaSource3");
}

}  // namespace
