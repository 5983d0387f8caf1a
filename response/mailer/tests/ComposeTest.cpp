// The composed message, byte for byte: headers in order, the fixed boundary, base64 runs.
#include <ctime>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "response/mailer/MailStamp.h"
#include "response/mailer/MimeEncoding.h"
#include "response/mailer/SmtpMailer.h"

namespace {

namespace fs = std::filesystem;

// Consecutive byte values, so a lost or swapped byte shows in the base64: Bytes(57) is 0x00 to
// 0x38.
std::string Bytes(int count, int start = 0) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>(start + i);
  return bytes;
}

// Gives the tests a directory for real attachment files, because the mailer opens attachments by
// path, and a Compose wrapper for the cases that must succeed.
class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = tamrel::testing::MakeTempDir("mail"); }

  // The returned path goes straight into an attachment list; its last component is the file name
  // expected in the part's headers.
  std::string File(const std::string& name, const std::string& bytes) {
    const fs::path path = m_dir / name;
    tamrel::testing::WriteFile(path, bytes);
    return path.string();
  }

  std::string Compose(CSmtpMailer& mailer) {
    // 99 is no mailer code, so a Compose that left the code untouched would fail the check below.
    int code = 99;
    std::string text = mailer.Compose(code, true);
    // A non-fatal check, so the text is still returned and the caller's comparison shows what was
    // composed. The call is quiet: no message box is involved.
    EXPECT_EQ(code, SMTP_OK) << mailer.ErrorText();
    return text;
  }

  fs::path m_dir;
};

// 57 bytes encode to 57 / 3 * 4 = 76 characters, exactly one full line without padding. The empty
// line after it comes from the closing boundary, which is written with a CRLF in front.
TEST_F(ComposeTest, PlainAttachmentOfOneFullBase64Run) {
  CSmtpMailer mailer;
  mailer.SetSender("camera@example.com");
  mailer.SetTo("owner@example.com");
  mailer.SetSubject("Motion detected");
  mailer.SetMessage("<html>Motion</html>");
  mailer.SetAttachments(File("still57.bin", Bytes(57)));
  // With a fixed date and identifier the whole message can be compared literally; otherwise both
  // would be made afresh at each run.
  mailer.SetMessageStamp({"Tue, 15 Dec 2026 16:36:17 +0100", "<19c2a3f4b5d.3e1.8f2a@example.com>"});
  EXPECT_EQ(Compose(mailer),
            "From: camera@example.com\r\n"
            "To: owner@example.com\r\n"
            "Subject: Motion detected\r\n"
            "Date: Tue, 15 Dec 2026 16:36:17 +0100\r\n"
            "Message-ID: <19c2a3f4b5d.3e1.8f2a@example.com>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"0F25AD24_318E57_F58B352A\"\r\n"
            "\r\n"
            "--0F25AD24_318E57_F58B352A\r\n"
            "Content-Type: text/html; charset=us-ascii\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "<html>Motion</html>\r\n"
            "--0F25AD24_318E57_F58B352A\r\n"
            "Content-Type: application/octet-stream; name=\"still57.bin\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
            "\r\n"
            "--0F25AD24_318E57_F58B352A--\r\n"
            "\r\n"
            ".\r\n");
  // Compose fills the recipient list too, although no envelope is sent.
  EXPECT_EQ(mailer.RecipientAddresses(), std::vector<std::string>{"owner@example.com"});
}

