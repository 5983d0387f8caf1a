#pragma once
// The plain messages that frame clients send to a capture process's control window, their
// reply words and the client tags. Numbers are WM_USER + 125 to 141 and 190.
//
// A reply carries the client id in its low word. Its high word is an error, except for the two
// flags a successful WM_CAPTURE_GET_FRAME may carry (the client's size or quality changed since
// the last reply): a client removes those before it looks for an error.

#include "platform/base/Win32.h"
#include "platform/bus/Messages.h"

inline constexpr platform::UINT WM_CAPTURE_REQUEST_FRAME = platform::WM_USER + 125;  // 1149 (client id, source)
inline constexpr platform::UINT WM_CAPTURE_ADD_CLIENT = platform::WM_USER + 126;     // 1150 (source, client tag)
inline constexpr platform::UINT WM_CAPTURE_REMOVE_CLIENT = platform::WM_USER + 127;  // 1151 (client id)
inline constexpr platform::UINT WM_CAPTURE_SET_SIZE = platform::WM_USER + 128;       // 1152 (client id, size)
inline constexpr platform::UINT WM_CAPTURE_GET_SIZE = platform::WM_USER + 129;       // 1153 (client id)
inline constexpr platform::UINT WM_CAPTURE_SET_QUALITY = platform::WM_USER + 130;    // 1154 (client id, quality)
inline constexpr platform::UINT WM_CAPTURE_GET_QUALITY = platform::WM_USER + 131;    // 1155 (client id)
inline constexpr platform::UINT WM_CAPTURE_FRAME_SIZE = platform::WM_USER + 140;     // 1164 (-, source)
inline constexpr platform::UINT WM_CAPTURE_CLIENT_COUNT = platform::WM_USER + 141;   // 1165 (-, source)
inline constexpr platform::UINT WM_CAPTURE_GET_FRAME = platform::WM_USER + 190;      // 1214 (client id, source)
static_assert(WM_CAPTURE_ADD_CLIENT == 1150 && WM_CAPTURE_GET_FRAME == 1214 && WM_CAPTURE_CLIENT_COUNT == 1165);

// Reply words.
inline constexpr platform::DWORD kCaptureReplySizeChanged = 0x10000;     // flag of a GET_FRAME success
inline constexpr platform::DWORD kCaptureReplyQualityChanged = 0x40000;  // flag of a GET_FRAME success
inline constexpr platform::DWORD kCaptureReplyUnknownClient = 0x20000;
inline constexpr platform::DWORD kCaptureReplyStopped = 0xFFFA0000;      // also: ADD_CLIENT refused
inline constexpr platform::DWORD kCaptureReplyUnknownSource = 0xFFFE0000;
inline constexpr platform::DWORD kCaptureReplyNoFrameYet = 0xFFFF0000;

// The reply without the success flags of GET_FRAME.
constexpr platform::DWORD CaptureReplyWithoutFlags(platform::DWORD reply) {
  return reply & ~(kCaptureReplySizeChanged | kCaptureReplyQualityChanged);
}
// True when the reply is an error: anything above 0xFFFF once the success flags are removed.
constexpr bool IsCaptureReplyError(platform::DWORD reply) { return CaptureReplyWithoutFlags(reply) > 0xFFFF; }

// Client tags (ADD_CLIENT's lParam): a program's tag has a zero low word; any tag with a nonzero
// low word is a web viewer's IPv4 address as it travels in network order.
inline constexpr platform::DWORD kCaptureTagMainProgram = 0x4D540000;
inline constexpr platform::DWORD kCaptureTagMotionDetector = 0x444D0000;
constexpr bool IsViewerClientTag(platform::DWORD tag) { return (tag & 0xFFFF) != 0; }
