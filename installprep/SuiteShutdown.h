#pragma once
// Closing the running programs of the suite and of its older versions before installation,
// found by their windows on the bus:
//   "Quorvex Switcher - <Description>"   of each "CapDevice0".."CapDevice8" of the older versions'
//                                         keys: WM_CLOSE
//   "<Server Window>"                     of the same keys: WM_SYSCOMMAND 48, then a wait
//   "msgproc"                             WM_CLOSE, then a wait
//   "Tamrel"                              WM_TAMREL_QUIT(0, 0); the main program ends its module
//                                         programs and the web server supervisor; then a wait
//                                         for "Tamrel", for "Quorvex Server", and a WM_CLOSE and
//                                         wait for "VU Virizoz"
//   "Quorvex Server" (without "Tamrel")   command 40009 (stop the web server and end), a wait
// and, last, the module programs that outlived their main program: the motion detector (class
// "QuorMotDet") gets WM_TAMREL_QUIT(-1, 0) as the main program sends it, each capture process
// (title "tmVidcap - ...") WM_CLOSE; each is waited for.
// A wait ends as soon as the window is gone, at the latest after waitSteps x waitStepMs; a
// window still there then is reported, and the next step goes on.

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Win32.h"

inline constexpr char kOldVersionKeys[2][40] = {"SOFTWARE\\Quorvex, Inc.\\Quorvex\\2.3.0",
                                                "SOFTWARE\\Quorvex, Inc.\\Quorvex\\2.0.0"};
inline constexpr int kOldCapDevices = 9;
inline constexpr char kServerWindowTitle[] = "Quorvex Server";
inline constexpr char kMirrorWindowTitle[] = "VU Virizoz";
inline constexpr char kSwitcherWindowPrefix[] = "Quorvex Switcher - ";
inline constexpr char kMotionDetectorTitle[] = "Tamrel Motion Detection";
inline constexpr char kCaptureWindowPrefix[] = "tmVidcap - ";
inline constexpr platform::UINT kServerExitCommand = 40009;
inline constexpr platform::WPARAM kOldServerCloseCommand = 48;

struct ShutdownTimings {
  platform::DWORD waitStepMs = 5000;  // one wait step
  int waitSteps = 5;                  // the steps of a wait for a window to go
  platform::DWORD pollMs = 100;       // how often a wait looks
};

struct ShutdownHooks {
  // Waits about ms while the caller's window stays alive (the dialog repaints).
  std::function<void(platform::DWORD ms)> idle;
  // The main program or the web server supervisor was asked to end: "This may take several
  // minutes...Please wait!".
  std::function<void()> longWait;
};

struct ShutdownReport {
  std::vector<std::string> asked;      // one line per window asked to close
  std::vector<std::string> notClosed;  // the titles of windows still there after their wait
};

ShutdownReport CloseSuitePrograms(const ShutdownTimings& timings, const ShutdownHooks& hooks);
