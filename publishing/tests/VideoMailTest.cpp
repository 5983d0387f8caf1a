// Video e-mail and its signature: the HTML from the shipped "vmail.tpl", the gateway's token and
// encoding, and a send through the fake gateway (tests/fakes/vmail_gateway) on 127.0.0.1.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "publishing/VideoMail.h"
#include "response/mailer/SmtpMailer.h"
#include "tests/fakes/PythonPeer.h"

namespace {

using namespace pagetest;
using tamrel::testing::MakeTempDir;

// Checks the two codings the gateway link is built from. Crc32 is pinned by the standard check
// value of "123456789" and by zero for empty input; GatewayEncode is base64 with three characters
// replaced.
TEST(VideoMailCodingTest, Crc32AndTheGatewayEncoding) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
  struct Case {
    std::string bytes;
    const char* encoded;
  };
  // Besides plain letters, the cases cover each padding length and the two symbols that differ
  // from base64: "+" becomes "-", "/" becomes "." and the padding "=" becomes "_". None of the
  // output then needs escaping in a query string. Empty input gives an empty string, without
  // padding.
  const Case cases[] = {
      {"abc", "YWJj"}, {"ab", "YWI_"}, {"a", "YQ__"}, {"", ""},
      {"\xfb\xff\xbf", "-.-."},  // base64 "+/+/"
      {"to@example.net,b@example.org", "dG9AZXhhbXBsZS5uZXQsYkBleGFtcGxlLm9yZw__"},
  };
  for (const Case& c : cases) EXPECT_EQ(GatewayEncode(c.bytes), c.encoded) << c.bytes;
  // Three groups of eight hex digits: 12345678 XOR FFFF0000 gives EDCB5678, the CRC CBF43926 XOR 1
  // gives CBF43927, and the CRC 0 of the empty string XOR 1 gives 00000001. Leading zeros stay, so
  // every group keeps its width.
  EXPECT_EQ(GatewayToken(0x12345678, 0xFFFF0000, 1, "123456789", ""), "EDCB5678CBF4392700000001");
  // An empty subject drops the whole parameter instead of sending "subject=" with nothing after
  // it.
  EXPECT_EQ(GatewayObject("a", "b", ""), "/cgi-bin/vmail.cgi?to=YQ__&text=Yg__");
  EXPECT_EQ(GatewayObject("a", "b", "c"), "/cgi-bin/vmail.cgi?to=YQ__&text=Yg__&subject=Yw__");
}

TEST(VideoMailCodingTest, TypedTextAndLineBreaks) {
  struct Case {
    const char* typed;
    const char* html;
  };
  // An ampersand is escaped even where it starts an entity, so typed "&lt;" is shown as those four
  // characters. A line feed gains a "<br>" but stays in the text.
  const Case cases[] = {
      {"a<b", "a&lt;b"},
      {"&lt; stays text", "&amp;lt; stays text"},
      {"Tom & \"Jerry\" > 'x'", "Tom &amp; &quot;Jerry&quot; &gt; &#39;x&#39;"},
      {"one\ntwo", "one<br>\ntwo"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeMailText(c.typed), c.html) << c.typed;
  // A lone CR, a lone LF and a CR LF pair each become one CR LF; the pair must not count twice.
  EXPECT_EQ(MailLineBreaks("a\r\nb\rc\nd"), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(SignatureClipParameter("C:\\PROGRA~1\\X~1\\A.TMC"), "C%3a%5cPROGRA%7e1%5cX%7e1%5cA.TMC");
  // The two addresses differ in the domain alone. Port 80 is the default of http and is left out;
  // any other port is appended.
  const VideoMailPage page = MakeVideoMailPage("mycam", "example.net", "example.org", 8080);
  EXPECT_EQ(page.codeHost, "http://mycam.example.net:8080");
  EXPECT_EQ(page.tmCodeHost, "http://mycam.example.org:8080");
  EXPECT_EQ(MakeVideoMailPage("mycam", "example.net", "example.org", 80).codeHost, "http://mycam.example.net");
  // A host name starting with an underscore gives no address at all, rather than a link that leads
  // nowhere.
  EXPECT_EQ(MakeVideoMailPage("_cam", "example.net", "example.org", 80).codeHost, "");
  // No dynamic DNS domain stored: the host name alone, no lone dot.
  EXPECT_EQ(MakeVideoMailPage("mycam", "", "", 8080).codeHost, "http://mycam:8080");
  EXPECT_EQ(MakeVideoMailPage("mycam", "", "", 80).tmCodeHost, "http://mycam");
}

// Adds to the page fixture the folders that the mail tests write to or name: temp for the HTML
// being built, clips and cgi for recorded clips.
class VideoMailTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    fs::create_directories(m_install / "temp");
    fs::create_directories(m_install / "webcast/clips");
    fs::create_directories(m_install / "webcast/cgi");
  }
  // Builds the mail with a fixed text and page address, so tests vary only the source and the clip
  // folders. The text must be escaped by the caller, as BuildVideoMailHtml takes it as finished
  // markup.
  std::string Html(const VideoMailSource& source, const std::string& clipDir = {}) {
    return BuildVideoMailHtml(m_install.string(), source, clipDir, EscapeMailText("a<b & c\nsecond"), false,
                              MakeVideoMailPage("mycam", "example.net", "example.org", 8080));
  }
};

