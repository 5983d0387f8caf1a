#pragma once
// Recipient lists as users type them: entries separated by ',' or ';', where a separator
// inside a quoted display name ("Smith, John" <js@example.com>) does not split.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Splits a list into its entries, as typed (not trimmed; empty entries kept).
std::vector<std::string> SplitRecipientList(std::string_view list);

// The entry with blanks removed at both ends (blanks only, not tabs).
std::string TrimBlanks(std::string_view entry);

// Where the bare address lies in an entry: the text inside "<...>" or "(...)" around the first
// '@', else the whole entry. `open` is the position of the '<' or '(' (npos for the whole).
struct AddressSpan {
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t open = std::string_view::npos;
};
AddressSpan FindAddress(std::string_view entry);

// The bare address of an entry, for RCPT TO and MAIL FROM.
std::string ExtractAddress(std::string_view entry);
