#pragma once
// Percent-encoding: "%XX" with upper-case hex digits for every byte a caller's set does not keep
// (URLs, file URLs, RFC 2231 parameter values, the file names of named objects).

#include <string>
#include <string_view>

namespace platform {

// Appends "%XX" for byte c.
inline void AppendPercentEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// `text` with every byte for which keep(byte) is false percent-encoded.
template <typename Keep>
std::string PercentEncodeExcept(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      AppendPercentEscape(out, c);
    }
  }
  return out;
}

}  // namespace platform
