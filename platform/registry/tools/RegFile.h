#pragma once
// The text format of registry files ("Windows Registry Editor Version 5.00" or "REGEDIT4"):
// [key] sections, "name"="text" (escapes \\ and \", and \n, \r for line breaks in names),
// @ for the default value, dword:, hex:,
// hex(N): with comma-separated bytes that may continue on the next line after a backslash,
// "name"=- and [-key] for deletions, ';' comments.
//
// Strings are taken as the store keeps them (8-bit, here UTF-8): a "text" value becomes the
// text's bytes plus a terminating zero; hex(N) bytes are kept as written.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Win32.h"

namespace platform {

struct RegFileValue {
  std::string name;      // empty for the default value (@)
  bool remove = false;   // "name"=-
  DWORD type = 0;
  std::string data;      // exact bytes
};

struct RegFileKey {
  std::string path;      // as written, root name first
  bool remove = false;   // [-path]
  int line = 0;
  std::vector<RegFileValue> values;
};

// Turns file bytes into text: UTF-16LE (with its byte-order mark) becomes UTF-8, a UTF-8
// byte-order mark is dropped, anything else is taken as it is. False for broken UTF-16.
bool DecodeRegFileText(std::string_view bytes, std::string* text);

// Parses a whole file's text. Line ends may be LF or CRLF.
class RegFileParser {
 public:
  // False with Error() and ErrorLine() set on the first malformed line; `keys` then holds
  // what was parsed before it.
  bool Parse(std::string_view text, std::vector<RegFileKey>* keys);
  const std::string& Error() const { return m_error; }
  int ErrorLine() const { return m_errorLine; }

 private:
  enum class State { Header, Sections, InKey, InDeletedKey };

  bool Line(std::string_view line, std::vector<RegFileKey>* keys);
  bool Section(std::string_view line, std::vector<RegFileKey>* keys);
  bool Assignment(std::string_view line, RegFileValue* value);
  bool Fail(const std::string& message);

  State m_state = State::Header;
  int m_line = 0;
  std::string m_error;
  int m_errorLine = 0;
};

// The lines of one value as the exporter writes them, without the final line end: a
// "text" form for a string with exactly one terminating zero and no line breaks, dword: for a
// 4-byte REG_DWORD, else hex: (REG_BINARY) or hex(N): wrapped at about 80 columns.
std::string FormatRegValue(std::string_view name, DWORD type, std::string_view data);

// "[path]" for a section head.
std::string FormatRegSection(std::string_view path);

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

}  // namespace platform
