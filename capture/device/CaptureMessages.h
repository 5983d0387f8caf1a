#pragma once
// The capture-window messages: plain window messages (WM_USER + 125 to 131, 140, 141 and 190)
// that frame clients send with SendMessage to the control window of the tmvidcap serving a
// media source, and the words of their replies.
//
// A reply carries a client id in its low word, or an error in its high word. The flags
// kCaptureFlagSizeChanged and kCaptureFlagQualityChanged ride on a GET_FRAME reply with the id;
// any other reply above 0xFFFF is an error, and clients retry after kCaptureStopped and
// kCaptureNoFrame. Replies travel as the 32-bit words below (read them with
// static_cast<DWORD>).

#include "platform/base/Win32.h"
#include "platform/bus/Messages.h"

//                                                                  wParam      lParam
inline constexpr platform::UINT WM_CAPTURE_REQUEST_FRAME = 1149;  // client id   source number
inline constexpr platform::UINT WM_CAPTURE_ADD_CLIENT = 1150;     // source      client tag
inline constexpr platform::UINT WM_CAPTURE_REMOVE_CLIENT = 1151;  // client id   -
inline constexpr platform::UINT WM_CAPTURE_SET_SIZE = 1152;       // client id   size
inline constexpr platform::UINT WM_CAPTURE_GET_SIZE = 1153;       // client id   -
inline constexpr platform::UINT WM_CAPTURE_SET_QUALITY = 1154;    // client id   quality
inline constexpr platform::UINT WM_CAPTURE_GET_QUALITY = 1155;    // client id   -
inline constexpr platform::UINT WM_CAPTURE_FRAME_SIZE = 1164;     // -           source number
inline constexpr platform::UINT WM_CAPTURE_CLIENT_COUNT = 1165;   // -           source number
inline constexpr platform::UINT WM_CAPTURE_GET_FRAME = 1214;      // client id   source number
static_assert(WM_CAPTURE_REQUEST_FRAME == platform::WM_USER + 125 && WM_CAPTURE_GET_FRAME == platform::WM_USER + 190);

// Reply words.
inline constexpr platform::DWORD kCaptureFlagSizeChanged = 0x00010000;     // GET_FRAME: size set since
inline constexpr platform::DWORD kCaptureUnknownClient = 0x00020000;       // no client of that id
inline constexpr platform::DWORD kCaptureFlagQualityChanged = 0x00040000;  // GET_FRAME: quality set since
inline constexpr platform::DWORD kCaptureStopped = 0xFFFA0000;             // capture stopped, or refused
inline constexpr platform::DWORD kCaptureUnknownSource = 0xFFFE0000;       // no such source (or client)
inline constexpr platform::DWORD kCaptureNoFrame = 0xFFFF0000;             // no frame yet

// True when a reply is a client id, with or without the GET_FRAME flags.
constexpr bool IsCaptureClientReply(platform::DWORD reply) {
  const platform::DWORD high = reply & ~platform::DWORD{0xFFFF};
  return (reply & 0xFFFF) != 0 && (high & ~(kCaptureFlagSizeChanged | kCaptureFlagQualityChanged)) == 0;
}
