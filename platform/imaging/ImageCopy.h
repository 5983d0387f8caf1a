#pragma once
// Copies between images: plain, flipped, with red and blue exchanged, and between packed
// (interleaved) and planar layouts. Each takes views (ImageView.h), so a region of interest, a
// caller's buffer or a shared-memory block are all handled alike.
//
// Common contract: every function returns false and writes nothing when a view is invalid, the
// two views differ in width, height or channel count where the function needs them equal, or
// the views overlap in any way other than the in-place use the function allows.

#include "platform/imaging/ImageView.h"

namespace platform {

// Copies src into dst row by row (any channel count; the strides may differ). Identical
// views are a no-op.
bool CopyImage(ConstImageView src, ImageView dst);

// Copies src into dst with the row order reversed (row 0 of dst is the last row of src). In
// place when dst is the same area as src.
bool FlipVertical(ConstImageView src, ImageView dst);

// Copies 3- or 4-channel pixels exchanging the first and third byte of each (RGB <-> BGR,
// RGBX <-> BGRX); the second and fourth bytes are copied. In place when dst is the same area
// as src.
bool SwapRedBlue(ConstImageView src, ImageView dst);

// Splits packed pixels of src (1, 3 or 4 channels) into planes: plane c receives byte c of
// every pixel, row y at plane[c] + y * planes.stride. Null planes are skipped; at least one
// plane must be given, and the plane stride must be at least src.width.
bool CopyPackedToPlanar(ConstImageView src, const Planes& planes);

// Joins planes into packed pixels of dst (1, 3 or 4 channels): byte c of every pixel comes
// from plane c. A null plane leaves byte c of dst unchanged. Same plane rules as above.
bool CopyPlanarToPacked(const Planes& planes, ImageView dst);

}  // namespace platform
