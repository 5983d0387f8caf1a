#pragma once
// Removal of vertical camera jitter, and the whole-image paste the event recorder builds its
// thumbnail sheet with. All functions work on caller-owned images and keep no state.

#include "platform/imaging/Image.h"

// Largest shift, in rows, that EstimateShift reports.
constexpr int kMaxJitterRows = 4;

// The vertical shift s in -4..4 for which column x of `current`, read from row s + 4 on, best
// matches column x of `previous` from row 4 on (Pearson correlation of height - 8 samples; the
// first best wins). A sample is the byte of a one-channel image, else
// (28 * p0 + 91 * p1 + 9 * p2) >> 7 of the pixel's first three bytes, read unsigned.
// 0 when the images differ in size or channels, are shorter than 9 rows, or x is outside them.
int EstimateShift(const platform::Image& current, const platform::Image& previous, int x);

// Moves the rows of the image by k (k > 0: row r + k goes to row r; k < 0: row r goes to row
// r - k) and sets the |k| rows left behind to 0. |k| >= height clears the image.
void ShiftRows(platform::Image& image, int k);

// The detector's dejitter of the newest frame: EstimateShift at columns 5, 15, 25 and 35, the
// mean of the four rounded half away from zero, then ShiftRows by it. Returns the shift applied.
// Frames narrower than 36 pixels are left alone (0).
int DejitterFrame(platform::Image& newest, const platform::Image& previous);

// Copies the whole source image into the destination at pixel (x, y). False, copying nothing,
// when the channel counts differ or the source does not lie inside the destination.
bool PasteImage(const platform::Image& source, platform::Image& destination, int x, int y);
