#pragma once
// Video e-mail and the video e-mail signature without windows: the HTML of a mail or a
// signature from "vmail.tpl" (block "Email" or "Signature", "framedapplet.tpl" at its sub point
// "Applet"), and the hand-over of a composed mail to the video e-mail gateway, an HTTP service
// that sends it:
//   GET /cgi-bin/vmail.cgi?to=B(recipients)&text=B(message)[&subject=B(subject)]
// where B is base64 with "+" as "-", "=" as "_" and "/" as "."; the message's MIME boundary is
// replaced by a token of three groups of 8 hex digits: (tick ^ mask), (CRC-32(message) ^
// account), (CRC-32(recipients) ^ account), the CRCs taken over the message before the
// replacement (a verifying gateway puts the boundary back first).
//
// Settings, under "VideoEmail" of the product root (REG_SZ unless said):
//   "From Field", "Sender", "SMTP Server"  as the dialog keeps them
//   "Gateway Host"     the gateway's host name; no built-in value
//   "Gateway Port"     REG_DWORD, 80 when absent
//   "Gateway Account"  REG_DWORD, the account number with the gateway, 0 when absent
//   "Gateway Mask"     REG_DWORD, the mask of the token's first group, 0 when absent

#include <cstdint>
#include <string>
#include <string_view>

class CSmtpMailer;

// What a mail or a signature shows; the fields of the thumbnail list's item.
struct VideoMailSource {
  int kind = 1;       // 1 video input, 2 network camera, 3 screen capture, 4 clip
  int device = 0;
  int input = 0;
  int width = 120;    // clips: the first frame's size
  int height = 90;
  std::string path;   // clips: the clip file
};

struct VideoMailPage {
  std::string hostName;    // empty when none is stored or it begins with "_"
  std::string codeHost;    // "http://<host>.<domain>[:<port>]"
  std::string tmCodeHost;  // the same under the second public domain
  int port = 80;
};

// The caller inputs of the dialogs: the host name and the two base addresses, all empty when
// the stored host name is empty or begins with "_".
VideoMailPage MakeVideoMailPage(const std::string& hostName, const std::string& domain,
                                const std::string& secondDomain, int port);

// A typed message or signature text as HTML: "&" first, then "<", ">", '"' and "'" as character
// references, and "<br>" before every line feed.
std::string EscapeMailText(std::string_view text);

// A clip's path as the signature gives it to the clip program: ":" as "%3a", "\" as "%5c" and
// "~" as "%7e".
std::string SignatureClipParameter(std::string_view path);

enum class VideoMailBlock { Email, Signature };

// Writes the block of "<install>/programs/templates/vmail.tpl" into outputPath. `escapedText` is
// EscapeMailText's output; `clipWebPath` is used for a clip in a mail (its path below the served
// clip folders), a signature gives the clip's whole path through SignatureClipParameter. True
// when the template ran to its end.
bool WriteVideoMailPage(const std::string& installFolder, const std::string& outputPath, VideoMailBlock block,
                        const VideoMailSource& source, const std::string& clipWebPath,
                        const std::string& escapedText, bool automaticPlay, const VideoMailPage& page);

// The mail's HTML through a private temporary file in "<install>/temp"; empty when the
// template could not be run (no such folder, no template).
std::string BuildVideoMailHtml(const std::string& installFolder, const VideoMailSource& source,
                               const std::string& clipDir, const std::string& escapedText, bool automaticPlay,
                               const VideoMailPage& page);

// The HTML with every line break as CRLF ("\r\n" and a lone "\r" or "\n" alike).
std::string MailLineBreaks(std::string_view html);

// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, start ~0, final complement); 0 for no bytes.
std::uint32_t Crc32(std::string_view bytes);
// B of the gateway request.
std::string GatewayEncode(std::string_view bytes);
// "%08X%08X%08X" of the token.
std::string GatewayToken(std::uint32_t tick, std::uint32_t mask, std::int32_t account, std::string_view text,
                         std::string_view recipients);
// "/cgi-bin/vmail.cgi?to=...&text=...[&subject=...]".
std::string GatewayObject(std::string_view recipients, std::string_view text, std::string_view subject);

struct VideoMailGateway {
  std::string host;
  int port = 80;
  std::int32_t account = 0;
  std::uint32_t mask = 0;
  static VideoMailGateway FromSettings();
};

inline constexpr int kGatewayFailed = -1000;
// The text shown when the gateway did not take the message.
inline constexpr char kGatewayFailedText[] = "The video e-mail service did not accept the message. Check the Internet connection and try again.";

inline constexpr int kGatewayNotSet = -1002;
inline constexpr char kGatewayNotSetText[] =
    "No video e-mail gateway is set, so the mail cannot be sent. Store the gateway's host and port as "
    "\"Gateway Host\" and \"Gateway Port\" under \"VideoEmail\" in the settings.";

inline constexpr int kVideoMailEmpty = -1001;
inline constexpr char kVideoMailEmptyText[] = "The video e-mail could not be made from the chosen source. Choose a source and try again.";

// The dialog's send: an empty HTML part is refused (kVideoMailEmpty) rather than sent, and so is
// every mail while no gateway is stored (kGatewayNotSet); else the
// HTML with CRLF line breaks becomes the mailer's message and goes through SendViaGateway.
// `errorText` gets the text to show on failure.
int SendVideoMail(CSmtpMailer& mailer, const std::string& html, const VideoMailGateway& gateway, std::uint32_t tick,
                  std::string* errorText);

// Composes the mailer's message (quietly; its envelope sender and server from "Sender" and
// "SMTP Server") and hands it to the gateway. 0 when the gateway answered "200"; the mailer's
// error code when composing failed (its ErrorText() tells why); kGatewayNotSet when no gateway
// host is stored; kGatewayFailed when there is no recipient or no message, or the gateway did
// not take it. `tick` is the millisecond clock.
int SendViaGateway(CSmtpMailer& mailer, const VideoMailGateway& gateway, std::uint32_t tick);
