/*
 * Gets a device's capture window in two steps: a short-lived link yields the main window, which is
 * then asked by message. Failure at either step gives 0.
 */
#include "motiondetect/QueryCaptureWindow.h"

#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"

platform::HWND QueryCaptureWindow(int device, int folderLevels, platform::DWORD timeoutMs) {
  CServerLink link;
  if (link.Open(0, 0, folderLevels, kServerLinkLookup, 0, false) != kServerLinkOpened) return 0;
  const platform::HWND main = link.GetMainWindow();
  // Only the window handle is needed from here on, so the link is not held during the wait.
  link.Close();
  if (main == 0) return 0;
  platform::DWORD_PTR reply = 0;
  // Bounded: a main program that hangs must not hang the detection thread with it.
  if (!platform::SendMessageTimeout(main, WM_TAMREL_GET_PARAM, kParamCaptureWindow, static_cast<platform::LPARAM>(device),
                                    platform::SMTO_ABORTIFHUNG, timeoutMs, &reply)) {
    return 0;
  }
  return static_cast<platform::HWND>(reply);
}
