#pragma once
// The main window of a running tamrel, found as a second copy finds it: the window that answers
// WM_TAMREL_FINDOTHER with the message's own number (0 when none does).
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"

inline platform::HWND FindTamrelWindow() {
  platform::HWND found = 0;
  platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
    platform::DWORD_PTR reply = 0;
    if (platform::SendMessageTimeout(hwnd, WM_TAMREL_FINDOTHER, 0, 0, platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, 200,
                                     &reply) &&
        reply == WM_TAMREL_FINDOTHER.Get()) {
      found = hwnd;
      return FALSE;
    }
    return TRUE;
  });
  return found;
}
