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

// Reads a whole attachment; the codes are the mailer's -2 (cannot open) and -3 (cannot read,
// or nothing in it).
int ReadAttachment(const std::string& path, std::string& bytes) {
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SMTP_ATTACH_OPEN;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return SMTP_ATTACH_OPEN;
  }
  if (info.st_size <= 0 || info.st_size > kMaxAttachmentBytes) {
    ::close(fd);
    return SMTP_ATTACH_READ;
  }
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);  // a file that shrank meanwhile goes as it now is
  return got == 0 ? SMTP_ATTACH_READ : SMTP_OK;
}

}  // namespace

void CSmtpMailer::CheckHeaderValues() const {
  // CR or LF in a value would start a header or an SMTP command of the typist's choosing.
  if (HasLineBreak(m_sender) || HasLineBreak(m_displayName) || HasLineBreak(m_envelopeSender)) {
    throw SmtpFailure{SMTP_SENDER_REFUSED};
  }
  if (HasLineBreak(m_to) || HasLineBreak(m_cc) || HasLineBreak(m_bcc)) {
    throw SmtpFailure{SMTP_RECIPIENT_REFUSED};
  }
  if (HasLineBreak(m_subject)) throw SmtpFailure{SMTP_DATA_REFUSED};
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

std::string CSmtpMailer::BuildMessage() const {
  std::string text;
  WriteHeaders(text);
  WriteTextPart(text);
  WriteAttachments(text);
  text += "\r\n--";
  text += kBoundary;
  text += "--\r\n";
  // Transparency applies to the content; the end-of-data line itself goes as it stands.
  return DotStuff(text) + "\r\n.\r\n";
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

void CSmtpMailer::WriteHeaders(std::string& out) const {
  if (!m_displayName.empty()) {
    out += "From: " + FormatDisplayName(m_displayName) + " <" + ExtractAddress(m_sender) + ">\r\n";
  } else {
    out += "From: " + FormatMailbox(TrimBlanks(m_sender)) + "\r\n";
  }
  out += AddressHeader("To", m_to);
  out += AddressHeader("Cc", m_cc);
  // No Bcc header: blind recipients are named in the envelope only.
  const bool plainSubject = IsAscii(m_subject) && m_subject.size() + 9 <= kMaxHeaderLine;
  out += "Subject: " + (plainSubject ? m_subject : EncodeWords(m_subject)) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  if (m_attachments.find('*') != std::string::npos) {
    out += "Content-Type: multipart/related; type=\"text/html\"; boundary=\"";
  } else {
    out += "Content-Type: multipart/mixed; boundary=\"";
  }
  out += kBoundary;
  out += "\"\r\n\r\n";
}

void CSmtpMailer::WriteTextPart(std::string& out) const {
  const std::string text = NormalizeLineEnds(m_message);
  out += kBoundaryLine;
  if (IsSevenBitSafe(text)) {
    out += "Content-Type: text/html; charset=us-ascii\r\n";
    out += "Content-Transfer-Encoding: 7bit\r\n\r\n";
    out += text;
  } else {
    // Non-ASCII text, or lines too long for SMTP: quoted-printable keeps both intact.
    out += IsAscii(text) ? "Content-Type: text/html; charset=us-ascii\r\n"
                         : "Content-Type: text/html; charset=utf-8\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    out += EncodeQuotedPrintable(text);
  }
  out += "\r\n";
}

void CSmtpMailer::WriteAttachments(std::string& out) const {
  if (m_attachments.empty()) return;
  std::vector<std::string> entries;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t bar = m_attachments.find('|', pos);
    entries.push_back(m_attachments.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
    if (bar == std::string::npos) break;
    pos = bar + 1;
  }
  if (entries.back().empty()) entries.pop_back();  // a trailing '|' adds no entry
  for (const std::string& entry : entries) {
    const std::size_t star = entry.find('*');
    if (star == std::string::npos) {
      WriteAttachment(out, entry, nullptr);
    } else {
      const std::string contentId = entry.substr(star + 1);
      WriteAttachment(out, entry.substr(0, star), &contentId);
    }
  }
}

void CSmtpMailer::WriteAttachment(std::string& out, const std::string& path, const std::string* contentId) {
  std::string bytes;
  if (const int code = ReadAttachment(path, bytes); code != SMTP_OK) throw SmtpFailure{code};
  const std::string fileName = FileNameOf(path);
  out += kBoundaryLine;
  if (contentId) {
    out += "Content-Type: " + ImageMimeType(bytes, fileName) + "\r\n";
    out += "Content-ID: <" + *contentId + ">\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: inline; " + FormatParameter("filename", fileName) + "\r\n\r\n";
  } else {
    out += "Content-Type: application/octet-stream; " + FormatParameter("name", fileName) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
  }
  AppendBase64Lines(out, bytes);
}
