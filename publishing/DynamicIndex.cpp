/*
 * Builds the dynamic index and the audio-only page from templates and puts them into the web root.
 * Each page is written to a fresh file by a frame engine, whose body callback runs a second engine
 * on the same stream; for the index, that table engine stops once per camera and a third engine
 * fills in the cell. The fresh file replaces the old page only after the whole run succeeded. For
 * the index, the old page is first checked against the fresh one and moved to a backup name if the
 * program did not write it.
 */
#include "publishing/DynamicIndex.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/InstallPaths.h"
#include "publishing/MarkupText.h"
#include "publishing/MessageText.h"
#include "publishing/MobilePages.h"
#include "publishing/PageFiles.h"
#include "publishing/TemplateRuns.h"
#include "sourcetree/SourceNode.h"

namespace {

namespace fs = std::filesystem;

constexpr char kMainPageTitle[] = "Tamrel Main Page";
constexpr char kBackupMessage[] =
    "Tamrel has found a file named %s which it did not create.\r\nThe original file has been backed up as %s.";
constexpr char kNoBackupMessage[] =
    "Tamrel has found a file named %s which it did not create.\r\nNo backup name is free: the file has been left "
    "as it is and the new page was not written.";

// The backup test reads lines as an 80-character buffer does.
constexpr std::size_t kBackupPieceMax = 79;
// Numbers start at 0, so there are 1000 numbered names besides ".bak".
constexpr int kMaxBackupNumber = 999;

std::string Template(const std::string& install, const char* name) {
  return InstallPaths::Join(install, std::string("Programs\\templates\\") + name);
}

bool Exists(const std::string& path) {
  std::error_code error;
  // The error_code overload does not throw on a failed query; it returns false, so a path that
  // cannot be examined counts as absent.
  return fs::exists(path, error);
}

void Remove(const std::string& path) {
  std::error_code error;
  // Removing a file that does not exist is no error, so callers may clean up without knowing
  // whether anything was written.
  fs::remove(path, error);
}

bool Rename(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return !error;
}

// A link to a page of the web root, as it stands in an attribute.
std::string PageLink(const std::string& name) { return EscapeHtml(name); }

// The values of the frame template that both pages share.
void SetFrameValues(CTemplateEngine& frame, const WebPageSite& site) {
  frame.SetVar("DynPageName", PageLink(site.settings.indexName));
  frame.SetVar("HTMLTitle", kMainPageTitle);
  frame.SetVar("VersionText", EscapeHtml(site.versionText));
  frame.SetFlag("Clip", site.settings.clips);
  frame.SetFlag("MotDet", site.settings.motionLogs);
  frame.SetFlag("Mirror", site.settings.mirror);
  frame.SetFlag("DeleteWarning", true);
  frame.SetFlag("ShowVersion", true);
}

// The cell of webcast camera k: its values on the cell engine E3.
void SetCellValues(CTemplateEngine& cell, const CSourceNode& camera, int listIndex, FrameSize size, bool audio,
                   const std::string& runTag) {
  int device = -1;
  int input = -1;
  GetNodeDeviceVideo(&camera, &device, &input);
  // The plus signs are literal and stand for blanks in a query string. The input number goes out
  // one lower: device 2 with input 1 gives "-device+2+-video+0".
  cell.SetVarF("CGIParams", "-device+%d+-video+%d", device, input - 1);
  // With audio, camera 3 links to "cam3av.html" here and to "cam3vo.html" below; without audio
  // both links name the video-only page.
  cell.SetVarF("AVLink", audio ? "dynamicindex/cam%dav.html" : "dynamicindex/cam%dvo.html", listIndex);
  cell.SetVarF("VOLink", "dynamicindex/cam%dvo.html", listIndex);
  cell.SetVarInt("JSWidth", size.width);
  cell.SetVarInt("JSHeight", size.height);
  // The run tag sets this run's names apart from those of an earlier run, and the list index sets
  // the cameras apart.
  cell.SetVar("CamIndex", EscapeHtml(runTag + std::to_string(listIndex)));
  // Positions step 22 pixels right and down per camera: index 0 gives 202, 22 and index 3 gives
  // 268, 88.
  cell.SetVarInt("JSX", 22 * listIndex + 202);
  cell.SetVarInt("JSY", 22 * listIndex + 22);
  // The script gets the camera's own frame size, while the picture in the cell is scaled down or
  // up to the cell.
  const FrameSize picture = IndexPictureSize(size);
  cell.SetVarInt("PicWidth", picture.width);
  cell.SetVarInt("PicHeight", picture.height);
  cell.SetVar("CamName", EscapeHtml(camera.m_name));
}

// Writes the new index into path; true when a whole page came out.
bool WriteIndexFile(const DynamicIndexInput& input, const std::string& path) {
  const WebPageSite& site = input.site;
  const WebPageSettings& settings = site.settings;
  const bool audio = input.audioWebcast;

  struct Camera {
    const CSourceNode* node;
    int listIndex;
  };
  // Each entry keeps its index in the full camera list, not its place among the webcast cameras,
  // because frame sizes and page names go by the full list. If camera 0 is not webcast, the first
  // cell belongs to camera 1 and links to "cam1vo.html".
  std::vector<Camera> webcast;
  for (std::size_t i = 0; i < input.cameras.size(); ++i) {
    const CSourceNode* node = input.cameras[i];
    if (node && node->IsWebcast()) webcast.push_back({node, static_cast<int>(i)});
  }
  const std::size_t n = webcast.size();

  CTemplateEngine frame(site.installFolder);
  // The index lies in the web root itself, so root and back link are empty; the audio-only page,
  // one folder down, sets its own.
  frame.SetVar("BackLink", "");
  frame.SetVar("ImagePath", "dynamicindex/images");
  frame.SetVar("RootPath", "");
  SetFrameValues(frame, site);
  frame.SetFlag("HasBack", false);

  CTemplateEngine table(site.installFolder);
  table.SetFlag("Cams", n > 0);
  table.SetFlag("2Cam", n > 1);
  table.SetFlag("Audio", audio);
  table.SetFlag("JScript", settings.useJsIndex);
  table.SetFlag("MotDet", settings.motionLogs);
  table.SetFlag("Mirror", settings.mirror);
  table.SetFlag("Clips", settings.clips);
  table.SetFlag("Nothing", n == 0 && !audio);

  CTemplateEngine cell(site.installFolder);
  cell.SetVar("AudioIcon", audio ? "avright.gif" : "voright.gif");
  cell.SetVarInt("PrivacyVal", settings.privacy ? 1 : 0);
  // The applet's archive and class, as the page generator's snippet names them.
  cell.SetVar("Archive", audio ? "Quorvex_av" : "Quorvex");
  cell.SetVar("Class", audio ? "QuorvexAVideo" : "QuorCAM");
  cell.SetFlag("JScript", settings.useJsIndex);
  cell.SetVar("CGIName", "nph-still.exe");
  cell.SetVar("FramePath", "dynamicindex/images");
  cell.SetVar("VOPic", "avleft.gif");

  const std::string tableTemplate = Template(site.installFolder, "tableindex.tpl");
  const std::string cellTemplate = Template(site.installFolder, "tableframe.tpl");
  std::size_t done = 0;
  bool bodyFailed = false;
  const TemplateResult result = RunFramedPage(frame, path, Template(site.installFolder, "main.tpl"), [&](std::FILE* stream) {
    // A table that has already ended is not run again if the frame calls for its body once more.
    if (table.GetState() == TemplateState::Done || table.GetState() == TemplateState::Error) return;
    const TemplateResult tableResult =
        RunTemplateOnFile(table, stream, tableTemplate, CTemplateEngine::kMainBlock, [&](CTemplateEngine& e, TemplateResult stop) {
          if (stop == TemplateResult::LoopEnd && e.GetStopName() == "Cams") {
            // Flags follow the cameras still to come. With three cameras, "2Cam" goes off once two
            // are done, as one is left, and "Cams" goes off after the third, which ends the loop.
            // The subtraction below cannot wrap, since done stops at n.
            if (done == n) e.SetFlag("Cams", false);
            if (n - done < 2) e.SetFlag("2Cam", false);
          } else if (e.IsStoppedAt("VideoSource") && done < n) {
            // A stop after the last camera writes nothing.
            const Camera& camera = webcast[done];
            const std::size_t index = static_cast<std::size_t>(camera.listIndex);
            // The size list may be shorter than the camera list. A missing entry becomes 0 x 0,
            // for which IndexPictureSize supplies its default picture size.
            const FrameSize size = index < input.frameSizes.size() ? input.frameSizes[index] : FrameSize{};
            SetCellValues(cell, *camera.node, camera.listIndex, size, audio, site.runTag);
            // The cell is written to the table's own output, so it lands exactly where the table
            // stopped. The same engine serves every camera; SetCellValues replaces just the values
            // that differ.
            if (RunTemplateOnFile(cell, e.Output(), cellTemplate, CTemplateEngine::kMainBlock) == TemplateResult::Error) {
              // A failed cell does not stop the table, so the failure is remembered here and turns
              // the final result to false.
              bodyFailed = true;
            }
            ++done;
          }
        });
    if (tableResult == TemplateResult::Error) bodyFailed = true;
  });
  return result == TemplateResult::Done && !bodyFailed && Exists(path);
}

}  // namespace

