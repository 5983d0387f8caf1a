#pragma once
// The sound action: a ".wav" file played a number of times in a row, and the page's Test.

#include <functional>
#include <string>

#include "response/ResponseProfile.h"

// Plays one file synchronously; true when it was played.
using SoundPlay = std::function<bool(const std::string& path)>;

// The default player: platform::PlayWaveFile on the configured device.
bool PlaySoundFile(const std::string& path);

// Plays the file repeatCount times, one after another (0 or less plays nothing); a play that
// fails does not stop the others. Returns how many plays succeeded. Any thread.
int RunSoundAction(const SoundSettings& settings, const SoundPlay& play = PlaySoundFile);

enum class SoundTestResult { Played, CannotPlay, NotFound };

// The page's Test: the file must open for reading, then it is played once.
SoundTestResult TestSound(const std::string& path, const SoundPlay& play = PlaySoundFile);
