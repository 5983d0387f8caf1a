#pragma once
// PaintDib: draws (part of) a bitmap made from a DIB (DibToBitmap) into a painter, as the
// wizard's Video for Windows test page shows frames.

#include <QImage>
#include <QPainter>
#include <QRect>

// Draws the source rectangle of the bitmap into the destination rectangle: an exact pixel copy
// when both have the same size, otherwise a stretched copy that picks the nearest source pixel
// (colour on colour: no blending of neighbours). The painter's state is restored afterwards.
// Displays have no palettes here: a DIB's colour table is already applied by DibToBitmap.
// False, with nothing drawn, when the painter is not active, the bitmap is null, or a
// rectangle is empty; true otherwise. Call on the thread that owns the painter's device.
bool PaintDib(QPainter& painter, const QRect& destination, const QImage& bitmap, const QRect& source);