FrameSize IndexPictureSize(FrameSize frame) {
  // This also keeps a zero height out of the division below.
  if (frame.width <= 0 || frame.height <= 0) return {192, 144};
  const double ratio = static_cast<double>(frame.width) / frame.height;
  // Fractions are cut off. 352 x 288 has a ratio of about 1.22 and gives 176 x 144; 1280 x 720 is
  // wider than 4:3 and gives 192 x 108.
  if (ratio <= 4.0 / 3.0) return {static_cast<int>(144 * ratio), 144};
  return {192, static_cast<int>(192 / ratio)};
}

// Walks depth first and appends a node before its children. The order matters because positions in
// this list become the camera indexes used in page names and frame sizes. A null node adds
// nothing.
void CollectVideoNodes(const CSourceNode* node, std::vector<const CSourceNode*>& list) {
  if (!node) return;
  if (node->Category() == kCategoryMediaSource) {
    for (std::size_t i = 0; i < node->ChildCount(); ++i) CollectVideoNodes(node->ChildAt(i), list);
  } else if (node->Category() == kCategorySource) {
    const int type = node->Type();
    if (type == kNodeScreenCapture || type == kNodeVideoInput || type == kNodeNetworkCamera) list.push_back(node);
    for (std::size_t i = 0; i < node->ChildCount(); ++i) CollectVideoNodes(node->ChildAt(i), list);
  }
}

