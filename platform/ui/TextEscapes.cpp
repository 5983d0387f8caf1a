/*
 * Decodes C escapes in one pass from left to right and copies other characters unchanged; the
 * first bad escape stops it, with *out holding what was decoded up to there.
 */
#include "platform/ui/TextEscapes.h"

namespace platform {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool UnescapeC(std::string_view in, std::string* out, std::string* problem) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out->push_back(in[i]);
      continue;
    }
    // Moves from the backslash to the escape character. From here on i rests on the last character
    // consumed, since the loop's own ++i steps past it.
    if (++i == in.size()) {
      *problem = "a backslash ends the text";
      return false;
    }
    const char c = in[i];
    switch (c) {
      case 'n': out->push_back('\n'); break;
      case 't': out->push_back('\t'); break;
      case 'r': out->push_back('\r'); break;
      case 'a': out->push_back('\a'); break;
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'v': out->push_back('\v'); break;
      case '\\': case '"': case '\'': case '?': out->push_back(c); break;
      case 'x': {
        int value = 0;
        int digits = 0;
        // Stops after two digits, where a C compiler would read on: \x41B gives 'A' followed by a
        // plain 'B'.
        while (digits < 2 && i + 1 < in.size() && HexValue(in[i + 1]) >= 0) {
          value = value * 16 + HexValue(in[++i]);
          ++digits;
        }
        if (digits == 0) {
          *problem = "\\x without hexadecimal digits";
          return false;
        }
        out->push_back(static_cast<char>(value));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int value = c - '0';
          for (int digits = 1; digits < 3 && i + 1 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '7'; ++digits) {
            value = value * 8 + (in[++i] - '0');
          }
          // Three octal digits reach 511, more than one byte holds: \377 is 255 and passes, \400
          // is 256 and fails.
          if (value > 0xFF) {
            *problem = "octal escape above \\377";
            return false;
          }
          out->push_back(static_cast<char>(value));
          break;
        }
        *problem = std::string("unknown escape \\") + c;
        return false;
    }
  }
  return true;
}

}  // namespace platform
