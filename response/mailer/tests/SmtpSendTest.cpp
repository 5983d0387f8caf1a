// Sending: against aiosmtpd on 127.0.0.1 (tests/fakes/smtp_sink.py), and against the scripted
// loopback peer for the replies a real server does not give on demand.
#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

#include "ScriptedSmtpServer.h"
#include "TestSupport.h"
#include "response/mailer/SmtpMailer.h"
#include "tests/fakes/PythonPeer.h"

namespace {

namespace fs = std::filesystem;
using Server = ScriptedSmtpServer;

// Runs whole mail exchanges and checks the result code, the error text and what the peer received.
// Address gives each mailer the same sender, two recipients and generous time-outs; a test then
// overrides what it needs before Send. One test uses a real SMTP server and compares the stored
// message with a fresh Compose, while others use a scripted peer that plays fixed replies. Because
// of the two recipients, a complete script needs two RCPT steps between MAIL and DATA.
void Address(CSmtpMailer& mailer, int port) {
  mailer.SetServer("127.0.0.1", port);
  mailer.SetSender("cam@example.com");
  mailer.SetTo("a@example.com; b@example.com");
  mailer.SetSubject("Motion");
  mailer.SetMessage("<p>seen</p>");
  mailer.SetTimeouts(10000, 20000);
}

// What the server keeps of the data: the transparency dots removed, the final dot line gone.
std::string Unstuffed(const std::string& composed) {
  std::string data = composed.substr(0, composed.size() - 3);  // ".\r\n"
  std::string out;
  // Each pass handles one line: it skips one leading dot, then copies through the LF. A line of
  // two dots thus becomes one dot.
  for (std::size_t pos = 0; pos < data.size();) {
    if (data[pos] == '.') ++pos;
    // Without a further LF, find returns npos, min picks the last index, and the copy runs to the
    // end of the data.
    const std::size_t end = std::min(data.find('\n', pos), data.size() - 1) + 1;
    out.append(data, pos, end - pos);
    pos = end;
  }
  return out;
}

TEST(SmtpSend, RealServerReceivesTheComposedMessage) {
  const fs::path inbox = tamrel::testing::MakeTempDir("inbox");
  tamrel::testing::PythonPeer server;
  ASSERT_TRUE(server.Start("smtp_sink.py", {"--dir", inbox.string()})) << server.Error();

  const fs::path picture = tamrel::testing::MakeTempDir("pics") / "event.jpg";
  std::string bytes = "\xFF\xD8\xFF\xE0";
  // 31 is odd, so the values run through all 256 bytes before repeating. The attachment therefore
  // contains NUL, CR, LF and dots.
  for (int i = 0; i < 100'000; ++i) bytes += static_cast<char>(i * 31 % 256);
  tamrel::testing::WriteFile(picture, bytes);

  CSmtpMailer mailer;
  Address(mailer, server.Port());
  mailer.SetDisplayName("Front, Door");
  mailer.SetCc("c@example.com");
  mailer.SetBcc("hidden@example.com");
  // Bare LF line ends and lines that start with dots exercise both the conversion to CRLF and the
  // dot doubling. The lone dot would end the message early if it were sent as it stands.
  mailer.SetMessage("<p>one</p>\n.\n.. and a lone dot above\n");
  mailer.SetAttachments(picture.string() + "|" + picture.string() + "*pic1");
  ASSERT_EQ(mailer.Send(true), SMTP_OK) << mailer.ErrorText();

  // The sender comes first, then To, Cc and Bcc in order. The hidden address must appear here, in
  // the envelope, although the headers do not name it.
  EXPECT_EQ(tamrel::testing::ReadFile(inbox / "1.env"),
            "cam@example.com\na@example.com\nb@example.com\nc@example.com\nhidden@example.com\n");
  const std::string received = tamrel::testing::ReadFile(inbox / "1.eml");
  // The message as composed with the stamp it went with.
  const MailStamp sent = mailer.LastStamp();
  EXPECT_NE(received.find("\r\nDate: " + sent.date + "\r\nMessage-ID: " + sent.messageId + "\r\n"), std::string::npos);
  EXPECT_NE(sent.messageId.find("@example.com>"), std::string::npos);
  // Date and Message-ID belong to one sending. Reusing the stamp lets Compose reproduce them,
  // otherwise the comparison below could not match.
  mailer.SetMessageStamp(sent);
  int code = 0;
  const std::string composed = mailer.Compose(code, true);
  // Plain equality inside EXPECT_TRUE keeps a failure from printing both large messages; only the
  // first 600 characters are shown.
  EXPECT_TRUE(received == Unstuffed(composed)) << received.substr(0, 600);
  EXPECT_EQ(received.find("Bcc"), std::string::npos);
  EXPECT_NE(received.find("\r\n.\r\n.. and a lone dot above\r\n"), std::string::npos);
  EXPECT_NE(received.find("From: \"Front, Door\" <cam@example.com>\r\n"), std::string::npos);
}

// A client that read one packet per reply would take the greeting's second line for HELO's
// answer and fall out of step; whole replies keep the exchange in order.
TEST(SmtpSend, MultiLineAndSplitRepliesKeepTheExchangeInStep) {
  // The cuts fall at awkward places: inside the code 250, between CR and LF, and between the lines
  // of one reply.
  Server server({Server::Reply({"220-sink.test first\r\n", "220-second\r\n", "220 ready\r\n"}),
                 Server::Line(), Server::Reply({"25", "0 hello\r\n"}),
                 Server::Line(), Server::Reply({"250-ok\r", "\n250 sender ok\r\n"}),
                 Server::Line(), Server::Reply({"250 ok\r\n"}),
                 Server::Line(), Server::Reply({"250 ok\r\n"}),
                 Server::Line(), Server::Reply({"354 go ahead\r\n"}),
                 Server::Data(), Server::Reply({"250-queued\r\n", "250 as 42\r\n"})});
  CSmtpMailer mailer;
  Address(mailer, server.Port());
  ASSERT_EQ(mailer.Send(true), SMTP_OK) << mailer.ErrorText();
  // Received joins the server thread, which runs until the client closes or a wait expires, so it
  // is called only after Send has returned.
  const std::vector<std::string> received = server.Received();
  // HELO, MAIL, two RCPT and DATA make five, then come the message text and QUIT. QUIT is not in
  // the script; the peer records it while draining the connection.
  ASSERT_EQ(received.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(received.begin(), received.begin() + 5),
            (std::vector<std::string>{"HELO Tamrel", "MAIL FROM:<cam@example.com>", "RCPT TO:<a@example.com>",
                                      "RCPT TO:<b@example.com>", "DATA"}));
  mailer.SetMessageStamp(mailer.LastStamp());
  int code = 0;
  const std::string composed = mailer.Compose(code, true);
  // The peer stores the raw data, so the doubled dots stay in. Compose ends with CRLF, dot, CRLF;
  // these 5 bytes are cut and the CRLF that the peer puts back is added.
  EXPECT_EQ(received[5], composed.substr(0, composed.size() - 5) + "\r\n");
  EXPECT_EQ(received[6], "QUIT");
}

TEST(SmtpSend, RefusalsEndTheExchangeWithTheStepsCode) {
  const auto greeting = Server::Reply({"220 ready\r\n"});
  const auto ok = Server::Reply({"250 ok\r\n"});
  struct Case {
    const char* name;
    std::vector<Server::Step> script;
    int code;
    // Stays 0 when a command is refused, and is -1 when the message is refused after its data.
    int secondary;
    const char* text;
  };
  // After the greeting, each Line takes one command and the Reply behind it answers: HELO, MAIL,
  // RCPT, RCPT, DATA. The number of ok replies therefore picks the failing step. Three of them
  // accept HELO, MAIL and the first recipient, so the 550 meets the second, and one refused
  // recipient fails the whole send.
  const std::vector<Case> cases = {
      // The greeting is not judged: a refusing server shows at HELO.
      {"greeting 554", {Server::Reply({"554 go away\r\n"}), Server::Line(), Server::Reply({"503 no\r\n"})},
       SMTP_HELO_REFUSED, 0, "Unable to connect to server"},
      {"MAIL 451", {greeting, Server::Line(), ok, Server::Line(), Server::Reply({"451 try later\r\n"})},
       SMTP_SENDER_REFUSED, 0, "Unable to identify sender"},
      {"second RCPT 550",
       {greeting, Server::Line(), ok, Server::Line(), ok, Server::Line(), ok, Server::Line(),
        Server::Reply({"550 no such user\r\n"})},
       SMTP_RECIPIENT_REFUSED, 0, "Unable to identify receipient"},
      {"DATA 554",
       {greeting, Server::Line(), ok, Server::Line(), ok, Server::Line(), ok, Server::Line(), ok, Server::Line(),
        Server::Reply({"554 no\r\n"})},
       SMTP_DATA_REFUSED, 0, "Unable to send e-mail text"},
      {"end of data 452",
       {greeting, Server::Line(), ok, Server::Line(), ok, Server::Line(), ok, Server::Line(), ok, Server::Line(),
        Server::Reply({"354 go\r\n"}), Server::Data(), Server::Reply({"452 mailbox full\r\n"})},
       SMTP_SEND_ERROR, -1, "SMTP send error, code = -1"},
      // A closed connection is an empty reply: the step fails with its own code.
      {"closed after HELO", {greeting, Server::Line(), ok, Server::Close()}, SMTP_SENDER_REFUSED, 0,
       "Unable to identify sender"},
      {"garbage reply", {greeting, Server::Line(), Server::Reply({"hello there\r\n"})}, SMTP_HELO_REFUSED, 0,
       "Unable to connect to server"},
  };
  for (const Case& c : cases) {
    // The peer accepts a single connection, so every case needs its own server and port.
    Server server(c.script);
    CSmtpMailer mailer;
    Address(mailer, server.Port());
    std::vector<std::string> shown;
    mailer.SetMessageBox([&](const std::string& text, const std::string& caption) {
      shown.push_back(caption + ": " + text);
    });
    // False lets the failure reach the message box callback, which must be called exactly once
    // with the text that ErrorText returns.
    EXPECT_EQ(mailer.Send(false), c.code) << c.name;
    EXPECT_EQ(mailer.SecondaryCode(), c.secondary) << c.name;
    EXPECT_EQ(mailer.ErrorText(), c.text) << c.name;
    EXPECT_EQ(shown, std::vector<std::string>{std::string("SMTP Error: ") + c.text}) << c.name;
    const std::vector<std::string> received = server.Received();
    // The empty check comes first because back() must not be called on an empty vector.
    EXPECT_TRUE(received.empty() || received.back() != "QUIT") << c.name << ": no QUIT after a failure";
  }
}

TEST(SmtpSend, SilentServerHitsTheReplyTimeOut) {
  Server server({Server::Reply({"220 ready\r\n"}), Server::Line(), Server::Silence()});
  CSmtpMailer mailer;
  Address(mailer, server.Port());
  // Replaces the 20 second reply limit set by Address; the greeting still has to arrive within 300
  // ms.
  mailer.SetTimeouts(10000, 300);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mailer.Send(true), SMTP_SEND_ERROR);
  EXPECT_EQ(mailer.SecondaryCode(), ETIMEDOUT);
  EXPECT_EQ(mailer.ErrorText(), "SMTP send error, code = " + std::to_string(ETIMEDOUT));
  // The bound lies below the 20 seconds of both Address and the peer's own wait, so a pass means
  // the short limit ended the exchange.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST(SmtpSend, NoServerAndNoRecipients) {
  CSmtpMailer mailer;
  // Nothing is started on this port, so the connection is refused and the system error becomes the
  // secondary code.
  Address(mailer, tamrel::testing::FreeTcpPort());
  EXPECT_EQ(mailer.Send(true), SMTP_SEND_ERROR);
  EXPECT_EQ(mailer.SecondaryCode(), ECONNREFUSED);

  // No recipient at all is refused before any connection is tried.
  mailer.SetTo(" ; ,");
  EXPECT_EQ(mailer.Send(true), SMTP_RECIPIENT_REFUSED);
  // The same mailer held ECONNREFUSED from the send before, so 0 also shows that the old secondary
  // code does not linger.
  EXPECT_EQ(mailer.SecondaryCode(), 0);
}

}  // namespace
