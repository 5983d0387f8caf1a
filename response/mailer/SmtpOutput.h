#pragma once
// Where CSmtpMailer writes the message: into the composed text, or buffered onto the SMTP
// connection, so that a large message goes in a few large sends and no copy of it is built.

#include <string>
#include <string_view>

#include "platform/inet/TcpSocket.h"
#include "response/mailer/SmtpMailerFailure.h"

class CSmtpOutput {
 public:
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  // Appends to `text`.
  explicit CSmtpOutput(std::string& text) : m_text(&text) {}
  // Sends on `socket`; each send waits at most `timeoutMs`. A failed send raises its errno.
  CSmtpOutput(platform::TcpSocket& socket, int timeoutMs) : m_socket(&socket), m_timeoutMs(timeoutMs) {
    m_buffer.reserve(kBufferBytes);
  }

  void Append(std::string_view bytes) {
    if (m_text) {
      m_text->append(bytes);
      return;
    }
    if (m_buffer.size() + bytes.size() > kBufferBytes) Flush();
    if (bytes.size() >= kBufferBytes) {
      Send(bytes);
    } else {
      m_buffer.append(bytes);
    }
  }

  void Flush() {
    if (m_socket && !m_buffer.empty()) {
      Send(m_buffer);
      m_buffer.clear();
    }
  }

 private:
  void Send(std::string_view bytes) {
    if (const int rc = m_socket->Send(bytes, m_timeoutMs); rc != 0) throw SmtpFailure{rc};
  }

  std::string* m_text = nullptr;
  platform::TcpSocket* m_socket = nullptr;
  int m_timeoutMs = 0;
  std::string m_buffer;
};
