// CSmtpMailer: the settings, the SMTP dialogue and the error reports.
#include "response/mailer/SmtpMailer.h"

#include <cerrno>
#include <chrono>

#include "platform/inet/TcpSocket.h"
#include "response/mailer/SmtpMailerFailure.h"
#include "response/mailer/SmtpOutput.h"

namespace {

using Clock = std::chrono::steady_clock;

// Replaces the first "%d" as plain text, so other percent signs in the format do no harm; a format
// without "%d" is returned unchanged.
std::string FormatCode(const std::string& format, int code) {
  std::string text = format;
  if (const std::size_t at = text.find("%d"); at != std::string::npos) {
    text.replace(at, 2, std::to_string(code));
  }
  return text;
}

}  // namespace

CSmtpMailer::CSmtpMailer() = default;
CSmtpMailer::~CSmtpMailer() = default;

void CSmtpMailer::SetServer(std::string server, int port) {
  m_server = std::move(server);
  m_port = port;
}
void CSmtpMailer::SetSender(std::string sender) { m_sender = std::move(sender); }
void CSmtpMailer::SetDisplayName(std::string name) { m_displayName = std::move(name); }
void CSmtpMailer::SetEnvelopeSender(std::string address) { m_envelopeSender = std::move(address); }
void CSmtpMailer::SetTo(std::string to) { m_to = std::move(to); }
void CSmtpMailer::SetCc(std::string cc) { m_cc = std::move(cc); }
void CSmtpMailer::SetBcc(std::string bcc) { m_bcc = std::move(bcc); }
void CSmtpMailer::SetSubject(std::string subject) { m_subject = std::move(subject); }
void CSmtpMailer::SetMessage(std::string html) { m_message = std::move(html); }
void CSmtpMailer::SetAttachments(std::string list) { m_attachments = std::move(list); }
void CSmtpMailer::SetMessageStamp(MailStamp stamp) { m_stamp = std::move(stamp); }
void CSmtpMailer::SetTexts(CSmtpMailerTexts texts) { m_texts = std::move(texts); }
void CSmtpMailer::SetMessageBox(SmtpMessageBox show) { m_messageBox = std::move(show); }

// The reply timeout also limits each send.
void CSmtpMailer::SetTimeouts(int connectMs, int replyMs) {
  m_connectTimeoutMs = connectMs;
  m_replyTimeoutMs = replyMs;
}

// Records a failure for the caller and returns the public code, which may differ from the one
// passed in.
int CSmtpMailer::Fail(int code, bool quiet) {
  m_errorCode = code;
  m_secondaryCode = 0;
  switch (code) {
    case SMTP_ATTACH_OPEN: m_errorText = m_texts.openAttachment; break;
    case SMTP_ATTACH_READ: m_errorText = m_texts.readAttachment; break;
    case SMTP_HELO_REFUSED: m_errorText = m_texts.connect; break;
    case SMTP_SENDER_REFUSED: m_errorText = m_texts.sender; break;
    case SMTP_RECIPIENT_REFUSED: m_errorText = m_texts.recipient; break;
    case SMTP_DATA_REFUSED: m_errorText = m_texts.text; break;
    // Codes without a text of their own, such as socket errors or SMTP_END_REFUSED, are reported
    // as SMTP_SEND_ERROR; the original survives in m_secondaryCode and in the text.
    default:
      m_errorCode = SMTP_SEND_ERROR;
      m_secondaryCode = code;
      m_errorText = FormatCode(m_texts.sendError, code);
      break;
  }
  // Quiet suppresses only the box; the codes and the text are stored either way.
  if (!quiet && m_messageBox) m_messageBox(m_errorText, m_texts.caption);
  return m_errorCode;
}

std::string CSmtpMailer::Compose(int& errorCode, bool quiet) { return ComposeText(errorCode, quiet, true); }

std::string CSmtpMailer::ComposeMessage(int& errorCode, bool quiet) { return ComposeText(errorCode, quiet, false); }

// Runs the same preparation as Send but writes into a string. With `transport` true, WriteMessage
// is asked for the same form that Send transmits. On failure the result is empty and errorCode
// holds what Fail returned.
std::string CSmtpMailer::ComposeText(int& errorCode, bool quiet, bool transport) {
  try {
    CheckHeaderValues();
    BuildRecipientList();
    StampMessage();
    const std::vector<Attachment> attachments = CheckAttachments();
    // Only a guess to avoid reallocations. Base64 turns 57 bytes into a 78-character line, CRLF
    // included, so a 5700-byte attachment counts 7800 plus 512 for its headers and remainder.
    std::size_t estimate = 4096 + m_message.size() * 3;
    for (const Attachment& attachment : attachments) estimate += attachment.size / 57 * 78 + 512;
    std::string text;
    text.reserve(estimate);
    CSmtpOutput out(text);
    WriteMessage(out, attachments, transport);
    // Clears what an earlier failed call left behind.
    m_errorCode = SMTP_OK;
    m_secondaryCode = 0;
    m_errorText.clear();
    errorCode = SMTP_OK;
    return text;
  } catch (const SmtpFailure& failure) {
    errorCode = Fail(failure.code, quiet);
    return {};
  }
}

