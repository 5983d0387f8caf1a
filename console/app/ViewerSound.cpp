/*
 * Synthesizes a short tone as a wave file in memory, keeps it in the runtime folder for reuse and
 * plays it from a detached thread. One atomic flag covers the span from the file lookup to the end
 * of playback, so a request arriving meanwhile is dropped, not queued.
 */
#include "console/app/ViewerSound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "platform/kernel/RuntimeDir.h"
#include "platform/sound/SoundPlayer.h"

namespace {

// Least significant byte first, as RIFF wants it whatever the machine's own order: 22050 in 4
// bytes becomes hex 22 56 00 00.
void PutLittle(std::vector<char>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// 150 ms of 880 Hz, 16-bit mono at 22050 Hz, faded in and out.
std::vector<char> ToneWave() {
  constexpr int kRate = 22050, kSamples = kRate * 15 / 100;
  std::vector<char> wave;
  const auto append = [&wave](const char* text) { wave.insert(wave.end(), text, text + 4); };
  append("RIFF");
  PutLittle(wave, 36 + kSamples * 2, 4);
  append("WAVE");
  append("fmt ");
  PutLittle(wave, 16, 4);
  PutLittle(wave, 1, 2);  // PCM
  PutLittle(wave, 1, 2);  // mono
  PutLittle(wave, kRate, 4);
  PutLittle(wave, kRate * 2, 4);
  PutLittle(wave, 2, 2);
  PutLittle(wave, 16, 2);
  append("data");
  PutLittle(wave, kSamples * 2, 4);
  for (int i = 0; i < kSamples; ++i) {
    // The factor is 0 at i = 0, 0.5 at 200 and 1 from 400 on, then falls likewise at the end,
    // which avoids clicks.
    const double fade = std::min({1.0, i / 400.0, (kSamples - i) / 400.0});
    const double sample = std::sin(2 * 3.14159265358979 * 880 * i / kRate) * 12000 * fade;
    PutLittle(wave, static_cast<std::uint32_t>(static_cast<std::int16_t>(sample)), 2);
  }
  return wave;
}

std::atomic<bool> g_playing{false};

}  // namespace

std::string ViewerSoundFile() {
  const std::string dir = platform::RuntimeDir();
  if (dir.empty()) return {};
  const std::string path = dir + "/viewer-connected.wav";
  struct stat st {};
  // A file of no more than the 44 header bytes holds no samples and is written anew.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 44) return path;
  const std::vector<char> wave = ToneWave();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(wave.data(), static_cast<std::streamsize>(wave.size()));
  return out ? path : std::string();
}

void PlayViewerSound() {
  if (g_playing.exchange(true)) return;
  const std::string path = ViewerSoundFile();
  if (path.empty()) {
    g_playing = false;
    return;
  }
  // The path is captured by copy because the thread outlives this call.
  std::thread([path] {
    platform::PlayWaveFile(path);
    g_playing = false;
  }).detach();
}
