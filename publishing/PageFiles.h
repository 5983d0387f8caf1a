#pragma once
// Small file helpers of the page writers and the page list.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A page name that names a file of its folder: not empty, not "." or "..", without '/' or '\'.
bool IsPlainPageName(std::string_view name);

// The first lines of a text file as a line buffer of pieceMax + 1 characters reads them: a
// piece holds at most pieceMax characters and keeps its line end, so a longer line is several
// pieces. At most maxPieces pieces; fewer at the end of the file; none when it cannot be read.
std::vector<std::string> ReadLinePieces(const std::string& path, std::size_t pieceMax, std::size_t maxPieces);

// Writes the whole text, created or truncated; false when the file cannot be written.
bool WriteWholeFile(const std::string& path, std::string_view text);
