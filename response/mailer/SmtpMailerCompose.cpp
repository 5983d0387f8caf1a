// CSmtpMailer: building the message text (headers, text part, attachments).
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "response/mailer/MimeEncoding.h"
#include "response/mailer/RecipientList.h"
#include "response/mailer/SmtpMailer.h"
#include "response/mailer/SmtpMailerFailure.h"
#include "response/mailer/SmtpOutput.h"

namespace {

// Attachments are read into memory whole; a file larger than this cannot go by e-mail anyway.
constexpr off_t kMaxAttachmentBytes = 64 * 1024 * 1024;
// Address headers are folded before the entry that would take a line past this.
constexpr std::size_t kFoldColumn = 76;
constexpr std::size_t kMaxHeaderLine = 998;

const std::string kBoundaryLine = std::string("--") + CSmtpMailer::kBoundary + "\r\n";

// One address entry for a header: as typed when it is ASCII; otherwise the display name
// becomes an encoded word before the bare address.
std::string FormatMailbox(const std::string& entry) {
  if (IsAscii(entry)) return entry;
  const AddressSpan span = FindAddress(entry);
  if (span.open == std::string_view::npos) return entry;
  std::string name = TrimBlanks(std::string_view(entry).substr(0, span.open));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    std::string unquoted;
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
      if (name[i] == '\\' && i + 2 < name.size()) ++i;
      unquoted += name[i];
    }
    name = std::move(unquoted);
  }
  const std::string address = entry.substr(span.start, span.length);
  return name.empty() ? "<" + address + ">" : EncodeWords(name) + " <" + address + ">";
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Bytes read from an attachment at a time: a whole number of base64 runs.
constexpr std::size_t kChunkRuns = 512;

// An open attachment, closed with the object.
class AttachmentFile {
 public:
  explicit AttachmentFile(const std::string& path)
      : m_fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~AttachmentFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  AttachmentFile(const AttachmentFile&) = delete;
  AttachmentFile& operator=(const AttachmentFile&) = delete;

  // The mailer's code for this file: -2 when it cannot be opened (or is no regular file), -3
  // when it is empty or too large to send.
  int Check(std::size_t& size) const {
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) return SMTP_ATTACH_OPEN;
    if (info.st_size <= 0 || info.st_size > kMaxAttachmentBytes) return SMTP_ATTACH_READ;
    size = static_cast<std::size_t>(info.st_size);
    return SMTP_OK;
  }

  // Fills `buffer` up to its size unless the file ends first; -1 on a read error.
  ssize_t Fill(std::string& buffer) const {
    std::size_t got = 0;
    while (got < buffer.size()) {
      const ssize_t n = ::read(m_fd, buffer.data() + got, buffer.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
  }

 private:
  int m_fd;
};

}  // namespace

void CSmtpMailer::CheckHeaderValues() const {
  // CR or LF in a value would start a header or an SMTP command of the typist's choosing.
  if (HasLineBreak(m_sender) || HasLineBreak(m_displayName) || HasLineBreak(m_envelopeSender)) {
    throw SmtpFailure{SMTP_SENDER_REFUSED};
  }
  if (HasLineBreak(m_to) || HasLineBreak(m_cc) || HasLineBreak(m_bcc)) {
    throw SmtpFailure{SMTP_RECIPIENT_REFUSED};
  }
  if (HasLineBreak(m_subject) || HasLineBreak(m_stamp.date) || HasLineBreak(m_stamp.messageId)) {
    throw SmtpFailure{SMTP_DATA_REFUSED};
  }
  if (HasLineBreak(m_attachments)) throw SmtpFailure{SMTP_ATTACH_OPEN};
}

void CSmtpMailer::BuildRecipientList() {
  std::string list = m_to;
  if (!m_cc.empty()) list += ", " + m_cc;
  if (!m_bcc.empty()) list += ", " + m_bcc;
  m_recipients.clear();
  for (const std::string& entry : SplitRecipientList(list)) {
    const std::string trimmed = TrimBlanks(entry);
    if (!trimmed.empty()) m_recipients.push_back(ExtractAddress(trimmed));  // ";;" gives no "RCPT TO:<>"
  }
  m_envelope = m_envelopeSender.empty() ? ExtractAddress(m_sender) : m_envelopeSender;
}

void CSmtpMailer::StampMessage() {
  m_lastStamp.date = m_stamp.date.empty() ? LocalMailDate(std::time(nullptr)) : m_stamp.date;
  m_lastStamp.messageId = m_stamp.messageId.empty() ? NewMessageId(ExtractAddress(m_sender)) : m_stamp.messageId;
}

