#pragma once
// tmConfig's command line: "RegistryKey=<instance> <mode> [options...]", its modes and the exit
// codes the wizard ends with.
//
// The tokens are split by the wizard's own rules (SplitCommandLine), not the shell's: blanks,
// tabs, line and form feeds separate tokens; a token that begins with '"' runs to the next '"'
// (both dropped) or, without one, to the end of the line; at most 32 slots, the program name in
// slot 0. The mode is compared exactly, case included. The restart command ("Restart=...") is
// started without a shell (RestartArgv).

#include <string>
#include <string_view>
#include <vector>

enum ConfigMode : int {
  kModeNone = 0,
  kModeSingleCamera = 1,
  kModeFullWizard = 2,
  kModeDiagnostic = 8,
  kModeFullWizardAdvanced = 16,
};

// ConfigExitCode values.
inline constexpr int kExitNothingDone = -1;
inline constexpr int kExitRegistryFault = 0x1001;
inline constexpr int kExitCancelled = 0x1002;
inline constexpr int kExitFinished = 0x1004;
inline constexpr int kExitFinishedWithSwitchers = 0x1006;
inline constexpr int kExitDiagnostic = 0x7001;

inline constexpr int kMaxTokens = 32;
inline constexpr char kConfigProgramName[] = "tmConfig.exe";
inline constexpr char kRegistryKeyPrefix[] = "RegistryKey=";
inline constexpr char kRestartPrefix[] = "Restart=";
inline constexpr char kConfigBaseKey[] = "Software\\Quorvex, Inc.\\Tamrel\\";

// Fills `tokens` with up to `maximum` slots: the program name (when given) and the line's tokens
// by the rules above; text after the last slot is ignored. Returns the number of slots filled.
int SplitCommandLine(std::string_view line, std::vector<std::string>& tokens, int maximum, const char* programName);

// True with keyPath = "Software\Quorvex, Inc.\Tamrel\" + the rest when the token begins with
// "RegistryKey=" and the rest names one key: not empty, without '\' or '/' (which would reach
// another key of the store) and without control characters.
bool ParseRegistryKeyArg(std::string_view token, std::string& keyPath);

struct ConfigCommandLine {
  std::string keyPath;
  int mode = kModeNone;
  bool restartGiven = false;
  std::string restartCommand;
  bool restartAtEnd = false;  // "Restart=" with a command

  // The option tokens ("Restart=..." replaces an earlier one; others are ignored).
  void ParseOption(std::string_view token);
  // The whole line: true when a key and a known mode were found. The restart request is kept
  // even when the line is refused.
  bool Parse(std::string_view line);
};

// The program and arguments of a restart command: the whole text when it names an existing
// file (a path with blanks given without quotes, as the main program writes it), otherwise the
// text split by the command-line rules of the platform. Empty for an empty text.
std::vector<std::string> RestartArgv(const std::string& command);

// "Configuring '%s'" and the other "%s" / "%d" texts of the string table, filled in once.
std::string FormatText(const std::string& format, const std::string& text);
std::string FormatNumber(const std::string& format, int number);
