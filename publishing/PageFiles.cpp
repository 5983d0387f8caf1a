#include "publishing/PageFiles.h"

#include <cstdio>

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
    if (c == '\n' || piece.size() == pieceMax) {
      pieces.push_back(std::move(piece));
      piece.clear();
    }
  }
  if (!piece.empty() && pieces.size() < maxPieces) pieces.push_back(std::move(piece));
  std::fclose(file);
  return pieces;
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "we");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}
