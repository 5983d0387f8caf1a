/*
 * Gathers what is needed to list local clip recordings and link to them. Listing scans one folder
 * and reads each clip through a scoped handle, falling back field by field when something cannot
 * be read, so a damaged clip still gets a row. The folder rules are parsed once into two lists,
 * which then turn a real path into a web path for the view address. The free functions keep no
 * state between calls; deletion works on the same folder that listing scans.
 */
#include "publishing/ClipList.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/InstallPaths.h"
#include "publishing/ClipReader.h"
#include "publishing/PageFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMaxTitle = 4096;

std::string ClipsFolder(const std::string& installFolder) { return InstallPaths::Join(installFolder, "Webcast\\Clips"); }

std::string Address(int port, const std::string& tail) {
  const std::string host = port == 80 ? "http://127.0.0.1" : "http://127.0.0.1:" + std::to_string(port);
  return host + "/cgi/nph-reel.exe?" + tail;
}

}  // namespace

ClipFolders ClipFolders::Parse(const std::string& clipDir) {
  ClipFolders folders;
  std::size_t at = 0;
  // With <=, an empty string or a trailing ';' gives one last empty entry, which is dropped below;
  // at then becomes size + 1 and ends the loop.
  while (at <= clipDir.size()) {
    std::size_t end = clipDir.find(';', at);
    if (end == std::string::npos) end = clipDir.size();
    std::string entry = clipDir.substr(at, end - at);
    at = end + 1;
    const bool excluded = entry.starts_with("*");
    if (excluded) entry.erase(0, 1);
    for (char& c : entry) {
      if (c == '\\') c = '/';
    }
    std::error_code error;
    const std::string real = entry.empty() ? std::string() : fs::canonical(entry, error).string();
    if (error || real.empty()) continue;
    const std::string marked = excluded ? "*" + real : real;
    // Sizes include the '*', and a new entry goes before those of equal size.
    auto place = folders.all.begin();
    while (place != folders.all.end() && place->size() > marked.size()) ++place;
    folders.all.insert(place, marked);
    if (!excluded) folders.served.push_back(real);
  }
  return folders;
}

std::string ClipFolders::WebPath(const std::string& path) const {
  if (path.empty()) return {};
  const std::string* base = nullptr;
  for (const std::string& folder : served) {
    // The first match wins, so order decides between nested folders: with "/srv" ahead of
    // "/srv/clips", "/srv/clips/a.tmc" gives "/clips/a.tmc".
    if (path.starts_with(folder)) {
      base = &folder;
      break;
    }
  }
  if (!base) return {};
  for (const std::string& folder : all) {
    // An exclusion wins over any served folder, however long either is; substr(1) skips the '*'.
    if (folder.starts_with("*") && path.starts_with(std::string_view(folder).substr(1))) return {};
  }
  return path.substr(base->size());
}

std::string ClipInfoText(std::uint32_t durationMs, std::uint64_t size) {
  // 3725000 ms and 2500000 bytes give "1:02:05 (2500 kb)".
  const std::uint32_t seconds = durationMs / 1000;
  const unsigned long long kb = size / 1000;
  char text[96];
  if (seconds > 0) {
    std::snprintf(text, sizeof text, "%u:%02u:%02u (%llu kb)", seconds / 3600, seconds / 60 % 60, seconds % 60, kb);
  } else {
    std::snprintf(text, sizeof text, "%llu kb", kb);
  }
  return text;
}

ClipItem ReadClipItem(const std::string& path) {
  ClipItem item;
  const fs::path file(path);
  item.file = file.filename().string();
  CScopedClipFile clip(OpenClipFile(path, ClipAccess::Read));
  if (clip.Get() != kNoClipFile) {
    // This also leaves the position at 0, which a legacy title read requires.
    if (GetClipFileSize(clip.Get(), &item.size) != ClipResult::Success) item.size = 0;
    if (ReadClipDuration(clip.Get(), &item.durationMs) != ClipResult::Success) item.durationMs = 0;
    item.hasVideo = SeekClipMedia(clip.Get()) == ClipResult::Success;
    item.hasAudio = SeekClipChunk(clip.Get(), kClipAudioChunk, 0, ClipSubtype::Ignore) == ClipResult::Success;
    std::uint32_t length = 0;
    // The first call only asks for the length, NUL included: 1 means an empty title, and the upper
    // limit bounds the allocation.
    if (ReadClipTitle(clip.Get(), nullptr, &length) == ClipResult::Success && length > 1 && length <= kMaxTitle) {
      std::string title(length, '\0');
      // c_str() cuts at the first NUL, so the terminator does not become part of the title.
      if (ReadClipTitle(clip.Get(), title.data(), &length) == ClipResult::Success) item.title = title.c_str();
    }
  }
  if (item.title.empty()) item.title = file.stem().string();
  item.info = ClipInfoText(item.durationMs, item.size);
  return item;
}

std::vector<ClipItem> ListClips(const std::string& installFolder) {
  std::vector<ClipItem> items;
  std::error_code error;
  // A folder that cannot be opened gives an empty list; a failing increment ends the scan with the
  // clips found so far.
  for (fs::directory_iterator it(ClipsFolder(installFolder), error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    if (entry.path().extension() != ".tmc" || entry.is_directory(error)) continue;
    items.push_back(ReadClipItem(entry.path().string()));
  }
  return items;
}

std::string ClipIndexAddress(int port) { return Address(port, "-index"); }

std::string ClipViewAddress(int port, const std::string& webPath) {
  std::string coded;
  for (const char c : webPath) {
    if (c == ':') {
      coded += "%3a";
    } else {
      coded += c;
    }
  }
  return Address(port, "-skipjs+-page+-file+" + coded);
}

bool DeleteClip(const std::string& installFolder, const std::string& file) {
  if (!IsPlainPageName(file)) return false;
  std::error_code error;
  // remove returns false without an error when the file does not exist, so that counts as failure
  // too.
  return fs::remove(ClipsFolder(installFolder) + "/" + file, error) && !error;
}

bool ThumbnailSize(int width, int height, int boxWidth, int boxHeight, int* thumbWidth, int* thumbHeight) {
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return false;
  const long long w = width;
  const long long h = height;
  // Compares aspect ratios by cross-multiplying in 64 bits, avoiding fractions and int overflow:
  // 640x480 in 160x160 has 102400 > 76800, so the width limits and the result is 160x120.
  if (w * boxHeight <= h * boxWidth) {
    *thumbWidth = static_cast<int>(std::max(1LL, w * boxHeight / h));
    *thumbHeight = boxHeight;
  } else {
    *thumbWidth = boxWidth;
    *thumbHeight = static_cast<int>(std::max(1LL, h * boxWidth / w));
  }
  return true;
}
