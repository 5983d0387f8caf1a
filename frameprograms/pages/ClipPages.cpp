/*
 * Builds the HTML for recorded clips: an index table and a page that plays one clip.
 * ReadClipEntries gathers the clips that may be served, and ReadClipEntry pairs each one's details
 * with its first picture's size and its web path. The page builders work from those entries alone
 * and read no files; their links and images call nph-reel.exe again with a query naming the clip.
 */
#include "frameprograms/pages/ClipPages.h"

#include <algorithm>

#include "frameprograms/pages/PageText.h"
#include "frameprograms/pages/ServedFiles.h"
#include "publishing/ClipReader.h"
#include "publishing/MarkupText.h"

namespace framepages {

namespace {

// The first picture's box: <img> attributes, or "no picture".
std::string Picture(const ClipEntry& clip, const std::string& query, int boxWidth, int boxHeight) {
  // ThumbnailSize both fits the picture to the box and decides whether there is one to show; when
  // it refuses, the cell gets text instead of a broken image.
  int width = 0;
  int height = 0;
  if (!ThumbnailSize(clip.width, clip.height, boxWidth, boxHeight, &width, &height)) {
    return "<span class=\"none\">no picture</span>";
  }
  return "<img src=\"nph-reel.exe?" + query + "\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" alt=\"" + EscapeHtml(clip.item.title) + "\">";
}

}  // namespace

std::string ClipStillQuery(const std::string& webPath) { return "-file+" + QueryPathWord(webPath) + "+-vid+0"; }

// Unlike the still query, this one carries a loop count; the view page passes 0.
std::string ClipPlayQuery(const std::string& webPath, int loop) {
  return "-file+" + QueryPathWord(webPath) + "+-loop+" + std::to_string(loop);
}

ClipEntry ReadClipEntry(const std::string& path, const std::string& webPath) {
  ClipEntry entry;
  entry.item = ReadClipItem(path);
  entry.webPath = webPath;
  // The size is taken from the first frame itself. With no video, or no readable frame, the entry
  // is still returned and its width and height keep their initial values.
  if (entry.item.hasVideo) {
    if (auto frame = ReadFirstClipFrame(path, ClipEndBlock::EndsSearch)) {
      entry.width = frame->width;
      entry.height = frame->height;
    }
  }
  return entry;
}

std::vector<ClipEntry> ReadClipEntries(const std::string& installFolder) {
  std::vector<ClipEntry> clips;
  for (const ClipItem& item : ListClips(installFolder)) {
    // Only what the program would serve is listed: not a link that leads out of the folder.
    const ServedFile clip = ResolveServedClip(installFolder, "/clips/" + item.file);
    // The file is opened by the resolved path, but the entry keeps the "/clips/" path, since that
    // is what goes into the links.
    if (clip.error == ServedFileError::kNone) clips.push_back(ReadClipEntry(clip.path, "/clips/" + item.file));
  }
  // Clips with the same title are ordered by file name, so their order does not depend on how the
  // folder was listed.
  std::sort(clips.begin(), clips.end(), [](const ClipEntry& a, const ClipEntry& b) {
    return a.item.title != b.item.title ? a.item.title < b.item.title : a.item.file < b.item.file;
  });
  return clips;
}

std::string ClipIndexPage(const std::vector<ClipEntry>& clips) {
  std::string body;
  if (clips.empty()) {
    body += "<p class=\"none\">No clips have been recorded yet.</p>\n";
  } else {
    body += "<table>\n<tr><th>First picture</th><th>Title</th><th>Length</th></tr>\n";
    for (const ClipEntry& clip : clips) {
      // Picture and title both link to the view page, while the thumbnail itself asks only for the
      // still.
      const std::string page = "nph-reel.exe?-skipjs+-page+-file+" + QueryPathWord(clip.webPath);
      body += "<tr><td><a href=\"" + page + "\">" +
              Picture(clip, ClipStillQuery(clip.webPath), kClipThumbWidth, kClipThumbHeight) +
              "</a></td><td><a href=\"" + page + "\">" + EscapeHtml(clip.item.title) + "</a></td><td>" +
              EscapeHtml(clip.item.info) + "</td></tr>\n";
    }
    body += "</table>\n";
  }
  return HtmlPage("Recorded clips", body);
}

std::string ClipViewPage(const ClipEntry& clip) {
  std::string body = "<p>" + EscapeHtml(clip.item.info) + "</p>\n<p>";
  // Both sides must be known, as they are written into the tag at full size, not fitted to a box
  // as in the index.
  if (clip.width > 0 && clip.height > 0) {
    body += "<img src=\"nph-reel.exe?" + ClipPlayQuery(clip.webPath, 0) + "\" width=\"" +
            std::to_string(clip.width) + "\" height=\"" + std::to_string(clip.height) + "\" alt=\"" +
            EscapeHtml(clip.item.title) + "\">";
  } else {
    body += "<span class=\"none\">This clip has no pictures to show.</span>";
  }
  // "Play again" leads to the same address the index uses for this clip, so following it loads
  // this page anew.
  body += "</p>\n<p><a href=\"nph-reel.exe?-skipjs+-page+-file+" + QueryPathWord(clip.webPath) + "\">Play again</a> &middot; " +
          "<a href=\"nph-reel.exe?-index\">All clips</a></p>\n";
  return HtmlPage(clip.item.title, body);
}

}  // namespace framepages
