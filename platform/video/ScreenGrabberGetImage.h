#pragma once
// Inside the screen grab: one GetImage request whose reply lands in the caller's memory. Kept
// apart because the Xlib internals it needs define macros that clash with ordinary names.

#include <cstddef>
#include <cstdint>

struct _XDisplay;

namespace platform::screen_detail {

// Asks for the ZPixmap image of (x, y, width, height) of `drawable` at all planes and reads it
// into `buffer`, which takes `bytes` (the rectangle's rows at the server's scanline padding).
// False, with the reply's data skipped, when the server answers with an error, or with another
// depth or size than expected. The caller watches the connection's errors.
bool ReadImageInto(_XDisplay* display, unsigned long drawable, int x, int y, int width, int height, int depth,
                   std::uint8_t* buffer, std::size_t bytes);

}  // namespace platform::screen_detail
