/*
 * Writes the HTML pages that show a camera, and builds an applet snippet as a string. A caller
 * constructs a CWebPageGenerator, fills its public members and then calls GeneratePage, which
 * measures the frame image, hands the members to two template engines and moves the finished file
 * into place. The members are the only link between these steps, so they must be set before the
 * call. WriteSourcePages does this for each camera of one device, while PrepareCreatePage only
 * fills the members and leaves generating to its caller.
 */
#include "publishing/WebPageGenerator.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "publishing/MarkupText.h"
#include "publishing/PageFiles.h"
#include "publishing/ProductValues.h"
#include "publishing/TemplateRuns.h"
#include "sourcetree/SourceNode.h"

using platform::DWORD;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHostNameMax = 50;
constexpr int kDefaultCompression = 65;

// Reads one byte; false at the end of the file.
bool ReadByte(std::FILE* file, unsigned char* byte) {
  // Kept as an int so that the byte 0xFF stays distinct from EOF.
  const int c = std::fgetc(file);
  if (c == EOF) return false;
  *byte = static_cast<unsigned char>(c);
  return true;
}

bool ReadBytes(std::FILE* file, unsigned char* bytes, std::size_t count) {
  return std::fread(bytes, 1, count, file) == count;
}

// Skips count bytes; false when the file ends before them.
bool SkipBytes(std::FILE* file, std::size_t count) {
  unsigned char scratch[256];
  while (count > 0) {
    // The skipped data passes through a small buffer in steps: 768 bytes take three rounds of 256.
    // A short read shows that the file ended too early, which a seek past the end would not.
    const std::size_t step = std::min(count, sizeof scratch);
    if (!ReadBytes(file, scratch, step)) return false;
    count -= step;
  }
  return true;
}

// An empty result means that there is no key to read, either for want of a node or because its
// registry path is empty. Otherwise the path gets the leading backslash that the product keys in
// this file carry.
std::string NodeKey(const CSourceNode* node) {
  if (!node) return {};
  const std::string path = node->GetRegistryPath();
  return path.empty() ? std::string() : "\\" + path;
}

// A DWORD of the node's key; the default without a node or key.
int NodeDword(const CSourceNode* node, const char* name, int defaultValue) {
  const std::string key = NodeKey(node);
  if (key.empty()) return defaultValue;
  return static_cast<int>(ReadProductDword(key.c_str(), name, static_cast<DWORD>(defaultValue)));
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // Searching on from behind the inserted text lets a replacement contain what it replaces;
  // doubling backslashes in EscapePageInfoTitle would otherwise never end. from must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string DynamicDnsDomain() { return ReadProductText("\\Dynamic DNS", "Domain", ""); }

}  // namespace

// Walks the blocks of a GIF up to its first image and takes that image's size, not the logical
// screen's. The outputs are written only when true is returned.
bool ReadGifImageSize(const std::string& path, int* width, int* height) {
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rbe");
  if (!file) return false;
  bool found = false;
  unsigned char header[6];
  unsigned char screen[7];
  if (ReadBytes(file, header, sizeof header) && ReadBytes(file, screen, sizeof screen)) {
    bool ok = true;
    // The high bit announces a global colour table of 3 bytes for each of 2^(n+1) colours, n being
    // the low three bits. With n = 7 that is 3 << 8 = 768 bytes, which must be skipped to reach
    // the first block.
    if (screen[4] & 0x80) ok = SkipBytes(file, 3u << ((screen[4] & 7) + 1));
    unsigned char introducer = 0;
    while (ok && !found) {
      if (!ReadByte(file, &introducer) || introducer == 0x3B) break;  // the trailer, or the end: no image
      if (introducer == 0x2C) {
        unsigned char descriptor[9];
        // Sizes are stored low byte first after the left and top offsets, so bytes 0x40 0x01 mean
        // 320.
        if (ReadBytes(file, descriptor, sizeof descriptor)) {
          *width = descriptor[4] | descriptor[5] << 8;
          *height = descriptor[6] | descriptor[7] << 8;
          found = true;
        }
        break;
      }
      // Past the image and trailer cases only an extension may follow; at another byte the block
      // structure is lost and the search stops.
      if (introducer != 0x21) break;
      unsigned char label = 0;
      unsigned char size = 0;
      ok = ReadByte(file, &label);
      // Sub-blocks up to the empty one; the end of the file inside them ends the search.
      while (ok && (ok = ReadByte(file, &size)) && size != 0) ok = SkipBytes(file, size);
    }
  }
  std::fclose(file);
  return found;
}

