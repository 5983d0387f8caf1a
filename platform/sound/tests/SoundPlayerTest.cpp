// Playback through ALSA's "null" device, and through its "file" plugin (which passes to "null"
// and keeps every sample written) to check that exactly the file's samples reach the device.
#include "platform/sound/SoundPlayer.h"

#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/sound/tests/WavBuilder.h"

namespace platform {
namespace {

using namespace tamrel::testing;
namespace fs = std::filesystem;

SoundOptions NullDevice() {
  SoundOptions options;
  options.device = "null";
  return options;
}

TEST(SoundPlayer, PlaysEveryFrameOnTheNullDevice) {
  const fs::path file = MakeTempDir("snd") / "chime.wav";
  WriteFile(file, PcmWave(2, 8000, 4000));
  const SoundReport report = PlayWaveFile(file.string(), NullDevice());
  EXPECT_EQ(report.result, SoundResult::Ok) << report.text;
  EXPECT_EQ(report.framesPlayed, 4000u);
}

// The samples the device gets are the data chunk's bytes, no more (the trailer after the data
// chunk, a declared size past the end of the file) and no less.
TEST(SoundPlayer, TheDeviceGetsExactlyTheSampleBytes) {
  const fs::path dir = MakeTempDir("snd");
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i % 251);
  std::string declaredTooLong = "data";
  PutU32(declaredTooLong, 1'000'000);
  struct Case {
    const char* what;
    std::string file;
    std::string expected;
  };
  const std::string fmt = Chunk("fmt ", FormatBody(1, 1, 8000, 16));
  const Case cases[] = {
      {"trailer", Riff(fmt + Chunk("data", data) + Chunk("LIST", "xyz")), data},
      {"size past the end", Riff(fmt) + declaredTooLong + data, data},
      {"half a frame at the end", Riff(fmt) + declaredTooLong + data + "z", data},
  };
  for (const Case& c : cases) {
    const fs::path wav = dir / "in.wav";
    const fs::path raw = dir / "out.raw";
    WriteFile(wav, c.file);
    SoundOptions options;
    options.device = "file:FILE=" + raw.string() + ",FORMAT=raw";
    const SoundReport report = PlayWaveFile(wav.string(), options);
    ASSERT_EQ(report.result, SoundResult::Ok) << c.what << ": " << report.text;
    EXPECT_EQ(ReadFile(raw), c.expected) << c.what;
  }
}

TEST(SoundPlayer, ReportsFileFormatAndDeviceFailures) {
  const fs::path dir = MakeTempDir("snd");
  WriteFile(dir / "text.wav", "this is no sound");
  WriteFile(dir / "ok.wav", PcmWave(1, 8000, 10));

  EXPECT_EQ(PlayWaveFile((dir / "missing.wav").string(), NullDevice()).result, SoundResult::FileError);
  EXPECT_EQ(PlayWaveFile(dir.string(), NullDevice()).result, SoundResult::FileError);
  const SoundReport bad = PlayWaveFile((dir / "text.wav").string(), NullDevice());
  EXPECT_EQ(bad.result, SoundResult::FormatError);
  EXPECT_EQ(bad.wave, WaveStatus::NotRiff);
  SoundOptions noDevice;
  noDevice.device = "no_such_device_here";
  const SoundReport report = PlayWaveFile((dir / "ok.wav").string(), noDevice);
  EXPECT_EQ(report.result, SoundResult::DeviceError);
  EXPECT_NE(report.text.find("no_such_device_here"), std::string::npos);
}

// A FIFO would block a reader until someone writes; the player refuses it instead of hanging.
TEST(SoundPlayer, RefusesAFifoWithoutBlocking) {
  const fs::path fifo = MakeTempDir("snd") / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(PlayWaveFile(fifo.string(), NullDevice()).result, SoundResult::FileError);
}

TEST(SoundPlayer, TwoThreadsPlayAtOnce) {
  const fs::path file = MakeTempDir("snd") / "chime.wav";
  WriteFile(file, PcmWave(1, 16000, 16000));
  SoundReport first, second;
  std::thread a([&] { first = PlayWaveFile(file.string(), NullDevice()); });
  std::thread b([&] { second = PlayWaveFile(file.string(), NullDevice()); });
  a.join();
  b.join();
  EXPECT_EQ(first.result, SoundResult::Ok) << first.text;
  EXPECT_EQ(second.result, SoundResult::Ok) << second.text;
}

TEST(SoundPlayer, DeviceComesFromTheEnvironment) {
  ::setenv("TAMREL_SOUND_DEVICE", "null", 1);
  EXPECT_EQ(DefaultSoundDevice(), "null");
  ::setenv("TAMREL_SOUND_DEVICE", "", 1);
  EXPECT_EQ(DefaultSoundDevice(), "default");
}

}  // namespace
}  // namespace platform
