#pragma once
// The values of the Video Settings sheet of one video source: read from the source's key (with
// the capture device's "CapDevice<n>" strings as defaults), the screen area "Window", the two
// values held by the running capture process, and what OK writes and tells it.
//
// The registry writes finish before the capture process is told, so that it reads the new values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Win32.h"

class CRegKeyTree;

// Bounds of the values the capture process keeps in its private settings as unsigned numbers;
// a negative or huge value there would mean a wait of days or skipped frames without end.
inline constexpr int kMaxPrecaptureFrames = 100;
inline constexpr int kMaxSwitchingDelayMs = 10000;
// "Disconnect viewer after", in minutes: up to about six weeks.
inline constexpr int kMaxViewingMinutes = 65535;

// The screen source's capture area and output size ("Window").
struct ScreenWindow {
  int left = 0;
  int top = 0;
  int width = 320;
  int height = 240;
  int outputWidth = 320;
  int outputHeight = 240;
  bool outputCapturedSize = false;
};
inline constexpr char kDefaultWindowText[] = "0 0 320 240 320 240 0";

// Seven decimal numbers; the text is cut at 767 characters, a missing seventh reads as 1, a
// number that does not fit an int is capped at the int range.
ScreenWindow ParseWindowText(std::string_view text);
std::string FormatWindowText(const ScreenWindow& window);

// The frame rate shown: from "Period" (1000 / period), or, for 0, the bandwidth ceiling / 77
// rounded; both within 1..30.
int FrameRateFromPeriod(platform::DWORD period, int ceilingKbps);
// "Period" for a frame rate: 1000 / rate within 33..1000.
platform::DWORD PeriodFromFrameRate(int frameRate);

// The aspect rule of the Screen Capture page: one output value recomputed from the capture size
// (the height when changeHeight, else the width); a result below 2 becomes 1; a zero divisor
// leaves the values as they are.
void AdjustAspect(int width, int height, int& outputWidth, int& outputHeight, bool changeHeight);

// "detail (kind)", or the kind alone; empty when the text does not parse.
std::string DriverName(std::string_view captureDeviceText);

// The driver settings entries offered for a "SettingsDialogs" mask: bits 1..30.
std::vector<int> DriverSettingsEntries(platform::DWORD mask);

struct VideoSettingsValues {
  int compression = 0;
  int warningSound = 0;
  int maxViewingTime = 0;
  int maxConnections = 1;
  int frameRate = 0;
  int outputBw = 0;
  int fullFrame = 0;
  int precapture = 0;
  int switchingDelay = 0;
  ScreenWindow window{0, 0, 1, 1, 1, 1, true};
};

// Where the values of one source live and who serves it.
struct VideoSource {
  std::string nodeKey;     // the node's path below the product root ("MediaSource1\Source0")
  int captureDevice = 0;   // 12 the screen, 21 and up V4L2 devices
  int input = 1;           // 1-based
  bool screen = false;     // a screen source (node type 3)
  platform::HWND captureWindow = 0;  // 0 when no capture process runs
};

// Loads the values; false when the node's key does not exist (the values stay as they were).
// Precapture and switching delay are asked from the capture window when there is one.
bool LoadVideoSettings(CRegKeyTree& settings, const VideoSource& source, int ceilingKbps, VideoSettingsValues& values);

// Writes the values and tells the capture process; false when the key cannot be had (nothing
// written or sent). Precapture and switching delay are clamped first.
bool SaveVideoSettings(CRegKeyTree& settings, const VideoSource& source, VideoSettingsValues& values);

// The Video Driver page's buttons: SET_PARAM(1 or 2, input - 1) and SET_PARAM(10, (input - 1) |
// entry << 16) to the capture window; false when there is none.
bool SendDriverDialog(const VideoSource& source, int code, int entry = 0);
