/*
 * Reads and writes registry text files: a header line, then [key path] sections with name=data
 * lines under them. Read turns the bytes of a stream into UTF-8 piece by piece, while Parse takes
 * text already in memory; both call Begin, then Feed. Feed joins pieces and backslash-continued
 * lines into one logical line in m_logical, and Complete passes it to Line, which picks Section or
 * Assignment by the current state and reports the result to the sink. Grow watches lines that are
 * still incomplete and moves very long hex values to a path that decodes them as they arrive.
 * FormatRegSection and FormatRegValue write the same syntax.
 */
#include "platform/registry/tools/RegFile.h"

#include <cstdio>

#include "platform/registry/Registry.h"

namespace platform {
namespace {

// Returns a view into the same characters, so it is valid as long as the source text is. A
// carriage return is dropped at the end but not at the front.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value 0 to 15, or -1 for any other character; callers test for a negative result before
// using it in arithmetic.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds ASCII letters on both sides by hand, so the result does not depend on the locale.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Reads a quoted string at the start of `s` (which begins with '"'); advances past it.
bool ReadQuoted(std::string_view* s, std::string* out, std::string* error) {
  out->clear();
  // Starts past the opening quote, which the caller has already checked. For "a\"b"=1 the loop
  // collects a"b and leaves =1 in `s`; on failure `s` is not moved.
  std::size_t i = 1;
  for (; i < s->size(); ++i) {
    const char c = (*s)[i];
    if (c == '"') {
      s->remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      // A backslash as the very last character has nothing to escape, so the text counts as
      // unterminated.
      if (i + 1 >= s->size()) break;
      const char next = (*s)[++i];
      if (next == 'n' || next == 'r') {  // only in names: line breaks cannot stand in a line
        out->push_back(next == 'n' ? '\n' : '\r');
        continue;
      }
      if (next != '\\' && next != '"') {
        *error = std::string("unknown escape \\") + next + " (write \\\\ for a backslash)";
        return false;
      }
      out->push_back(next);
    } else {
      out->push_back(c);
    }
  }
  *error = "unterminated quoted text";
  return false;
}

// "01,ab, 2f" -> bytes; an empty list is no bytes.
bool ParseHexBytes(std::string_view s, std::string* out, std::string* error) {
  out->clear();
  s = Trim(s);
  if (s.empty()) return true;
  while (true) {
    // Blanks may stand around a byte or a comma but not inside a byte: "0 1" fails here, and so
    // does a single digit such as "1".
    s = Trim(s);
    if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) {
      *error = "expected two hex digits per byte";
      return false;
    }
    // For "ab" this is 10 * 16 + 11 = 171, or 0xAB.
    out->push_back(static_cast<char>(HexDigit(s[0]) * 16 + HexDigit(s[1])));
    s.remove_prefix(2);
    s = Trim(s);
    if (s.empty()) return true;
    if (s.front() != ',') {
      *error = "expected ',' between bytes";
      return false;
    }
    s.remove_prefix(1);
    if (Trim(s).empty()) return true;  // a trailing comma is allowed
  }
}

// Picks one to four bytes by the size of the code: 0x20AC falls in the three-byte range and gives
// E2 82 AC. It does not check for surrogates or for codes above 0x10FFFF; Utf16Decoder joins or
// refuses surrogates first, and its largest pair gives exactly 0x10FFFF.
void AppendUtf8(std::string* out, unsigned code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The counterpart of ReadQuoted: each escape written here is one that ReadQuoted turns back into a
// single character.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      out += c == '\n' ? "\\n" : "\\r";
      continue;
    }
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

namespace {

// Longest logical line held whole: room for any key path and value name.
constexpr std::size_t kHeadLimit = 1u << 20;
// A quoted text this long holds more than the data limit whatever its escapes.
constexpr std::size_t kTextLimit = 2 * std::size_t{kRegMaxValueDataSize} + 2 * kRegMaxValueNameLength + 64;
// Bytes asked of the stream at a time; Read takes a shorter result as the end of the file.
constexpr std::size_t kReadChunk = 1u << 16;

// UTF-16LE to UTF-8 a piece at a time: a unit or surrogate pair cut between pieces waits for the
// next one.
class Utf16Decoder {
 public:
  // Appends to `out` and returns false on a surrogate without its partner. With `final` set, a
  // leftover odd byte or a waiting high surrogate is an error too, since nothing can complete it
  // any more.
  bool Decode(std::string_view bytes, std::string* out, bool final) {
    for (char c : bytes) {
      if (!m_haveByte) {
        m_byte = static_cast<unsigned char>(c);
        m_haveByte = true;
        continue;
      }
      m_haveByte = false;
      // Little-endian: the byte kept from the previous round is the low half.
      const unsigned unit = m_byte | (static_cast<unsigned>(static_cast<unsigned char>(c)) << 8);
      if (m_high != 0) {
        if (unit < 0xDC00 || unit >= 0xE000) return false;
        // Each half of the pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        AppendUtf8(out, 0x10000 + ((m_high - 0xD800) << 10) + (unit - 0xDC00));
        m_high = 0;
      } else if (unit >= 0xD800 && unit < 0xDC00) {
        m_high = unit;
      } else if (unit >= 0xDC00 && unit < 0xE000) {
        return false;
      } else {
        AppendUtf8(out, unit);
      }
    }
    return !final || (!m_haveByte && m_high == 0);
  }

