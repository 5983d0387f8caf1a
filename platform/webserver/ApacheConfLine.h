#pragma once
// The lexical side of the web server's configuration files: logical lines (a backslash at the end
// of a line joins the next one, carriage returns dropped) and the words of one directive, with
// the server's own quoting rules (a word that starts with '"' or '\'' runs to the matching quote,
// inside which a backslash makes the quote literal).

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The logical lines of a configuration text, without their line ends.
std::vector<std::string> SplitConfLines(std::string_view text);

// The words of `text`, quotes removed.
std::vector<std::string> SplitConfWords(std::string_view text);

// One directive line. A section tag "<Directory "/x">" has the name "<Directory" and the
// argument "/x"; its end tag "</Directory>" has the name "</Directory" and no arguments.
struct ConfDirective {
  std::string indent;             // the blanks and tabs before the name
  std::string name;               // as written
  std::vector<std::string> args;  // quotes removed
  bool IsSectionStart() const { return name.size() > 1 && name[0] == '<' && name[1] != '/'; }
  bool IsSectionEnd() const { return name.size() > 2 && name[0] == '<' && name[1] == '/'; }
  // The section's name without '<' or '</' ("Directory").
  std::string SectionName() const;
  // Case-insensitive comparison of the name with `directive`.
  bool Is(std::string_view directive) const;
};

// False for a blank line or a comment; otherwise fills `directive`.
bool ParseConfDirective(std::string_view line, ConfDirective& directive);

// Case-insensitive ASCII comparison, as the server compares directive names and keywords.
bool EqualsNoCase(std::string_view a, std::string_view b);

// `word` as the server reads it back as one word: unchanged when it needs no quotes, else in
// double quotes with '"' and '\' escaped.
std::string QuoteConfWord(std::string_view word);

}  // namespace platform
