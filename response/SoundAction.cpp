/*
 * Plays a sound file through a replaceable SoundPlay function, either repeatedly for a run or once
 * for the page's test.
 */
#include "response/SoundAction.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/sound/SoundPlayer.h"

bool PlaySoundFile(const std::string& path) {
  return platform::PlayWaveFile(path).result == platform::SoundResult::Ok;
}

int RunSoundAction(const SoundSettings& settings, const SoundPlay& play) {
  int played = 0;
  for (std::int32_t i = 0; i < settings.repeatCount; ++i) {
    if (play(settings.file)) ++played;
  }
  return played;
}

SoundTestResult TestSound(const std::string& path, const SoundPlay& play) {
  // Opened only to tell a missing file from an unplayable one; O_NONBLOCK keeps a FIFO without a
  // writer from blocking here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return SoundTestResult::NotFound;
  ::close(fd);
  return play(path) ? SoundTestResult::Played : SoundTestResult::CannotPlay;
}
