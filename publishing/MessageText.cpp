/*
 * Fills "%s" places by searching and joining, so no other '%' in a format has a meaning.
 */
#include "publishing/MessageText.h"

std::string FillMessage(std::string_view format, std::string_view text) {
  const std::size_t at = format.find("%s");
  if (at == std::string_view::npos) return std::string(format);
  std::string out(format.substr(0, at));
  out += text;
  out += format.substr(at + 2);
  return out;
}

std::string FillMessage(std::string_view format, std::string_view first, std::string_view second) {
  const std::size_t at = format.find("%s");
  if (at == std::string_view::npos) return std::string(format);
  std::string out(format.substr(0, at));
  out += first;
  // Only the rest of the format is searched again: "%s in %s" with "100%s" and "b" gives "100%s in
  // b".
  out += FillMessage(format.substr(at + 2), second);
  return out;
}
