#pragma once
// The registered messages the detector's engine and recorders send, and the plain messages of
// the detector and of the capture windows it talks to. Registered numbers are looked up by name
// once per process (the same number in every process of the runtime directory).

#include "platform/base/Win32.h"
#include "platform/bus/Messages.h"

namespace DetectorMessages {

// WM_TAMREL_SET_STATUS, WM_TAMREL_QUIT and WM_TAMREL_GET_PARAM; 0 when the bus is unusable.
platform::UINT SetStatus();
platform::UINT Quit();
platform::UINT GetParam();

}  // namespace DetectorMessages

// Status words of WM_TAMREL_SET_STATUS (wParam; lParam the profile id): the state in bits 12-15
// and the motion detector's kind 4.
inline constexpr platform::WPARAM kStatusStopped = 0x1004;
inline constexpr platform::WPARAM kStatusRunning = 0x2004;
inline constexpr platform::WPARAM kStatusMotion = 0x3004;
// wParam of WM_TAMREL_GET_PARAM asking the main program for a device's capture window.
inline constexpr platform::WPARAM kGetParamCaptureWindow = 8;

// Posted to the preview window after each new frame of a profile.
inline constexpr platform::UINT WM_MOTDET_NEW_FRAME = 0x658;

// Capture-window messages (sent to a capture process's window).
inline constexpr platform::UINT WM_CAPTURE_ADD_CLIENT = 1150;
inline constexpr platform::UINT WM_CAPTURE_REMOVE_CLIENT = 1151;
inline constexpr platform::UINT WM_CAPTURE_FRAME_SIZE = 1164;
inline constexpr platform::UINT WM_CAPTURE_GET_FRAME = 1214;
// The client tag of the motion detector (lParam of WM_CAPTURE_ADD_CLIENT).
inline constexpr platform::LPARAM kMotionDetectorClientTag = 0x444D0000;
