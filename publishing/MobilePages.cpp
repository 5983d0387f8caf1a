/*
 * Builds each page as one string in memory and hands it to WriteWholePage under a path below the
 * install folder. The camera writer makes the files that the index writer links to by number, so a
 * camera must have the same index in both. Each writer does its WML deck first and then loops over
 * the HTML device kinds. The object holds nothing but the install folder, so the calls depend on
 * each other only through the files on disk.
 */
#include "publishing/MobilePages.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "common/InstallPaths.h"
#include "publishing/MarkupText.h"
#include "publishing/PageFiles.h"
#include "publishing/WirelessDeviceKind.h"
#include "publishing/WirelessNode.h"

namespace {

// The texts of the pages.
constexpr char kTextPlay[] = "Play";
constexpr char kTextIndex[] = "Index";
constexpr char kTextStillImage[] = "Still Image";
constexpr char kTextStop[] = "Stop";
constexpr char kTextLiveStream[] = "Live Stream";
constexpr char kTextMotionLogs[] = "Motion Logs";
constexpr char kTextNoImages[] = "No Images";

// A camera without a WAP device node gets stills of this size in its deck.
constexpr int kDefaultWapWidth = 80;
constexpr int kDefaultWapHeight = 60;

constexpr char kWmlProlog[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" \"http://www.wapforum.org/DTD/wml_1.1.xml\">\n";

// A std::string must not be built from a null pointer, so null becomes empty text here.
std::string OrEmpty(const char* text) { return text ? text : ""; }

// One card of the camera deck.
void AppendCard(std::string& deck, const char* id, const std::string& title, const char* onTimer,
                const char* playLabel, const char* playTarget, const std::string& backAddress,
                const std::string& image, const char* alt) {
  // The arguments go into the deck as they are: title and backAddress must come in already escaped
  // for WML, and image must hold no character that needs escaping.
  deck += "  <card id=\"";
  deck += id;
  deck += "\" title=\"" + title + "\"";
  if (onTimer) {
    deck += " ontimer=\"";
    deck += onTimer;
    // WML counts timers in tenths of a second, so 50 moves on to the onTimer card after five
    // seconds.
    deck += "\">\n    <timer value=\"50\"/>\n";
  } else {
    deck += ">\n";
  }
  deck += "    <do type=\"unknown\" label=\"";
  deck += playLabel;
  deck += "\">\n      <go href=\"";
  deck += playTarget;
  deck += "\"/>\n    </do>\n";
  deck += "    <do type=\"prev\" label=\"";
  deck += kTextIndex;
  deck += "\">\n      <go href=\"" + backAddress + "\"/>\n    </do>\n";
  deck += "    <p align=\"center\"><img src=\"" + image + "\" alt=\"";
  deck += alt;
  deck += "\"/></p>\n  </card>\n";
}

}  // namespace

CMobilePages::CMobilePages(std::string installFolder) : m_installFolder(std::move(installFolder)) {}

std::string CMobilePages::PagePath(const std::string& relative) const {
  return InstallPaths::Join(m_installFolder, relative);
}

// The disk is looked at only when motionLogs is set. The error_code overload turns a failed lookup
// into false instead of an exception, and the page is then not linked.
bool CMobilePages::MotionLogsLinked(bool motionLogs) const {
  std::error_code error;
  return motionLogs && std::filesystem::exists(PagePath("Webcast\\MotDet\\windex.html"), error);
}

const CWirelessNode* CMobilePages::FindWirelessChild(const CSourceNode* source, int kind) {
  if (!source) return nullptr;
  for (std::size_t i = 0; i < source->ChildCount(); ++i) {
    const CSourceNode* child = source->ChildAt(i);
    if (child->Type() != kNodeWireless) continue;
    // The type number alone does not give access to the wireless fields, so the cast is checked
    // too. A wireless child of another kind is passed over and the search goes on.
    const auto* wireless = dynamic_cast<const CWirelessNode*>(child);
    if (wireless && wireless->m_kind == kind) return wireless;
  }
  return nullptr;
}

void CMobilePages::WriteCameraPages(const CSourceNode* camera, int index, const char* indexPageName) const {
  if (!camera) return;
  WriteWmlDeck(camera, index, indexPageName, "wml");

  int device = -1;
  int input = -1;
  GetNodeDeviceVideo(camera, &device, &input);
  const std::string title = EscapeHtml(camera->m_name);
  // The loop begins at i-mode because WAP has its own deck, written above. FindWirelessKind is
  // used without a null check, so every kind from here up to kWirelessKindCount needs an entry in
  // its table.
  for (int kind = kWirelessImode; kind < kWirelessKindCount; ++kind) {
    const char* shortName = FindWirelessKind(kind)->shortName;
    std::string page = "<html><head><title>" + title + "</title></head><body>\n";
    // The CGI program gets the video input counted from 0 while the node gives it from 1: input 1
    // is sent as "-vid+0". The address goes up one folder since the page lies in dynamicindex.
    page += "<img src=\"../cgi/nph-still.exe?-dev+" + std::to_string(device) + "+-vid+" + std::to_string(input - 1) +
            "+-" + shortName + "\"><br>";
    page += "</body></html>\n";
    WriteWholePage(PagePath("Webcast\\dynamicindex\\cam" + std::to_string(index) + "_" + shortName + ".html"), page);
  }
}

void CMobilePages::WriteWmlDeck(const CSourceNode* camera, int index, const char* indexPageName,
                                const char* extension) const {
  if (!camera || !extension) return;
  int width = kDefaultWapWidth;
  int height = kDefaultWapHeight;
  // A wireless WAP child of the camera overrides both default sizes; its width and height go into
  // the image address unchanged.
  if (const CWirelessNode* wap = FindWirelessChild(camera, kWirelessWap)) {
    width = wap->m_width;
    height = wap->m_height;
  }
  int device = -1;
  int input = -1;
  GetNodeDeviceVideo(camera, &device, &input);

  const std::string image = "/cgi/nph-pict.exe?-gw+" + std::to_string(width) + "+-gh+" + std::to_string(height) +
                            "+-dev+" + std::to_string(device) + "+-vid+" + std::to_string(input - 1) + "+-wap+11";
  // The deck lies one folder below the index, hence "../": the page name "index" with "wml" gives
  // "../index.wml". Escaping comes after the joining, so it covers the whole address.
  const std::string back = EscapeWml("../" + OrEmpty(indexPageName) + "." + extension);
  const std::string title = EscapeWml(camera->m_name);

  std::string deck = kWmlProlog;
  deck += "<wml>\n  <head>\n    <meta forua=\"true\" http-equiv=\"Cache-Control\" content=\"max-age=0\"/>\n  </head>\n";
  // The first card shows a still and waits for "Play". The second and third are alike and lead to
  // each other by timer, which makes the phone load the picture again and again as a kind of live
  // stream; the max-age of 0 above asks it not to reuse an old copy. "Stop" goes back to the first
  // card, which has no timer.
  AppendCard(deck, "card1", title, nullptr, kTextPlay, "#card2", back, image, kTextStillImage);
  AppendCard(deck, "card2", title, "#card3", kTextStop, "#card1", back, image, kTextLiveStream);
  AppendCard(deck, "card3", title, "#card2", kTextStop, "#card1", back, image, kTextLiveStream);
  deck += "\n</wml>\n";
  WriteWholePage(PagePath("Webcast\\dynamicindex\\cam" + std::to_string(index) + "." + extension), deck);
}

void CMobilePages::WriteIndexPages(const char* indexPageName, const CSourceNode* const* cameras, int count,
                                   bool motionLogs) const {
  // The name becomes part of a file path, so one with a separator could lead out of the web root
  // folder.
  if (!cameras || !indexPageName || !IsPlainPageName(indexPageName)) return;
  WriteWmlIndex(indexPageName, cameras, count, motionLogs, "wml");

  // Looked up once, so that the HTML index pages of all kinds agree on the link.
  const bool motionLink = MotionLogsLinked(motionLogs);
  for (int kind = kWirelessImode; kind < kWirelessKindCount; ++kind) {
    const WirelessKindInfo* info = FindWirelessKind(kind);
    std::string page = "<html><head><title>" + EscapeHtml(info->deviceName) + "</title></head><body>\n";
    bool linked = false;
    for (int j = 0; j < count; ++j) {
      const CSourceNode* camera = cameras[j];
      // A skipped camera still uses up its number: with cameras 0 and 2 on and 1 off, the links go
      // to cam0 and cam2. Renumbering here would break the match with the files of
      // WriteCameraPages.
      if (!camera || !camera->IsWebcast()) continue;
      page += "<a href=\"dynamicindex/cam" + std::to_string(j) + "_" + info->shortName + ".html\">" +
              EscapeHtml(camera->m_name) + "</a><br>\n";
      linked = true;
    }
    if (motionLink) {
      page += "<br><a href=\"motdet/windex.html\">Motion Logs</a><br>\n";
      linked = true;
    }
    // A motion log link alone is enough to suppress this line.
    if (!linked) page += "No available images\n";
    page += "</body></html>\n";
    WriteWholePage(PagePath(std::string("Webcast\\") + indexPageName + "_" + info->shortName + ".html"), page);
  }
}

void CMobilePages::WriteWmlIndex(const char* indexPageName, const CSourceNode* const* cameras, int count,
                                 bool motionLogs, const char* extension) const {
  // Checked here as well because this method is public and can be called without WriteIndexPages.
  if (!cameras || !extension || !indexPageName || !IsPlainPageName(indexPageName)) return;
  std::string deck = kWmlProlog;
  deck += "<wml>\n  <card id=\"card1\" title=\"" + EscapeWml(indexPageName) + "\">\n";
  bool linked = false;
  for (int j = 0; j < count; ++j) {
    const CSourceNode* camera = cameras[j];
    if (!camera || !camera->IsWebcast()) continue;
    // The camera decks are linked with the index deck's own extension, so WriteWmlDeck must have
    // been given the same one.
    deck += "    <p><a href=\"dynamicindex/cam" + std::to_string(j) + "." + extension + "\">" +
            EscapeWml(camera->m_name) + "</a></p>\n";
    linked = true;
  }
  if (MotionLogsLinked(motionLogs)) {
    deck += "<p><a href=\"motdet/windex.html\">";
    deck += kTextMotionLogs;
    deck += "</a></p>\n";
    linked = true;
  }
  if (!linked) {
    deck += "<p>";
    deck += kTextNoImages;
    deck += "</p>\n";
  }
  deck += "  </card>\n\n</wml>\n";
  WriteWholePage(PagePath(std::string("Webcast\\") + indexPageName + "." + extension), deck);
}
