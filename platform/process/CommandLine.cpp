/*
 * Converts between a single command-line string and an argument vector under the Windows quoting
 * rules. Splitting treats the program name apart, without escapes, and then reads the other
 * arguments one at a time; building applies the inverse rules, so backslashes are doubled only
 * where a quote follows them.
 */
#include "platform/process/CommandLine.h"

#include "platform/process/Process.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads one argument after argv[0] from `line` at `pos`, which is not a blank.
std::string ReadArgument(std::string_view line, std::size_t& pos) {
  std::string arg;
  bool quoted = false;
  while (pos < line.size()) {
    const char c = line[pos];
    if (IsBlank(c) && !quoted) break;
    if (c == '\\') {
      std::size_t backslashes = 0;
      while (pos < line.size() && line[pos] == '\\') {
        ++backslashes;
        ++pos;
      }
      // Three backslashes and a quote give one backslash and a literal quote; four give two
      // backslashes, and the quote then opens or closes a quoted part.
      if (pos < line.size() && line[pos] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
          ++pos;
        }
        // An even count leaves the quote to act as a delimiter on the next turn.
      } else {
        arg.append(backslashes, '\\');
      }
      continue;
    }
    if (c == '"') {
      // So "a""b" reads as a"b, and the quoted part goes on after the pair.
      if (quoted && pos + 1 < line.size() && line[pos + 1] == '"') {
        arg += '"';
        pos += 2;
      } else {
        quoted = !quoted;
        ++pos;
      }
      continue;
    }
    arg += c;
    ++pos;
  }
  return arg;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  if (line.empty()) return {ProgramPath()};
  std::vector<std::string> argv;
  std::size_t pos = 0;
  // No blank is needed after the closing quote: "a b"c gives the two arguments a b and c.
  if (line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    argv.emplace_back(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    pos = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (pos < line.size() && !IsBlank(line[pos])) ++pos;
    argv.emplace_back(line.substr(0, pos));
  }
  for (;;) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size()) break;
    argv.push_back(ReadArgument(line, pos));
  }
  return argv;
}

std::string QuoteArgument(std::string_view argument) {
  // An empty argument needs quotes, or it would vanish among the blanks. Backslashes alone need
  // none, since they are literal unless a quote follows.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) return std::string(argument);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others stay as they are.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');  // they precede the closing quote
  quoted += '"';
  return quoted;
}

std::string BuildCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i == 0) {
      std::string program;
      for (const char c : argv[0]) {
        if (c != '"') program += c;
      }
      const bool quote = program.empty() || program.find_first_of(" \t") != std::string::npos;
      line += quote ? "\"" + program + "\"" : program;
    } else {
      line += ' ';
      line += QuoteArgument(argv[i]);
    }
  }
  return line;
}

}  // namespace platform
