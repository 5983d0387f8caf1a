#pragma once
// The pages of the clip program (nph-reel.exe): the index of the recorded clips of
// "webcast/clips" (title, length, first picture) and the page of one clip. Links are relative
// to the program's own address:
//   nph-reel.exe?-file+<web path>+-vid+0     the clip's first picture, a JPEG (a still of the
//                                            clip, as "-vid" asks one picture of nph-still)
//   nph-reel.exe?-file+<web path>+-loop+0    the clip played as a server-push stream
//   nph-reel.exe?-skipjs+-page+-file+<path>  the page of one clip (the clip list's View Clip)
// A clip that cannot be read is listed by its file name, without length or picture.

#include <string>
#include <vector>

#include "publishing/ClipList.h"

namespace framepages {

// A clip as the index lists it.
struct ClipEntry {
  ClipItem item;          // title, info text, file name
  std::string webPath;    // "/clips/<file>"
  int width = 0;          // the first picture's size, 0 when it has none
  int height = 0;
};

// The clip at `path` (its real path) with its path below the webcast folder.
ClipEntry ReadClipEntry(const std::string& path, const std::string& webPath);

// The clips of <install>/webcast/clips that may be served (ServedFiles.h), by title (then
// file name).
std::vector<ClipEntry> ReadClipEntries(const std::string& installFolder);

// The first picture is shown in a box of this size, keeping its shape.
inline constexpr int kClipThumbWidth = 160;
inline constexpr int kClipThumbHeight = 120;

std::string ClipIndexPage(const std::vector<ClipEntry>& clips);

// The page of one clip: its title and length and the clip playing in its picture.
std::string ClipViewPage(const ClipEntry& clip);

// The query of the clip's first picture and of the clip played `loop` more times.
std::string ClipStillQuery(const std::string& webPath);
std::string ClipPlayQuery(const std::string& webPath, int loop);

}  // namespace framepages