bool OldPageNeedsBackup(const std::string& oldPath, const std::string& newPath) {
  // Eight pieces are enough for both tests below: the marker is looked for in the first, and the
  // comparison uses seven. An old page that yields no pieces has nothing worth keeping.
  const std::vector<std::string> old = ReadLinePieces(oldPath, kBackupPieceMax, 8);
  if (old.empty()) return false;
  const std::string& first = old[0];
  // This marker must open the line, while the two others may stand anywhere in the first piece.
  if (first.starts_with("<!-- TM-826") ||
      first.find("<!-- Tamrel Generated File : Do not delete this line -->") != std::string::npos ||
      first.find("<!-- Tamrel Dynamic Index : Do not delete this line -->") != std::string::npos) {
    return false;
  }
  const std::vector<std::string> fresh = ReadLinePieces(newPath, kBackupPieceMax, 8);
  if (fresh.empty()) return false;
  // An earlier copy of the page as it was written before its first line was added.
  if (old.size() >= 8 && fresh.size() >= 8) {
    bool same = true;
    // The fresh page is shifted by one for its added first line: old piece 0 is compared with
    // fresh piece 1, and so on up to old piece 6 with fresh piece 7.
    for (std::size_t i = 0; i < 7 && same; ++i) same = old[i] == fresh[i + 1];
    if (same) return false;
  }
  return true;
}

std::string FreeBackupName(const std::string& pagePath) {
  std::string base = pagePath;
  // For "index.html" the candidates are "index.bak", "index.bk0", "index.bk1" and so on. A path
  // without this exact lower-case ending keeps its full name in front of the suffix.
  if (base.ends_with(".html")) base.resize(base.size() - 5);
  if (!Exists(base + ".bak")) return base + ".bak";
  for (int number = 0; number <= kMaxBackupNumber; ++number) {
    std::string name = base + ".bk" + std::to_string(number);
    if (!Exists(name)) return name;
  }
  return {};
}

