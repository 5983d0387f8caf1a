#pragma once
// What the Video Clip Recordings dialog lists and opens: the clips "*.tmc" of the install
// folder's "webcast/clips", each with its title, length, size and streams; the clip folders the
// web server's clip program serves ("Clip Dir"); the local addresses of the clip index and of
// one clip. Clip files are outside input: a truncated or hostile one is listed as unreadable
// (its file name as title, 0 kb, no streams), never trusted further. Main window's thread.

#include <cstdint>
#include <string>
#include <vector>

// The folders of the root value "Clip Dir": entries separated by ';', an excluded folder
// marked with a leading '*'. Each entry is taken as its real path; an entry that does not name
// an existing folder is dropped (an empty folder would be a prefix of every path).
struct ClipFolders {
  std::vector<std::string> all;     // every entry, longest first, excluded ones with their '*'
  std::vector<std::string> served;  // the entries without '*', in the order of "Clip Dir"

  static ClipFolders Parse(const std::string& clipDir);
  // The path of a clip below the served folder it lies in ("/clips/a.tmc"): the part after the
  // first served folder it begins with; empty when it lies in none of them, or below an
  // excluded folder.
  std::string WebPath(const std::string& path) const;
};

struct ClipItem {
  std::string title;  // the clip's title, else the file name without ".tmc"
  std::string info;   // ClipInfoText
  std::string file;   // the file name with ".tmc"
  std::uint32_t durationMs = 0;
  std::uint64_t size = 0;
  bool hasVideo = false;
  bool hasAudio = false;
};

// "%d:%02d:%02d (%d kb)" of the whole seconds and size / 1000; "%d kb" for a clip shorter than
// one second.
std::string ClipInfoText(std::uint32_t durationMs, std::uint64_t size);

// The clip's facts; an unreadable file gives its file name as title and zeros.
ClipItem ReadClipItem(const std::string& path);

// The clips of "<install>/webcast/clips", in directory order; files only.
std::vector<ClipItem> ListClips(const std::string& installFolder);

// "http://127.0.0.1[:<port>]/cgi/nph-reel.exe?-index" (no port when it is 80).
std::string ClipIndexAddress(int port);
// "http://127.0.0.1[:<port>]/cgi/nph-reel.exe?-skipjs+-page+-file+<web path>" with every ':'
// of the web path as "%3a".
std::string ClipViewAddress(int port, const std::string& webPath);

// Deletes "<install>/webcast/clips/<file>"; false when it is no plain file name or could not be
// removed (the dialog then shows "Unable to delete '%s'.").
bool DeleteClip(const std::string& installFolder, const std::string& file);

// The size of a thumbnail of a width x height picture in a boxWidth x boxHeight box: the height
// limits when width x boxHeight <= height x boxWidth, else the width; each side at least 1.
// False for a picture or box with a side of 0 or less (nothing to draw).
bool ThumbnailSize(int width, int height, int boxWidth, int boxHeight, int* thumbWidth, int* thumbHeight);
