/*
 * Writes the main window's handle into the command lines of started programs and reads it back
 * from them. The builders join a program path, quoted where needed, with the parameters and the
 * handle as eight hex digits. On the way back a raw line is split into arguments, the last one
 * beginning with CP: is picked, and its digits are read in the base the caller names. The
 * functions share no state, and the parsers report unusable input as 0 or -1.
 */
#include "common/SuiteCommandLine.h"

#include <cstdio>
#include <optional>

#include "common/InstallPaths.h"
#include "platform/process/CommandLine.h"

namespace {

using platform::HWND;

// The program part of a line: quoted when a blank would split it.
std::string ProgramPart(std::string_view path) {
  const std::string p(path);
  return p.find_first_of(" \t") == std::string::npos ? p : "\"" + p + "\"";
}

// Pads to eight digits, so 0x12345 becomes 0x00012345; with prefix and terminator that takes 11 of
// the 16 bytes.
std::string Hex8(HWND hwnd, bool prefix) {
  char text[16];
  std::snprintf(text, sizeof text, prefix ? "0x%08x" : "%08x", hwnd);
  return text;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above every base used here, so any other character meets the d >= base test in ReadDigits and
  // ends the number.
  return 99;
}

// Digits of `base` from the start of `text` up to the first other character; nullopt when there
// is none or the value passes 32 bits.
std::optional<platform::DWORD> ReadDigits(std::string_view text, int base) {
  std::uint64_t value = 0;
  std::size_t used = 0;
  for (char c : text) {
    const int d = DigitValue(c);
    if (d >= base) break;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Tested after each digit, so the value still fits 32 bits before the next multiplication and
    // cannot wrap, however long the run of digits.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    ++used;
  }
  if (used == 0) return std::nullopt;
  return static_cast<platform::DWORD>(value);
}

bool HexPrefix(std::string_view text) { return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

std::optional<platform::DWORD> ReadNumber(std::string_view text, CpNumberBase base) {
  // The prefix wins over the requested base. With no digit behind it, as in 0x:0, the result is
  // nullopt.
  if (HexPrefix(text)) return ReadDigits(text.substr(2), 16);
  switch (base) {
    case CpNumberBase::Hexadecimal: return ReadDigits(text, 16);
    case CpNumberBase::HexOrDecimal: return ReadDigits(text, 10);
    // A lone 0 takes the octal way and still counts as a digit, giving 0; 010 gives 8, and 09
    // gives 0 because the 9 ends the octal run.
    case CpNumberBase::Detect: return ReadDigits(text, !text.empty() && text[0] == '0' ? 8 : 10);
  }
  return std::nullopt;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string BuildCaptureCommandLine(std::string_view programPath, int mediaSource, HWND mainWindow) {
  return ProgramPart(programPath) + " " + std::to_string(mediaSource) + " CP:" + Hex8(mainWindow, true) + ":0";
}

std::string BuildModuleCommandLine(std::string_view programPath, std::string_view parameters, HWND mainWindow) {
  return ProgramPart(programPath) + " " + std::string(parameters) + " CP:" + Hex8(mainWindow, true) + ":0";
}

std::string BuildRecordingCommandLine(std::string_view programPath, int sourceId, int recordingId, HWND mainWindow) {
  return ProgramPart(programPath) + " " + std::to_string(sourceId) + " " + std::to_string(recordingId) + " CP:" +
         Hex8(mainWindow, true) + ":0";
}

std::string BuildInstalledProgramCommandLine(std::string_view installDir, std::string_view programName, HWND mainWindow) {
  return ProgramPart(InstallPaths::SiblingProgram(installDir, programName)) + " CP:" + Hex8(mainWindow, true);
}

std::string BuildIpNotifierCommandLine(std::string_view installDir, HWND mainWindow) {
  return BuildInstalledProgramCommandLine(installDir, "ipnotify", mainWindow);
}

std::string BuildResourceMonitorCommandLine(std::string_view installDir, HWND mainWindow) {
  return ProgramPart(InstallPaths::SiblingProgram(installDir, "tmrsmon")) + " TMHWND:" + Hex8(mainWindow, false);
}

std::vector<std::string> SplitArguments(std::string_view commandLine) {
  // The Windows split treats the first word as the program; give it one.
  std::vector<std::string> argv = platform::SplitCommandLine("x " + std::string(commandLine));
  argv.erase(argv.begin());
  return argv;
}

HWND ParseControllerWindow(std::span<const std::string> arguments, CpNumberBase base) {
  constexpr std::string_view kPrefix = "CP:";
  const std::string* last = nullptr;
  for (const std::string& argument : arguments) {
    // An argument shorter than the prefix simply compares unequal. A later match replaces an
    // earlier one even when its number is unreadable, so CP:0x5 followed by CP:zz gives 0.
    if (argument.compare(0, kPrefix.size(), kPrefix) == 0) last = &argument;
  }
  if (!last) return 0;
  return ReadNumber(std::string_view(*last).substr(kPrefix.size()), base).value_or(0);
}

HWND ParseControllerWindow(std::string_view commandLine, CpNumberBase base) {
  const std::vector<std::string> arguments = SplitArguments(commandLine);
  return ParseControllerWindow(std::span<const std::string>(arguments), base);
}

int ParseMediaSourceNumber(std::span<const std::string> arguments) {
  if (arguments.empty()) return -1;
  // Media source numbers are not negative: a sign is no number here.
  const std::optional<platform::DWORD> value = ReadDigits(arguments.front(), 10);
  // ReadDigits accepts up to 32 bits, so 2147483648 gets this far and becomes -1 here. It knows no
  // prefix either: 0x10 stops at the x and gives 0.
  return value && *value <= 0x7FFFFFFFu ? static_cast<int>(*value) : -1;
}

int ParseMediaSourceNumber(std::string_view commandLine) {
  const std::vector<std::string> arguments = SplitArguments(commandLine);
  return ParseMediaSourceNumber(std::span<const std::string>(arguments));
}

bool HasTrayOption(std::span<const std::string> arguments) {
  for (const std::string& argument : arguments) {
    if (EqualsIgnoringCase(argument, kTrayOption)) return true;
  }
  return false;
}
