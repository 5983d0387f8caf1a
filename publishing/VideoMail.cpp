/*
 * Turns a source and typed text into the HTML of a mail or signature, and passes a composed mail
 * to an HTTP gateway. BuildVideoMailHtml lets WriteVideoMailPage run the templates into a
 * temporary file and reads the result back. SendVideoMail gives that HTML to the mailer, and
 * SendViaGateway composes the message, stamps it with a token and sends it in one GET request.
 * Failure travels as an empty string on the HTML side and as an error code on the sending side.
 */
#include "publishing/VideoMail.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include "common/HttpSession.h"
#include "publishing/ClipList.h"
#include "publishing/ProductValues.h"
#include "publishing/TemplateRuns.h"
#include "platform/inet/HttpRequest.h"
#include "platform/inet/InetUrl.h"
#include "response/mailer/MimeEncoding.h"
#include "response/mailer/SmtpMailer.h"

namespace {

constexpr char kVideoEmailKey[] = "\\VideoEmail";
constexpr int kGatewayTimeoutMs = 60000;

// The host name under its domain; without a domain setting the host name alone (no lone dot).
std::string BaseAddress(const std::string& host, const std::string& domain, int port) {
  // Port 80 is the HTTP default and is left out. Host "a" with domain "b" and port 8080 gives
  // "a.b:8080" after the scheme.
  std::string address = "http://" + host + (domain.empty() ? std::string() : "." + domain);
  if (port != 80) address += ":" + std::to_string(port);
  return address;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that itself contains from is not
  // expanded again. from must not be empty, because an empty needle matches at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

const std::array<std::uint32_t, 256>& CrcTable() {
  // Built on the first call and shared afterwards; the language runs the initialisation of a local
  // static once, even when several threads arrive together.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // One step per bit of the index, lowest first; a set bit folds in the polynomial as it
      // leaves. Index 128 is shifted down to 1 in seven steps, and the eighth turns it into
      // 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

VideoMailPage MakeVideoMailPage(const std::string& hostName, const std::string& domain,
                                const std::string& secondDomain, int port) {
  VideoMailPage page;
  page.port = port;
  // The port is already stored here, so a page without a usable host name still carries it. The
  // empty test has to come before the look at the first character.
  if (hostName.empty() || hostName[0] == '_') return page;
  page.hostName = hostName;
  page.codeHost = BaseAddress(hostName, domain, port);
  page.tmCodeHost = BaseAddress(hostName, secondDomain, port);
  return page;
}

std::string EscapeMailText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // A single pass over the input, so the "&" of a reference just written is not escaped again:
  // "a<b" becomes "a&lt;b".
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\n': out += "<br>\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string SignatureClipParameter(std::string_view path) {
  std::string out(path);
  // No replacement contains a character that a later step looks for, so the "%" signs pile up
  // nowhere. "C:\a~b" becomes "C%3a%5ca%7eb".
  ReplaceAll(out, ":", "%3a");
  ReplaceAll(out, "\\", "%5c");
  ReplaceAll(out, "~", "%7e");
  return out;
}

bool WriteVideoMailPage(const std::string& installFolder, const std::string& outputPath, VideoMailBlock block,
                        const VideoMailSource& source, const std::string& clipWebPath,
                        const std::string& escapedText, bool automaticPlay, const VideoMailPage& page) {
  const bool signature = block == VideoMailBlock::Signature;
  CTemplateEngine pageEngine(installFolder);
  // The applet template runs while pageEngine is stopped in the middle of its own output, so it
  // has an engine of its own. Values that both templates use are therefore set on each.
  CTemplateEngine applet(installFolder);
  // The typed text is data: nothing in it is taken for a template reference.
  pageEngine.SetVar(signature ? "SigText" : "Text", escapedText);
  // A network camera is a live source like a video input or the screen.
  const bool live = source.kind != 4;
  for (CTemplateEngine* engine : {&pageEngine, &applet}) {
    if (live) {
      engine->SetVar("CGIName", "nph-still.exe");
      engine->SetVarF("CGIParams", "-vid+%d", source.input);
      // The picture a mail reader loads names the camera's device: input 0 of every device
      // would be one picture.
      engine->SetVarF("PictureParams", "-dev+%d+-vid+%d", source.device, source.input);
    } else {
      engine->SetVar("CGIName", "nph-reel.exe");
      // A signature passes the clip's whole path, a mail the path below the clip folders, in which
      // only ":" is escaped here.
      const std::string file = signature ? SignatureClipParameter(source.path) : [&] {
        std::string web = clipWebPath;
        ReplaceAll(web, ":", "%3a");
        return web;
      }();
      const std::string params = "-file+" + file + "+-loop+0";
      engine->SetVar("CGIParams", params);
      engine->SetVar("PictureParams", params);
    }
  }
  // Live sources get a fixed 120 by 90 picture whatever the source says; only a clip brings its
  // own size.
  const int width = live ? 120 : source.width;
  const int height = live ? 90 : source.height;
  pageEngine.SetVarInt("OutputWidth", width);
  pageEngine.SetVarInt("OutputHeight", height);
  applet.SetVarInt("CaptureWidth", width);
  applet.SetVarInt("CaptureHeight", height);

  pageEngine.SetVarInt("DeviceNum", source.device);
  pageEngine.SetFlag("LiveVideo", automaticPlay);
  pageEngine.SetFlag("StillFrame", !automaticPlay);
  pageEngine.SetVar("HostName", page.hostName);
  pageEngine.SetVar("CodeHost", page.codeHost);
  pageEngine.SetVar("TmCodeHost", page.tmCodeHost);
  pageEngine.SetVarInt("TWSPort", page.port);

  applet.SetVar("Archive", "vmail");
  applet.SetVar("Class", "VideoMail");
  applet.SetVarInt("Compression", 65);
  applet.SetVarInt("FrameRate", 66);
  applet.SetVarInt("DeviceNum", source.device);
  applet.SetVarInt("PrivacyVal", 0);
  applet.SetVar("HostName", page.hostName);
  applet.SetVar("CodeHost", page.codeHost);
  applet.SetVar("TmCodeHost", page.tmCodeHost);
  applet.SetFlag("JScript", true);
  applet.SetFlag("NoLocalTime", true);
  applet.SetVarInt("TWSPort", page.port);

  const std::string templates = installFolder + "/programs/templates";
  // The callback returns nothing to RunTemplate, so a failure of the inner template is carried out
  // through this flag.
  bool appletOk = true;
  const TemplateResult result =
      RunTemplate(pageEngine, outputPath, templates + "/vmail.tpl", signature ? "Signature" : "Email",
                  [&](CTemplateEngine& engine, TemplateResult) {
                    if (!engine.IsStoppedAt("Applet")) return;
                    // The applet text goes into the file that pageEngine has open, at the point
                    // where it stopped, and so lands in the middle of the page.
                    if (RunTemplateOnFile(applet, engine.Output(), templates + "/framedapplet.tpl",
                                          CTemplateEngine::kMainBlock) != TemplateResult::Done) {
                      appletOk = false;
                    }
                  });
  return result == TemplateResult::Done && appletOk;
}

std::string BuildVideoMailHtml(const std::string& installFolder, const VideoMailSource& source,
                               const std::string& clipDir, const std::string& escapedText, bool automaticPlay,
                               const VideoMailPage& page) {
  // A private name (O_EXCL), not the first free "ve<N>": the folder is shared.
  std::string name = installFolder + "/temp/veXXXXXX";
  // mkstemp creates the file and writes the chosen name back into the string. The descriptor is
  // closed at once because the template run opens the file by its path.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  std::string webPath;
  // Only clips need a web path; for live sources it stays empty and WriteVideoMailPage does not
  // read it.
  if (source.kind == 4) webPath = ClipFolders::Parse(clipDir).WebPath(source.path);
  std::string html;
  if (WriteVideoMailPage(installFolder, name, VideoMailBlock::Email, source, webPath, escapedText, automaticPlay,
                         page)) {
    // The stream lives only in this block, so it is closed before the file is removed. If the
    // template failed, html stays empty and SendVideoMail answers kVideoMailEmpty.
    std::ifstream in(name, std::ios::binary);
    html.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::remove(name.c_str());
  return html;
}

std::string MailLineBreaks(std::string_view html) { return NormalizeLineEnds(html); }

std::uint32_t Crc32(std::string_view bytes) {
  // The general path would also give 0 here, since the start value is complemented unchanged.
  if (bytes.empty()) return 0;
  const auto& table = CrcTable();
  std::uint32_t crc = 0xFFFFFFFFu;
  // The low byte of the running value, mixed with the input byte, picks the table entry, which
  // stands for eight single-bit steps. The nine bytes "123456789" give 0xCBF43926.
  for (const char c : bytes) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string GatewayEncode(std::string_view bytes) {
  std::string out;
  AppendBase64(out, bytes);
  // In a query "+" can be read as a space and "=" separates names from values. The bytes FB FF
  // encode as "+/8=" and leave as "-.8_".
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '=') c = '_';
    else if (c == '/') c = '.';
  }
  return out;
}

std::string GatewayToken(std::uint32_t tick, std::uint32_t mask, std::int32_t account, std::string_view text,
                         std::string_view recipients) {
  const auto key = static_cast<std::uint32_t>(account);
  char token[32];
  // Each group is padded to 8 digits, so the token has 24 characters and fits the buffer with its
  // terminator.
  std::snprintf(token, sizeof token, "%08X%08X%08X", tick ^ mask, Crc32(text) ^ key, Crc32(recipients) ^ key);
  return token;
}

std::string GatewayObject(std::string_view recipients, std::string_view text, std::string_view subject) {
  std::string object = "/cgi-bin/vmail.cgi?to=" + GatewayEncode(recipients) + "&text=" + GatewayEncode(text);
  // An empty subject drops the whole parameter instead of sending an empty one.
  if (!subject.empty()) object += "&subject=" + GatewayEncode(subject);
  return object;
}

VideoMailGateway VideoMailGateway::FromSettings() {
  VideoMailGateway gateway;
  gateway.host = ReadProductText(kVideoEmailKey, "Gateway Host", "");
  const platform::DWORD port = ReadProductDword(kVideoEmailKey, "Gateway Port", 80);
  // A stored port outside 1 to 65535, such as 0 or 70000, falls back to 80 before the narrowing to
  // int.
  gateway.port = port >= 1 && port <= 65535 ? static_cast<int>(port) : 80;
  gateway.account = static_cast<std::int32_t>(ReadProductDword(kVideoEmailKey, "Gateway Account", 0));
  gateway.mask = ReadProductDword(kVideoEmailKey, "Gateway Mask", 0);
  return gateway;
}

int SendViaGateway(CSmtpMailer& mailer, const VideoMailGateway& gateway, std::uint32_t tick) {
  if (gateway.host.empty()) return kGatewayNotSet;
  mailer.SetEnvelopeSender(ReadProductText(kVideoEmailKey, "Sender", ""));
  mailer.SetServer(ReadProductText(kVideoEmailKey, "SMTP Server", ""));
  int error = 0;
  // The gateway sends the message on itself: it gets the message, not an SMTP data stream.
  std::string text = mailer.ComposeMessage(error, true);
  if (error != 0) return error;
  std::string recipients;
  for (const std::string& address : mailer.RecipientAddresses()) {
    if (!recipients.empty()) recipients += ',';
    recipients += address;
  }
  if (recipients.empty() || text.empty()) return kGatewayFailed;
  // The token is computed as an argument, before ReplaceAll changes text, so its CRC covers the
  // message with the original boundary. Every occurrence of the boundary is then exchanged, which
  // keeps the MIME parts consistent.
  ReplaceAll(text, CSmtpMailer::kBoundary, GatewayToken(tick, gateway.mask, gateway.account, text, recipients));

  const std::string url = platform::MakeHttpUrl(gateway.host, gateway.port,
                                                GatewayObject(recipients, text, mailer.Subject()).substr(1));
  if (url.empty()) return kGatewayFailed;
  CHttpSession session;
  platform::HttpRequestOptions options;
  // With redirects off, a 3xx answer reaches the status test below and counts as a failure.
  options.followRedirects = false;
  options.connectTimeoutMs = kGatewayTimeoutMs;
  options.responseTimeoutMs = kGatewayTimeoutMs;
  auto request = session.OpenRequest(url, options);
  if (!request || !request->Send().Ok() || request->StatusCode() != 200) return kGatewayFailed;
  std::string line;
  if (!request->ReadLine(line, 1023, kGatewayTimeoutMs).Ok()) return kGatewayFailed;
  // The HTTP status alone is not enough: the first line of the body must also begin with "200", as
  // in "200 OK".
  return line.rfind("200", 0) == 0 ? 0 : kGatewayFailed;
}

int SendVideoMail(CSmtpMailer& mailer, const std::string& html, const VideoMailGateway& gateway, std::uint32_t tick,
                  std::string* errorText) {
  int result = kVideoMailEmpty;
  std::string text = kVideoMailEmptyText;
  // The gateway test comes first, so with neither a gateway nor any HTML the caller is told about
  // the gateway.
  if (gateway.host.empty()) {
    result = kGatewayNotSet;
    text = kGatewayNotSetText;
  } else if (!html.empty()) {
    mailer.SetMessage(MailLineBreaks(html));
    result = SendViaGateway(mailer, gateway, tick);
    // kGatewayFailed is not one of the mailer's own errors, so it has its own text; for the other
    // results the mailer explains itself.
    text = result == kGatewayFailed ? std::string(kGatewayFailedText) : mailer.ErrorText();
  }
  if (errorText) *errorText = result == 0 ? std::string() : text;
  return result;
}
