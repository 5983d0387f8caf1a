#pragma once
// Resizing of 8-bit images with 1, 3 or 4 interleaved channels.

#include "platform/imaging/ImageView.h"

namespace platform {

enum class Interpolation {
  Nearest,  // the source pixel whose centre is nearest
  Linear,   // bilinear, 2 x 2 source pixels
  Cubic,    // bicubic convolution (a = -0.5), 4 x 4 source pixels
};

// Scales the whole of src to fill the whole of dst: the factors are dst.width / src.width and
// dst.height / src.height, pixel centres are aligned (a 2:1 reduction of Linear averages pixel
// pairs), and samples beyond the edges repeat the edge pixels. Every channel (the fourth too)
// is interpolated alike, so the channel order does not matter. Works from any thread; the
// views must not overlap.
// Returns false, writing nothing, when a view is invalid, the channel counts differ or the
// views overlap.
bool Resize(ConstImageView src, ImageView dst, Interpolation interpolation);

}  // namespace platform
