#include "platform/video/ScreenGrabberGetImage.h"

#include <X11/Xlibint.h>

namespace platform::screen_detail {

// Xlib's request macros name the connection `dpy`.
bool ReadImageInto(_XDisplay* dpy, unsigned long drawable, int x, int y, int width, int height, int depth,
                   std::uint8_t* buffer, std::size_t bytes) {
  xGetImageReply reply;
  xGetImageReq* request;
  LockDisplay(dpy);
  GetReq(GetImage, request);
  request->drawable = static_cast<CARD32>(drawable);
  request->x = static_cast<INT16>(x);
  request->y = static_cast<INT16>(y);
  request->width = static_cast<CARD16>(width);
  request->height = static_cast<CARD16>(height);
  request->planeMask = static_cast<CARD32>(AllPlanes);
  request->format = ZPixmap;
  bool ok = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse) != 0;
  if (ok) {
    // The reply's length is outside input: only the exact size of the rectangle is read.
    const std::size_t replyBytes = static_cast<std::size_t>(reply.length) * 4;
    if (replyBytes == (bytes + 3) / 4 * 4 && reply.depth == depth) {
      _XReadPad(dpy, reinterpret_cast<char*>(buffer), static_cast<long>(bytes));
    } else {
      _XEatDataWords(dpy, reply.length);
      ok = false;
    }
  }
  UnlockDisplay(dpy);
  SyncHandle();
  return ok;
}

}  // namespace platform::screen_detail
