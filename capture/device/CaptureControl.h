#pragma once
// CCaptureControl: what a capture device needs of the control window that owns it (CCaptureDlg
// of tmvidcap; a test double in tests). The device is given it when it is added and loses it
// (SetControl(nullptr)) before it is freed or abandoned.
//
// Every member may be called from any thread: the capture threads call them too.

#include "platform/base/Win32.h"

class CCaptureDevice;

class CCaptureControl {
 public:
  // The control window itself (the target of WM_TAMREL_SET_PARAM(9) after a settings dialog).
  virtual platform::HWND ControlWindow() const = 0;
  // The main program's window, 0 while none is known (the target of WM_TAMREL_UPDATE_PROFILE).
  virtual platform::HWND ControllerWindow() const = 0;
  // Runs one step on every listed device whose capture owner is `owner`, the owner aside:
  // 1 OpenDevice, 2 CloseDevice, 3 BeginCapture, 4 EndCapture, 5 signal its opened event,
  // 6 clear its has-frame flag, 7 Stop. False for any other code (every device is still
  // visited), else true.
  virtual bool NotifyDependents(CCaptureDevice* owner, int code) = 0;

 protected:
  ~CCaptureControl() = default;
};

// The codes of NotifyDependents.
enum DependentStep : int {
  kDependentOpen = 1,
  kDependentClose = 2,
  kDependentBegin = 3,
  kDependentEnd = 4,
  kDependentSignalOpened = 5,
  kDependentClearFrame = 6,
  kDependentStop = 7,
};
