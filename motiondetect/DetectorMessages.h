#pragma once
// The plain messages of the detector and of the capture windows it talks to as a frame client.
// The registered suite messages are in common/SuiteMessages.h.

#include "platform/base/Win32.h"

// Posted (0, 0) to a profile's preview window after each new frame.
inline constexpr platform::UINT WM_MOTDET_NEW_FRAME = 0x658;

// Capture-window messages, sent to a capture process's window.
inline constexpr platform::UINT WM_CAPTURE_ADD_CLIENT = 1150;     // (input, client tag) -> client id
inline constexpr platform::UINT WM_CAPTURE_REMOVE_CLIENT = 1151;  // (client id, 0)
inline constexpr platform::UINT WM_CAPTURE_FRAME_SIZE = 1164;     // (0, input) -> height << 16 | width
inline constexpr platform::UINT WM_CAPTURE_GET_FRAME = 1214;      // (client id, input & 255) -> reply word
