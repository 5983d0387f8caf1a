/*
 * Describes the DIB, allocates a QImage of the described size and has DibToImage write the pixels
 * straight into it, with a null QImage when a step fails.
 */
#include "common/qt/DibToBitmap.h"

#include "common/Dib.h"
#include "common/DibToImage.h"

QImage DibToBitmap(std::span<const platform::BYTE> dib, int* outHeight, int* outWidth) {
  if (outHeight) *outHeight = DibHeight(dib);
  if (outWidth) *outWidth = DibWidth(dib);
  const std::optional<DibLayout> layout = DescribeDib(dib);
  if (!layout) return {};
  QImage bitmap(layout->width, layout->height, QImage::Format_RGB32);
  if (bitmap.isNull()) return {};
  // Format_RGB32 is 0xFFRRGGBB in native order: the bytes B, G, R, 255 on little-endian hosts.
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "RGB32 byte order");
  // Qt chooses the row length, so its bytesPerLine goes along as the stride.
  const platform::ImageView view{bitmap.bits(), layout->width, layout->height, 4,
                                 static_cast<int>(bitmap.bytesPerLine())};
  if (!DibToImage(dib, view, platform::ChannelOrder::BGR)) return {};
  return bitmap;
}
