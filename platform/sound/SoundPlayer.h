#pragma once
// Playing ".wav" files through ALSA, synchronously: the call returns once the sound has been
// played to the end (or has failed). Several threads may play at once, each on its own stream;
// whether their sounds mix is the device's business (the "default" device of a desktop mixes).
//
// The device is the ALSA name in the options, else $TAMREL_SOUND_DEVICE, else "default". Tests
// use "null", which takes samples as fast as they come.

#include <cstdint>
#include <string>

#include "platform/sound/WaveHeaderParser.h"

namespace platform {

struct SoundOptions {
  std::string device;          // empty: DefaultSoundDevice()
  int stallTimeoutMs = 5000;   // a device that takes no sample for this long fails the play
};

enum class SoundResult {
  Ok,
  FileError,    // the file cannot be opened or read
  FormatError,  // not a RIFF/WAVE file this player can play (see WaveStatus)
  DeviceError,  // the device cannot be opened or does not take the format
  WriteError,   // the device failed or stalled while playing
};

struct SoundReport {
  SoundResult result = SoundResult::Ok;
  WaveStatus wave = WaveStatus::NeedMore;  // the header's status, for FormatError
  std::uint64_t framesPlayed = 0;
  std::string text;                        // what went wrong, in words; empty on success
};

// "$TAMREL_SOUND_DEVICE" when set and not empty, else "default".
std::string DefaultSoundDevice();

// Any thread. Plays the whole file once and returns when it has been played.
SoundReport PlayWaveFile(const std::string& path, const SoundOptions& options = {});

}  // namespace platform
