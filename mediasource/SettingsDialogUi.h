#pragma once
// The settings dialogs of a capture device as the capture graph sees them: their types and
// names, what a dialog reports back, and the seam through which the graph opens one. The
// dialogs themselves are Qt widgets in their own library (mediasource/dialogs), which
// installs itself here, so the capture code links no Qt.

#include <cstdint>

#include "platform/base/Win32.h"

class QWidget;
namespace platform {
class VideoDevice;
}

// Dialog types: the 1-based position in the table of names (CDShowCapture::EnumDialogNames).
enum SettingsDialogType : int {
  kDialogVfwFormat = 1,       // "Video Format...."   (no Linux counterpart)
  kDialogVfwSource = 2,       // "Video Source...."   (no Linux counterpart)
  kDialogVfwDisplay = 3,      // "Video Display...."  (no Linux counterpart)
  kDialogSource = 4,          // "Video Source..."    the device's controls
  kDialogFormat = 5,          // "Video Format..."    frame size and frame rate
  kDialogDisplay = 6,         // "Video Display..."
  kDialogCrossbar = 7,        // "Video Crossbar..."  the video input
  kDialogSecondCrossbar = 8,  // "Second Crossbar..."
  kDialogTuner = 9,           // "TV Tuner..."        channel frequency and standard
  kDialogAudioFilter = 10,    // "Audio Capture Filter..."
  kDialogAudioPin = 11,       // "Audio Capture Pin..."
  kDialogTvAudio = 12,        // "TV Audio..."
  kDialogVideoInput = 13,     // "Video Input..."
};
inline constexpr int kSettingsDialogCount = 13;

// What a settings dialog leaves to report: formatRead is 1 when it left a video format, with
// its width, height (absolute) and frame time in 100 ns units.
struct SettingsDialogResult {
  platform::DWORD formatRead = 0;
  platform::DWORD width = 0;
  platform::DWORD height = 0;
  std::uint64_t AvgTimePerFrame = 0;
};

// Opens the dialogs. Implemented by the dialog library; called on the GUI thread.
class CSettingsDialogUi {
 public:
  virtual ~CSettingsDialogUi() = default;
  // Runs the dialog of that type (kDialogSource, kDialogFormat, kDialogCrossbar or
  // kDialogTuner) modally on `device`, at (30, 30) of `parent` (of the screen without one),
  // and applies what the user confirmed to the device. False when the user cancelled or the
  // type has no dialog.
  virtual bool Show(int type, platform::VideoDevice& device, QWidget* parent) = 0;
};
