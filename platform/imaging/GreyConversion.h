#pragma once
// Conversions between colour and grey images.

#include "platform/imaging/ImageView.h"

namespace platform {

// Converts 3- or 4-channel colour pixels, whose colour bytes are in the given order (a fourth
// byte is ignored), into one grey channel with the usual luma weights 0.299 R + 0.587 G +
// 0.114 B, rounded to nearest. dst must have one channel and the size of src.
// Returns false, writing nothing, on an invalid view, a size or channel mismatch, or overlap.
bool ConvertToGrey(ConstImageView src, ImageView dst, ChannelOrder order);

// Copies one grey channel into every colour byte of a 3- or 4-channel dst of the same size
// (a fourth byte becomes 255). Returns false, writing nothing, on bad views as above.
bool ExpandGreyToColor(ConstImageView src, ImageView dst);

// Equalises the histogram of a one-channel image over 256 levels: each level v becomes
// round(255 * (cdf(v) - cdf(min)) / (pixels - cdf(min))), where cdf counts the pixels at or
// below a level and min is the darkest level present, so the darkest level becomes 0 and the
// brightest 255. An image of one level is copied unchanged. In place when dst is src.
// Returns false, writing nothing, when a view is invalid or not one channel, the sizes differ,
// or the views overlap other than in place.
bool EqualizeHistogram(ConstImageView src, ImageView dst);

}  // namespace platform
