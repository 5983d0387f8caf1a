#pragma once
// Turning a packed DIB into a picture for drawing.

#include <QImage>

#include <span>

#include "platform/base/Win32.h"

// The DIB's pixels as a 32-bit picture in the display's format (QImage::Format_RGB32), ready
// to draw; a QImage, not a pixmap, so worker threads may build it. Displays have no palettes
// here: a colour table is applied to the pixels. outHeight and outWidth (either may be null)
// receive DibHeight and DibWidth, also when the conversion then fails. A null QImage when the DIB fails the checks of DescribeDib, is
// RLE-compressed, or memory runs out.
QImage DibToBitmap(std::span<const platform::BYTE> dib, int* outHeight = nullptr, int* outWidth = nullptr);