std::string EscapePageInfoTitle(const std::string& title) {
  std::string text = title;
  // Backslashes are doubled first, because the next two steps insert backslashes of their own. The
  // semicolon must go since it separates the fields of m_pageInfo. For example, a;"b becomes
  // a\,\.b.
  ReplaceAll(text, "\\", "\\\\");
  ReplaceAll(text, "\"", "\\.");
  ReplaceAll(text, ";", "\\,");
  return text;
}

CWebPageGenerator::CWebPageGenerator(std::string installFolder, const CSourceNode* sourceNode, int port)
    : m_sourceNode(sourceNode), m_installFolder(std::move(installFolder)), m_port(port) {
  // This ceiling is a starting value from the installation; a caller may replace it before asking
  // for DefaultFramePeriod, as WriteSourcePages does.
  m_bandwidthCeiling = InstallationSettings::BandwidthCeiling(m_installFolder);
  m_hostName = ReadProductText("\\Dynamic DNS", "Host Name", "", kHostNameMax);
  // Without a usable host name no prefix is built here, and the port plays no part.
  if (!m_hostName.empty() && m_hostName[0] != '_') {
    m_urlPrefix = "http://" + m_hostName + "." + DynamicDnsDomain();
    if (m_port != 80) m_urlPrefix += ":" + std::to_string(m_port);
  }
}

int CWebPageGenerator::DefaultFramePeriod() const {
  return InstallationSettings::DefaultFramePeriodMs(m_bandwidthCeiling);
}

std::string CWebPageGenerator::PagePath() const {
  // The separator belongs to the folder, so an empty m_folder puts the page straight into Webcast.
  // Folder "dynamicindex" and page "cam0av" give "Webcast\dynamicindex\cam0av.html".
  const std::string folder = m_folder.empty() ? std::string() : m_folder + "\\";
  return InstallPaths::Join(m_installFolder, "Webcast\\" + folder + m_pageName + ".html");
}

std::string CWebPageGenerator::UrlPreview(const std::string& fileName) const {
  return "http://" + m_hostName + "." + DynamicDnsDomain() + "/" + fileName + ".html";
}

bool CWebPageGenerator::MeasureFrameImage(const std::string& pagePath) {
  if (pagePath.empty()) return false;
  const fs::path folder = fs::path(pagePath).parent_path();
  int width = 0;
  int height = 0;
  // m_framePath is taken relative to the page's folder, as a browser resolves it. The members are
  // touched only after a successful read.
  if (!ReadGifImageSize((folder / m_framePath / "top.gif").string(), &width, &height)) return false;
  m_frameImageWidth = width;
  m_frameImageHeight = height;
  // The border scales with the picture, 320 pixels being the width at which top.gif keeps its own
  // height. A height of 20 gives a border of 20 and a frame width of 360 at 320 pixels, but 10 and
  // 180 at 160 pixels.
  m_frameSize = m_captureWidth * height / 320;
  m_frameWidth = m_captureWidth + 2 * m_frameSize;
  return true;
}