// An inline picture: multipart/related with its root type, the picture's real type, its
// Content-ID; 58 bytes make a second base64 line of 4 characters. Bcc never shows.
TEST_F(ComposeTest, InlinePictureOfTwoBase64Lines) {
  CSmtpMailer mailer;
  mailer.SetDisplayName("Front Door");
  mailer.SetSender("cam@example.com");
  // The comma inside the quotes must not split the entry, while the ';' does. In the header the
  // two entries are then joined by a comma, whichever separator was typed.
  mailer.SetTo("\"Smith, John\" <js@example.com>; ann@example.com");
  mailer.SetCc("boss@example.com");
  mailer.SetBcc("hidden@example.com");
  mailer.SetSubject("Event");
  mailer.SetMessage("<img src=\"cid:still1\">");
  // Four JPEG signature bytes and 54 others make 58. The first 57 fill a line of 76 characters;
  // the last byte, 0x35, becomes "NQ==". The text after '*' is the content id and makes the
  // picture inline, and the trailing '|' adds no further attachment.
  mailer.SetAttachments(File("event.jpg", "\xFF\xD8\xFF\xE0" + Bytes(54)) + "*still1|");
  mailer.SetMessageStamp({"Mon, 1 Feb 2027 09:05:00 -0330", "<1.2.3@example.com>"});
  EXPECT_EQ(Compose(mailer),
            "From: \"Front Door\" <cam@example.com>\r\n"
            "To: \"Smith, John\" <js@example.com>, ann@example.com\r\n"
            "Cc: boss@example.com\r\n"
            "Subject: Event\r\n"
            "Date: Mon, 1 Feb 2027 09:05:00 -0330\r\n"
            "Message-ID: <1.2.3@example.com>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/related; type=\"text/html\"; boundary=\"0F25AD24_318E57_F58B352A\"\r\n"
            "\r\n"
            "--0F25AD24_318E57_F58B352A\r\n"
            "Content-Type: text/html; charset=us-ascii\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "<img src=\"cid:still1\">\r\n"
            "--0F25AD24_318E57_F58B352A\r\n"
            "Content-Type: image/jpeg\r\n"
            "Content-ID: <still1>\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: inline; filename=\"event.jpg\"\r\n"
            "\r\n"
            "/9j/4AABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJicoKSorLC0uLzAxMjM0\r\n"
            "NQ==\r\n"
            "\r\n"
            "--0F25AD24_318E57_F58B352A--\r\n"
            "\r\n"
            ".\r\n");
  // To, Cc and Bcc in that order, reduced to bare addresses. The blind recipient is here, where
  // RCPT TO needs it, though it is absent from the headers above.
  EXPECT_EQ(mailer.RecipientAddresses(),
            (std::vector<std::string>{"js@example.com", "ann@example.com", "boss@example.com", "hidden@example.com"}));
}

// Without a stamp of its own every message gets the local time now and an identifier of its own.
TEST_F(ComposeTest, EveryMessageIsDatedAndHasItsOwnIdentifier) {
  // The day has no leading zero, so "1 Feb" matches and "01 Feb" does not.
  const std::regex date("Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [1-9][0-9]? "
                        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                        "[+-][0-9]{4}\r\n");
  const std::regex id("Message-ID: <[0-9a-f]+\\.[0-9a-f]+\\.[0-9a-f]{16}@(example\\.com|localhost)>\r\n");
  std::set<std::string> ids;
  // The first two senders yield the domain example.com, once bare and once in angle brackets. The
  // third has a blank and a '!' in its domain and the fourth has no domain, so their identifiers
  // must fall back to localhost.
  for (const char* sender : {"cam@example.com", "\"Cam\" <cam@example.com>", "cam@exa mple!com", "cam"}) {
    SCOPED_TRACE(sender);
    for (int i = 0; i < 2; ++i) {
      CSmtpMailer mailer;
      mailer.SetSender(sender);
      mailer.SetTo("owner@example.com");
      const std::string text = Compose(mailer);
      std::smatch m;
      EXPECT_TRUE(std::regex_search(text, m, date)) << text.substr(0, 300);
      // Fatal, because m[1] is read next and is meaningful only after a match.
      ASSERT_TRUE(std::regex_search(text, m, id)) << text.substr(0, 300);
      // Both sides are true for the first two senders and false for the last two, so a wrong
      // domain fails in either direction.
      EXPECT_EQ(m[1] == "example.com", std::string(sender).find("example.com") != std::string::npos);
      // The set is built from the stamp the mailer reports; the next check ties that stamp to the
      // header really written.
      ids.insert(mailer.LastStamp().messageId);
      EXPECT_NE(text.find("Message-ID: " + mailer.LastStamp().messageId + "\r\n"), std::string::npos);
    }
  }
  // Four senders with two messages each. A set drops duplicates, so one repeated identifier would
  // leave fewer than eight.
  EXPECT_EQ(ids.size(), 8u);

  // A stamp given with a line break would add headers of its own: refused.
  CSmtpMailer mailer;
  mailer.SetSender("a@example.com");
  mailer.SetTo("b@example.com");
  mailer.SetMessageStamp({"Tue, 15 Dec 2026 16:36:17 +0100\r\nBcc: x@example.com", ""});
  // Starts as SMTP_OK, so the refusal must really store its code.
  int code = 0;
  EXPECT_TRUE(mailer.Compose(code, true).empty());
  EXPECT_EQ(code, SMTP_DATA_REFUSED);
}

