/*
 * Allocates and frees the pixel buffer of an image and clips its region of interest.
 */
#include "platform/imaging/Image.h"

#include <algorithm>

namespace platform {

bool Image::Create(int width, int height, int channels, int alignment) {
  // Comes before the checks so that a refused call leaves the image empty and without its old
  // region.
  Release();
  if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return false;
  if (channels != 1 && channels != 3 && channels != 4) return false;
  if (alignment != 4 && alignment != 8) return false;
  m_stride = StrideFor(width, channels, alignment);
  m_data.assign(static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(height), 0);
  m_width = width;
  m_height = height;
  m_channels = channels;
  m_alignment = alignment;
  return true;
}

void Image::Release() {
  m_data.clear();
  m_data.shrink_to_fit();
  m_width = m_height = m_channels = m_stride = 0;
  m_alignment = 4;
  m_hasRoi = false;
  m_roi = {};
}

void Image::SetRoi(const Rect& roi) {
  const int x0 = std::clamp(roi.x, 0, m_width);
  const int y0 = std::clamp(roi.y, 0, m_height);
  // The lower bound x0 keeps the width from going negative. In an image 100 wide, x = -10 with
  // width 30 becomes 0 to 20.
  const int x1 = std::clamp(roi.x + std::max(roi.width, 0), x0, m_width);
  const int y1 = std::clamp(roi.y + std::max(roi.height, 0), y0, m_height);
  m_roi = {x0, y0, x1 - x0, y1 - y0};
  m_hasRoi = true;
}

}  // namespace platform