TEST_F(VideoMailTest, MailHtmlForEachKindOfSource) {
  VideoMailSource camera{.kind = 2, .device = 21, .input = 1};
  const std::string live = Html(camera);
  // A network camera is shown live like a video input; the still names its device, so that
  // cameras on the same input of two devices give two pictures.
  EXPECT_NE(live.find("cgi/nph-still.exe?-dev+21+-vid+1\""), std::string::npos) << live;
  // The closing quote in the searched text pins the end of the address; without it input 1 would
  // also match input 10.
  EXPECT_NE(Html({.kind = 1, .device = 22, .input = 1}).find("cgi/nph-still.exe?-dev+22+-vid+1\""), std::string::npos);
  EXPECT_NE(live.find("a&lt;b &amp; c<br>\nsecond"), std::string::npos) << live;
  const std::string web = (m_install / "webcast").string();
  VideoMailSource clip{.kind = 4, .device = 21, .width = 160, .height = 120, .path = web + "/clips/a.tmc"};
  WriteFile(clip.path, "x");
  // The clip folders come as one string with semicolons between them, and the second entry carries
  // a leading asterisk.
  const std::string clipDir = web + ";*" + web + "/cgi";
  EXPECT_NE(Html(clip, clipDir).find("nph-reel.exe?-file+/clips/a.tmc+-loop+0"), std::string::npos);
  clip.path = web + "/cgi/b.tmc";
  WriteFile(clip.path, "x");
  // This clip lies below the web folder too, yet its file parameter stays empty instead of reading
  // "/cgi/b.tmc".
  EXPECT_NE(Html(clip, clipDir).find("nph-reel.exe?-file++-loop+0"), std::string::npos);
  // No temporary folder: no HTML, and nothing is left behind.
  fs::remove_all(m_install / "temp");
  EXPECT_EQ(Html(camera), "");
}

// What the user types goes out as typed: references of the template language in it stay text,
// in the mail and in the signature alike.
TEST_F(VideoMailTest, TypedTextIsNeverTemplateMarkup) {
  // Holds one variable the template run sets and two other references. It has no character that
  // EscapeMailText changes, so the finished HTML can be searched for it unaltered.
  const std::string typed = "50%!CodeHost!% off, %!x!% and %!Text!%";
  const VideoMailPage page = MakeVideoMailPage("mycam", "example.net", "example.org", 8080);
  const VideoMailSource camera{.kind = 1, .device = 21, .input = 0};
  const std::string mail = BuildVideoMailHtml(m_install.string(), camera, {}, EscapeMailText(typed), false, page);
  ASSERT_FALSE(mail.empty());
  EXPECT_NE(mail.find(typed), std::string::npos) << mail;
  // Expanding CodeHost would put its address right behind the "50".
  EXPECT_EQ(mail.find("50http://"), std::string::npos);
  const fs::path sig = m_install / "sig.html";
  ASSERT_TRUE(WriteVideoMailPage(m_install.string(), sig.string(), VideoMailBlock::Signature, camera, {},
                                 EscapeMailText(typed), false, page));
  EXPECT_NE(ReadFile(sig).find(typed), std::string::npos) << ReadFile(sig);
}

