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

// The message numbers are shared with the frame clients of the main program.
#include "common/CaptureWindowMessages.h"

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
