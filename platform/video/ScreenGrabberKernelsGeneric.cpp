/*
 * Hands out the portable row converter without checking the processor.
 */
#include "platform/video/ScreenGrabberPixels.h"

namespace platform::screen_detail {

RowConverter BgrxConverter() { return ConvertRowBgrxPortable; }

}  // namespace platform::screen_detail