std::vector<CSmtpMailer::Attachment> CSmtpMailer::CheckAttachments() const {
  std::vector<Attachment> attachments;
  if (m_attachments.empty()) return attachments;
  std::vector<std::string> entries;
  for (std::size_t pos = 0;;) {
    const std::size_t bar = m_attachments.find('|', pos);
    entries.push_back(m_attachments.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
    if (bar == std::string::npos) break;
    pos = bar + 1;
  }
  if (entries.back().empty()) entries.pop_back();  // a trailing '|' adds no entry
  for (const std::string& entry : entries) {
    Attachment attachment;
    const std::size_t star = entry.find('*');
    attachment.path = entry.substr(0, star);
    if (star != std::string::npos) {
      attachment.contentId = entry.substr(star + 1);
      attachment.isInline = true;
    }
    if (const int code = AttachmentFile(attachment.path).Check(attachment.size); code != SMTP_OK) {
      throw SmtpFailure{code};
    }
    attachments.push_back(std::move(attachment));
  }
  return attachments;
}

void CSmtpMailer::WriteMessage(CSmtpOutput& out, const std::vector<Attachment>& attachments, bool transport) const {
  WriteHeaders(out);
  WriteTextPart(out, transport);
  for (const Attachment& attachment : attachments) WriteAttachment(out, attachment);
  out.Append("\r\n--");
  out.Append(kBoundary);
  out.Append("--\r\n");
  // The empty line that closes the message; over SMTP the end-of-data line follows it.
  out.Append(transport ? "\r\n.\r\n" : "\r\n");
}

std::string CSmtpMailer::AddressHeader(const char* name, const std::string& list) const {
  std::string header = std::string(name) + ": ";
  std::size_t lineStart = 0;
  bool first = true;
  for (const std::string& entry : SplitRecipientList(list)) {
    const std::string trimmed = TrimBlanks(entry);
    if (trimmed.empty()) continue;
    const std::string mailbox = FormatMailbox(trimmed);
    if (!first) {
      header += ',';
      const std::size_t column = header.size() - lineStart;
      if (column + 1 + mailbox.size() > kFoldColumn) {
        header += "\r\n";
        lineStart = header.size();
      }
      header += ' ';
    }
    header += mailbox;
    first = false;
  }
  return first ? std::string() : header + "\r\n";
}

void CSmtpMailer::WriteHeaders(CSmtpOutput& out) const {
  std::string headers;
  if (!m_displayName.empty()) {
    headers += "From: " + FormatDisplayName(m_displayName) + " <" + ExtractAddress(m_sender) + ">\r\n";
  } else {
    headers += "From: " + FormatMailbox(TrimBlanks(m_sender)) + "\r\n";
  }
  headers += AddressHeader("To", m_to);
  headers += AddressHeader("Cc", m_cc);
  // No Bcc header: blind recipients are named in the envelope only.
  const bool plainSubject = IsAscii(m_subject) && m_subject.size() + 9 <= kMaxHeaderLine;
  headers += "Subject: " + (plainSubject ? m_subject : EncodeWords(m_subject)) + "\r\n";
  headers += "Date: " + m_lastStamp.date + "\r\n";
  headers += "Message-ID: " + m_lastStamp.messageId + "\r\n";
  headers += "MIME-Version: 1.0\r\n";
  if (m_attachments.find('*') != std::string::npos) {
    headers += "Content-Type: multipart/related; type=\"text/html\"; boundary=\"";
  } else {
    headers += "Content-Type: multipart/mixed; boundary=\"";
  }
  headers += kBoundary;
  headers += "\"\r\n\r\n";
  out.Append(headers);
}

// SMTP transparency (a doubled leading '.') is needed in the text part only: header lines
// begin with a name or a folding blank, base64 lines with a character of its alphabet.
void CSmtpMailer::WriteTextPart(CSmtpOutput& out, bool transport) const {
  const std::string text = NormalizeLineEnds(m_message);
  const auto stuffed = [transport](std::string lines) { return transport ? DotStuff(lines) : lines; };
  out.Append(kBoundaryLine);
  if (IsSevenBitSafe(text)) {
    out.Append("Content-Type: text/html; charset=us-ascii\r\n");
    out.Append("Content-Transfer-Encoding: 7bit\r\n\r\n");
    out.Append(stuffed(text));
  } else {
    // Non-ASCII text, or lines too long for SMTP: quoted-printable keeps both intact.
    out.Append(IsAscii(text) ? "Content-Type: text/html; charset=us-ascii\r\n"
                             : "Content-Type: text/html; charset=utf-8\r\n");
    out.Append("Content-Transfer-Encoding: quoted-printable\r\n\r\n");
    out.Append(stuffed(EncodeQuotedPrintable(text)));
  }
  out.Append("\r\n");
}

// The file is read and encoded a chunk at a time, so no copy of it is held whole.
void CSmtpMailer::WriteAttachment(CSmtpOutput& out, const Attachment& attachment) {
  AttachmentFile file(attachment.path);
  std::size_t size = 0;
  if (const int code = file.Check(size); code != SMTP_OK) throw SmtpFailure{code};  // changed since checked
  std::string chunk(kChunkRuns * 57, '\0');
  ssize_t got = file.Fill(chunk);
  if (got <= 0) throw SmtpFailure{SMTP_ATTACH_READ};

  const std::string fileName = FileNameOf(attachment.path);
  const std::string_view head(chunk.data(), static_cast<std::size_t>(got));
  std::string header = kBoundaryLine;
  if (attachment.isInline) {
    header += "Content-Type: " + ImageMimeType(head, fileName) + "\r\n";
    header += "Content-ID: <" + attachment.contentId + ">\r\n";
    header += "Content-Transfer-Encoding: base64\r\n";
    header += "Content-Disposition: inline; " + FormatParameter("filename", fileName) + "\r\n\r\n";
  } else {
    header += "Content-Type: application/octet-stream; " + FormatParameter("name", fileName) + "\r\n";
    header += "Content-Transfer-Encoding: base64\r\n\r\n";
  }
  out.Append(header);

  std::string lines;
  lines.reserve(kChunkRuns * 78);
  while (got > 0) {
    lines.clear();
    AppendBase64Lines(lines, std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    out.Append(lines);
    if (static_cast<std::size_t>(got) < chunk.size()) break;
    got = file.Fill(chunk);
    if (got < 0) throw SmtpFailure{SMTP_ATTACH_READ};
  }
}