 private:
  unsigned m_byte = 0;
  bool m_haveByte = false;
  // High surrogate waiting for its low half; 0 can mean none because a high surrogate is at least
  // 0xD800.
  unsigned m_high = 0;
};

enum class Encoding { Unknown, Utf8, Utf16 };

// Looks at the first bytes: a byte-order mark picks the encoding and is dropped. Unknown while
// too few bytes came to tell.
Encoding Sniff(std::string* head, bool final) {
  if (head->size() >= 2 && static_cast<unsigned char>((*head)[0]) == 0xFF &&
      static_cast<unsigned char>((*head)[1]) == 0xFE) {
    head->erase(0, 2);
    return Encoding::Utf16;
  }
  static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  // With `final` set a choice is made even for an empty or one-byte head, so Unknown is not
  // returned at the end of the input.
  if (head->size() >= 3 || final) {
    if (std::string_view(*head).substr(0, 3) == kUtf8Mark) head->erase(0, 3);
    return Encoding::Utf8;
  }
  // What came so far could still be the start of either mark: empty, EF, EF BB, or a lone FF.
  // Anything else is taken as UTF-8 at once.
  if (std::string_view(kUtf8Mark).substr(0, head->size()) == *head || (head->size() == 1 && (*head)[0] == '\xFF')) {
    return Encoding::Unknown;
  }
  return Encoding::Utf8;
}

// Collects the keys and values of a whole text.
class CollectingSink final : public RegFileSink {
 public:
  explicit CollectingSink(std::vector<RegFileKey>* keys) : m_keys(keys) {}
  bool Section(const RegFileKey& key) override {
    m_keys->push_back(key);
    return true;
  }
  bool Value(const RegFileValue& value, int) override {
    // back() needs a section to exist. The parser ensures it: in the Sections state Line refuses a
    // value before the first [key].
    m_keys->back().values.push_back(value);
    return true;
  }