TEST_F(VideoMailTest, SignatureMatchesItsGoldenFile) {
  const fs::path out = m_install / "sig.html";
  // The "~" in the file name takes the clip path through the percent encoding on its way into the
  // page.
  const VideoMailSource clip{.kind = 4, .device = 3, .width = 160, .height = 120, .path = "/srv/clips/porch~1.tmc"};
  ASSERT_TRUE(WriteVideoMailPage(m_install.string(), out.string(), VideoMailBlock::Signature, clip, {},
                                 EscapeMailText("Tom & Jerry <home>\n\"cam\""), true,
                                 MakeVideoMailPage("mycam", "example.net", "example.org", 8080)));
  EXPECT_EQ(CheckHtml(out).complaints, "");
  ExpectGolden(ReadFile(out), "signature-clip.html");
  // A missing template fails.
  fs::remove(m_install / "programs/templates/vmail.tpl");
  EXPECT_FALSE(WriteVideoMailPage(m_install.string(), out.string(), VideoMailBlock::Signature, clip, {}, "", false, {}));
}

// Runs two helper processes: a gateway that stores the fields it receives, and an SMTP server to
// which it passes the mail on.
class VideoMailGatewayTest : public VideoMailTest {
 protected:
  // The reply is the status line the gateway gives to each request. m_gateway is filled only after
  // both processes run, so a test must stop when this returns false.
  bool StartGateway(const std::string& reply) {
    // The SMTP server has to start first, because its port is an argument of the gateway.
    if (!m_smtp.Start("smtp_sink.py", {"--dir", m_mail.string()})) return false;
    if (!m_gatewayPeer.Start("vmail_gateway/vmail_gateway_fake.py",
                             {"--out", m_out.string(), "--reply", reply, "--smtp-port", std::to_string(m_smtp.Port())})) {
      return false;
    }
    m_gateway.host = "127.0.0.1";
    m_gateway.port = m_gatewayPeer.Port();
    m_gateway.account = 0x1234;
    m_gateway.mask = 0xA5A5A5A5;
    return true;
  }
  // Receives one file per field of the request: to, subject and text.
  fs::path m_out = MakeTempDir("gw");
  fs::path m_mail = MakeTempDir("gwmail");
  tamrel::testing::PythonPeer m_smtp;
  tamrel::testing::PythonPeer m_gatewayPeer;
  VideoMailGateway m_gateway;
};

