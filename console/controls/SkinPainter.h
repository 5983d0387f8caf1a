#pragma once
// The main window's background, made from the skin bitmap 221 in two stages: the skin stretched
// for the panel column (StretchSkin), then the stretched skin spread over the client area
// (BuildBackground). Pure functions of their images; any thread (QImage only).

#include <QColor>
#include <QImage>
#include <QSize>

// Where the skin is cut for the panel column's growth, and where the stretched skin is cut for
// the client area.
inline constexpr int kSkinCutX = 72;
inline constexpr int kSkinCutY = 49;
inline constexpr int kBackgroundCutX = 34;
inline constexpr int kBackgroundCutY = 48;
inline constexpr int kBackgroundBandRight = 62;
inline constexpr int kBackgroundFoot = 17;

// The skin grown by (dx, dy): cut at x = 72 and y = 49, column 72 and row 49 repeated into the
// gap, the gap's inside filled with `fill` (the panel colour as the scheme maps it). A null
// image when dx or dy is negative or the skin is smaller than the cut.
QImage StretchSkin(const QImage& skin, int dx, int dy, const QColor& fill);

// The stretched skin's bottom band made room for a strip taller than 31 pixels: the 52 x 25
// block at (9, height - 47) copied (stripHeight - 31) pixels higher and the space below the
// copy filled with `fill`. Unchanged for a strip of 31 pixels or less.
void PatchBottomBand(QImage* stretched, int stripHeight, const QColor& fill);

// The background of the client size: the stretched skin cut at x = 34 and y = 48, its right
// part moved right and its foot moved down, column 34 and rows 48 and (height - 17) repeated
// into the gaps; cyan where nothing lands. A client size equal to the stretched skin gives the
// skin unchanged.
QImage BuildBackground(const QImage& stretched, const QSize& client);
