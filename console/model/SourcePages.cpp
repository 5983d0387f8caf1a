// The per-source pages of a capture device and the suite's page generator behind them.
#include "console/model/SourcePages.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/CaptureWindowMessages.h"
#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "console/model/ConsoleModel.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "publishing/MarkupText.h"
#include "publishing/MobilePages.h"
#include "publishing/TemplateEngine.h"

namespace {

// The applet's page information: quotation marks become "\.", semicolons "\,", then every
// backslash is doubled; the result is made safe for the page it stands in.
std::string PageInfoTitle(const std::string& title) {
  std::string out;
  for (char c : title) {
    if (c == '"') {
      out += "\\.";
    } else if (c == ';') {
      out += "\\,";
    } else {
      out += c;
    }
  }
  std::string doubled;
  for (char c : out) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  return EscapeHtml(doubled);
}

// A name in a page: escaped for HTML, and its backslashes as references too, so that it cannot
// end a JavaScript string that a template puts it in.
std::string EscapeForPage(const std::string& text) {
  std::string out;
  for (char c : EscapeHtml(text)) {
    if (c == '\\') {
      out += "&#92;";
    } else {
      out += c;
    }
  }
  return out;
}

// The frame image's size from a GIF's first image descriptor; false when there is none.
bool MeasureGif(const std::string& path, int& width, int& height) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() < (1u << 24)) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  std::size_t at = 13;
  if (bytes.size() < at) return false;
  if (bytes[10] & 0x80) at += 3u * (2u << (bytes[10] & 7));
  for (;;) {
    if (at >= bytes.size()) return false;
    const unsigned char introducer = bytes[at++];
    if (introducer == 0x2C) break;
    if (introducer != 0x21) return false;
    if (++at > bytes.size()) return false;  // the label
    for (;;) {
      if (at >= bytes.size()) return false;
      const unsigned size = bytes[at++];
      if (size == 0) break;
      at += size;
    }
  }
  if (at + 9 > bytes.size()) return false;
  width = bytes[at + 4] | bytes[at + 5] << 8;
  height = bytes[at + 6] | bytes[at + 7] << 8;
  return true;
}

class CTemplatePageGenerator : public ISourcePageGenerator {
 public:
  bool GeneratePage(const SourcePageSettings& s) override {
    const std::string folder = s.folder.empty() ? std::string("Webcast") : "Webcast\\" + s.folder;
    const std::string pagePath = InstallPaths::Join(s.installDir, folder + "\\" + s.pageName + ".html");
    const std::string templates = InstallPaths::Join(s.installDir, "Programs\\templates");
    const std::string framePath = "../dynamicindex/images";
    int imageWidth = 0;
    int imageHeight = 0;
    if (!MeasureGif(InstallPaths::Join(s.installDir, folder + "\\" + framePath + "/top.gif"), imageWidth, imageHeight)) {
      return false;
    }
    const int frameSize = s.width * imageHeight / 320;
    const int frameWidth = s.width + 2 * frameSize;
    int compression = 65;
    if (s.source) {
      CRegKeyEntry key;
      const char* product = GetProductKey();
      const std::string path = std::string(product ? product : "") + "\\" + s.source->GetRegistryPath();
      if (key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ) == platform::ERROR_SUCCESS) {
        compression = static_cast<int>(key.GetDwordDefault("Compression Rate", 65));
      }
    }
    char showAdmin[kProductStringMax] = {};
    ReadProductString("", "ShowAdminInfo", "1", showAdmin, sizeof showAdmin);
    const bool privacy = showAdmin[0] == '0';
    const std::string title = EscapeForPage(s.title);
    const std::string backLink = EscapeForPage("../" + s.indexName + ".html");
    char info[1024];
    std::snprintf(info, sizeof info, "NM:%s;WD:%d;HT:%d;UA:%d;AQ:%d", PageInfoTitle(s.title).c_str(), s.width, s.height,
                  s.audio ? 1 : 0, s.audioRate);

    CTemplateEngine body(s.installDir);
    body.SetVarInt("AudioBitRate", s.audioRate);
    body.SetVar("ACGIName", "nph-sound.exe");
    body.SetVar("HTMLTitle", title);
    body.SetVarInt("FrameRate", s.framePeriodMs);
    body.SetVarInt("CaptureWidth", s.width);
    body.SetVarInt("CaptureHeight", s.height);
    body.SetVarInt("FrameWidth", frameWidth);
    body.SetVarInt("FrameSize", frameSize);
    body.SetVar("CGIParams", s.cgiParams);
    body.SetVar("BackLink", backLink);
    body.SetVar("Archive", s.audio ? "Quorvex_av" : "Quorvex");
    body.SetVarInt("PrivacyVal", privacy ? 1 : 0);
    body.SetVar("Class", s.audio ? "QuorvexAVideo" : "QuorCAM");
    body.SetVarInt("DeviceNum", s.device);
    body.SetVarInt("Compression", compression);
    body.SetVarInt("CamIndex", s.cameraIndex);
    body.SetVar("PageInfo", info);
    body.SetVar("CGIName", "nph-still.exe");
    body.SetVar("FramePath", framePath);
    body.SetFlag("Audio", s.audio);
    body.SetFlag("JScript", s.jsIndex);

