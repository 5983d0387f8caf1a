#pragma once
// The two generated pages the main window keeps in the web root (the install folder's webcast
// folder): the dynamic index "<DynIndex Name>.html", one table cell per webcast camera, and the
// audio-only page "dynamicindex/aonly.html". Both are the frame template "main.tpl" with a body
// at its sub point "Body": "tableindex.tpl" (sub point "VideoSource" once per camera, loop
// "Cams", each cell "tableframe.tpl") or "aonlybase.tpl".
//
// The index is written beside the old page as "<name>.htm_" and renamed over it, and so is the
// audio-only page (PageFiles.h), so the web server never serves half a page and the old page
// stays when no new one could be written. A
// page of that name which the program did not write is first renamed to "<name>.bak" (or the
// first free "<name>.bk0" ... "<name>.bk999") and the user told; when no such name is free the
// page is left as it is and the new index is dropped.
//
// Camera names and settings are escaped before they stand in a page. Main window's thread.

#include <functional>
#include <string>
#include <vector>

#include "publishing/WebPageSettings.h"

class CSourceNode;

struct FrameSize {
  int width = 0;
  int height = 0;
};

// What the main window gives the two writers.
struct WebPageSite {
  std::string installFolder;  // "Installed Dir"
  WebPageSettings settings;
  std::string versionText;    // ProgramVersionText()
  std::string runTag;         // "tm__%d" with the tick count at the main window's start
};

struct DynamicIndexInput {
  WebPageSite site;
  // The camera list in the main window's order (CollectVideoNodes); cameras whose webcast flag
  // is set get a cell.
  std::vector<const CSourceNode*> cameras;
  // One size per camera list index, as the capture processes reported it; a missing or zero
  // size is unknown.
  std::vector<FrameSize> frameSizes;
  bool audioWebcast = false;  // the webcast flag of the audio webcast node
};

enum class DynamicIndexResult {
  Off,           // "Use DynIndex" is 0: nothing was touched
  Written,       // the new index is in place
  NotWritten,    // no page came out of the templates (or it could not be renamed); the old one stays
  OldPageKept,   // a page of the user's own stands there and no backup name is free
  BadName,       // "DynIndex Name" is not a plain file name: nothing was written
};

// Writes the dynamic index and then the mobile index pages. `inform` shows the main window's
// information box (text; the caption is "Tamrel").
DynamicIndexResult WriteDynamicIndex(const DynamicIndexInput& input, const std::function<void(const std::string&)>& inform);

// Writes "dynamicindex/aonly.html"; false when no page came out of the templates.
bool WriteAudioOnlyPage(const WebPageSite& site);

// The video sources of a tree in tree order: a container node (a media source) is walked
// through; a source-level node of type 3, 6 or 13 is appended, and its children are walked too;
// other nodes are passed over.
void CollectVideoNodes(const CSourceNode* node, std::vector<const CSourceNode*>& list);

// The picture size of an index cell for a camera of that frame size: 192 x 144 when unknown,
// else 144 high up to a 4:3 ratio and 192 wide beyond it.
FrameSize IndexPictureSize(FrameSize frame);

// Why an old page would be kept: the rules of the backup test. True when the old page at
// oldPath must be backed up before newPath takes its place (neither of the program's marker
// lines, nor an earlier copy of the new page).
bool OldPageNeedsBackup(const std::string& oldPath, const std::string& newPath);

// The backup name for pagePath ("<base>.html"): "<base>.bak", else the first "<base>.bk<n>",
// n = 0 ... 999, that does not exist; empty when none is free.
std::string FreeBackupName(const std::string& pagePath);