 private:
  std::vector<RegFileKey>* m_keys;
};

}  // namespace

bool DecodeRegFileText(std::string_view bytes, std::string* text) {
  text->clear();
  // A copy, because Sniff erases the mark in place. Text without a UTF-16 mark is passed on as it
  // is, without checking that it is valid UTF-8.
  std::string head(bytes);
  if (Sniff(&head, true) != Encoding::Utf16) {
    text->swap(head);
    return true;
  }
  Utf16Decoder decoder;
  return decoder.Decode(head, text, true);
}

// Returns false so that callers can write return Fail(...). The line reported is the first
// physical line of a continued group, not the one where the trouble was met.
bool RegFileParser::Fail(const std::string& message) {
  m_error = message;
  m_errorLine = m_logicalStart;
  return false;
}

// Resets all state, so one parser can be used for several inputs. The sink is kept by pointer and
// must outlive the feeding that follows.
void RegFileParser::Begin(RegFileSink& sink) {
  m_sink = &sink;
  m_state = State::Header;
  m_line = 0;
  m_logicalStart = 0;
  m_logical.clear();
  m_lineStart = 0;
  m_atLineStart = true;
  m_leading = true;
  m_continued = false;
  m_streamingHex = false;
  m_hexValue = {};
  m_stopped = false;
  m_error.clear();
  m_errorLine = 0;
}

// Expects UTF-8 without a byte-order mark: the header is compared as a whole line, and only
// DecodeRegFileText and Read drop the mark. On failure `keys` keeps what was collected before the
// error.
bool RegFileParser::Parse(std::string_view text, std::vector<RegFileKey>* keys) {
  keys->clear();
  CollectingSink sink(keys);
  Begin(sink);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (!Feed(text.substr(0, end), true)) return false;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return Finish();
}

bool RegFileParser::Read(std::istream& in, RegFileSink& sink) {
  Begin(sink);
  Encoding encoding = Encoding::Unknown;
  Utf16Decoder decoder;
  std::string raw, text;
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    const bool end = got < chunk.size();
    if (end && in.bad()) {
      m_errorLine = 0;
      m_error = "cannot read the file";
      return false;
    }
    raw.append(chunk.data(), got);
    if (encoding == Encoding::Unknown) encoding = Sniff(&raw, end);
    if (encoding == Encoding::Unknown) continue;
    if (encoding == Encoding::Utf16) {
      if (!decoder.Decode(raw, &text, end)) {
        m_errorLine = 0;
        m_error = "broken UTF-16 text";
        return false;
      }
    } else {
      text.append(raw);
    }
    raw.clear();
    // Whole lines go to the parser; the rest of the last one too, as a piece of it.
    std::string_view rest = text;
    // The split comes after decoding: in UTF-16 a 0x0A byte can be half of another character,
    // while in UTF-8 it is a line feed and nothing else. `rest` is a view into `text`, so `text`
    // is cleared only after the loop.
    for (std::size_t cut; (cut = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(cut + 1)) {
      if (!Feed(rest.substr(0, cut), true)) return false;
    }
    if (!rest.empty() && !Feed(rest, end)) return false;
    text.clear();
    if (end) return Finish();
  }
}

// Takes a piece of a physical line without its line feed; `lineEnds` tells whether the line is
// complete with it. Begin must have been called.
bool RegFileParser::Feed(std::string_view piece, bool lineEnds) {
  if (m_atLineStart) {
    ++m_line;
    // A continued line keeps the number of the line where it began, for errors and for the sink.
    if (!m_continued) m_logicalStart = m_line;
    // Marks where this physical line begins inside the joined text, so the steps at its end leave
    // earlier lines alone.
    m_lineStart = m_logical.size();
    m_atLineStart = false;
    m_leading = true;
  }
  // The store takes names as C strings and the exporter never writes the byte: a NUL would cut
  // a name short without a word, so the file is refused instead.
  if (piece.find('\0') != std::string_view::npos) {
    return Fail("a NUL byte (names and quoted text cannot hold one; write hex(1): data for such text)");
  }
  if (m_leading) {
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    // Stays true while only blanks have come, so indentation cut between two pieces is still
    // dropped in full.
    m_leading = piece.empty();
  }
  m_logical.append(piece);
  if (!lineEnds) return Grow();
  m_atLineStart = true;
  while (m_logical.size() > m_lineStart &&
         (m_logical.back() == ' ' || m_logical.back() == '\t' || m_logical.back() == '\r')) {
    m_logical.pop_back();
  }
  // The size test makes sure the backslash belongs to this physical line. If the line before ended
  // in two backslashes, one is still held, and a blank line after it must not take that one for
  // its own.
  if ((!m_logical.empty() || m_streamingHex) && m_logical.size() > m_lineStart && m_logical.back() == '\\') {
    m_logical.pop_back();
    m_continued = true;
    // Lines joined by backslashes grow without limit just as one long line does, so they pass the
    // same check.
    return Grow();
  }
  m_continued = false;
  return Complete();
}

bool RegFileParser::Finish() {
  // A backslash on the last line continues nothing: it stays part of the line.
  if (m_continued) {
    m_logical.push_back('\\');
    m_continued = false;
    if (!Complete()) return false;
  }
  // Blank and comment lines do not leave the Header state, so an empty file or one with nothing
  // but comments is refused here.
  if (m_state == State::Header) return Fail("not a registry file (no header line)");
  return true;
}

// The logical line is whole.
bool RegFileParser::Complete() {
  bool ok;
  if (m_streamingHex) {
    // The value goes to the sink only if the last bytes decode. The stream flag and the value are
    // reset either way, so the next line starts fresh.
    ok = DecodeHex(true) && Emit(m_hexValue);
    m_streamingHex = false;
    m_hexValue = {};
  } else {
    ok = Line(m_logical);
  }
  // Line works on a view into m_logical, so the buffer can be cleared only after it returns.
  m_logical.clear();
  m_lineStart = 0;
  return ok;
}

// More of a logical line came. A line too long to hold must be a value: hex data is decoded as
// it comes, quoted text is held up to the length that surely passes the data limit.
bool RegFileParser::Grow() {
  if (m_streamingHex) return DecodeHex(false);
  if (m_logical.size() <= kHeadLimit) return true;
  // Comments, sections and the header have no streamed form, so past the limit they are refused.
  if (m_state != State::InKey || (m_logical.front() != '"' && m_logical.front() != '@')) {
    return Fail("line too long");
  }
  std::string_view line = m_logical;
  RegFileValue value;
  if (!Head(&line, &value)) return false;
  if (!line.empty() && line.front() == '"') {
    // Quoted text is still held whole here; Assignment parses it once the line is complete.
    return m_logical.size() > kTextLimit ? Fail("value data too large") : true;
  }
  // The forms hex: and hex(N): are read here as in Assignment, so a change to their syntax has to
  // be made in both places.
  if (!StartsWithNoCase(line, "hex")) return Fail("line too long");
  line.remove_prefix(3);
  value.type = REG_BINARY;
  if (!line.empty() && line.front() == '(') {
    const std::size_t close = line.find(')');
    if (close == std::string_view::npos || close == 1 || close > 9) return Fail("hex(N): needs a hex type number");
    value.type = 0;
    for (char c : line.substr(1, close - 1)) {
      if (HexDigit(c) < 0) return Fail("hex(N): needs a hex type number");
      value.type = value.type * 16 + static_cast<DWORD>(HexDigit(c));
    }
    line.remove_prefix(close + 1);
  }
  if (line.empty() || line.front() != ':') return Fail("expected ':' after hex");
  line.remove_prefix(1);
  m_hexValue = std::move(value);
  m_streamingHex = true;
  m_logical.erase(0, m_logical.size() - line.size());
  m_lineStart = 0;
  return DecodeHex(false);
}

// Decodes the hex bytes held so far: up to the last comma while more may follow, all at the end.
bool RegFileParser::DecodeHex(bool final) {
  std::size_t take = m_logical.size();
  if (!final) {
    // A byte may be cut between its two digits, so decoding stops at the last comma. Holding
    // "01,0" takes "01," and keeps "0"; when "2,03" follows, the held text is "02,03".
    const std::size_t comma = m_logical.rfind(',');
    if (comma == std::string::npos) {
      // Without this limit a run with no comma in it would pile up in memory.
      return m_logical.size() > kHeadLimit ? Fail("hex data: expected ',' between bytes") : true;
    }
    take = comma + 1;
  }
  std::string bytes, error;
  if (!ParseHexBytes(std::string_view(m_logical).substr(0, take), &bytes, &error)) return Fail("hex data: " + error);
  m_logical.erase(0, take);
  m_lineStart = 0;
  m_hexValue.data += bytes;
  // Checked after each portion, so an oversized value is refused early and not after all of it has
  // been read.
  if (m_hexValue.data.size() > kRegMaxValueDataSize) return Fail("value data too large");
  return true;
}

bool RegFileParser::Emit(const RegFileValue& value) {
  if (m_sink->Value(value, m_logicalStart)) return true;
  // Tells a stop asked for by the sink from a parse error: here false is returned with m_error
  // left empty.
  m_stopped = true;
  return false;
}

bool RegFileParser::Line(std::string_view line) {
  // Blank lines and comments are skipped in every state, even before the header.
  if (line.empty() || line.front() == ';') return true;
  switch (m_state) {
    case State::Header:
      if (line == kRegFileHeader || line == "REGEDIT4") {
        m_state = State::Sections;
        return true;
      }
      return Fail("not a registry file: the first line must be \"" + std::string(kRegFileHeader) + "\"");
    case State::Sections:
      if (line.front() != '[') return Fail("a value outside any [key] section");
      return Section(line);
    case State::InKey:
    case State::InDeletedKey:
      if (line.front() == '[') return Section(line);
      if (m_state == State::InDeletedKey) return Fail("values under a deleted [-key] section");
      {
        RegFileValue value;
        return Assignment(line, &value) && Emit(value);
      }
  }
  return Fail("internal parser state");
}

bool RegFileParser::Section(std::string_view line) {
  // Only the last character has to be the closing bracket, so a path may contain one: [a]b] names
  // the key a]b.
  if (line.size() < 3 || line.back() != ']') return Fail("a section must be written [key path]");
  std::string_view path = Trim(line.substr(1, line.size() - 2));
  RegFileKey key;
  key.line = m_logicalStart;
  // [-path] asks for the key to be deleted. For [-] nothing is left after the dash, and the empty
  // path is refused below.
  if (!path.empty() && path.front() == '-') {
    key.remove = true;
    path = Trim(path.substr(1));
  }
  if (path.empty()) return Fail("empty key path");
  key.path.assign(path);
  m_state = key.remove ? State::InDeletedKey : State::InKey;
  if (m_sink->Section(key)) return true;
  m_stopped = true;
  return false;
}

// The name and '=' of a value line; `line` is left at the data (trimmed).
bool RegFileParser::Head(std::string_view* line, RegFileValue* value) {
  std::string error;
  // The name stays empty for @, which stands for the default value; a quoted empty name is
  // refused, so there is one spelling for it.
  if (line->front() == '@') {
    line->remove_prefix(1);
  } else if (line->front() == '"') {
    if (!ReadQuoted(line, &value->name, &error)) return Fail("value name: " + error);
    if (value->name.empty()) return Fail("an empty value name (write @ for the default value)");
    if (value->name.size() > kRegMaxValueNameLength) return Fail("value name too long");
  } else {
    return Fail("expected \"name\"=data or @=data");
  }
  *line = Trim(*line);
  if (line->empty() || line->front() != '=') return Fail("expected '=' after the value name");
  *line = Trim(line->substr(1));
  return true;
}

// `value` must be fresh: the dword branch appends to its data without clearing it.
bool RegFileParser::Assignment(std::string_view line, RegFileValue* value) {
  std::string error;
  if (!Head(&line, value)) return false;
  if (line == "-") {
    value->remove = true;
    return true;
  }
  if (!line.empty() && line.front() == '"') {
    if (!ReadQuoted(&line, &value->data, &error)) return Fail("text: " + error);
    if (!Trim(line).empty()) return Fail("unexpected text after the closing quote");
    value->type = REG_SZ;
    // The stored text includes its terminating NUL, so that byte counts towards the size limit
    // checked next.
    value->data.push_back('\0');
    if (value->data.size() > kRegMaxValueDataSize) return Fail("value data too large");
    return true;
  }
  if (StartsWithNoCase(line, "dword:")) {
    std::string_view digits = Trim(line.substr(6));
    // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 8) return Fail("dword: needs 1 to 8 hex digits");
    DWORD number = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return Fail("dword: needs 1 to 8 hex digits");
      number = number * 16 + static_cast<DWORD>(HexDigit(c));
    }
    value->type = REG_DWORD;
    // Stored low byte first: dword:12c becomes 2c 01 00 00.
    for (int i = 0; i < 4; ++i) value->data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    return true;
  }
  if (StartsWithNoCase(line, "hex")) {
    line.remove_prefix(3);
    DWORD type = REG_BINARY;
    if (!line.empty() && line.front() == '(') {
      const std::size_t close = line.find(')');
      // The closing bracket at index 9 leaves room for eight digits, and at index 1 for none. The
      // number is hexadecimal, so hex(10): means type 16.
      if (close == std::string_view::npos || close == 1 || close > 9) return Fail("hex(N): needs a hex type number");
      type = 0;
      for (char c : line.substr(1, close - 1)) {
        if (HexDigit(c) < 0) return Fail("hex(N): needs a hex type number");
        type = type * 16 + static_cast<DWORD>(HexDigit(c));
      }
      line.remove_prefix(close + 1);
    }
    if (line.empty() || line.front() != ':') return Fail("expected ':' after hex");
    if (!ParseHexBytes(line.substr(1), &value->data, &error)) return Fail("hex data: " + error);
    // Only the size is checked, not whether the bytes suit the type.
    if (value->data.size() > kRegMaxValueDataSize) return Fail("value data too large");
    value->type = type;
    return true;
  }
  return Fail("unknown data form (expected \"text\", dword:, hex: or hex(N):)");
}

