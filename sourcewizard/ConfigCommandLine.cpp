/*
 * Turns the wizard's command line into a key path, a mode and an optional restart command, and
 * fills numbers or names into text templates. Parse splits the line first, then reads the options
 * from slot 3 on, and only then checks the key in slot 1 and the mode in slot 2.
 */
#include "sourcewizard/ConfigCommandLine.h"

#include <filesystem>

#include "platform/process/CommandLine.h"

namespace {

bool IsSeparator(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

std::string ReplaceFirst(const std::string& format, std::string_view marker, const std::string& text) {
  const std::size_t at = format.find(marker);
  if (at == std::string::npos) return format;
  std::string result = format;
  result.replace(at, marker.size(), text);
  return result;
}

}  // namespace

int SplitCommandLine(std::string_view line, std::vector<std::string>& tokens, int maximum, const char* programName) {
  tokens.clear();
  if (maximum <= 0) return 0;
  if (programName) tokens.emplace_back(programName);
  std::string_view rest = line;
  // RegistryKey=A FullWizard "Restart=x y" fills slots 1 to 3, the last one as Restart=x y. A
  // quote counts only at the start of a token, so Restart="x y" splits at the blank.
  while (static_cast<int>(tokens.size()) < maximum) {
    while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) break;
    if (rest.front() == '"') {
      rest.remove_prefix(1);
      const std::size_t close = rest.find('"');
      // Without a closing quote, close is npos and substr takes the rest of the line.
      tokens.emplace_back(rest.substr(0, close));
      rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
    } else {
      std::size_t end = 0;
      while (end < rest.size() && !IsSeparator(rest[end])) ++end;
      tokens.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
  }
  return static_cast<int>(tokens.size());
}

bool ParseRegistryKeyArg(std::string_view token, std::string& keyPath) {
  if (token.rfind(kRegistryKeyPrefix, 0) != 0) return false;
  // sizeof counts the terminating zero, hence the minus 1.
  const std::string_view name = token.substr(sizeof kRegistryKeyPrefix - 1);
  if (name.empty()) return false;
  for (const char c : name) {
    // The cast keeps bytes above 0x7F from turning negative where char is signed and being refused
    // as control characters.
    if (c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  keyPath = std::string(kConfigBaseKey) + std::string(name);
  return true;
}

void ConfigCommandLine::ParseOption(std::string_view token) {
  if (token.rfind(kRestartPrefix, 0) != 0) return;
  restartGiven = true;
  restartCommand = std::string(token.substr(sizeof kRestartPrefix - 1));
}

bool ConfigCommandLine::Parse(std::string_view line) {
  mode = kModeNone;
  std::vector<std::string> tokens;
  const int count = SplitCommandLine(line, tokens, kMaxTokens, kConfigProgramName);
  // The program name fills slot 0, so 3 means a key and a mode were given.
  if (count < 3) return false;
  // Runs before the key and mode checks so that the restart request survives a refused line.
  for (int i = 3; i < count; ++i) ParseOption(tokens[i]);
  restartAtEnd = restartGiven && !restartCommand.empty();
  if (!ParseRegistryKeyArg(tokens[1], keyPath)) return false;
  static constexpr std::pair<const char*, int> kModes[] = {
      {"Diagnostic", kModeDiagnostic}, {"FullWizard", kModeFullWizard}, {"SingleCamera", kModeSingleCamera}};
  for (const auto& [name, value] : kModes) {
    if (tokens[2] == name) {
      mode = value;
      return true;
    }
  }
  if (tokens[2] == std::string("FullWizard") + "Advanced") {
    mode = kModeFullWizardAdvanced;
    return true;
  }
  return false;
}

std::vector<std::string> RestartArgv(const std::string& command) {
  if (command.empty()) return {};
  std::error_code error;
  // The overload with an error code reports a failed lookup as false instead of throwing. The text
  // is then split into arguments.
  if (std::filesystem::is_regular_file(command, error)) return {command};
  return platform::SplitCommandLine(command);
}

std::string FormatText(const std::string& format, const std::string& text) { return ReplaceFirst(format, "%s", text); }

std::string FormatNumber(const std::string& format, int number) {
  // "%d" is not found inside "%1d", so both are tried: "Input %1d" with 3 gives "Input 3".
  for (const char* marker : {"%d", "%1d"}) {
    if (format.find(marker) != std::string::npos) return ReplaceFirst(format, marker, std::to_string(number));
  }
  return format;
}
