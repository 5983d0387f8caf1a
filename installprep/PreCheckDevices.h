#pragma once
// What prepkit asks of the machine: its video capture devices (on Linux the V4L2 capture nodes,
// or the test devices a test names in TAMREL_TEST_VIDEO_DEVICES), its audio mixers (the ALSA
// cards' mixers) and the installed version of the media stack (GetDirectXVersion, 0x800 on
// Linux). Tests give their own answers.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Win32.h"

class PreCheckDevices {
 public:
  virtual ~PreCheckDevices() = default;
  // The names of the video capture devices; empty when there is none.
  virtual std::vector<std::string> VideoDevices() = 0;
  // The names of the audio mixers; empty when there is none.
  virtual std::vector<std::string> Mixers() = 0;
  virtual platform::DWORD DirectXVersion() = 0;
};

// The machine's own answers.
std::unique_ptr<PreCheckDevices> MakeSystemPreCheckDevices();
