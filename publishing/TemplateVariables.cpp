/*
 * Expands one line by replacing variable references in the order the variables were set, then
 * removes references that remain. Two position lists describe the text as it changes: the
 * literals, ranges that came from plain text values, and the opens, places where "%!" stands.
 * Literals are kept sorted by start and do not overlap, and they are shielded from later
 * substitution and removal. Every edit of the text must therefore be followed by a shift of the
 * literals behind it.
 */
#include "publishing/TemplateVariables.h"

#include <algorithm>

namespace {
constexpr std::string_view kOpen = "%!";
constexpr std::string_view kClose = "!%";
}  // namespace

std::string CTemplateVariables::KeyOf(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 4);
  key += kOpen;
  key += name;
  key += kClose;
  return key;
}

// Replacing in place keeps the variable's position, which decides whose references can still be
// expanded in its value.
void CTemplateVariables::Set(std::string_view name, std::string_view value, TemplateValue kind) {
  std::string key = KeyOf(name);
  for (Variable& v : m_variables) {
    if (v.key == key) {
      v.value.assign(value);
      v.kind = kind;
      return;
    }
  }
  m_variables.push_back({std::move(key), std::string(value), kind});
}

// Finds the next match that shares no character with a literal. A match half inside a literal is
// rejected too, so inserted text cannot complete a marker with the characters beside it.
std::size_t CTemplateVariables::FindInMarkup(const std::string& text, std::string_view needle,
                                             std::size_t from) const {
  std::size_t pos = text.find(needle, from);
  while (pos != std::string::npos) {
    const std::size_t end = pos + needle.size();
    auto touching = std::find_if(m_literals.begin(), m_literals.end(),
                                 [&](const Literal& l) { return pos < l.end && end > l.begin; });
    if (touching == m_literals.end()) return pos;
    // Resume behind the last literal the match touches.
    std::size_t resume = touching->end;
    // One match can touch several neighbouring literals; the sorted order lets this loop walk to
    // the last of them.
    for (auto it = touching; it != m_literals.end() && it->begin < end; ++it) resume = it->end;
    pos = text.find(needle, resume);
  }
  return pos;
}

std::size_t CTemplateVariables::NextLiteralBegin(std::size_t pos) const {
  for (const Literal& l : m_literals) {
    if (l.begin >= pos) return l.begin;
  }
  return std::string::npos;
}

// Moves the literals that start at or behind pos, a position in the text before the edit. The
// arithmetic is signed because delta is negative when the text shrinks.
void CTemplateVariables::ShiftLiterals(std::size_t pos, std::ptrdiff_t delta) {
  for (Literal& l : m_literals) {
    if (l.begin >= pos) {
      l.begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(l.begin) + delta);
      l.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(l.end) + delta);
    }
  }
}

bool CTemplateVariables::TouchesLiteral(std::size_t begin, std::size_t end) const {
  // Ranges are half-open: a literal ending at 8 does not touch a match that begins at 8.
  return std::any_of(m_literals.begin(), m_literals.end(),
                     [&](const Literal& l) { return begin < l.end && end > l.begin; });
}

void CTemplateVariables::CollectOpens(const std::string& text) {
  m_opens.clear();
  for (std::size_t p = text.find(kOpen); p != std::string::npos; p = text.find(kOpen, p + 1)) m_opens.push_back(p);
}

// With X set to "hi", "a%!X!%b" matches at 1 with key length 5. The text becomes "ahib", literals
// from 6 on move by -3, the literal [1, 3) is recorded, and the search resumes at 3.
void CTemplateVariables::Substitute(const Variable& variable, std::string& text) {
  const std::size_t keyLength = variable.key.size();
  const std::size_t valueLength = variable.value.size();
  // Every key begins with "%!": only the places where one stands are compared.
  std::size_t resume = 0;
  std::size_t i = 0;
  while (i < m_opens.size()) {
    const std::size_t pos = m_opens[i];
    if (pos < resume || text.compare(pos, keyLength, variable.key) != 0 || TouchesLiteral(pos, pos + keyLength)) {
      ++i;
      continue;
    }
    text.replace(pos, keyLength, variable.value);
    ShiftLiterals(pos + keyLength,
                  static_cast<std::ptrdiff_t>(valueLength) - static_cast<std::ptrdiff_t>(keyLength));
    // A markup value is not recorded, which leaves it open to later variables and to the removal
    // of leftovers. An empty value has no range to protect.
    if (variable.kind == TemplateValue::Text && valueLength > 0) {
      const Literal inserted{pos, pos + valueLength};
      m_literals.insert(std::upper_bound(m_literals.begin(), m_literals.end(), inserted,
                                         [](const Literal& a, const Literal& b) { return a.begin < b.begin; }),
                        inserted);
    }
    // Past the inserted text: a value that holds its own key is not expanded again.
    resume = pos + valueLength;
    // The old positions are stale now, and the value may have brought in a "%!" of its own.
    CollectOpens(text);
    i = static_cast<std::size_t>(std::lower_bound(m_opens.begin(), m_opens.end(), resume) - m_opens.begin());
  }
}

// In "%%!x!%!y!%" the first reference stands at 1 to 5. Removing it leaves "%!y!%", which is found
// because the search steps back one character, and is then removed as well.
void CTemplateVariables::RemoveLeftovers(std::string& text) {
  std::size_t from = 0;
  while (!text.empty()) {
    const std::size_t open = FindInMarkup(text, kOpen, from);
    if (open == std::string::npos) return;
    // The closing "!%" starts two or more characters after the "%!" and lies in the same
    // stretch of markup: a reference never swallows inserted text.
    const std::size_t close = FindInMarkup(text, kClose, open + kOpen.size());
    const std::size_t limit = NextLiteralBegin(open);
    if (close == std::string::npos || (limit != std::string::npos && close > limit)) {
      // No complete reference can follow without a close or a further literal, so an unclosed "%!"
      // stays in the text. When a literal does follow, the search goes on from its start and
      // leaves this opening as it is.
      if (limit == std::string::npos) return;
      from = limit;
      continue;
    }
    const std::size_t end = close + kClose.size();
    text.erase(open, end - open);
    ShiftLiterals(end, -static_cast<std::ptrdiff_t>(end - open));
    // The character before the removed text may now open a new reference.
    from = open > 0 ? open - 1 : 0;
  }
}

void CTemplateVariables::Expand(std::string_view line, std::string& out) {
  out.assign(line);
  // The ranges are positions in a single line, so those of the previous line must go.
  m_literals.clear();
  // Every key and every leftover reference holds "%!": a line without one is written as it is.
  CollectOpens(out);
  if (m_opens.empty()) return;
  // One pass in list order: a markup value "%!B!%" is filled in if B comes later in the list; if B
  // came earlier, the reference is removed as a leftover.
  for (const Variable& v : m_variables) {
    if (m_opens.empty()) break;
    Substitute(v, out);
  }
  if (!out.empty()) RemoveLeftovers(out);
}
