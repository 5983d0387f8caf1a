/*
 * Breaks configuration text into logical lines, a line into words and a directive, and writes
 * words back in quoted form. Text goes through SplitConfLines first, then ParseConfDirective takes
 * one line at a time and leaves the word splitting to SplitConfWords. QuoteConfWord is the inverse
 * of that splitting for a single word, so the two must change together. The functions share no
 * state.
 */
#include "platform/webserver/ApacheConfLine.h"

#include <cctype>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitConfLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool pending = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A final line end leaves an empty tail that is not a line: "a\n" gives one line, and empty
    // text none. After a backslash the tail still completes the joined line.
    if (last && line.empty() && !pending) break;
    if (!line.empty() && line.back() == '\\') {
      current.append(line.substr(0, line.size() - 1));
      pending = true;
    } else {
      current.append(line);
      lines.push_back(std::move(current));
      current.clear();
      pending = false;
    }
    if (last) break;
    start = end + 1;
  }
  // Reached with text pending only when the last line itself ends in a backslash.
  if (pending) lines.push_back(std::move(current));
  return lines;
}

std::vector<std::string> SplitConfWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) break;
    std::string word;
    const char quote = text[i];
    // Quotes count only at the start of a word: a"b c" splits into a"b and c".
    if (quote == '"' || quote == '\'') {
      ++i;
      while (i < text.size() && text[i] != quote) {
        // Other backslashes stay as written, so "C:\dir" keeps its one.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == quote || text[i + 1] == '\\')) ++i;
        word.push_back(text[i++]);
      }
      if (i < text.size()) ++i;  // the closing quote
    } else {
      while (i < text.size() && !IsBlank(text[i])) word.push_back(text[i++]);
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string ConfDirective::SectionName() const {
  if (IsSectionEnd()) return name.substr(2);
  if (IsSectionStart()) return name.substr(1);
  return name;
}

bool ConfDirective::Is(std::string_view directive) const { return EqualsNoCase(name, directive); }

bool ParseConfDirective(std::string_view line, ConfDirective& directive) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i >= line.size() || line[i] == '#') return false;
  directive.indent.assign(line.substr(0, i));
  std::string_view rest = line.substr(i);
  if (rest[0] == '<') {
    // A section tag: drop the closing '>' (and anything after it) before splitting the words.
    const std::size_t close = rest.rfind('>');
    // The last '>' is the one cut, so one inside a quoted argument survives.
    if (close != std::string_view::npos) rest = rest.substr(0, close);
  }
  directive.args = SplitConfWords(rest);
  if (directive.args.empty()) return false;
  directive.name = std::move(directive.args.front());
  directive.args.erase(directive.args.begin());
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 127 can have.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string QuoteConfWord(std::string_view word) {
  // An empty word needs quotes, or it would vanish when split again.
  bool plain = !word.empty();
  for (const char c : word) {
    if (IsBlank(c) || c == '"' || c == '\'' || c == '\\' || c == '#' || c == '<' || c == '>') plain = false;
  }
  if (plain) return std::string(word);
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace platform