TEST_F(VideoMailGatewayTest, TheMessageReachesTheGatewayWhole) {
  ASSERT_TRUE(StartGateway("200 sent")) << m_gatewayPeer.Error();
  const std::string html = Html({.kind = 1, .device = 21, .input = 0});
  ASSERT_FALSE(html.empty());
  CSmtpMailer mailer;
  mailer.SetSender("me@example.net");
  mailer.SetTo("Ann <ann@example.net>; bob@example.org");
  mailer.SetSubject("Look");
  std::string error;
  ASSERT_EQ(SendVideoMail(mailer, html, m_gateway, 0x11111111, &error), 0) << error;
  // The gateway gets bare addresses joined by commas; display names and the semicolon are gone.
  EXPECT_EQ(ReadFile(m_out / "to"), "ann@example.net,bob@example.org");
  EXPECT_EQ(ReadFile(m_out / "subject"), "Look");
  const std::string text = ReadFile(m_out / "text");
  // The gateway's message must not carry the mailer's own boundary, though it is still multipart.
  EXPECT_EQ(text.find(CSmtpMailer::kBoundary), std::string::npos);
  EXPECT_NE(text.find("multipart/"), std::string::npos);
  EXPECT_NE(text.find("Subject: Look\r\n"), std::string::npos);
  EXPECT_NE(text.find("nph-still.exe?-dev+21+-vid+0"), std::string::npos);
  // The token's first group is the tick under the mask; its last the recipients' CRC.
  const std::size_t at = text.find("B4B4B4B4");
  ASSERT_NE(at, std::string::npos);
  char last[16];
  std::snprintf(last, sizeof last, "%08X", Crc32("ann@example.net,bob@example.org") ^ 0x1234u);
  // Two groups of eight digits stand before the last one, hence the offset of 16.
  EXPECT_EQ(text.substr(at + 16, 8), last);
  EXPECT_EQ(text.find("\n\n"), std::string::npos);  // CRLF throughout
  // The message as composed: it ends with its closing boundary, no SMTP end-of-data line.
  EXPECT_TRUE(text.ends_with("--\r\n\r\n")) << text.substr(text.size() > 40 ? text.size() - 40 : 0);
  EXPECT_FALSE(text.ends_with(".\r\n"));
  // The gateway mailed it on to the SMTP server, headers and HTML part as composed.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return fs::exists(m_mail / "1.eml"); }, 60000));
  const std::string arrived = ReadFile(m_mail / "1.eml");
  EXPECT_NE(arrived.find("Subject: Look\r\n"), std::string::npos);
  EXPECT_NE(arrived.find("Content-Type: text/html"), std::string::npos) << arrived;
  EXPECT_NE(arrived.find("nph-still.exe?-dev+21+-vid+0"), std::string::npos);
  // The first line is the envelope sender, which is the gateway's and not the mailer's; one
  // recipient per line follows.
  EXPECT_EQ(ReadFile(m_mail / "1.env"), "gateway@localhost\nann@example.net\nbob@example.org\n");

  // No subject, no parameter.
  fs::remove(m_out / "subject");
  CSmtpMailer plain;
  plain.SetSender("me@example.net");
  plain.SetTo("ann@example.net");
  ASSERT_EQ(SendVideoMail(plain, html, m_gateway, 1, &error), 0) << error;
  EXPECT_FALSE(fs::exists(m_out / "subject"));
}

TEST_F(VideoMailGatewayTest, FailuresAreReportedWithATextAndNothingEmptyIsSent) {
  ASSERT_TRUE(StartGateway("500 refused")) << m_gatewayPeer.Error();
  CSmtpMailer mailer;
  mailer.SetSender("me@example.net");
  mailer.SetTo("ann@example.net");
  std::string error;
  EXPECT_EQ(SendVideoMail(mailer, "<p>x</p>", m_gateway, 1, &error), kGatewayFailed);
  EXPECT_EQ(error, kGatewayFailedText);
  // An empty mail has its own code, distinct from the refusal this gateway would answer with.
  EXPECT_EQ(SendVideoMail(mailer, "", m_gateway, 1, &error), kVideoMailEmpty);
  EXPECT_EQ(error, kVideoMailEmptyText);
  CSmtpMailer noSender;
  // This mailer has no sender, and its recipient holds a line break. The checks ask only for a
  // negative code with a text, not for which of the two was reported.
  noSender.SetTo("ann@example.net\r\nBcc: x@y");
  EXPECT_LT(SendVideoMail(noSender, "<p>x</p>", m_gateway, 1, &error), 0);
  EXPECT_FALSE(error.empty());
  // No gateway stored: said as such, not as a connection that failed.
  VideoMailGateway nowhere;
  EXPECT_EQ(SendVideoMail(mailer, "<p>x</p>", nowhere, 1, &error), kGatewayNotSet);
  EXPECT_EQ(error, kGatewayNotSetText);
  // The lower call reports the missing gateway by itself, so callers that bypass SendVideoMail get
  // the same code.
  EXPECT_EQ(SendViaGateway(mailer, nowhere, 1), kGatewayNotSet);
}

}  // namespace