    CTemplateEngine frame(s.installDir);
    frame.SetVar("HTMLTitle", title);
    frame.SetVar("LogoImage", "logo.gif");
    frame.SetVar("BackLink", backLink);
    frame.SetVar("ImagePath", framePath);
    frame.SetVar("RootPath", "..");
    frame.SetVar("DynPageName", EscapeForPage(s.indexName));
    frame.SetFlag("JScript", s.jsIndex);
    frame.SetFlag("HasBack", !s.indexName.empty());
    frame.SetFlag("Clip", s.clip);
    frame.SetFlag("MotDet", s.motDet);
    frame.SetFlag("Mirror", s.mirror);

    const std::string mainTemplate = templates + "/main.tpl";
    const std::string bodyTemplate = templates + "/" + s.bodyTemplate;
    for (;;) {
      const TemplateResult result = frame.Run(pagePath, mainTemplate);
      if (result == TemplateResult::Done) return true;
      if (result == TemplateResult::Error) return false;
      if (frame.IsStoppedAt("Body")) {
        body.Reset();
        while (true) {
          const TemplateResult inner = body.RunOnFile(frame.Output(), bodyTemplate);
          if (inner == TemplateResult::Done || inner == TemplateResult::Error) break;
        }
      }
    }
  }
};

}  // namespace

std::unique_ptr<ISourcePageGenerator> MakeTemplatePageGenerator() { return std::make_unique<CTemplatePageGenerator>(); }

int DefaultFramePeriod(int rateValue) {
  if (rateValue <= 0) return 1000;
  return std::clamp(77000 / rateValue, 33, 1000);
}

void CConsoleModel::WriteSourcePages(int device, bool restore) {
  if (device < 0) return;
  const platform::HWND capture = GetCaptureWindow(device);
  if (!capture) return;
  if (!m_pageGenerator) m_pageGenerator = MakeTemplatePageGenerator();
  SourcePageSettings settings;
  settings.installDir = InstallDir();
  settings.indexName = m_settings.dynIndexName;
  settings.jsIndex = m_settings.useJsIndex;
  settings.motDet = m_settings.dynIndexMdLogs;
  settings.mirror = m_settings.dynIndexMirror;
  settings.clip = m_settings.dynIndexClips;
  settings.device = device;
  settings.audioRate = m_settings.audioRate;
  const int defaultPeriod = DefaultFramePeriod(m_settings.rateValue);
  CMobilePages mobile(InstallDir());
  // Cameras are held by position: the list is fixed after the build, and the frame-size query
  // only waits (it handles no posted message).
  std::vector<std::pair<std::size_t, int>> restores;
  for (std::size_t i = 0; i < m_cameras.size(); ++i) {
    CSourceNode* camera = m_cameras[i];
    int cameraDevice = -1;
    int input = 0;
    if (!GetNodeDeviceVideo(camera, &cameraDevice, &input) || cameraDevice != device) continue;
    int period = defaultPeriod;
    {
      CRegKeyEntry key;
      const std::string path = ProductKey() + "\\" + camera->GetRegistryPath();
      if (key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ) == platform::ERROR_SUCCESS) {
        period = static_cast<int>(key.GetDwordDefault("Period", static_cast<platform::DWORD>(defaultPeriod)));
      }
    }
    platform::DWORD_PTR size = 0;
    if (!platform::SendMessageTimeout(capture, WM_CAPTURE_FRAME_SIZE, 0, static_cast<platform::LPARAM>(input - 1),
                                      platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, kFrameSizeTimeoutMs, &size)) {
      size = 0;
    }
    settings.width = static_cast<int>(size & 0xFFFF);
    settings.height = static_cast<int>((size >> 16) & 0xFFFF);
    m_cameraSizes[i] = {settings.width, settings.height};
    settings.cgiParams = "-video+" + std::to_string(input - 1);
    settings.title = camera->m_name;
    settings.input = input;
    settings.framePeriodMs = period;
    settings.cameraIndex = static_cast<int>(i);
    settings.source = camera;
    settings.audio = true;
    settings.pageName = "cam" + std::to_string(i) + "av";
    m_pageGenerator->GeneratePage(settings);
    settings.audio = false;
    settings.pageName = "cam" + std::to_string(i) + "vo";
    m_pageGenerator->GeneratePage(settings);
    mobile.WriteCameraPages(camera, static_cast<int>(i), m_settings.dynIndexName.c_str());
    if (restore) restores.emplace_back(i, camera->m_autostart);
  }
  for (const auto& [index, on] : restores) {
    if (index < m_cameras.size()) SetWebcasting(m_cameras[index], on != 0, false);
  }
  if (m_settings.useJsIndex) m_view->WriteDynamicIndex();
}

void CConsoleModel::WriteMobileIndexPages() {
  CMobilePages mobile(InstallDir());
  std::vector<const CSourceNode*> cameras(m_cameras.begin(), m_cameras.end());
  mobile.WriteIndexPages(m_settings.dynIndexName.c_str(), cameras.data(), static_cast<int>(cameras.size()),
                         m_settings.dynIndexMdLogs);
}