// The path is written as it is, since Section does no unescaping. Neither format function ends the
// line; the caller adds the line break.
std::string FormatRegSection(std::string_view path) { return "[" + std::string(path) + "]"; }

std::string FormatRegValue(std::string_view name, DWORD type, std::string_view data) {
  std::string line = name.empty() ? std::string("@") : Escape(name);
  line.push_back('=');
  // The quoted form is used only if reading it back gives the same bytes: the parser adds one NUL,
  // so the data must end in one, and none may stand inside. Other REG_SZ data, such as text with
  // line breaks or no NUL, is written as hex with its type number.
  if (type == REG_SZ && !data.empty() && data.back() == '\0' &&
      data.substr(0, data.size() - 1).find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos) {
    line += Escape(data.substr(0, data.size() - 1));
    return line;
  }
  // A REG_DWORD of any other size falls through to the hex form, which keeps its bytes exactly.
  if (type == REG_DWORD && data.size() == 4) {
    DWORD number = 0;
    // Goes from the high byte down, undoing the low-byte-first storage: 2c 01 00 00 gives
    // 0000012c.
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
    char digits[16];
    std::snprintf(digits, sizeof digits, "dword:%08x", number);
    return line + digits;
  }
  if (type == REG_BINARY) {
    line += "hex:";
  } else {
    char head[24];
    std::snprintf(head, sizeof head, "hex(%x):", type);
    line += head;
  }
  std::size_t column = line.size();
  for (std::size_t i = 0; i < data.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(data[i]));
    line += byte;
    column += 2;
    // The last byte gets no comma and no line break, so the text does not end in an open
    // continuation. Empty data leaves just the prefix, which reads back as no bytes.
    if (i + 1 < data.size()) {
      line.push_back(',');
      ++column;
      // After "a"=hex: the column is 8 and each byte with its comma adds 3, so the first break
      // comes after 23 bytes, at column 77. Later lines start at column 2 and hold 25 bytes.
      if (column >= 76) {
        // The break follows a comma, and Feed drops the backslash and the two blanks, so the
        // joined line is the plain list again.
        line += "\\\n  ";
        column = 2;
      }
    }
  }
  return line;
}

}  // namespace platform