DynamicIndexResult WriteDynamicIndex(const DynamicIndexInput& input, const std::function<void(const std::string&)>& inform) {
  const WebPageSite& site = input.site;
  if (!site.settings.useDynIndex) return DynamicIndexResult::Off;
  const std::string& name = site.settings.indexName;
  // The name becomes part of file paths below, so it is checked before any path is built. This
  // return and the one above also skip the mobile pages.
  if (!IsPlainPageName(name)) return DynamicIndexResult::BadName;

  const std::string fresh = InstallPaths::Join(site.installFolder, "Webcast\\" + name + ".htm_");
  const std::string page = InstallPaths::Join(site.installFolder, "Webcast\\" + name + ".html");
  DynamicIndexResult result = DynamicIndexResult::Written;
  // The new page must be complete before the old one is judged, because OldPageNeedsBackup
  // compares the two files.
  if (!WriteIndexFile(input, fresh)) {
    Remove(fresh);
    result = DynamicIndexResult::NotWritten;
  } else if (OldPageNeedsBackup(page, fresh)) {
    const std::string backup = FreeBackupName(page);
    if (backup.empty()) {
      Remove(fresh);
      if (inform) inform(FillMessage(kNoBackupMessage, page));
      result = DynamicIndexResult::OldPageKept;
    } else if (!Rename(page, backup)) {
      Remove(fresh);
      result = DynamicIndexResult::NotWritten;
    } else if (inform) {
      // The user is told after the rename has succeeded, so the message names a backup that
      // exists.
      inform(FillMessage(kBackupMessage, page, backup));
    }
  }
  // Reached by every outcome so far, but the other results have already removed the fresh file and
  // have nothing to move.
  if (result == DynamicIndexResult::Written && !MovePageIntoPlace(fresh, page)) result = DynamicIndexResult::NotWritten;

  CMobilePages mobile(site.installFolder);
  // The mobile pages do not depend on the index file, so they are written even when the index was
  // not replaced.
  mobile.WriteIndexPages(name.c_str(), input.cameras.data(), static_cast<int>(input.cameras.size()),
                         site.settings.motionLogs);
  return result;
}

bool WriteAudioOnlyPage(const WebPageSite& site) {
  const WebPageSettings& settings = site.settings;
  // The page lies in "dynamicindex", one level below the index, hence the "../". Body and frame
  // are separate engines, so each is given the link.
  const std::string backLink = "../" + PageLink(settings.indexName) + ".html";

  CTemplateEngine body(site.installFolder);
  body.SetVarInt("AudioBitRate", settings.audioRate);
  body.SetVar("ACGIName", "nph-sound.exe");
  body.SetVar("BackLink", backLink);
  body.SetFlag("JScript", settings.useJsIndex);

  CTemplateEngine frame(site.installFolder);
  frame.SetVar("BackLink", backLink);
  frame.SetVar("ImagePath", "images");
  frame.SetVar("RootPath", "..");
  SetFrameValues(frame, site);
  frame.SetFlag("JScript", settings.useJsIndex);
  frame.SetFlag("HasBack", true);

  const std::string page = InstallPaths::Join(site.installFolder, "Webcast\\dynamicindex\\aonly.html");
  // Unlike the index, this page goes through no backup test: an existing file of this name is
  // simply replaced.
  const std::string fresh = MakeFreshPageFile(page);
  if (fresh.empty()) return false;
  const std::string bodyTemplate = Template(site.installFolder, "aonlybase.tpl");
  bool bodyFailed = false;
  const TemplateResult result = RunFramedPage(frame, fresh, Template(site.installFolder, "main.tpl"), [&](std::FILE* stream) {
    if (RunTemplateOnFile(body, stream, bodyTemplate, CTemplateEngine::kMainBlock) == TemplateResult::Error) bodyFailed = true;
  });
  // The frame can finish although its body failed, so both are checked; on failure the page
  // already in place is left alone.
  if (result != TemplateResult::Done || bodyFailed) {
    Remove(fresh);
    return false;
  }
  return MovePageIntoPlace(fresh, page);
}
