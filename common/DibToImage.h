#pragma once
// Conversion of packed DIBs into images of the imaging layer (the frame files of devices below
// 10 and bitmaps loaded from disk).

#include <span>

#include "common/Dib.h"
#include "platform/imaging/ImageView.h"

// Converts the pixels of a packed DIB of any header form into dst, top row first: uncompressed
// 1, 4 and 8 bits per pixel through the colour table (an index beyond the table gives black),
// 16 and 32 bits by their masks (5-5-5 and 8-8-8 without BI_BITFIELDS), 24 bits as stored.
// dst must have the DIB's width and height and 3 or 4 channels; the colour bytes are written
// in the given order and a fourth byte is 255. Returns false, writing nothing, when the DIB
// fails DescribeDib, is RLE-compressed, or dst does not match.
bool DibToImage(std::span<const platform::BYTE> dib, platform::ImageView dst,
                platform::ChannelOrder order = platform::ChannelOrder::BGR);
