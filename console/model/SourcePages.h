#pragma once
// The per-source pages of a capture device: for every camera two applet pages, "cam<i>av"
// (with audio) and "cam<i>vo" (video only), in the web root's "dynamicindex" folder. The
// console model fills one SourcePageSettings per page; a generator writes it.

#include <memory>
#include <string>

class CSourceNode;

// What one page is made of (the page generator's settings as the per-source writer sets them).
struct SourcePageSettings {
  std::string installDir;          // pages go below its "webcast" folder
  std::string folder = "dynamicindex";
  std::string bodyTemplate = "framedapplet.tpl";
  std::string pageName;            // "cam%dav" / "cam%dvo", without ".html"
  std::string indexName;           // "DynIndex Name": the back link and the dynamic index
  bool jsIndex = false;            // "Use JSIndex"
  bool motDet = false;             // "DynIndex MDLogs"
  bool mirror = false;             // "DynIndex Mirror"
  bool clip = false;               // "DynIndex Clips"
  int pageKind = 4;
  int device = -1;                 // capture device number
  int audioRate = 4;               // "Audio Rate"
  int framePeriodMs = 601;
  int width = 0, height = 0;       // the frame size the capture program reports
  std::string cgiParams;           // "-video+%d" with the input counted from 0
  std::string title;               // the camera's name (text: the generator escapes it)
  int input = 1;                   // counted from 1
  int cameraIndex = 0;             // position in the camera list
  bool audio = false;
  const CSourceNode* source = nullptr;
};

class ISourcePageGenerator {
 public:
  virtual ~ISourcePageGenerator() = default;
  // Writes the page; false when nothing was written.
  virtual bool GeneratePage(const SourcePageSettings& settings) = 0;
};

// The generator of the suite's pages: the frame template "main.tpl" with the body template in
// its "Body" sub point, from the install folder's "programs/templates".
std::unique_ptr<ISourcePageGenerator> MakeTemplatePageGenerator();

// The default frame period of a rate value: 77000 / rate held to 33..1000 ms.
int DefaultFramePeriod(int rateValue);
