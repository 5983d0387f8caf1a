#pragma once
// How the detector finds the capture window of a device: it asks the main program's window,
// found through a look-up server link, with WM_TAMREL_GET_PARAM (8, device).

#include "platform/base/Win32.h"

// The capture window of the device, or 0 when the link cannot be opened, it shows no main
// window, the main window does not answer within timeoutMs, or it knows none. The link is
// closed before returning. Any thread; the caller waits at most about timeoutMs.
platform::HWND QueryCaptureWindow(int device, int folderLevels = 1, platform::DWORD timeoutMs = 5000);
