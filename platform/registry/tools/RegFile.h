#pragma once
// The text format of registry files ("Windows Registry Editor Version 5.00" or "REGEDIT4"):
// [key] sections, "name"="text" (escapes \\ and \", and \n, \r for line breaks in names),
// @ for the default value, dword:, hex:,
// hex(N): with comma-separated bytes that may continue on the next line after a backslash,
// "name"=- and [-key] for deletions, ';' comments.
//
// Strings are taken as the store keeps them (8-bit, here UTF-8): a "text" value becomes the
// text's bytes plus a terminating zero; hex(N) bytes are kept as written.

#include <istream>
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

// Receives what a registry file says, in file order. Returning false stops the reading (the
// receiver keeps its own reason).
class RegFileSink {
 public:
  virtual ~RegFileSink() = default;
  // A [key] or [-key] section begins (its values follow through Value).
  virtual bool Section(const RegFileKey& key) = 0;
  // A value of the current section, written from line `line` on.
  virtual bool Value(const RegFileValue& value, int line) = 0;
};

// Parses registry file text. Line ends may be LF or CRLF. The reader holds one line at a time
// (a long hex value is decoded as it comes), so its memory is bounded by the store's limits,
// never by the file: a value past the data limit is refused as soon as it passes it.
class RegFileParser {
 public:
  // A whole text at once; false with Error() and ErrorLine() set on the first malformed line,
  // `keys` then holding what was parsed before it.
  bool Parse(std::string_view text, std::vector<RegFileKey>* keys);
  // Reads a file's bytes from `in` (encodings as DecodeRegFileText) and hands each section and
  // value to `sink` as soon as it is complete. False on a malformed line (Error, ErrorLine), on
  // a read failure or broken UTF-16 (ErrorLine 0), or when the sink stopped (Stopped()).
  bool Read(std::istream& in, RegFileSink& sink);
  const std::string& Error() const { return m_error; }
  int ErrorLine() const { return m_errorLine; }
  bool Stopped() const { return m_stopped; }

 private:
  enum class State { Header, Sections, InKey, InDeletedKey };

  void Begin(RegFileSink& sink);
  // One piece of a physical line; `lineEnds` when the piece ends it.
  bool Feed(std::string_view piece, bool lineEnds);
  bool Finish();
  bool Complete();
  bool Grow();
  bool DecodeHex(bool final);
  bool Line(std::string_view line);
  bool Section(std::string_view line);
  bool Head(std::string_view* line, RegFileValue* value);
  bool Assignment(std::string_view line, RegFileValue* value);
  bool Emit(const RegFileValue& value);
  bool Fail(const std::string& message);

  RegFileSink* m_sink = nullptr;
  State m_state = State::Header;
  int m_line = 0;          // physical lines begun
  int m_logicalStart = 0;  // where the logical line being read began
  std::string m_logical;   // its text so far (while a hex value streams: the part not yet decoded)
  std::size_t m_lineStart = 0;  // where the current physical line's text begins in m_logical
  bool m_atLineStart = true;
  bool m_leading = true;   // still dropping the line's leading blanks
  bool m_continued = false;  // the previous physical line ended with a backslash
  bool m_streamingHex = false;
  RegFileValue m_hexValue;
  bool m_stopped = false;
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
