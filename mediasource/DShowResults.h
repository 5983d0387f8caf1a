#pragma once
// The results of the capture graph: the DirectShow codes its callers know, and the mapping of
// the device layer's results onto them.

#include "platform/base/Win32.h"
#include "platform/video/VideoDevice.h"

// No sample came within the frame wait: the device stalled.
inline constexpr platform::HRESULT VFW_E_TIMEOUT = static_cast<platform::HRESULT>(0x8004022Eu);
// An operation in the wrong state (not built, not running, already running).
inline constexpr platform::HRESULT VFW_E_WRONG_STATE = static_cast<platform::HRESULT>(0x80040227u);
// The device cannot take the format asked for.
inline constexpr platform::HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<platform::HRESULT>(0x80040200u);
// The wait was ended by Stop.
inline constexpr platform::HRESULT E_ABORT = static_cast<platform::HRESULT>(0x80004004u);
// The device went away (HRESULT of ERROR_DEVICE_NOT_CONNECTED).
inline constexpr platform::HRESULT VIDEO_E_DEVICE_GONE = static_cast<platform::HRESULT>(0x8007048Fu);
// The device is in use (HRESULT of ERROR_BUSY).
inline constexpr platform::HRESULT VIDEO_E_DEVICE_BUSY = static_cast<platform::HRESULT>(0x800700AAu);

inline platform::HRESULT HResultFromVideo(platform::VideoResult result) {
  using platform::VideoResult;
  switch (result) {
    case VideoResult::Ok: return platform::S_OK;
    case VideoResult::Timeout: return VFW_E_TIMEOUT;
    case VideoResult::Stopped: return E_ABORT;
    case VideoResult::Vanished: return VIDEO_E_DEVICE_GONE;
    case VideoResult::Busy: return VIDEO_E_DEVICE_BUSY;
    case VideoResult::Refused: return VFW_E_INVALIDMEDIATYPE;
    case VideoResult::NotSupported: return platform::E_NOTIMPL;
    case VideoResult::Invalid: return VFW_E_WRONG_STATE;
    case VideoResult::Failed: break;
  }
  return platform::E_FAIL;
}
