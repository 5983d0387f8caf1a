#pragma once
// The arithmetic of the test pages' pictures.

#include <QRect>
#include <QSize>

// The largest 4:3 rectangle inside `area`, centred: width w and height w * 3 / 4, or, when that
// is taller than the area, height h and width h * 4 / 3. 300 x 300 gives 300 x 225.
QRect Largest43Rect(const QRect& area);

// Bytes of one 24-bit row padded to 4: ((width * 3 + 3) / 4) * 4. A width of 201 gives 604.
int PaddedRowBytes24(int width);

// Where a picture of `picture` size is drawn in `frame`: at its own size, centred, when it is
// smaller than the frame both ways; otherwise scaled to fit the frame in both directions with
// its shape kept, centred. Empty for an empty picture or frame.
QRect FitPicture(const QRect& frame, const QSize& picture);