// Prepares everything that can fail locally, then connects, sends the envelope and the message,
// and waits for the final acceptance. Each step reports failure by throwing SmtpFailure, which
// ends the dialogue at once. The socket is local to the try block, so it is destroyed before Fail
// may show a box.
int CSmtpMailer::Send(bool quiet) {
  try {
    CheckHeaderValues();
    BuildRecipientList();
    StampMessage();
    if (m_recipients.empty()) throw SmtpFailure{SMTP_RECIPIENT_REFUSED};
    // Attachments are checked before connecting, so a missing one costs the server nothing.
    const std::vector<Attachment> attachments = CheckAttachments();
    platform::TcpSocket socket;
    if (const int rc = socket.Connect(m_server, m_port, m_connectTimeoutMs); rc != 0) throw SmtpFailure{rc};
    // The reader and the buffer are members that outlive a connection; bytes left from an earlier
    // one would otherwise be taken for this server's greeting.
    m_reader.Reset();
    m_received.clear();
    SendEnvelope(socket);
    CSmtpOutput out(socket, m_replyTimeoutMs);
    WriteMessage(out, attachments, true);
    // Whatever is still buffered must go out before the reply is awaited, or client and server
    // would wait for each other.
    out.Flush();
    ExpectReply(socket, '2', SMTP_END_REFUSED);
    // The reply to QUIT is not awaited: the message is already accepted.
    socket.Send("QUIT\r\n", m_replyTimeoutMs);
    m_errorCode = SMTP_OK;
    m_secondaryCode = 0;
    m_errorText.clear();
    return SMTP_OK;
  } catch (const SmtpFailure& failure) {
    return Fail(failure.code, quiet);
  }
}

// SMTP prescribes this order, and each command waits for its reply before the next is sent. One
// refused recipient abandons the whole message: DATA has not been sent yet, so the recipients
// accepted before it get nothing either.
void CSmtpMailer::SendEnvelope(platform::TcpSocket& socket) {
  ReadReply(socket);  // the greeting is read whole but not judged; HELO shows a refusal
  Command(socket, "HELO Tamrel\r\n", '2', SMTP_HELO_REFUSED);
  Command(socket, "MAIL FROM:<" + m_envelope + ">\r\n", '2', SMTP_SENDER_REFUSED);
  for (const std::string& address : m_recipients) {
    Command(socket, "RCPT TO:<" + address + ">\r\n", '2', SMTP_RECIPIENT_REFUSED);
  }
  // Here '3' is the success digit: the server answers 354 to ask for the message text.
  Command(socket, "DATA\r\n", '3', SMTP_DATA_REFUSED);
}

// A failed send throws the socket's own error, an unexpected reply the step's code, so Fail can
// tell the two apart.
void CSmtpMailer::Command(platform::TcpSocket& socket, const std::string& line, char digit, int code) {
  if (const int rc = socket.Send(line, m_replyTimeoutMs); rc != 0) throw SmtpFailure{rc};
  ExpectReply(socket, digit, code);
}

CSmtpReply CSmtpMailer::ReadReply(platform::TcpSocket& socket) {
  m_reader.Reset();
  // One deadline covers the whole reply, so a server that sends it in small pieces cannot extend
  // the wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_replyTimeoutMs);
  for (;;) {
    if (!m_received.empty()) {
      const std::size_t used = m_reader.Feed(m_received.data(), m_received.size());
      // Removes only what the reader consumed; bytes after a complete reply stay for the next
      // call.
      m_received.erase(0, used);
      if (m_reader.Done()) return m_reader.Reply();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    char buffer[1024];
    std::size_t received = 0;
    // Once the deadline has passed, `left` is negative and is passed as 0.
    const int rc = socket.Receive(buffer, sizeof buffer, static_cast<int>(left > 0 ? left : 0), received);
    // A server that hung up gives an empty reply, which fails the step. Whether the kernel
    // reports its close as an end or as a reset depends on timing (a command of ours may have
    // reached the closed socket), so both count as the close.
    if (rc == ECONNRESET || (rc == 0 && received == 0)) return CSmtpReply{};
    if (rc != 0) throw SmtpFailure{rc};
    m_received.append(buffer, received);
  }
}

void CSmtpMailer::ExpectReply(platform::TcpSocket& socket, char digit, int code) {
  // Only the first digit is compared, so 250 and 251 both satisfy '2'.
  if (ReadReply(socket).FirstDigit() != digit) throw SmtpFailure{code};
}
