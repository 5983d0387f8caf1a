#pragma once
// The arithmetic of the detector's main window that needs no window: the outline of the cell
// overlay, the View Logs address, the saved window position and the new-profile request.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Win32.h"

// One line of the overlay, from (x0, y0) to (x1, y1), in preview pixels.
struct OverlayLine {
  int x0, y0, x1, y1;
  bool operator==(const OverlayLine&) const = default;
};

// The edges around the cells of `code` in a columns x rows table of cell codes (row by row) on a
// width x height picture: an edge of a cell is drawn where the neighbour across it has another
// code; edges on the grid's border never are. Cell (r, c) spans W*c/C..W*(c+1)/C and
// H*r/R..H*(r+1)/R. Empty when the table does not have columns x rows codes.
std::vector<OverlayLine> CellOverlayEdges(const std::vector<std::uint32_t>& cells, int columns, int rows, std::uint32_t code,
                                          int width, int height);

// Draws the lines into 32-bit pixels (rowPixels apart) of a width x height picture as a 1-pixel
// pen draws them: every pixel from one end to the other, both ends included, clipped to the
// picture. False, drawing nothing, when a line is neither horizontal nor vertical.
bool DrawOverlayLines(std::uint32_t* pixels, int width, int height, int rowPixels, const std::vector<OverlayLine>& lines,
                      std::uint32_t colour);

// The smallest rectangle holding every pixel where two width x height pictures of
// `pixelBytes`-byte pixels (rows `beforeStride` and `afterStride` bytes apart) differ; empty
// (width 0) when they are alike.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};
PixelRect ChangedPixels(const std::uint8_t* before, std::size_t beforeStride, const std::uint8_t* after,
                        std::size_t afterStride, int width, int height, int pixelBytes);

// The pixels where the cell overlays of two code tables of one columns x rows grid differ: every
// cell whose code changed, from its left and top edge to its right and bottom one (where the
// next cell's edges run), so that the lines of its neighbours towards it are inside too. Empty
// when the tables are alike; else the whole picture when one does not have columns x rows codes.
PixelRect OverlayChange(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after, int columns,
                        int rows, int width, int height);
// The smallest rectangle holding both; an empty one adds nothing.
PixelRect Bounding(const PixelRect& a, const PixelRect& b);

// "http://127.0.0.1/cgi/nph-mlog.exe?-index", with ":<port>" after the host unless the port is 80.
std::string ViewLogsUrl(int port);

// "LastX"/"LastY" are per mille of the screen: the saved value of a coordinate (negative ones save
// 0) and the coordinate of a saved value.
platform::DWORD PositionToPerMille(int coordinate, int screenExtent);
int PositionFromPerMille(platform::DWORD perMille, int screenExtent);

// WM_TAMREL_NEW_PROFILE (flags, preset): start afterwards unless 0x8000; low 15 bits 2 mean
// capture device 9, input 1, else the device is the preset's high word and the input its low.
struct NewProfileRequest {
  bool start = true;
  int device = -1;
  int input = 1;
  bool operator==(const NewProfileRequest&) const = default;
};
NewProfileRequest DecodeNewProfileRequest(platform::WPARAM flags, platform::LPARAM preset);
