/*
 * Works out the text a camera's multipart stream is cut at and finds the picture within a part. A
 * separator can be derived from a Content-Type header or from the first lines of the body; the key
 * taken from it marks the cuts, and the bytes between two keys are then searched for a JPEG start.
 * The functions keep no state, and the views and spans they return point into the caller's bytes,
 * which must outlive them.
 */
#include "capture/netcam/MultipartPart.h"

#include <algorithm>
#include <cctype>

namespace {

bool StartsJpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// std::tolower is undefined for negative values other than EOF, hence the casts to unsigned char.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A boundary is at most 70 characters; a longer one is still taken, the scanner cuts it.
constexpr std::size_t kMaxDeclaredBoundary = 250;

}  // namespace

// Steps over one line-end character at a time: in \r\n--cam\r\n the searches end at 0, 1 and then
// 7, which gives --cam.
std::string_view MultipartBoundaryKey(std::string_view separator) {
  std::size_t from = 0;
  while (from < separator.size()) {
    const std::size_t end = std::min(separator.find_first_of("\r\n", from), separator.size());
    if (end > from) return separator.substr(from, end - from);
    from = end + 1;
  }
  return separator;
}

std::span<const std::uint8_t> MultipartPartPicture(std::span<const std::uint8_t> part) {
  if (StartsJpeg(part)) return part;
  // The limit bounds only the search for line ends; the span returned runs to the end of the part,
  // so a large picture is not cut.
  const std::size_t limit = std::min(part.size(), kMaxPartHeaderBytes);
  // The first line is what is left of the boundary key's line; it is never the blank line.
  bool firstLine = true;
  std::size_t at = 0;
  while (at < limit) {
    const auto newline = std::find(part.begin() + static_cast<std::ptrdiff_t>(at),
                                   part.begin() + static_cast<std::ptrdiff_t>(limit), std::uint8_t{'\n'});
    if (newline == part.begin() + static_cast<std::ptrdiff_t>(limit)) break;
    const std::size_t end = static_cast<std::size_t>(newline - part.begin());
    const bool blank = end == at || (end == at + 1 && part[at] == '\r');
    at = end + 1;
    const std::span<const std::uint8_t> rest = part.subspan(at);
    // The first blank line after the key's own line decides: if no JPEG starts right behind it,
    // the rest is not searched.
    if (blank && !firstLine) return StartsJpeg(rest) ? rest : std::span<const std::uint8_t>{};
    // A camera that sends no blank line puts the JPEG straight after its headers.
    if (StartsJpeg(rest)) return rest;
    firstLine = false;
  }
  return {};
}

std::string MultipartDeclaredSeparator(std::string_view contentType) {
  std::size_t semicolon = contentType.find(';');
  const std::string_view type = Trimmed(contentType.substr(0, semicolon));
  if (type.size() < 10 || !EqualsNoCase(type.substr(0, 10), "multipart/")) return {};
  while (semicolon != std::string_view::npos) {
    std::size_t at = semicolon + 1;
    const std::size_t equals = contentType.find_first_of("=;", at);
    if (equals == std::string_view::npos) return {};
    if (contentType[equals] == ';') {  // a parameter without a value
      semicolon = equals;
      continue;
    }
    const std::string_view name = Trimmed(contentType.substr(at, equals - at));
    at = equals + 1;
    while (at < contentType.size() && IsSpace(contentType[at])) ++at;
    std::string value;
    if (at < contentType.size() && contentType[at] == '"') {
      // A quoted string: a backslash takes the next character as it stands.
      for (++at; at < contentType.size() && contentType[at] != '"'; ++at) {
        if (contentType[at] == '\\' && at + 1 < contentType.size()) ++at;
        value += contentType[at];
      }
      // The search starts at the closing quote, so a semicolon inside the quotes stays part of the
      // value.
      semicolon = contentType.find(';', at);
    } else {
      semicolon = contentType.find(';', at);
      // Without another semicolon the count is npos and the value runs to the end of the header.
      value = Trimmed(contentType.substr(at, semicolon == std::string_view::npos ? semicolon : semicolon - at));
    }
    if (EqualsNoCase(name, "boundary")) {
      // The first boundary parameter decides, even when its value is unusable.
      if (value.empty() || value.size() > kMaxDeclaredBoundary ||
          value.find_first_of("\r\n", 0) != std::string::npos) {
        return {};
      }
      return value.starts_with("--") ? value : "--" + value;
    }
  }
  return {};
}

std::string MultipartBodySeparator(std::string_view head) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = head.find('\n', from);
    if (end == std::string_view::npos) return {};
    std::string_view line = head.substr(from, end - from);
    while (!line.empty() && (line.back() == '\r' || IsSpace(line.back()))) line.remove_suffix(1);
    // Trimming comes first, so a line of two dashes and blanks is passed over; the added 2 allows
    // for the dashes, which makes 252 the longest line taken.
    if (line.starts_with("--") && line.size() > 2 && line.size() <= kMaxDeclaredBoundary + 2) return std::string(line);
    from = end + 1;
  }
}