bool CWebPageGenerator::GeneratePage(bool readCompression) {
  // Without readCompression the page gets 0 instead of the camera's stored rate.
  const int compression = readCompression ? NodeDword(m_sourceNode, "Compression Rate", kDefaultCompression) : 0;
  const std::string bodyTemplate = InstallPaths::Join(m_installFolder, "Programs\\templates\\" + m_bodyTemplate);
  const std::string page = PagePath();
  // Only a leading "0" in the setting turns privacy on; an absent value reads as "1" and leaves it
  // off.
  const bool privacy = ReadProductText("", "ShowAdminInfo", "1").starts_with("0");
  m_pageInfo = "NM:" + EscapePageInfoTitle(m_title) + ";WD:" + std::to_string(m_captureWidth) +
               ";HT:" + std::to_string(m_captureHeight) + ";UA:" + (m_audio ? "1" : "0") +
               ";AQ:" + std::to_string(m_audioQuality);
  // This has to run before the engines are filled, since it computes m_frameWidth and m_frameSize.
  // A missing or unreadable image ends the work before any output file exists.
  if (!MeasureFrameImage(page)) return false;

  const std::string backLink = "../" + EscapeHtml(m_backLinkPage) + ".html";
  CTemplateEngine body(m_installFolder);
  body.SetVarInt("AudioBitRate", m_audioQuality);
  body.SetVar("ACGIName", "nph-sound.exe");
  // Text that may hold markup characters is escaped before it goes into the page; numbers and
  // fixed words are passed as they are.
  body.SetVar("HTMLTitle", EscapeHtml(m_title));
  body.SetVarInt("FrameRate", m_framePeriod);
  body.SetVarInt("CaptureWidth", m_captureWidth);
  body.SetVarInt("CaptureHeight", m_captureHeight);
  body.SetVarInt("FrameWidth", m_frameWidth);
  body.SetVarInt("FrameSize", m_frameSize);
  body.SetVar("CGIParams", EscapeHtml(m_cgiParams));
  body.SetVar("PictureParams", EscapeHtml(PictureParams()));
  body.SetVar("BackLink", backLink);
  body.SetVar("Archive", m_audio ? "Quorvex_av" : "Quorvex");
  body.SetVarInt("PrivacyVal", privacy ? 1 : 0);
  body.SetVar("Class", m_audio ? "QuorvexAVideo" : "QuorCAM");
  body.SetVarInt("DeviceNum", m_deviceNumber);
  body.SetVarInt("Compression", compression);
  body.SetVarInt("CamIndex", m_camIndex);
  // Escaped twice for two readers: EscapePageInfoTitle protects the field separators within the
  // title, and EscapeHtml protects the attribute or text that holds the whole string.
  body.SetVar("PageInfo", EscapeHtml(m_pageInfo));
  body.SetVar("CGIName", EscapeHtml(m_cgiName));
  body.SetVar("FramePath", EscapeHtml(m_framePath));
  body.SetFlag("Audio", m_audio);
  body.SetFlag("JScript", m_jscript);

  CTemplateEngine frame(m_installFolder);
  frame.SetVar("HTMLTitle", EscapeHtml(m_title));
  frame.SetVar("LogoImage", "logo.gif");
  frame.SetVar("BackLink", backLink);
  frame.SetVar("ImagePath", EscapeHtml(m_framePath));
  frame.SetVar("RootPath", EscapeHtml(m_rootPath));
  frame.SetVar("DynPageName", EscapeHtml(m_indexPageName));
  frame.SetFlag("JScript", m_jscript);
  // BackLink is filled even when there is no page to go back to; this flag tells the frame
  // template whether there is one.
  frame.SetFlag("HasBack", !m_backLinkPage.empty());
  frame.SetFlag("Clip", m_clip);
  frame.SetFlag("MotDet", m_motDet);
  frame.SetFlag("Mirror", m_mirror);

  // Written beside the page and renamed over it once whole.
  const std::string fresh = page.substr(0, page.size() - 5) + ".htm_";
  bool bodyFailed = false;
  const TemplateResult result =
      RunFramedPage(frame, fresh, InstallPaths::Join(m_installFolder, "Programs\\templates\\main.tpl"), [&](std::FILE* stream) {
        // The body is written into the frame's open stream. Only Error counts as a failure here,
        // and it is passed out through bodyFailed because the callback's caller does not see it.
        if (RunTemplateOnFile(body, stream, bodyTemplate, CTemplateEngine::kMainBlock) == TemplateResult::Error) {
          bodyFailed = true;
        }
      });
  if (result != TemplateResult::Done || bodyFailed) {
    // The error_code overload keeps a failed removal from throwing. The page from an earlier run
    // has not been touched at this point.
    std::error_code error;
    fs::remove(fresh, error);
    return false;
  }
  return MovePageIntoPlace(fresh, page);
}