// 1797352577 is 16:36:17 UTC on 15 December 2026, shown here in several zones. At +1345 the local
// time passes midnight, so weekday and day must change too: 16:36 plus 13:45 is 06:21 on Wednesday
// the 16th. The last case is a leap day in a century year.
TEST(MailStamp, DatesAreRfc5322InTheGivenZone) {
  const struct {
    std::time_t when;
    // Seconds east of UTC. A negative offset with a half hour checks that sign and minutes are
    // split properly: -(3 * 3600 + 1800) is -12600, written "-0330" and not "-0430" or "-03-30".
    long offset;
    const char* text;
  } cases[] = {
      {0, 0, "Thu, 1 Jan 1970 00:00:00 +0000"},
      {1797352577, 3600, "Tue, 15 Dec 2026 17:36:17 +0100"},
      {1797352577, -5 * 3600, "Tue, 15 Dec 2026 11:36:17 -0500"},
      {1797352577, -(3 * 3600 + 1800), "Tue, 15 Dec 2026 13:06:17 -0330"},
      {1797352577, 13 * 3600 + 2700, "Wed, 16 Dec 2026 06:21:17 +1345"},
      {951825600, 0, "Tue, 29 Feb 2000 12:00:00 +0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMailDate(c.when, c.offset), c.text);
  // The local zone's offset, whatever it is, goes with the local time.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is the offset in force at that moment, daylight saving included, so the check holds
  // in summer and winter. Both calls use the same `now`, so a passing second cannot make them
  // differ.
  EXPECT_EQ(LocalMailDate(now), FormatMailDate(now, local.tm_gmtoff));
}

// Files are encoded a chunk at a time; the runs must not care where a chunk ends.
TEST_F(ComposeTest, LargeAttachmentIsEncodedAsOneRunOfLines) {
  std::string bytes;
  // The mailer reads 512 * 57 = 29184 bytes at a time, so 100003 bytes are three full chunks and a
  // rest of 12451, whose last line holds only 25 bytes. The pattern repeats after 251 bytes, which
  // does not divide the chunk size, so the chunks begin at different values and a repeated or
  // swapped one would show.
  for (int i = 0; i < 100'003; ++i) bytes += static_cast<char>(i * 131 % 251);
  CSmtpMailer mailer;
  mailer.SetSender("a@example.com");
  mailer.SetTo("b@example.com");
  mailer.SetAttachments(File("big.jpg", bytes));
  std::string expected = "Content-Transfer-Encoding: base64\r\n\r\n";
  // The reference is encoded in a single call. The chunked output equals it only because a chunk
  // is a multiple of 57 bytes; any other size would put a short, padded line in the middle.
  AppendBase64Lines(expected, bytes);
  expected += "\r\n--0F25AD24_318E57_F58B352A--\r\n";
  // The expected text runs from the part's encoding header to the closing boundary, so surplus or
  // missing bytes at either end fail as well.
  EXPECT_NE(Compose(mailer).find(expected), std::string::npos);
}

TEST_F(ComposeTest, NonAsciiHeadersAreEncodedWords) {
  CSmtpMailer mailer;
  mailer.SetDisplayName("Jörg's Café");
  mailer.SetSender("cam@example.com");
  // Only the entry with a non-ASCII name is rewritten: its name becomes an encoded word and its
  // address stays readable. The plain entry goes out as typed.
  mailer.SetTo("Zoë Doe <zoe@example.com>, plain@example.com");
  mailer.SetSubject("Bewegung erkannt – Küche");
  const std::string text = Compose(mailer);
  EXPECT_NE(text.find("From: =?UTF-8?B?SsO2cmcncyBDYWbDqQ==?= <cam@example.com>\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("To: =?UTF-8?B?Wm/DqyBEb2U=?= <zoe@example.com>, plain@example.com\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Subject: =?UTF-8?B?QmV3ZWd1bmcgZXJrYW5udCDigJMgS8O8Y2hl?=\r\n"), std::string::npos) << text;
  // The headers end at the first empty line; the parts after it are not examined here.
  const std::string headers = text.substr(0, text.find("\r\n\r\n"));
  // The unsigned type matters: where char is signed, a raw 8-bit byte would be negative and pass
  // the comparison.
  for (unsigned char c : headers) EXPECT_LT(c, 0x80) << "raw 8-bit byte in the headers";
}

// Typed text turned into a valid SMTP body: LF and CR become CRLF, a leading dot is doubled
// (a lone "." line would otherwise end the data early), non-ASCII and overlong lines go as
// quoted-printable.
TEST_F(ComposeTest, MessageTextFollowsSmtpLineRules) {
  struct Case {
    std::string message;
    std::string part;  // the text part from its Content-Type line on
  };
  const std::string longLine(1200, 'x');
  // In the first case LF, CR and CRLF each become one CRLF, "." becomes ".." and "..two dots"
  // gains one dot. In the second, the two UTF-8 bytes of "ü" become =C3=BC and those of "ß"
  // =C3=9F; the lone dot must be doubled in quoted-printable text too.
  for (const Case& c : {
           Case{"line one\nline two\rthree\r\n.\n..two dots",
                "Content-Type: text/html; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                "line one\r\nline two\r\nthree\r\n..\r\n...two dots\r\n"},
           Case{"Grüße\n.",
                "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                "Gr=C3=BC=C3=9Fe\r\n..\r\n"},
       }) {
    CSmtpMailer mailer;
    mailer.SetSender("a@example.com");
    mailer.SetTo("b@example.com");
    mailer.SetMessage(c.message);
    const std::string text = Compose(mailer);
    // The part ends with the CRLF written after the text, and the closing boundary brings its own,
    // so nothing can stand between them unnoticed.
    EXPECT_NE(text.find(c.part + "\r\n--0F25AD24_318E57_F58B352A--"), std::string::npos) << text;
  }

  CSmtpMailer mailer;
  mailer.SetSender("a@example.com");
  mailer.SetTo("b@example.com");
  // 1200 characters exceed the 998 an SMTP line may hold. The text is still pure ASCII, so the
  // charset stays us-ascii and only the transfer encoding changes.
  mailer.SetMessage(longLine);
  const std::string text = Compose(mailer);
  EXPECT_NE(text.find("charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // Checks the lines of the entire message, headers included, without counting their CRLF. If
    // the text did not end in CRLF, `end` would be npos and this fatal check would stop the loop.
    ASSERT_LE(end - start, 998u);
    start = end + 2;
  }
}

// The message handed on whole (to a gateway that sends it itself): the data stream without its
// transparency dots and without its end-of-data line.
TEST_F(ComposeTest, TheMessageItselfHasNoSmtpFraming) {
  CSmtpMailer mailer;
  mailer.SetSender("a@example.com");
  mailer.SetTo("b@example.com");
  mailer.SetMessage("one\n.\n..two dots");
  // The message is composed twice below. A fixed stamp keeps the two heads equal, so one can be
  // compared with the other.
  mailer.SetMessageStamp({"Tue, 15 Dec 2026 16:36:17 +0100", "<1@example.com>"});
  int code = 99;
  const std::string message = mailer.ComposeMessage(code, true);
  EXPECT_EQ(code, SMTP_OK);
  const std::string data = Compose(mailer);
  // Everything before the typed text: the message headers and the headers of the text part.
  const std::string head = data.substr(0, data.find("one\r\n"));
  // The transport form: "." and "..two dots" each carry an extra dot, and the lone "." line ends
  // the data.
  EXPECT_EQ(data.substr(head.size()), "one\r\n..\r\n...two dots\r\n\r\n--0F25AD24_318E57_F58B352A--\r\n\r\n.\r\n");
  // Here the dots are as typed, and the message stops after the empty line that follows the
  // closing boundary.
  EXPECT_EQ(message, head + "one\r\n.\r\n..two dots\r\n\r\n--0F25AD24_318E57_F58B352A--\r\n\r\n");
}

// CR or LF in any header value would let the typist add headers or SMTP commands: refused
// before anything is written, with the code of the field's step.
TEST_F(ComposeTest, LineBreaksInHeaderValuesAreRefused) {
  struct Case {
    // The setters in the table share one signature, so a single loop can apply the same bad values
    // to each field.
    void (CSmtpMailer::*set)(std::string);
    int code;
  };
  for (const Case& c : {Case{&CSmtpMailer::SetSender, SMTP_SENDER_REFUSED},
                        Case{&CSmtpMailer::SetDisplayName, SMTP_SENDER_REFUSED},
                        Case{&CSmtpMailer::SetEnvelopeSender, SMTP_SENDER_REFUSED},
                        Case{&CSmtpMailer::SetTo, SMTP_RECIPIENT_REFUSED},
                        Case{&CSmtpMailer::SetCc, SMTP_RECIPIENT_REFUSED},
                        Case{&CSmtpMailer::SetBcc, SMTP_RECIPIENT_REFUSED},
                        Case{&CSmtpMailer::SetSubject, SMTP_DATA_REFUSED},
                        Case{&CSmtpMailer::SetAttachments, SMTP_ATTACH_OPEN}}) {
    // CRLF, a bare LF and a bare CR: one of them alone is enough for a refusal.
    for (const char* value : {"x@example.com\r\nBcc: victim@example.com", "a\nb", "a\rb"}) {
      CSmtpMailer mailer;
      // Valid sender and recipient first, so the value set next is the only reason to refuse. For
      // those two fields it replaces the valid one.
      mailer.SetSender("a@example.com");
      mailer.SetTo("b@example.com");
      (mailer.*c.set)(value);
      int code = 0;
      EXPECT_EQ(mailer.Compose(code, true), "");
      EXPECT_EQ(code, c.code) << value;
    }
  }
}

TEST_F(ComposeTest, AttachmentFailures) {
  const std::string good = File("good.bin", "x");
  struct Case {
    std::string list;
    int code;
  };
  // A missing file cannot be opened, and an empty one counts as unreadable. In "a||b" the middle
  // entry is an empty path and fails as unopenable, whereas a single trailing '|' is ignored. A
  // directory can be opened for reading but is no regular file, hence the open code. The last case
  // also shows that the same file may be attached twice.
  for (const Case& c : {Case{(m_dir / "missing.jpg").string(), SMTP_ATTACH_OPEN},
                        Case{File("empty.jpg", ""), SMTP_ATTACH_READ},
                        Case{good + "||" + good, SMTP_ATTACH_OPEN},
                        Case{m_dir.string(), SMTP_ATTACH_OPEN},
                        Case{good + "|" + good + "|", SMTP_OK}}) {
    CSmtpMailer mailer;
    mailer.SetSender("a@example.com");
    mailer.SetTo("b@example.com");
    mailer.SetAttachments(c.list);
    int code = 99;
    const std::string text = mailer.Compose(code, true);
    EXPECT_EQ(code, c.code) << c.list;
    // A failure returns no partial message, even when an earlier attachment in the list was good.
    EXPECT_EQ(text.empty(), c.code != SMTP_OK);
  }
}

TEST_F(ComposeTest, FailureTextsAndTheMessageBox) {
  std::vector<std::pair<std::string, std::string>> shown;
  CSmtpMailer mailer;
  // The callback records instead of showing, holding `shown` by reference, so the vector must
  // exist whenever the mailer reports.
  mailer.SetMessageBox([&](const std::string& text, const std::string& caption) { shown.emplace_back(text, caption); });
  mailer.SetSender("a@example.com");
  mailer.SetTo("b@example.com");
  mailer.SetAttachments((m_dir / "missing.jpg").string());
  int code = 0;
  mailer.Compose(code, true);
  // The text is kept for the caller even when the failure is quiet.
  EXPECT_EQ(mailer.ErrorText(), "Unable to open attachment");
  EXPECT_TRUE(shown.empty()) << "quiet shows nothing";
  mailer.Compose(code, false);
  // Fatal, since shown[0] is read next. A size of one also proves that the earlier quiet call
  // added nothing.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (std::pair<std::string, std::string>{"Unable to open attachment", "SMTP Error"}));

  CSmtpMailerTexts texts;
  // Only two entries are replaced; the other fields of the table keep their defaults.
  texts.openAttachment = "Kann Anhang nicht öffnen";
  texts.caption = "Video E-mail";
  mailer.SetTexts(texts);
  // The same failure on the same mailer must now use the new table, so the text has to be looked
  // up at each failure and not kept from the first.
  mailer.Compose(code, false);
  EXPECT_EQ(shown.back(), (std::pair<std::string, std::string>{"Kann Anhang nicht öffnen", "Video E-mail"}));
}

}  // namespace
