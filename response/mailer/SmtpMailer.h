#pragma once
// CSmtpMailer sends one e-mail over SMTP, or composes the same message into a text without
// sending it. The message is MIME multipart: an HTML text part and any number of base64
// attachments, ordinary files or inline pictures referenced by a content id.
//
// One object per message, used by one thread. Send() blocks, bounded by the connect and reply
// time-outs. Failures are reported by code (below); unless quiet, their text is also shown
// through the message-box callback, which the program wires to its message box.

#include <functional>
#include <string>
#include <vector>

#include "response/mailer/MailStamp.h"
#include "response/mailer/SmtpReplyReader.h"

class CSmtpOutput;
namespace platform {
class TcpSocket;
}

// Result codes of Send() and Compose().
inline constexpr int SMTP_OK = 0;
inline constexpr int SMTP_END_REFUSED = -1;       // the end of the data was not accepted (reported as -8)
inline constexpr int SMTP_ATTACH_OPEN = -2;       // an attachment cannot be opened
inline constexpr int SMTP_ATTACH_READ = -3;       // an attachment cannot be read (or is empty)
inline constexpr int SMTP_HELO_REFUSED = -4;
inline constexpr int SMTP_SENDER_REFUSED = -5;    // also: a sender, display name or envelope with CR/LF
inline constexpr int SMTP_RECIPIENT_REFUSED = -6; // also: no recipient, or a recipient list with CR/LF
inline constexpr int SMTP_DATA_REFUSED = -7;      // also: a subject with CR/LF
inline constexpr int SMTP_SEND_ERROR = -8;        // anything else; SecondaryCode() holds the cause

// The error texts and the caption. The defaults are the response program's strings (ids in
// brackets); the main program gives its own table for the same texts.
struct CSmtpMailerTexts {
  std::string openAttachment = "Unable to open attachment";   // -2 (2028)
  std::string readAttachment = "Unable to read attachment";   // -3 (2029)
  std::string connect = "Unable to connect to server";        // -4 (2030)
  std::string sender = "Unable to identify sender";           // -5 (2031)
  std::string recipient = "Unable to identify receipient";    // -6 (2032)
  std::string text = "Unable to send e-mail text";            // -7 (2033)
  std::string sendError = "SMTP send error, code = %d";       // -8 (2023); %d is the cause
  std::string caption = "SMTP Error";                         // (2024)
};

// Shows `text` in a message box with `caption` and the information icon. Called on the
// sending thread; the program marshals it to its user-interface thread.
using SmtpMessageBox = std::function<void(const std::string& text, const std::string& caption)>;

class CSmtpMailer {
 public:
  // The boundary between the parts, the same in every message.
  static constexpr char kBoundary[] = "0F25AD24_318E57_F58B352A";
  static constexpr int kDefaultConnectTimeoutMs = 30000;
  static constexpr int kDefaultReplyTimeoutMs = 120000;

  CSmtpMailer();
  ~CSmtpMailer();
  CSmtpMailer(const CSmtpMailer&) = delete;
  CSmtpMailer& operator=(const CSmtpMailer&) = delete;

  // The message. Recipient lists are typed lists: entries separated by ',' or ';', each a bare
  // address or a name with the address in <...> or (...). The attachment list holds entries
  // separated by '|': a file path, or a path, '*' and a content id (an inline picture).
  void SetServer(std::string server, int port = 25);
  void SetSender(std::string sender);                 // the From address as entered
  void SetDisplayName(std::string name);              // the sender's name for From
  void SetEnvelopeSender(std::string address);        // MAIL FROM; empty: the sender's address
  void SetTo(std::string to);
  void SetCc(std::string cc);
  void SetBcc(std::string bcc);                       // envelope only, never a header
  void SetSubject(std::string subject);
  void SetMessage(std::string html);
  void SetAttachments(std::string list);
  // The "Date" and "Message-ID" of the messages sent or composed from now on; an empty field is
  // made afresh for each message (the local time now, a new identifier).
  void SetMessageStamp(MailStamp stamp);
  // The stamp the last Send or Compose used.
  const MailStamp& LastStamp() const { return m_lastStamp; }

  void SetTexts(CSmtpMailerTexts texts);
  void SetMessageBox(SmtpMessageBox show);
  void SetTimeouts(int connectMs, int replyMs);

  // The whole SMTP exchange: HELO, MAIL FROM, one RCPT TO per recipient, DATA, the message,
  // QUIT. Returns SMTP_OK or an error code. The error's text goes into ErrorText(); unless
  // `quiet` it is also shown through the message box.
  int Send(bool quiet);
  // A failure found before sending, reported as Send reports its own: the code's text goes into
  // ErrorText() and, unless `quiet`, to the message box. Returns the code.
  int Refuse(int code, bool quiet) { return Fail(code, quiet); }

  // The message as Send() would transmit it after DATA, its end-of-data line included; no
  // connection is made. Empty on failure, with the code in `errorCode` (and ErrorCode()).
  std::string Compose(int& errorCode, bool quiet);
  // The message itself, as a gateway that sends it on takes it: the same text without the SMTP
  // transparency dots and without the end-of-data line.
  std::string ComposeMessage(int& errorCode, bool quiet);

  int ErrorCode() const { return m_errorCode; }
  int SecondaryCode() const { return m_secondaryCode; }
  const std::string& ErrorText() const { return m_errorText; }

  // The bare recipient addresses (To, Cc, Bcc in order) of the last Send() or Compose().
  const std::vector<std::string>& RecipientAddresses() const { return m_recipients; }
  const std::string& Subject() const { return m_subject; }

 private:
  struct Attachment {
    std::string path;
    std::string contentId;
    bool isInline = false;  // a picture the HTML shows by its content id
    std::size_t size = 0;
  };

  void CheckHeaderValues() const;
  void StampMessage();
  void BuildRecipientList();
  std::vector<Attachment> CheckAttachments() const;
  // transport: as sent after DATA, with the transparency dots and the end-of-data line.
  std::string ComposeText(int& errorCode, bool quiet, bool transport);
  void WriteMessage(CSmtpOutput& out, const std::vector<Attachment>& attachments, bool transport) const;
  void WriteHeaders(CSmtpOutput& out) const;
  void WriteTextPart(CSmtpOutput& out, bool transport) const;
  static void WriteAttachment(CSmtpOutput& out, const Attachment& attachment);
  std::string AddressHeader(const char* name, const std::string& list) const;

  void SendEnvelope(platform::TcpSocket& socket);
  void Command(platform::TcpSocket& socket, const std::string& line, char digit, int code);
  CSmtpReply ReadReply(platform::TcpSocket& socket);
  void ExpectReply(platform::TcpSocket& socket, char digit, int code);

  int Fail(int code, bool quiet);

  std::string m_displayName;
  std::string m_envelopeSender;
  std::string m_sender;
  std::string m_to;
  std::string m_cc;
  std::string m_bcc;
  std::string m_message;
  std::string m_attachments;
  std::string m_subject;
  MailStamp m_stamp;
  MailStamp m_lastStamp;
  std::string m_server;
  int m_port = 25;
  int m_connectTimeoutMs = kDefaultConnectTimeoutMs;
  int m_replyTimeoutMs = kDefaultReplyTimeoutMs;

  std::vector<std::string> m_recipients;
  std::string m_envelope;  // the MAIL FROM address in use
  CSmtpReplyReader m_reader;
  std::string m_received;  // bytes read past the last reply

  CSmtpMailerTexts m_texts;
  SmtpMessageBox m_messageBox;
  int m_errorCode = 0;
  int m_secondaryCode = 0;
  std::string m_errorText;
};
