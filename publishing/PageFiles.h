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

// Every generated page is written beside the page it replaces and renamed over it (rename(2) in
// one folder), so the web server serves the old page or the new one, never a part of either.

// A new empty file beside `page`, named after it with a free ending, readable by all (the web
// server may run as another user); empty when none can be made.
std::string MakeFreshPageFile(const std::string& page);

// Puts `fresh`, a whole new page in page's folder, in the place of `page`. When page already holds
// the same bytes, fresh is dropped and page left alone: the web server takes a page's length from
// a look at its name before it opens it, so a page renamed over in between is served at the old
// one's length; a page that has not changed is therefore not replaced. False when the rename
// fails; fresh is gone in every case.
bool MovePageIntoPlace(const std::string& fresh, const std::string& page);

// Writes the whole text as the new `page` through a fresh file and MovePageIntoPlace; false when
// it cannot be written (the old page stays then).
bool WriteWholePage(const std::string& page, std::string_view text);