std::string CWebPageGenerator::PictureParams() const {
  // Device 2 with "-video+0" gives "-device+2+-video+0", so equal inputs of different devices have
  // different picture addresses.
  return "-device+" + std::to_string(m_deviceNumber) + "+" + m_cgiParams;
}

std::string CWebPageGenerator::BuildAppletHtml(const AppletSnippetValues& values) const {
  static constexpr const char* kRows[] = {
      "%%BeginAudio%%",
      "<applet archive=Quorvex_av.jar codebase=\"%%HostName%%/quorvex\" code=QuorvexAVideo.class name=Quorvex "
      "width=%%CaptureWidth%% height=%%CaptureHeight%%>",
      "    <param name=cabbase value=\"Quorvex_av.cab\">",
      "%%EndAudio%%",
      "%%BeginNoAudio%%",
      "<applet archive=Quorvex.jar codebase=\"%%HostName%%/quorvex\" code=QuorCAM.class name=Quorvex "
      "width=%%CaptureWidth%% height=%%CaptureHeight%%>",
      "    <param name=cabbase value=\"Quorvex.cab\">",
      "%%EndNoAudio%%",
      "    <param name=SERVER_NAME value=\"\">",
      "    <param name=IMAGE_TYPE value=\"JPEG\">",
      "    <param name=COMPRESSION value=\"%%Compression%%\">",
      "    <param name=CGI_BASE value=\"/cgi\">",
      "    <param name=CGI_NAME value=\"nph-still.exe?%%CGIParams%%\">",
      "%%BeginAudio%%",
      "    <param name=AUDIO_CGI_BASE value=\"/cgi\">",
      "    <param name=AUDIO_CGI_NAME value=\"nph-sound.exe?-encode%%AudioBitRate%%\">",
      "%%EndAudio%%",
      "    <param name=SERVER_PERIOD value=\"%%FrameRate%%\">",
      "    <param name=CAPTION_X value=\"0\">",
      "    <param name=CAPTION_Y value=\"0\">",
      "    <param name=LTIME_X value=\"0\">",
      "    <param name=LTIME_Y value=\"0\">",
      "    <param name=CTIME_X value=\"5\">",
      "    <param name=CTIME_Y value=\"12\">",
      "    <param name=DEVICE value=\"%%DeviceNum%%\">",
      "    <param name=PRIVACY value=\"%!PrivacyVal!%\">",
      "    <param name=SERVER_DESCRIPTION value=\"Web Video\">",
      "</applet>",
  };
  const int periodDefault = DefaultFramePeriod();
  int compression = -1;
  int frameRate = -1;
  // Without a source node both values stay at -1, and the limits below turn them into 1 and 33.
  if (m_sourceNode) {
    compression = NodeDword(m_sourceNode, "Compression Rate", kDefaultCompression);
    frameRate = NodeDword(m_sourceNode, "Period", periodDefault);
  }
  compression = std::clamp(compression, 1, 100);
  // A stored period below 33 is raised to 33, about 30 frames a second if read as milliseconds.
  frameRate = std::max(frameRate, 33);
  const bool privacy = ReadProductText("", "ShowAdminInfo", "1").starts_with("0");
  // Each row goes through the whole list in this order, so a value inserted early is still
  // searched for the tokens after it.
  const std::pair<const char*, std::string> tokens[] = {
      {"%%CaptureWidth%%", values.widthText},
      {"%%CaptureHeight%%", values.heightText},
      {"%%Compression%%", std::to_string(compression)},
      {"%%CGIParams%%", "-video+" + std::to_string(m_inputIndex)},
      {"%%AudioBitRate%%", std::to_string(values.audioBitRate)},
      {"%%FrameRate%%", std::to_string(frameRate)},
      {"%%DeviceNum%%", std::to_string(m_deviceNumber)},
      {"%%HostName%%", m_urlPrefix},
      {"%!PrivacyVal!%", privacy ? "1" : "0"},
  };

  std::string snippet;
  // Marker rows switch this flag and are never output themselves. With audio, the Audio markers
  // change nothing and the NoAudio pair hides the rows between them; without audio it is the other
  // way round. Pairs must not be nested, as one flag holds the state.
  bool skipping = false;
  for (const char* row : kRows) {
    const std::string_view text = row;
    if (text == "%%BeginAudio%%" || text == "%%EndAudio%%") {
      if (!values.audio) skipping = text == "%%BeginAudio%%";
      continue;
    }
    if (text == "%%BeginNoAudio%%" || text == "%%EndNoAudio%%") {
      if (values.audio) skipping = text == "%%BeginNoAudio%%";
      continue;
    }
    if (skipping) continue;
    std::string line(text);
    for (const auto& [token, value] : tokens) ReplaceAll(line, token, value);
    snippet += line + "\r\n";
  }
  return snippet;
}

