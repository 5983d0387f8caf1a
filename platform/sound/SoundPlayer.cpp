/*
 * Plays a WAVE file in one blocking call. PlayWaveFile reads header blocks until the parser has
 * the format and the position of the samples, works out how many bytes are really there, then
 * opens an ALSA stream in that format. Blocks go from ReadAt to WriteFrames, and Drain waits for
 * the end of the sound. The stream is non-blocking, so both waits can be limited by the stall
 * time-out. File and stream are closed by their handles on every return.
 */
#include "platform/sound/SoundPlayer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Header and samples share one buffer of kDataBlock bytes, so this must not be the larger of the
// two.
constexpr std::size_t kHeaderBlock = 4096;
constexpr std::size_t kDataBlock = 64 * 1024;
// The device buffer asked for is half a second, which is also about how much can remain unplayed
// after the last write.
constexpr unsigned kLatencyUs = 500000;

// ALSA reports its own failures on stderr; ours go into the report instead.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// WAVE samples are little-endian whatever the machine is, so the formats name their byte order.
// The 24-bit one is packed in three bytes, not padded to four.
snd_pcm_format_t AlsaFormat(WaveSampleFormat sample) {
  switch (sample) {
    case WaveSampleFormat::Unsigned8: return SND_PCM_FORMAT_U8;
    case WaveSampleFormat::Signed16: return SND_PCM_FORMAT_S16_LE;
    case WaveSampleFormat::Signed24: return SND_PCM_FORMAT_S24_3LE;
    case WaveSampleFormat::Signed32: return SND_PCM_FORMAT_S32_LE;
    case WaveSampleFormat::Float32: return SND_PCM_FORMAT_FLOAT_LE;
    case WaveSampleFormat::Float64: return SND_PCM_FORMAT_FLOAT64_LE;
    case WaveSampleFormat::MuLaw: return SND_PCM_FORMAT_MU_LAW;
    case WaveSampleFormat::ALaw: return SND_PCM_FORMAT_A_LAW;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

const char* WaveStatusText(WaveStatus status) {
  switch (status) {
    case WaveStatus::NotRiff: return "not a RIFF file";
    case WaveStatus::NotWave: return "not a WAVE file";
    case WaveStatus::BadFormat: return "malformed format chunk";
    case WaveStatus::Unsupported: return "unsupported sample format";
    case WaveStatus::NoFormat: return "sample data before the format chunk";
    case WaveStatus::TooLong: return "too many chunks before the sample data";
    case WaveStatus::Truncated: return "the file ends inside its header";
    default: return "malformed header";
  }
}

// Leaves wave at NeedMore and framesPlayed at 0; a caller with a header status to report sets it
// afterwards.
SoundReport Fail(SoundResult result, std::string text) {
  SoundReport report;
  report.result = result;
  report.text = std::move(text);
  return report;
}

class FileHandle {
 public:
  explicit FileHandle(int fd) : m_fd(fd) {}
  ~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor a second time.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

// Closes the stream on every way out once an open has filled it in. Out is meant for one open
// only: a second would overwrite the first stream without closing it.
class PcmHandle {
 public:
  ~PcmHandle() {
    if (m_pcm != nullptr) snd_pcm_close(m_pcm);
  }
  snd_pcm_t** Out() { return &m_pcm; }
  snd_pcm_t* Get() const { return m_pcm; }

 private:
  snd_pcm_t* m_pcm = nullptr;
};

// Reads up to `size` bytes at `offset`, retrying short reads; the count read, or -1.
ssize_t ReadAt(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Writes the frames, waiting for the device while it is full; false when it fails or stalls.
bool WriteFrames(snd_pcm_t* pcm, const std::uint8_t* data, snd_pcm_uframes_t frames, unsigned bytesPerFrame,
                 int stallTimeoutMs, std::string& error) {
  // The stall time-out runs from the last frames accepted, not from the start, so a long sound may
  // take as long as it needs.
  auto lastProgress = Clock::now();
  while (frames > 0) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, frames);
    if (n == -EAGAIN) {
      if (Clock::now() - lastProgress > std::chrono::milliseconds(stallTimeoutMs)) {
        error = "the sound device stopped taking samples";
        return false;
      }
      // Waits at most 100 ms at a time, so that the stall limit above is checked again even if the
      // device never becomes ready.
      const int ready = snd_pcm_wait(pcm, 100);
      if (ready < 0 && snd_pcm_recover(pcm, ready, 1) < 0) {
        error = snd_strerror(ready);
        return false;
      }
      continue;
    }
    if (n < 0) {
      // Recovers from an underrun or a suspend and then offers the same frames again, since data
      // and frames have not moved.
      const int recovered = snd_pcm_recover(pcm, static_cast<int>(n), 1);
      if (recovered < 0) {
        error = snd_strerror(recovered);
        return false;
      }
      continue;
    }
    // The device may take only part of the frames. If it takes 100 frames of 4 bytes, data moves
    // on by 400 bytes and the rest is offered next time.
    frames -= static_cast<snd_pcm_uframes_t>(n);
    data += static_cast<std::size_t>(n) * bytesPerFrame;
    lastProgress = Clock::now();
  }
  return true;
}

// Lets the device play what it holds; bounded by its buffer's length plus the stall time-out.
bool Drain(snd_pcm_t* pcm, unsigned rate, int stallTimeoutMs) {
  snd_pcm_uframes_t bufferSize = 0;
  snd_pcm_uframes_t periodSize = 0;
  snd_pcm_get_params(pcm, &bufferSize, &periodSize);
  // A buffer of 22050 frames at 44100 Hz lasts 500 ms, so with a time-out of 5000 the deadline is
  // 5.5 s away. The lower bound of 1 avoids dividing by zero.
  const auto bufferMs = static_cast<long long>(bufferSize) * 1000 / std::max(1u, rate);
  const auto deadline = Clock::now() + std::chrono::milliseconds(bufferMs + stallTimeoutMs);
  // On a non-blocking stream this only starts the drain and may return -EAGAIN, which is no
  // failure; the loop below watches the state until it is over.
  const int result = snd_pcm_drain(pcm);
  if (result < 0 && result != -EAGAIN) return false;
  while (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING) {
    if (Clock::now() > deadline) {
      // Discards what is still queued, since the device has had its full time to play it.
      snd_pcm_drop(pcm);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

std::string DefaultSoundDevice() {
  const char* device = std::getenv("TAMREL_SOUND_DEVICE");
  return device != nullptr && *device != '\0' ? device : "default";
}

SoundReport PlayWaveFile(const std::string& path, const SoundOptions& options) {
  // O_NONBLOCK matters before the file type is known: opening a FIFO that has no writer would
  // otherwise wait here and not reach the check below.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0) {
    return Fail(SoundResult::FileError, std::strerror(errno));
  }
  // A FIFO or a device could block the player for ever; sound files are regular files.
  if (!S_ISREG(info.st_mode)) return Fail(SoundResult::FileError, "not a regular file");
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);

  WaveHeaderParser parser;
  std::vector<std::uint8_t> block(kDataBlock);
  std::uint64_t offset = 0;
  while (parser.Status() == WaveStatus::NeedMore) {
    // Reads again from offset on each round. The parser's return value moves offset, not the count
    // read, so the parser decides where the next block starts.
    const ssize_t n = ReadAt(file.Get(), block.data(), kHeaderBlock, offset);
    if (n < 0) return Fail(SoundResult::FileError, std::strerror(errno));
    if (n == 0) {
      // Tells the parser that no more bytes will come, so the status checked below is its final
      // one.
      parser.Finish();
      break;
    }
    offset += parser.Feed(block.data(), static_cast<std::size_t>(n));
  }
  if (parser.Status() != WaveStatus::Done) {
    SoundReport report = Fail(SoundResult::FormatError, WaveStatusText(parser.Status()));
    report.wave = parser.Status();
    return report;
  }
  const WaveFormat& format = parser.Format();
  // The declared size may be wrong (streams write 0 or 0xFFFFFFFF): the file decides.
  const std::uint64_t available = fileSize > parser.DataOffset() ? fileSize - parser.DataOffset() : 0;
  // The smaller size wins: with 1000 bytes declared and 600 left in the file, 600 are played.
  std::uint64_t dataBytes = std::min<std::uint64_t>(parser.DataSize(), available);
  if (parser.DataSize() == 0 || parser.DataSize() == 0xFFFFFFFFu) dataBytes = available;
  // Drops an incomplete last frame: 10 bytes at 4 per frame become 8.
  dataBytes -= dataBytes % format.bytesPerFrame;

  static std::once_flag quiet;
  // The handler is global to the process, so it is installed once, before the first stream is
  // opened.
  std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
  const std::string device = options.device.empty() ? DefaultSoundDevice() : options.device;
  PcmHandle pcm;
  {
    // ALSA's configuration is global; opens are kept apart, the streams then run side by side.
    static std::mutex openMutex;
    std::lock_guard<std::mutex> lock(openMutex);
    // Non-blocking mode lets WriteFrames see a full device as -EAGAIN and keep its own time limit.
    const int result = snd_pcm_open(pcm.Out(), device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0) return Fail(SoundResult::DeviceError, device + ": " + snd_strerror(result));
  }
  // The 1 lets ALSA resample, so a rate the hardware lacks need not fail.
  int result = snd_pcm_set_params(pcm.Get(), AlsaFormat(format.sample), SND_PCM_ACCESS_RW_INTERLEAVED,
                                  format.channels, format.rate, 1, kLatencyUs);
  if (result < 0) return Fail(SoundResult::DeviceError, device + ": " + snd_strerror(result));

  SoundReport report;
  // Whole frames only, so no bytes are read just to be read again: at 6 bytes per frame a block is
  // 65532 bytes, not 65536.
  const std::size_t blockBytes = kDataBlock - kDataBlock % format.bytesPerFrame;
  std::uint64_t played = 0;
  while (played < dataBytes) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, dataBytes - played));
    const ssize_t n = ReadAt(file.Get(), block.data(), want, parser.DataOffset() + played);
    if (n < 0) return Fail(SoundResult::FileError, std::strerror(errno));
    const std::size_t whole = static_cast<std::size_t>(n) - static_cast<std::size_t>(n) % format.bytesPerFrame;
    // Less than one frame left ends the loop without an error; the report then counts the frames
    // that were written.
    if (whole == 0) break;  // the file shrank while we played it
    std::string error;
    if (!WriteFrames(pcm.Get(), block.data(), whole / format.bytesPerFrame, format.bytesPerFrame,
                     options.stallTimeoutMs, error)) {
      return Fail(SoundResult::WriteError, error);
    }
    played += whole;
    report.framesPlayed += whole / format.bytesPerFrame;
  }
  // Written frames may still sit in the device buffer, and closing the stream now would cut off
  // the end of the sound.
  if (!Drain(pcm.Get(), format.rate, options.stallTimeoutMs)) {
    return Fail(SoundResult::WriteError, "the sound device did not finish playing");
  }
  report.wave = WaveStatus::Done;
  return report;
}

}  // namespace platform
