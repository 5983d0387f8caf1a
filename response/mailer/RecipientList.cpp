/*
 * Cuts a typed recipient list into entries and finds the bare address within one. The functions
 * are independent steps: splitting does not trim, and locating an address does not validate it.
 */
#include "response/mailer/RecipientList.h"

// Each round cuts one entry off the front of `rest`. "a,,b" gives three entries, the middle one
// empty, while "a," gives only one, since nothing is left after the separator.
std::vector<std::string> SplitRecipientList(std::string_view list) {
  std::vector<std::string> entries;
  std::string_view rest = list;
  while (!rest.empty()) {
    std::size_t s = rest.find_first_of(",;");
    if (s == std::string_view::npos) {
      entries.emplace_back(rest);
      break;
    }
    const std::size_t q = rest.find('"');
    bool whole = false;
    // A separator with exactly the first quote before it lies inside a quoted name: try the
    // next separator.
    while (q != std::string_view::npos) {
      // With s at 0, s - 1 would wrap round and search the whole text, so that case is handled
      // apart.
      const std::size_t r = s == 0 ? std::string_view::npos : rest.rfind('"', s - 1);
      if (r == std::string_view::npos || r > q) break;
      const std::size_t next = rest.find_first_of(",;", s + 1);
      // No separator is left to try, so the remainder is a single entry, whether or not its quote
      // is closed.
      if (next == std::string_view::npos) {
        whole = true;
        break;
      }
      s = next;
    }
    if (whole) {
      entries.emplace_back(rest);
      break;
    }
    entries.emplace_back(rest.substr(0, s));
    rest = rest.substr(s + 1);
  }
  return entries;
}

std::string TrimBlanks(std::string_view entry) {
  const std::size_t first = entry.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = entry.find_last_not_of(' ');
  return std::string(entry.substr(first, last - first + 1));
}

AddressSpan FindAddress(std::string_view entry) {
  const std::size_t at = entry.find('@');
  if (at == std::string_view::npos) return {0, entry.size()};
  for (const auto& [open, close] : {std::pair{'<', '>'}, std::pair{'(', ')'}}) {
    const std::size_t left = entry.rfind(open, at);
    // '>' may stand at the '@' itself; ')' must come after it.
    const std::size_t right = entry.find(close, open == '<' ? at : at + 1);
    if (left != std::string_view::npos && right != std::string_view::npos) {
      return {left + 1, right - left - 1, left};
    }
  }
  return {0, entry.size()};
}

std::string ExtractAddress(std::string_view entry) {
  const AddressSpan span = FindAddress(entry);
  return std::string(entry.substr(span.start, span.length));
}