void WriteSourcePages(const WebPageSite& site, int device, const std::vector<const CSourceNode*>& cameras,
                      const std::vector<FrameSize>& sizes, int bandwidthCeiling) {
  const WebPageSettings& settings = site.settings;
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    const CSourceNode* camera = cameras[i];
    int cameraDevice = -1;
    int input = -1;
    // Cameras of other devices are passed over, but i still counts them, so page names and
    // m_camIndex follow the position in the full list.
    if (!camera || !GetNodeDeviceVideo(camera, &cameraDevice, &input) || cameraDevice != device) continue;
    CWebPageGenerator page(site.installFolder, camera, 80);
    page.m_folder = "dynamicindex";
    page.m_bodyTemplate = "framedapplet.tpl";
    page.m_jscript = settings.useJsIndex;
    page.m_motDet = settings.motionLogs;
    page.m_mirror = settings.mirror;
    page.m_clip = settings.clips;
    page.m_indexPageName = settings.indexName;
    page.m_backLinkPage = settings.indexName;
    page.m_deviceNumber = device;
    page.m_audioQuality = settings.audioRate;
    // Must precede the next line, where DefaultFramePeriod derives its result from this ceiling.
    page.m_bandwidthCeiling = bandwidthCeiling;
    page.m_framePeriod = NodeDword(camera, "Period", page.DefaultFramePeriod());
    // sizes may be shorter than cameras; a missing or non-positive size leaves the generator's own
    // capture size in force.
    const FrameSize size = i < sizes.size() ? sizes[i] : FrameSize{};
    if (size.width > 0 && size.height > 0) {
      page.m_captureWidth = size.width;
      page.m_captureHeight = size.height;
    }
    // The input number counts from 1 and the parameter from 0, so input 1 becomes "-video+0".
    page.m_cgiParams = "-video+" + std::to_string(input - 1);
    page.m_title = camera->m_name;
    page.m_camIndex = static_cast<int>(i);
    page.m_audio = true;
    page.m_pageName = "cam" + std::to_string(i) + "av";
    page.GeneratePage(true);
    // The same object serves for the second page, since GeneratePage derives the page info, path
    // and applet class anew from the members. Camera 3 yields "cam3av" and "cam3vo".
    page.m_audio = false;
    page.m_pageName = "cam" + std::to_string(i) + "vo";
    page.GeneratePage(true);
  }
}

void PrepareCreatePage(CWebPageGenerator& page, const WebPageSettings& settings, int device, int input, FrameSize capture,
                       const std::string& captionName) {
  // Both sides must be positive; otherwise neither is taken over, so width and height stay a
  // matching pair.
  if (capture.width > 0 && capture.height > 0) {
    page.m_captureWidth = capture.width;
    page.m_captureHeight = capture.height;
  }
  page.m_audioQuality = settings.audioRate;
  page.m_rootPath.clear();
  page.m_framePath = "dynamicindex/images";
  page.m_motDet = settings.motionLogs;
  page.m_mirror = settings.mirror;
  page.m_clip = settings.clips;
  page.m_bodyTemplate = "framedapplet.tpl";
  page.m_indexPageName = settings.indexName;
  page.m_deviceNumber = device;
  // Stored counting from 0, as BuildAppletHtml puts it into "-video+" without further change.
  page.m_inputIndex = input - 1;
  page.m_captionName = captionName;
}
