/*
 * Parses SMTP replies with a state machine driven one byte at a time, so a reply may be cut
 * between calls at any point. Feed gathers a line's digits and text; EndLine checks the line's
 * code, stores the text and either completes the reply or goes back to waiting for digits. Once a
 * reply is complete or malformed, Feed consumes nothing more until Reset.
 */
#include "response/mailer/SmtpReplyReader.h"

char CSmtpReply::FirstDigit() const {
  if (malformed || code == 0) return '\0';
  // Integer division keeps the hundreds: 250 / 100 is 2, which gives '2'.
  return static_cast<char>('0' + code / 100);
}

void CSmtpReplyReader::Reset() {
  m_state = State::Code;
  m_reply = CSmtpReply{};
  m_lineCode = 0;
  m_digits = 0;
  m_lastLine = false;
  m_text.clear();
}

void CSmtpReplyReader::MarkMalformed() {
  m_reply.malformed = true;
  m_state = State::Malformed;
}

void CSmtpReplyReader::EndLine() {
  // Every line of one reply carries the same code.
  if (m_reply.lines.empty()) {
    m_reply.code = m_lineCode;
  } else if (m_lineCode != m_reply.code) {
    MarkMalformed();
    return;
  }
  m_reply.lines.push_back(std::move(m_text));
  // A moved-from string has an unspecified value, so it is cleared before the next line is
  // gathered.
  m_text.clear();
  if (m_lastLine) {
    m_state = State::Complete;
  } else if (m_reply.lines.size() >= kMaxLines) {
    MarkMalformed();
  } else {
    m_state = State::Code;
    m_lineCode = 0;
    m_digits = 0;
  }
}

std::size_t CSmtpReplyReader::Feed(const char* data, std::size_t size) {
  std::size_t used = 0;
  while (used < size && !Done()) {
    const char c = data[used++];
    switch (m_state) {
      case State::Code:
        if (c < '0' || c > '9') {
          MarkMalformed();
          break;
        }
        m_lineCode = m_lineCode * 10 + (c - '0');
        if (++m_digits == 3) m_state = State::Separator;
        break;
      case State::Separator:
        if (c == ' ' || c == '-') {
          m_lastLine = c == ' ';
          m_state = State::Text;
        } else if (c == '\r') {
          m_lastLine = true;
          m_state = State::LineFeed;
        } else if (c == '\n') {
          m_lastLine = true;
          EndLine();
        } else {
          MarkMalformed();
        }
        break;
      case State::Text:
        if (c == '\r') {
          m_state = State::LineFeed;
        } else if (c == '\n') {
          EndLine();
        } else if (m_text.size() >= kMaxLineLength) {
          MarkMalformed();
        } else {
          m_text += c;
        }
        break;
      case State::LineFeed:
        if (c == '\n') {
          EndLine();
        } else {
          MarkMalformed();
        }
        break;
      case State::Complete:
      case State::Malformed:
        break;
    }
  }
  return used;
}
