/*
 * Gives the page writers atomic replacement of files and a bounded line reader. WriteWholePage
 * makes a temporary file, fills and closes it, and lets MovePageIntoPlace compare and rename it.
 * Whichever step fails, the temporary file is removed and the old page is not touched.
 */
#include "publishing/PageFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole file into text; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::string first;
  std::string second;
  // A page that does not exist yet cannot be read, so it counts as different and the rename goes
  // ahead.
  return ReadWhole(a, first) && ReadWhole(b, second) && first == second;
}

}  // namespace

bool IsPlainPageName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

std::vector<std::string> ReadLinePieces(const std::string& path, std::size_t pieceMax, std::size_t maxPieces) {
  std::vector<std::string> pieces;
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (!file || pieceMax == 0) {
    if (file) std::fclose(file);
    return pieces;
  }
  std::string piece;
  while (pieces.size() < maxPieces) {
    const int c = std::fgetc(file);
    if (c == EOF) break;
    piece += static_cast<char>(c);
    // With pieceMax 4, "abcdef\n" becomes "abcd" and "ef\n".
    if (c == '\n' || piece.size() == pieceMax) {
      pieces.push_back(std::move(piece));
      piece.clear();
    }
  }
  // Keeps a last line that has no line end.
  if (!piece.empty() && pieces.size() < maxPieces) pieces.push_back(std::move(piece));
  std::fclose(file);
  return pieces;
}

std::string MakeFreshPageFile(const std::string& page) {
  std::string name = page + ".XXXXXX";
  // mkostemp writes the chosen ending into name and creates the file for its owner alone, which is
  // why the mode is widened next.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  const bool readable = ::fchmod(fd, 0644) == 0;
  ::close(fd);
  if (!readable) {
    ::unlink(name.c_str());
    return {};
  }
  return name;
}

bool MovePageIntoPlace(const std::string& fresh, const std::string& page) {
  std::error_code error;
  if (SameBytes(fresh, page)) {
    std::filesystem::remove(fresh, error);
    return true;
  }
  std::filesystem::rename(fresh, page, error);
  if (!error) return true;
  std::error_code ignored;
  std::filesystem::remove(fresh, ignored);
  return false;
}

bool WriteWholePage(const std::string& page, std::string_view text) {
  const std::string fresh = MakeFreshPageFile(page);
  if (fresh.empty()) return false;
  std::FILE* file = std::fopen(fresh.c_str(), "we");
  bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Buffered bytes may reach the disk only on closing, so a full disk can first show here; the
  // close must come before the comparison and the rename.
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) {
    std::error_code error;
    std::filesystem::remove(fresh, error);
    return false;
  }
  return MovePageIntoPlace(fresh, page);
}
