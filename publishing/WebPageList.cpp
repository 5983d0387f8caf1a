/*
 * Finds the generated pages in the web root, builds their local addresses and deletes them. Pages
 * are recognised from their files at each call, by a marker near the top, and nothing is
 * remembered between calls. The file name in a listed entry is what the other two functions take.
 */
#include "publishing/WebPageList.h"

#include <filesystem>
#include <system_error>

#include "common/InstallPaths.h"
#include "platform/base/PercentEncoding.h"
#include "publishing/MarkupText.h"
#include "publishing/PageFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMarkerLines = 15;
// Lines are read whole up to this length, so that a long title still stands on one line.
constexpr std::size_t kLineMax = 4095;

}  // namespace

std::vector<GeneratedPage> ListGeneratedPages(const std::string& installFolder, const std::string& indexFileName) {
  std::vector<GeneratedPage> pages;
  std::error_code error;
  const fs::path root = InstallPaths::Join(installFolder, "Webcast");
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".html") || entry.is_directory(error)) continue;
    bool marked = false;
    std::string title;
    for (const std::string& line : ReadLinePieces(entry.path().string(), kLineMax, kMarkerLines)) {
      if (line.find("name=\"TMWBD\"") != std::string::npos) marked = true;
      const std::size_t open = line.find("<title>");
      // 7 is the length of "<title>". In "<title>Yard</title>" open is 0 and close is 11, so the 4
      // characters from position 7 give "Yard".
      const std::size_t close = open == std::string::npos ? open : line.find("</title>", open + 7);
      if (close != std::string::npos) title = UnescapeHtml(line.substr(open + 7, close - open - 7));
    }
    if (marked && name != indexFileName) pages.push_back({name, title});
  }
  return pages;
}

std::string LocalPageAddress(int port, const std::string& page) {
  // A space, '#' or '?' in a file name would otherwise break the address or end its path early.
  const std::string path = platform::PercentEncodeExcept(page, [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
  });
  if (port == 80) return "http://127.0.0.1/" + path;
  return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
}

bool DeleteGeneratedPage(const std::string& installFolder, const std::string& fileName) {
  // Checked before the path is built, so that a name with folders in it cannot reach a file
  // outside the web root.
  if (!IsPlainPageName(fileName)) return false;
  std::error_code error;
  // Removing a file that is already gone sets no error but returns false, so that counts as a
  // failure too.
  return fs::remove(InstallPaths::Join(installFolder, "Webcast\\" + fileName), error) && !error;
}
