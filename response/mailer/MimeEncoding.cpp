/*
 * Turns raw bytes and UTF-8 text into forms that mail headers, bodies and the SMTP data phase can
 * carry. The base64 functions share one encoder that writes into space sized beforehand, and
 * EncodeWords and FormatDisplayName build on them for header text. The body functions are chained
 * by the caller: NormalizeLineEnds must come first, because IsSevenBitSafe, EncodeQuotedPrintable
 * and DotStuff rely on CRLF line ends. No state is kept between calls.
 */
#include "response/mailer/MimeEncoding.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "platform/base/PercentEncoding.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";
// A multiple of three, so a full run encodes to 57 / 3 * 4 = 76 characters without padding.
constexpr std::size_t kBase64Run = 57;
constexpr std::size_t kMaxLine = 998;
constexpr std::size_t kQpLine = 76;
// Bytes of UTF-8 text per encoded word: 45 bytes are 60 base64 characters, and with
// "=?UTF-8?B?" and "?=" the word stays within 75.
constexpr std::size_t kWordBytes = 45;

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

namespace {

// Encodes `n` bytes at `p` into `out`, which has room for (n + 2) / 3 * 4 characters.
char* EncodeBase64(const unsigned char* p, std::size_t n, char* out) {
  // Three bytes form 24 bits, read out as four 6-bit indexes: "Man" is 0x4D616E and becomes
  // "TWFu".
  for (; n >= 3; n -= 3, p += 3) {
    const unsigned v = (p[0] << 16) | (p[1] << 8) | p[2];
    *out++ = kBase64[v >> 18];
    *out++ = kBase64[(v >> 12) & 63];
    *out++ = kBase64[(v >> 6) & 63];
    *out++ = kBase64[v & 63];
  }
  // One or two bytes left over are filled up with zero bits and padded: "M" becomes "TQ==", "Ma"
  // becomes "TWE=".
  if (n > 0) {
    const unsigned v = (p[0] << 16) | (n == 2 ? p[1] << 8 : 0);
    *out++ = kBase64[v >> 18];
    *out++ = kBase64[(v >> 12) & 63];
    *out++ = n == 2 ? kBase64[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
  return out;
}

}  // namespace

void AppendBase64(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  // The final size is known exactly, 5 bytes giving (5 + 2) / 3 * 4 = 8 characters. Take the write
  // pointer only after the resize, which may move the buffer.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data() + start);
}

void AppendBase64Lines(std::string& out, std::string_view bytes) {
  const std::size_t runs = (bytes.size() + kBase64Run - 1) / kBase64Run;
  const std::size_t start = out.size();
  out.resize(start + runs * 78);  // at most 76 characters and CRLF per run
  char* w = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t pos = 0; pos < bytes.size(); pos += kBase64Run) {
    w = EncodeBase64(p + pos, std::min(kBase64Run, bytes.size() - pos), w);
    *w++ = '\r';
    *w++ = '\n';
  }
  // Cuts off what a short last run did not use. For 60 bytes, two runs reserve 156 characters, but
  // the lines take 78 and 6, so 84 remain. Empty input adds nothing, not even a line end.
  out.resize(static_cast<std::size_t>(w - out.data()));
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool HasLineBreak(std::string_view text) {
  // The explicit length 3 is needed to include the NUL, where a plain literal would end.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string EncodeWords(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Takes up to 45 bytes, then shortens the cut. With 46 bytes left and a two-byte character at
    // offsets 44 and 45, n drops from 45 to 44. It never falls below 1, so even malformed text
    // makes progress.
    std::size_t n = std::min(kWordBytes, text.size() - pos);
    // Never cut a character: back off to the start of the one the cut would split.
    while (n > 1 && pos + n < text.size() && IsContinuationByte(static_cast<unsigned char>(text[pos + n]))) --n;
    // Decoders drop the white space between adjacent encoded words, so the fold adds no blank to
    // the text.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?";
    AppendBase64(out, text.substr(pos, n));
    out += "?=";
    pos += n;
  }
  return out;
}

std::string FormatDisplayName(std::string_view name) {
  if (!IsAscii(name)) return EncodeWords(name);
  std::string out = "\"";
  for (char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string FormatParameter(std::string_view name, std::string_view value) {
  // One control or non-ASCII byte switches the whole value to the extended form: a tab between "a"
  // and "b" gives a%09b after the charset prefix.
  const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  std::string out(name);
  if (printable) {
    out += "=\"";
    for (char c : value) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    out += '"';
    return out;
  }
  out += "*=UTF-8''";
  // The quote, '*' and '%' are left out of the literal set because they have a meaning of their
  // own in the extended syntax.
  out += platform::PercentEncodeExcept(value, [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
  return out;
}

std::string NormalizeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Skips the LF of a pair so that it counts once; text already normalised therefore comes out
      // unchanged.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

bool IsSevenBitSafe(std::string_view crlfText) {
  std::size_t lineLength = 0;
  for (char c : crlfText) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0 || b >= 0x80) return false;
    if (b == '\n') {
      lineLength = 0;
    } else if (b != '\r' && ++lineLength > kMaxLine) {
      return false;
    }
  }
  return true;
}

std::string EncodeQuotedPrintable(std::string_view crlfText) {
  std::string out;
  out.reserve(crlfText.size() + crlfText.size() / 8);
  std::size_t column = 0;
  // Each call passes one whole unit, a literal or an "=XX" triple, so a break never splits a
  // triple. At column 74 a triple would reach 77, above 75, and moves to the next line.
  auto emit = [&](std::string_view text) {
    // A soft break keeps every line within 76 characters, the '=' included.
    if (column + text.size() > kQpLine - 1) {
      out += "=\r\n";
      column = 0;
    }
    out += text;
    column += text.size();
  };
  for (std::size_t i = 0; i < crlfText.size(); ++i) {
    const auto c = static_cast<unsigned char>(crlfText[i]);
    // Only a full CRLF is a hard break; a lone CR or LF falls through and is encoded as "=0D" or
    // "=0A".
    if (c == '\r' && i + 1 < crlfText.size() && crlfText[i + 1] == '\n') {
      out += "\r\n";
      column = 0;
      ++i;
      continue;
    }
    // A blank or tab before a line end could be stripped in transit, so "a " at the end of a line
    // becomes "a=20".
    const bool lineEnd = i + 1 == crlfText.size() || crlfText[i + 1] == '\r';
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnd);
    if (literal) {
      const char s[1] = {static_cast<char>(c)};
      emit(std::string_view(s, 1));
    } else {
      const char s[3] = {'=', kHex[c >> 4], kHex[c & 15]};
      emit(std::string_view(s, 3));
    }
  }
  return out;
}

std::string DotStuff(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The receiver removes the added dot. Without it, a line holding only "." would end the
    // message early.
    if (text[pos] == '.') out += '.';
    const std::size_t lf = text.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    out.append(text.data() + pos, end - pos);
    pos = end;
  }
  return out;
}

// The content wins over the name: GIF data in a file named "x.png" is reported as "image/gif".
std::string ImageMimeType(std::string_view bytes, std::string_view fileName) {
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (bytes.starts_with("BM")) return "image/bmp";
  const std::size_t dot = fileName.rfind('.');
  // A name without a dot gives an empty extension, which matches no entry and ends at the generic
  // type.
  const std::string ext = dot == std::string_view::npos ? std::string() : std::string(fileName.substr(dot + 1));
  for (const auto& [extension, type] : {std::pair{"gif", "image/gif"}, std::pair{"jpg", "image/jpeg"},
                                       std::pair{"jpeg", "image/jpeg"}, std::pair{"png", "image/png"},
                                       std::pair{"bmp", "image/bmp"}}) {
    if (strcasecmp(ext.c_str(), extension) == 0) return type;
  }
  return "application/octet-stream";
}
