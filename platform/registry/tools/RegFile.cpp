#include "platform/registry/tools/RegFile.h"

#include <cstdio>

#include "platform/registry/Registry.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  std::size_t i = 1;
  for (; i < s->size(); ++i) {
    const char c = (*s)[i];
    if (c == '"') {
      s->remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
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
    s = Trim(s);
    if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) {
      *error = "expected two hex digits per byte";
      return false;
    }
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

bool DecodeRegFileText(std::string_view bytes, std::string* text) {
  text->clear();
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      unsigned unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (unit >= 0xD800 && unit < 0xDC00) {
        if (i + 3 >= bytes.size()) return false;
        unsigned low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
        if (low < 0xDC00 || low >= 0xE000) return false;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else if (unit >= 0xDC00 && unit < 0xE000) {
        return false;
      }
      AppendUtf8(text, unit);
    }
    return true;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  text->assign(bytes);
  return true;
}

bool RegFileParser::Fail(const std::string& message) {
  m_error = message;
  m_errorLine = m_line;
  return false;
}

bool RegFileParser::Parse(std::string_view text, std::vector<RegFileKey>* keys) {
  keys->clear();
  m_state = State::Header;
  m_line = 0;
  m_error.clear();
  m_errorLine = 0;
  std::string logical;  // a value line with its backslash continuations joined
  int logicalStart = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view physical = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++m_line;
    std::string_view trimmed = Trim(physical);
    if (!logical.empty()) {
      logical.append(trimmed);
    } else {
      logical.assign(trimmed);
      logicalStart = m_line;
    }
    if (!logical.empty() && logical.back() == '\\' && !text.empty()) {
      logical.pop_back();
      continue;
    }
    const int here = m_line;
    m_line = logicalStart;
    const bool ok = Line(logical, keys);
    m_line = here;
    logical.clear();
    if (!ok) {
      m_errorLine = logicalStart;
      return false;
    }
  }
  if (m_state == State::Header) return Fail("not a registry file (no header line)");
  return true;
}

bool RegFileParser::Line(std::string_view line, std::vector<RegFileKey>* keys) {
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
      return Section(line, keys);
    case State::InKey:
    case State::InDeletedKey:
      if (line.front() == '[') return Section(line, keys);
      if (m_state == State::InDeletedKey) return Fail("values under a deleted [-key] section");
      {
        RegFileValue value;
        if (!Assignment(line, &value)) return false;
        keys->back().values.push_back(std::move(value));
      }
      return true;
  }
  return Fail("internal parser state");
}

bool RegFileParser::Section(std::string_view line, std::vector<RegFileKey>* keys) {
  if (line.size() < 3 || line.back() != ']') return Fail("a section must be written [key path]");
  std::string_view path = Trim(line.substr(1, line.size() - 2));
  RegFileKey key;
  key.line = m_line;
  if (!path.empty() && path.front() == '-') {
    key.remove = true;
    path = Trim(path.substr(1));
  }
  if (path.empty()) return Fail("empty key path");
  key.path.assign(path);
  keys->push_back(std::move(key));
  m_state = keys->back().remove ? State::InDeletedKey : State::InKey;
  return true;
}

bool RegFileParser::Assignment(std::string_view line, RegFileValue* value) {
  std::string error;
  if (line.front() == '@') {
    line.remove_prefix(1);
  } else if (line.front() == '"') {
    if (!ReadQuoted(&line, &value->name, &error)) return Fail("value name: " + error);
    if (value->name.empty()) return Fail("an empty value name (write @ for the default value)");
    if (value->name.size() > kRegMaxValueNameLength) return Fail("value name too long");
  } else {
    return Fail("expected \"name\"=data or @=data");
  }
  line = Trim(line);
  if (line.empty() || line.front() != '=') return Fail("expected '=' after the value name");
  line = Trim(line.substr(1));
  if (line == "-") {
    value->remove = true;
    return true;
  }
  if (!line.empty() && line.front() == '"') {
    if (!ReadQuoted(&line, &value->data, &error)) return Fail("text: " + error);
    if (!Trim(line).empty()) return Fail("unexpected text after the closing quote");
    value->type = REG_SZ;
    value->data.push_back('\0');
    return true;
  }
  if (StartsWithNoCase(line, "dword:")) {
    std::string_view digits = Trim(line.substr(6));
    if (digits.empty() || digits.size() > 8) return Fail("dword: needs 1 to 8 hex digits");
    DWORD number = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return Fail("dword: needs 1 to 8 hex digits");
      number = number * 16 + static_cast<DWORD>(HexDigit(c));
    }
    value->type = REG_DWORD;
    for (int i = 0; i < 4; ++i) value->data.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    return true;
  }
  if (StartsWithNoCase(line, "hex")) {
    line.remove_prefix(3);
    DWORD type = REG_BINARY;
    if (!line.empty() && line.front() == '(') {
      const std::size_t close = line.find(')');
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
    if (value->data.size() > kRegMaxValueDataSize) return Fail("value data too large");
    value->type = type;
    return true;
  }
  return Fail("unknown data form (expected \"text\", dword:, hex: or hex(N):)");
}

std::string FormatRegSection(std::string_view path) { return "[" + std::string(path) + "]"; }

std::string FormatRegValue(std::string_view name, DWORD type, std::string_view data) {
  std::string line = name.empty() ? std::string("@") : Escape(name);
  line.push_back('=');
  if (type == REG_SZ && !data.empty() && data.back() == '\0' &&
      data.substr(0, data.size() - 1).find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos) {
    line += Escape(data.substr(0, data.size() - 1));
    return line;
  }
  if (type == REG_DWORD && data.size() == 4) {
    DWORD number = 0;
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
    if (i + 1 < data.size()) {
      line.push_back(',');
      ++column;
      if (column >= 76) {
        line += "\\\n  ";
        column = 2;
      }
    }
  }
  return line;
}

}  // namespace platform
