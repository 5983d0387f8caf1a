// The main window's services: the public web page address the Home Page tooltip shows, the
// mailbox notice the host-name service leaves and the Messages button it drives, the default
// clip folders, "Update IP Address" while the host-name client is idle, and the source chooser
// behind the preview and webcast options panels.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <QWidget>

#include "common/HtmlHelpLauncher.h"
#include "common/InstallPaths.h"
#include "console/app/ItemCaptions.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "platform/base/PercentEncoding.h"
#include "platform/shell/Shell.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"
#include "publishing/DynDnsUpdate.h"
#include "sourcetree/SourceNode.h"

namespace {

constexpr int kMessagesElement = 3;
constexpr platform::UINT kMessagesFace = 235;
constexpr platform::UINT kMessagesFacePressed = 236;
constexpr int kLowerPanel = kColumnPanelCount - 1;

// kPreviewButton and kWebcastOptions only open popup menus; the items of those menus come back
// through HandleServicesCommand as other ids of this list.
enum ServiceCommand : platform::UINT {
  kPreviewTile = 1132,
  kWebcastOptions = 1135,
  kPreviewButton = 1124,
  kPreviewModule = 32830,
  kPreviewProduct = 32851,
  kViewConnectedUsers = 32841,
  kVideoOptions = 32842,
  kAudioOptions = 32843,
  kAdministerMirror = 32856,
};

// Help topics and the name of the value under "Help" that holds each one's page.
struct HelpTopic {
  int topic;
  const char* name;
};
// Topic 1 has an empty name on purpose of the lookup's result: like an unknown topic it leads to
// the help file without a page.
constexpr HelpTopic kHelpTopics[] = {
    {1, ""},                  {2, "Audio Webcasting"}, {3, "Clip Recording"},   {4, "DNS Tab"},
    {5, "FTP Settings"},      {6, "General Tab"},      {7, "Local Recording"},  {8, "Modules Tab"},
    {9, "MotDet Main"},       {16, "MotDet ROI Setup"}, {17, "MotDet Setup"},   {18, "New Web Page"},
    {19, "Recording Video"},  {20, "Response Audio"},  {21, "Response Email"},  {22, "Response FTP"},
    {23, "Response Program"}, {24, "Scheduler"},       {25, "Video Settings"},  {32, "Web Page Tab"},
    {33, "Web Pages"},        {34, "Web Server"},      {35, "Web Server Tab"},  {36, "Vmail Signature"},
    {37, "Vmail Send"},
};

// Only web pages are opened from the notice or the messages setting: never a local file or
// program the opener would start.
bool IsWebPage(const std::string& address) {
  return (address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0) && platform::IsOpenableTarget(address);
}

// A base-10 number at `*at` followed by one separator of any kind; false when there is no
// number or nothing follows the separator.
bool ReadNumber(const std::string& text, std::size_t* at, int* value) {
  // On success `*at` stands on the first character after the separator, ready for the next call.
  // It may have moved on failure too, so a caller has to give up then.
  if (*at >= text.size()) return false;
  const char* begin = text.c_str() + *at;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old value would look like a
  // failure.
  errno = 0;
  const long number = std::strtol(begin, &end, 10);
  // The range is checked while the value is still a long, so the cast to int can't lose anything.
  // The limit also keeps a sum of three such numbers far from overflow.
  if (end == begin || errno == ERANGE || number < -1000000 || number > 1000000) return false;
  *at += static_cast<std::size_t>(end - begin) + 1;
  if (*at >= text.size()) return false;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace

// Gives the top right corner of a panel in screen coordinates, where its popup menu opens. Without
// a window or before its look is created the result is (0, 0).
QPoint PanelCorner(CManagerDlg* window, int panel) {
  const QWidget* button = window && window->Look().IsCreated() ? window->Look().Panel(panel) : nullptr;
  return button ? button->mapToGlobal(QPoint(button->width(), 0)) : QPoint(0, 0);
}

std::string WebPageAddressText(const std::string& hostName, const std::string& domain, int webPort, bool useDynIndex,
                               bool useOwnWebServer, const std::string& indexName, const std::string& fallback) {
  if (hostName.empty()) return fallback;
  // A host name that begins with "_tm" is not turned into an address: the result is the bare page
  // name, or nothing when the dynamic index is off.
  if (hostName.rfind("_tm", 0) == 0) return useDynIndex ? indexName + ".html" : std::string();
  std::string host = domain.empty() ? hostName : hostName + "." + domain;
  // Port 80 is the default of http and is left out, as is a port of 0 or less. Host "cam", domain
  // "lan" and port 8080 give "cam.lan:8080".
  if (webPort > 0 && webPort != 80) host += ":" + std::to_string(webPort);
  // With the own web server an index named "index" needs no page name, so the address ends at the
  // slash.
  if (!useDynIndex || (useOwnWebServer && indexName == "index")) return "http://" + host + "/";
  return "http://" + host + "/" + indexName + ".html";
}

// Takes a text such as "3,1,0,2,address": the leading 3 is required, then come the urgent count 1,
// blink 0 and a third count 2, which makes pending 3. What follows is the url.
bool ParseNoticeText(const std::string& text, MailboxNotice* notice) {
  std::size_t at = 0;
  int first = 0, a = 0, b = 0, c = 0;
  if (!ReadNumber(text, &at, &first) || first != 3) return false;
  if (!ReadNumber(text, &at, &a) || !ReadNumber(text, &at, &b) || !ReadNumber(text, &at, &c)) return false;
  // The notice is filled only after each number was read, so a refused text leaves it untouched.
  // ReadNumber has also made sure that the url is not empty.
  notice->urgentCount = a;
  notice->blink = b;
  notice->pending = a + b + c;
  notice->url = text.substr(at);
  return true;
}

// Empty both for an unknown topic and for topic 1.
std::string HelpTopicName(int topic) {
  for (const HelpTopic& row : kHelpTopics) {
    if (row.topic == topic) return row.name;
  }
  return {};
}

bool HostNameClientIdle() { return GetDynDnsUpdater().IsIdle(); }

void EnableUpdateIpAddress(platform::Menu& menu) {
  // The state is asked for at this moment, so the call belongs right before the menu is shown.
  menu.EnableMenuItem(kSysCommandUpdateIp, platform::MF_BYCOMMAND | (HostNameClientIdle() ? platform::MF_ENABLED : platform::MF_GRAYED));
}

void ModelLink::UpdateWebPageAddress() {
  const ConsoleSettings& settings = m_model.Settings();
  // The address is built anew from the stored settings and kept in m_webPageAddress, so this has
  // to run again after one of them changes. String 2102 is the text shown when no host name is
  // set.
  m_webPageAddress = WebPageAddressText(m_settings.GetStringDefault("Dynamic DNS", "Host Name", ""),
                                        m_settings.GetStringDefault("Dynamic DNS", "Domain", ""),
                                        m_model.WebServerPort(), settings.useDynIndex,
                                        m_settings.GetDwordDefault(nullptr, "Use TWS", 0) != 0, settings.dynIndexName,
                                        platform::LoadString(2102));
}

void ModelLink::ParseMailboxNotice(const std::string& text) {
  MailboxNotice notice;
  if (ParseNoticeText(text, &notice)) {
    // The fields must be set before OnMessagesButton runs, since it decides by m_noticePending and
    // opens m_noticeUrl. A text that can't be parsed leaves the earlier notice in place.
    m_noticeUrl = notice.url;
    m_noticeBlink = notice.blink;
    m_noticePending = notice.pending;
    if (notice.urgentCount != 0) OnMessagesButton();
  }
  if (!m_window) return;
  // An urgent notice that was opened just above has set the blink back to 0, so the animation does
  // not start for it.
  if (m_noticeBlink != 0) m_window->StartStatusAnimation();
  // The timer's handler is called directly, so the button is brought up to date without waiting
  // for a tick.
  m_window->Timers().OnTimer(kAnimationTimer);
}

void ModelLink::ReadMailboxNotice() {
  // The service message is complete only once the background update has ended.
  CDynDnsUpdater& updater = GetDynDnsUpdater();
  // While the updater is busy nothing is read, and the current notice stays.
  if (updater.IsIdle()) ParseMailboxNotice(updater.LastServiceMessage());
}

void ModelLink::SetMessagesIcon(platform::UINT icon, int faceUp, int faceDown) {
  if (!m_window || !m_window->Look().IsCreated()) return;
  CButtonStrip& strip = m_window->Look().Strip();
  strip.SetIcon(kMessagesElement, platform::LoadIcon(icon));
  // A negative faceUp removes the face bitmaps, 0 leaves them as they are, and a positive one sets
  // both.
  if (faceUp < 0) {
    strip.SetFaceBitmaps(kMessagesElement, 0, 0);
  } else if (faceUp > 0) {
    strip.SetFaceBitmaps(kMessagesElement, static_cast<platform::UINT>(faceUp), static_cast<platform::UINT>(faceDown));
  }
}

// Opens the page of a pending notice, or else the page set as "Message URL". Only after a page was
// opened is the notice cleared, so the next press goes to the messages page.
void ModelLink::OnMessagesButton() {
  std::string address;
  if (m_noticePending != 0) {
    // The notice stays for another try.
    if (!IsWebPage(m_noticeUrl)) {
      MessageBox(platform::LoadString(2262), platform::LoadString(2261), platform::MB_OK | platform::MB_ICONEXCLAMATION);
      return;
    }
    address = m_noticeUrl;
  } else {
    address = m_settings.GetStringDefault(nullptr, "Message URL", "");
    if (!IsWebPage(address)) {
      // No messages page is set up: said, rather than a button that does nothing.
      MessageBox(platform::LoadString(2269), platform::LoadString(2261), platform::MB_OK | platform::MB_ICONINFORMATION);
      return;
    }
  }
  // `address` is a copy, so clearing m_noticeUrl below does not affect it.
  platform::OpenInBrowser(address);
  m_noticeBlink = 0;
  m_noticePending = 0;
  m_noticeUrl.clear();
  // The notice is cleared even without a window; only the icon needs one.
  if (!m_window) return;
  // The timers hold an icon of their own, so it is set back together with the one on the button.
  m_window->Timers().SetMessagesIcon(kMessagesIcon);
  SetMessagesIcon(kMessagesIcon, kMessagesFace, kMessagesFacePressed);
}

// Returns 0 when no help file is set and 1 once the help was asked for. The page comes either from
// the number itself or from the value that HelpTopicName leads to.
platform::LRESULT ModelLink::OnHelpRequest(platform::WPARAM topic, platform::LPARAM pageIsNumber) {
  const std::string path = m_settings.GetStringDefault("Help", "Help File Path", "");
  if (path.empty()) return 0;
  std::string page;
  if (pageIsNumber != 0) {
    char number[32];
    // Five digits with leading zeros: 24 becomes "00024.html".
    std::snprintf(number, sizeof number, "%05d.html", static_cast<int>(topic));
    page = number;
  } else if (const std::string name = HelpTopicName(static_cast<int>(topic)); !name.empty()) {
    page = m_settings.GetStringDefault("Help", name.c_str(), "");
  }
  // "::/" separates the help file from a page inside it. With no page the file is opened by
  // itself, which shows its default page.
  HtmlHelpLauncher::ForProcess().HtmlHelp(0, page.empty() ? path : path + "::/" + page, HH_DISPLAY_TOPIC, 0);
  return 1;
}

void ModelLink::PreviewModule() {
  // A negative slot switches the demonstration off for this command; the kPreviewProduct command
  // sets the slot to 0 first and so gets past this test.
  if (m_demoSlot < 0) return;
  m_demoSlot = 0;
  if (m_demoProcess.IsValid()) {
    // A wait of 0 only asks for the state: a time-out means that the program still runs, and no
    // second one is started. Otherwise the old handle is closed before the next start.
    if (m_demoProcess.Wait(0) == platform::WAIT_TIMEOUT) return;
    m_demoProcess.Close();
  }
  const std::string program = InstallPaths::SiblingProgram(m_installDir, "tamrel-ex");
  std::error_code error;
  // The form with an error code does not throw; a path that can't be examined counts as missing.
  if (!std::filesystem::exists(program, error)) {
    // The demonstration is a separate program: the box names the one that is missing.
    MessageBox(ResourceText(2270, {"\"tamrel-ex\""}), platform::LoadString(2062),
               platform::MB_OK | platform::MB_ICONEXCLAMATION);
  } else if (m_demoProcess.Start({program}) != platform::ERROR_SUCCESS) {
    MessageBox(platform::LoadString(2273), platform::LoadString(2062), platform::MB_OK | platform::MB_ICONEXCLAMATION);
  }
}

bool ModelLink::EnsureClipDirDefault() {
  std::string existing;
  // The default is written only when the value can't be read, so an existing one stays, even if it
  // is empty.
  if (m_settings.GetString(nullptr, "Clip Dir", existing, nullptr) != platform::ERROR_SUCCESS) {
    const std::string web = m_installDir + "/webcast";
    // Two folders are joined by a semicolon, the second marked with an asterisk:
    // "X/webcast;*X/webcast/cgi" for the install folder X.
    m_settings.SetString(nullptr, "Clip Dir", (web + ";*" + web + "/cgi").c_str());
  }
  return true;
}

// Collects the nodes that fit the filter and runs the action on the one chosen: at once for a
// single candidate, by popup menu for several. The candidates stay in m_chooserCandidates after
// this returns, so the menu's command can find its node.
void ModelLink::ShowSourceChooser(int action, int panel, int filter) {
  m_chooserCandidates.clear();
  std::vector<int> types;
  // Bit 1 asks for the video types and bit 2 for audio inputs; 3 would give both. The video line
  // assigns the whole list, so it has to come before the push_back.
  if (filter & 1) types = {kNodeVideoInput, kNodeNetworkCamera, kNodeScreenCapture};
  if (filter & 2) types.push_back(kNodeAudioInput);
  for (int type : types) {
    for (const auto& media : m_model.MediaSources()) CConsoleModel::CollectNodesOfType(media.get(), type, m_chooserCandidates);
  }
  // PickNode is given only the id of the choice, so the action has to be stored before it is
  // called.
  m_chooserAction = action;
  if (m_chooserCandidates.size() == 1) {
    PickNode(kFirstChoice);
    return;
  }
  if (m_chooserCandidates.empty()) {
    // Set back to -1, so no action is left waiting when there is nothing to choose.
    m_chooserAction = -1;
    MessageBox(platform::LoadString(2320), platform::LoadString(2062), platform::MB_OK | platform::MB_ICONINFORMATION);
    return;
  }
  platform::Menu popup;
  for (std::size_t i = 0; i < m_chooserCandidates.size(); ++i) {
    // The id is kFirstChoice plus the index, so the third entry is kFirstChoice + 2. The
    // candidates must keep their order until the choice arrives.
    popup.AppendMenu(platform::MF_STRING, kFirstChoice + static_cast<platform::UINT>(i), m_chooserCandidates[i]->m_name);
  }
  const QPoint at = PanelCorner(m_window, panel);
  popup.TrackPopupMenu(0, at.x(), at.y(), m_window);
}

// Runs the command and returns true, or returns false for an id it does not know. The first number
// given to ShowSourceChooser is the action, the last the filter: 2 for audio options, 1 for the
// others.
bool ModelLink::HandleServicesCommand(platform::UINT id) {
  switch (id) {
    case kPreviewTile: ShowSourceChooser(15, kPreviewPanel, 1); return true;
    case kViewConnectedUsers: ShowSourceChooser(12, kWebcastOptionsPanel, 1); return true;
    case kVideoOptions: ShowSourceChooser(13, kWebcastOptionsPanel, 1); return true;
    case kAudioOptions: ShowSourceChooser(14, kWebcastOptionsPanel, 2); return true;
    case kPreviewButton: {
      platform::Menu preview;
      preview.AppendMenu(platform::MF_STRING, kPreviewProduct, "Preview &Tamrel");
      const QPoint at = PanelCorner(m_window, kLowerPanel);
      preview.TrackPopupMenu(0, at.x(), at.y(), m_window);
      return true;
    }
    case kPreviewProduct:
      // Set before the call because PreviewModule does nothing while the slot is negative.
      m_demoSlot = 0;
      PreviewModule();
      return true;
    case kPreviewModule: PreviewModule(); return true;
    case kAdministerMirror: {
      // The web server's administration panel takes the mirror's password as its query; it is
      // percent-encoded, so that no character of it changes the query.
      const std::string password = m_settings.GetStringDefault("tmMirror", "Password", "");
      // Letters, digits and the four marks stay as they are; "a&b" is sent as "a%26b", so the
      // "&index" that follows remains a separate part.
      const auto unreserved = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
      };
      OpenLocalPage("admin/nph-panel.exe?" + platform::PercentEncodeExcept(password, unreserved) + "&index");
      return true;
    }
    // The three items carry the ids handled above, so a choice returns to this method and opens
    // the source chooser at the same panel.
    case kWebcastOptions: {
      platform::Menu options;
      options.AppendMenu(platform::MF_STRING, kViewConnectedUsers, "View &Connected Users...");
      options.AppendMenu(platform::MF_STRING, kVideoOptions, "&Video Options...");
      options.AppendMenu(platform::MF_STRING, kAudioOptions, "&Audio Options...");
      const QPoint at = PanelCorner(m_window, kWebcastOptionsPanel);
      options.TrackPopupMenu(0, at.x(), at.y(), m_window);
      return true;
    }
    default: return false;
  }
}
