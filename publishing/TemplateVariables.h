#pragma once
// The variables of one template engine and their substitution into text lines.
//
// A variable is stored under its key "%!" + name + "!%", in the order the names were first
// set. Expanding a line replaces every occurrence of each key by its value, one variable after
// the other in that order; then every leftover reference ("%!", text, "!%") is removed.
// A value is one of two kinds:
// - Text (a camera name, a title, anything a user typed): inserted as it stands; nothing in it
//   is taken for a reference, neither by later variables nor by the leftover removal.
// - Markup (template text that the program composes): later variables and the leftover
//   removal act on it as on the template line itself, so a Markup value may refer to a
//   variable set after it.
// The search for a key resumes after the text it inserted, so a value that holds its own key
// ends. Not thread-safe; owned by one engine.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class TemplateValue { Text, Markup };

class CTemplateVariables {
 public:
  // The key of a variable name: "%!" + name + "!%".
  static std::string KeyOf(std::string_view name);

  // Sets the value (and kind) in place when the name is set, else appends it.
  void Set(std::string_view name, std::string_view value, TemplateValue kind);
  std::size_t Count() const { return m_variables.size(); }

  // Expands one template line into out (which is replaced).
  void Expand(std::string_view line, std::string& out);

 private:
  struct Variable {
    std::string key;
    std::string value;
    TemplateValue kind;
  };
  // A stretch of the line being expanded that holds Text: [begin, end).
  struct Literal {
    std::size_t begin;
    std::size_t end;
  };

  // The first occurrence of needle at or after from that touches no Literal; npos if none.
  std::size_t FindInMarkup(const std::string& text, std::string_view needle, std::size_t from) const;
  bool TouchesLiteral(std::size_t begin, std::size_t end) const;
  // Fills m_opens with every place where "%!" stands in text.
  void CollectOpens(const std::string& text);
  // The Literal that begins at or after pos, or npos.
  std::size_t NextLiteralBegin(std::size_t pos) const;
  // Moves every Literal that begins at or after pos by delta.
  void ShiftLiterals(std::size_t pos, std::ptrdiff_t delta);
  void Substitute(const Variable& variable, std::string& text);
  void RemoveLeftovers(std::string& text);

  std::vector<Variable> m_variables;
  std::vector<Literal> m_literals;  // of the line being expanded, in order
  std::vector<std::size_t> m_opens;  // of the line being expanded
};
