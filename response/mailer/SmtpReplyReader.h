#pragma once
// Reads SMTP replies from the bytes a server sends, however the packets cut them: one reply
// is one or more lines "ddd-text" ending with a line "ddd text" (or a bare "ddd"), each line
// ended by CRLF (a bare LF is accepted). Lines are bounded in length and number, so a server
// cannot make the reader grow without limit.

#include <cstddef>
#include <string>
#include <vector>

struct CSmtpReply {
  int code = 0;                    // the three digits of the first line; 0 when none came
  std::vector<std::string> lines;  // the text after "ddd-" / "ddd ", one entry per line
  bool malformed = false;          // the server broke the reply syntax

  // The reply's first character ('2', '3', ...), or '\0' for an empty or malformed reply.
  char FirstDigit() const;
};

class CSmtpReplyReader {
 public:
  static constexpr std::size_t kMaxLineLength = 2048;
  static constexpr std::size_t kMaxLines = 100;

  enum class State {
    Code,       // the reply code's digits of a line
    Separator,  // after the digits: ' ' last line, '-' more to come, or the line end
    Text,       // the line's text, up to CR or LF
    LineFeed,   // a CR was read; LF must follow
    Complete,   // a whole reply has been read
    Malformed,  // the bytes are not an SMTP reply; reading stops here
  };

  // Consumes bytes up to the end of one reply and returns how many it took; the bytes after it
  // belong to the next reply. Once Done(), takes nothing until Reset().
  std::size_t Feed(const char* data, std::size_t size);

  bool Done() const { return m_state == State::Complete || m_state == State::Malformed; }
  State GetState() const { return m_state; }

  // The reply read so far (whole once Done()).
  const CSmtpReply& Reply() const { return m_reply; }

  // Makes the reader ready for the next reply.
  void Reset();

 private:
  void EndLine();
  void MarkMalformed();

  State m_state = State::Code;
  CSmtpReply m_reply;
  int m_lineCode = 0;
  int m_digits = 0;
  bool m_lastLine = false;
  std::string m_text;
};
