#pragma once
// CMobilePages: the small pages for mobile devices in the web root, written without templates.
// For every webcast camera one WML 1.1 deck and four HTML pages (i-mode, Palm, PocketPC, BREW)
// in "webcast/dynamicindex", and for the index page name one WML index deck and four HTML index
// pages in "webcast". Stills come from the web server's CGI programs: "nph-pict.exe" (small
// GIFs for WAP) and "nph-still.exe" (JPEG, told the device kind).
//
// Names from the tree and the settings are escaped for WML or HTML. A file that cannot be
// created is passed over without a message; the others are still written. Main window's
// thread only.

#include <string>

#include "sourcetree/SourceNode.h"

class CWirelessNode;

class CMobilePages {
 public:
  // installFolder: the install folder ("Installed Dir"); the pages go below its web root.
  explicit CMobilePages(std::string installFolder);

  // The camera's WML deck ("cam<index>.wml") and its four HTML pages ("cam<index>_<kind>.html").
  // Nothing for a null node. indexPageName (null: empty) is the back address of the deck.
  void WriteCameraPages(const CSourceNode* camera, int index, const char* indexPageName) const;
  // The WML index deck ("<page>.wml") and the four HTML index pages ("<page>_<kind>.html"),
  // linking every camera of the list whose webcast flag is set by its position in the list,
  // and "motdet/windex.html" when motionLogs is set and that page exists. Nothing for a null
  // list, and nothing for a page name that is empty or not a plain file name ('/', '\', "."
  // or "..").
  void WriteIndexPages(const char* indexPageName, const CSourceNode* const* cameras, int count,
                       bool motionLogs) const;

  // The first child of the source node that is a wireless device node of the kind; null when
  // there is none or the node is null.
  static const CWirelessNode* FindWirelessChild(const CSourceNode* source, int kind);

  // The WML parts of the two writers above; extension is "wml".
  void WriteWmlDeck(const CSourceNode* camera, int index, const char* indexPageName, const char* extension) const;
  void WriteWmlIndex(const char* indexPageName, const CSourceNode* const* cameras, int count, bool motionLogs,
                     const char* extension) const;

 private:
  std::string PagePath(const std::string& relative) const;
  bool MotionLogsLinked(bool motionLogs) const;

  std::string m_installFolder;
};
