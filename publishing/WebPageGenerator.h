#pragma once
// CWebPageGenerator: one video source as an HTML page in the web root (the install folder's
// webcast folder): the frame template "main.tpl" with a body template (callers set
// "framedapplet.tpl") at its sub point "Body", showing the source through the applet named
// below. The settings of one page are its public fields; the callers fill some of them directly
// before GeneratePage. The New Web Page dialog (publishing/dialogs) edits one generator, and the
// main window uses one without a window for the per-source pages (WriteSourcePages).
//
// Texts from the user and the tree (title, page names) are escaped before they stand in a page.
// A page is written beside its place and renamed into it once it is whole, so a failed run
// leaves the old page (and a missing template is a failure, not an empty page).
//
// The applets ("Quorvex.jar" with class QuorCAM, "Quorvex_av.jar" with QuorvexAVideo) and the
// audio program ("nph-sound.exe") that the page names are not part of the suite; a browser
// shows the picture of the frame program "nph-still.exe" in the applet's place.
// Main window's thread.

#include <string>
#include <vector>

#include "common/InstallationSettings.h"
#include "publishing/DynamicIndex.h"

class CSourceNode;

// The dialog's values that the applet snippet is built from.
struct AppletSnippetValues {
  std::string widthText;    // the Width edit as it stands
  std::string heightText;   // the Height edit as it stands
  bool audio = true;        // Webcast Audio with Video
  int audioBitRate = 8;     // the selected quality's value
};

class CWebPageGenerator {
 public:
  // installFolder: "Installed Dir". sourceNode (may be null): the camera, whose registry key
  // gives "Compression Rate" and "Period". port: the web server's, 80 meaning none in addresses.
  // Reads the host name ("Host Name" under "Dynamic DNS", at most 50 characters) and builds the
  // URL prefix from it and the dynamic DNS domain, unless it is empty or begins with "_", and
  // the installation's bandwidth ceiling.
  CWebPageGenerator(std::string installFolder, const CSourceNode* sourceNode, int port);

  // Writes the page; false when nothing was written: no measurable "top.gif", a template that
  // is missing or fails, or a file that cannot be written. readCompression: take the source's
  // "Compression Rate" (default 65), else 0.
  bool GeneratePage(bool readCompression);
  // Measures the frame image "<frame path>/top.gif" beside the page to be written at pagePath
  // (a GIF: the height of its first image gives FrameSize = capture width x height / 320 and
  // FrameWidth = capture width + 2 x FrameSize). False, with the settings unchanged, for an
  // empty path, a missing file or one without an image.
  bool MeasureFrameImage(const std::string& pagePath);
  // The applet HTML snippet of the dialog, one row per "\r\n".
  std::string BuildAppletHtml(const AppletSnippetValues& values) const;

  // The query of the picture a browser without applets loads: "-device+<device number>+" and
  // the applet's CGI parameters, so that each camera of a page shows its own picture (the
  // applet is told the device apart, in DEVICE).
  std::string PictureParams() const;
  // The page's file: "<install>/webcast[/<folder>]/<page name>.html".
  std::string PagePath() const;
  // The address the dialog previews: "http://<host>.<domain>/<file name>.html" (no port).
  std::string UrlPreview(const std::string& fileName) const;
  // The frame period default of the bandwidth ceiling (InstallationSettings::DefaultFramePeriodMs).
  int DefaultFramePeriod() const;

  const std::string& InstallFolder() const { return m_installFolder; }
  int Port() const { return m_port; }

  // The page settings, in the order of the dialog's fields.
  const CSourceNode* m_sourceNode;
  int m_camIndex = 0;
  std::string m_bodyTemplate = "template.html";  // file name in "programs/templates"
  std::string m_backLinkPage;    // BackLink "../<page>.html"; HasBack when not empty
  std::string m_captionName;     // the dialog's caption names it when not empty
  int m_deviceNumber = 0;
  int m_inputIndex = 0;          // the source's input, counted from 0
  int m_resetWidth = 320;
  int m_resetHeight = 240;
  std::string m_urlPrefix;       // "http://<host>.<domain>[:<port>]", empty without a host name
  std::string m_folder;          // subfolder of the web root; empty: the web root itself
  std::string m_hostName;
  std::string m_pageInfo;
  bool m_audio = false;
  int m_audioQuality = 2;        // 8 high, 4 medium, 2 low
  std::string m_title;
  int m_framePeriod = 0;         // ms
  int m_captureWidth = 320;
  int m_captureHeight = 240;
  int m_frameImageWidth = 0;
  int m_frameImageHeight = 0;
  int m_frameWidth = 0;
  int m_frameSize = 0;
  std::string m_pageName;        // without ".html"
  std::string m_cgiParams;       // the applet's: "-video+<input>"
  bool m_expanded = false;
  bool m_jscript = false;
  bool m_motDet = false;
  bool m_mirror = false;
  bool m_clip = false;
  std::string m_cgiName = "nph-still.exe";
  std::string m_rootPath = "..";
  std::string m_indexPageName;
  std::string m_framePath = "../dynamicindex/images";
  int m_bandwidthCeiling = InstallationSettings::kDefaultBandwidthCeiling;  // kbps

 private:
  std::string m_installFolder;
  int m_port;
};

// The title as the applet reads it from PAGE_INFO: '\' doubled first, then '"' as "\." and ';'
// as "\,", so the text decodes back unchanged.
std::string EscapePageInfoTitle(const std::string& title);

// The main window's per-source pages of capture device `device`: for every camera i of the
// camera list on that device, "dynamicindex/cam<i>av.html" (with audio) and
// "dynamicindex/cam<i>vo.html" (video only), each at the camera's frame size (sizes[i]; the
// default 320 x 240 when unknown) and "Period". Results are not reported.
void WriteSourcePages(const WebPageSite& site, int device, const std::vector<const CSourceNode*>& cameras,
                      const std::vector<FrameSize>& sizes, int bandwidthCeiling);

// The Create Web Page command's settings for the selected node's device and input (counted from
// 1), its capture size and its name (the dialog's caption).
void PrepareCreatePage(CWebPageGenerator& page, const WebPageSettings& settings, int device, int input, FrameSize capture,
                       const std::string& captionName);

// The size of the first image of a GIF file (GIF87a/GIF89a, little-endian): the header, the
// screen descriptor and its colour table, extensions skipped block by block, up to the first
// image descriptor. False for a file that cannot be read, ends early or holds no image.
bool ReadGifImageSize(const std::string& path, int* width, int* height);
