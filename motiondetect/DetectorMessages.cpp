/*
 * Each function registers its text on the first call and returns the stored number afterwards.
 * Programs that register the same text get the same number, so changing a single character would
 * cut the connection to them.
 */
#include "motiondetect/DetectorMessages.h"

#include "platform/bus/Bus.h"

namespace DetectorMessages {
namespace {

platform::UINT Registered(const char* name) { return platform::RegisterWindowMessage(name); }

}  // namespace

platform::UINT SetStatus() {
  static const platform::UINT message = Registered("WM_TAMREL_SET_STATUS{549E4580-2D71-11d4-BE18-00D0B75DC1D3}");
  return message;
}

platform::UINT Quit() {
  static const platform::UINT message = Registered("WM_TAMREL_QUIT{549E4580-2D71-11d4-BE18-00D0B75DC1D3}");
  return message;
}

platform::UINT GetParam() {
  static const platform::UINT message = Registered("WM_TAMREL_GET_PARAM{549E4580-2D71-11d4-BE18-00D0B75DC1D3}");
  return message;
}

}  // namespace DetectorMessages
