// The fake clip recorder. Appends one line to the file named by $TAMREL_FAKE_TMREC_LOG: its
// arguments (argv[1] on) separated by tabs. Writes 1000 bytes to the file after "-file" at once
// and 1000 more when it finishes, then appends "end <how>" to the log, where <how> is
// "quit <wParam> <lParam>" for WM_TAMREL_QUIT posted to its primary thread, "sigterm", or
// "length" when "-len" seconds have passed.
//
// Knobs, in the environment:
//   TAMREL_FAKE_TMREC_FORMAT=tmc  the file is a ".tmc" clip instead (rewritten when it
//                                 finishes): the title of "-desc" unescaped, the time recorded
//                                 as its duration, one frame (the JPEG file named by
//                                 $TAMREL_FAKE_TMREC_JPEG, when given) and an audio chunk with
//                                 "-aud"
//   TAMREL_FAKE_TMREC_MODE=fail   writes nothing and exits 3 at once ("end fail")
//   TAMREL_FAKE_TMREC_MODE=early  finishes after one second whatever "-len" says ("end early")
//   TAMREL_FAKE_TMREC_MODE=hang   takes no request to finish and never runs out; ends only
//                                 when killed or orphaned
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "common/SuiteMessages.h"
#include "publishing/JpegFrameHeader.h"
#include "publishing/tests/ClipWriter.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"

namespace {

void AppendLine(const std::string& line) {
  const char* log = std::getenv("TAMREL_FAKE_TMREC_LOG");
  if (!log) return;
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

void AppendClip(const std::string& path) {
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string bytes(1000, 'c');
  (void)!::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

std::string Knob(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The title as "-desc" carries it: "\\" stands for '\\' and "\\." for a blank.
std::string UnescapeTitle(const std::string& text) {
  std::string title;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '.')) {
      title += text[i + 1] == '.' ? ' ' : '\\';
      ++i;
    } else {
      title += text[i];
    }
  }
  return title;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

void WriteTmc(const std::string& path, const std::string& title, bool audio, std::uint32_t durationMs) {
  using namespace cliptest;
  Info info;
  info.title = title;
  info.hasTitle = !title.empty();
  info.durationMs = durationMs;
  std::vector<Bytes> blocks;
  const std::string jpeg = ReadWhole(Knob("TAMREL_FAKE_TMREC_JPEG"));
  JpegFrameHeader frame;
  if (ReadJpegFrameHeader(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), &frame)) {
    blocks.push_back(FrameBlock(static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height), jpeg));
  }
  blocks.push_back(EndBlock());
  std::vector<Chunk> chunks = {{1, 0, InfoChunk(info)}, {2, 0, VideoStream(blocks)}};
  if (audio) chunks.push_back({3, 0, Bytes(64, '\0')});
  const Bytes clip = BuildClip(chunks);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(clip.data(), 1, clip.size(), f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The request to finish may come as a signal: taken through a descriptor, not a handler.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &term, nullptr);
  const int signals = ::signalfd(-1, &term, SFD_CLOEXEC);
  // A recorder whose detector died (a test that failed) ends with it.
  const pid_t parent = ::getppid();

  platform::MSG msg;
  platform::PeekMessage(&msg, 0, 0, 0, platform::PM_NOREMOVE);  // the primary thread's queue
  const platform::UINT quit = platform::RegisterWindowMessage(TAMREL_SUITE_MESSAGE("QUIT"));

  std::string line, file, title;
  long lengthSeconds = 15;
  bool audio = false;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += '\t';
    line += argv[i];
    if (std::strcmp(argv[i], "-file") == 0 && i + 1 < argc) file = argv[i + 1];
    if (std::strcmp(argv[i], "-len") == 0 && i + 1 < argc) lengthSeconds = std::strtol(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "-desc") == 0 && i + 1 < argc) title = UnescapeTitle(argv[i + 1]);
    if (std::strcmp(argv[i], "-aud") == 0) audio = true;
  }
  AppendLine(line);
  const std::string mode = Knob("TAMREL_FAKE_TMREC_MODE");
  const bool tmc = Knob("TAMREL_FAKE_TMREC_FORMAT") == "tmc";
  if (mode == "fail") {
    AppendLine("end fail");
    return 3;
  }
  const bool hang = mode == "hang";
  if (mode == "early") lengthSeconds = std::min(lengthSeconds, 1L);
  if (!tmc) AppendClip(file);

  std::string how = "length";
  const platform::DWORD start = platform::GetTickCount();
  const platform::DWORD lengthMs = static_cast<platform::DWORD>(std::max(0L, lengthSeconds)) * 1000;
  for (bool done = false; !done;) {
    const platform::DWORD elapsed = platform::GetTickCount() - start;
    if (elapsed >= lengthMs && !hang) break;
    const int fds[] = {signals};
    const platform::DWORD wait = platform::MsgWaitForDescriptors(fds, std::min<platform::DWORD>(lengthMs - elapsed, 100));
    if (::getppid() != parent) {
      how = "orphaned";
      break;
    }
    if (wait == platform::WAIT_OBJECT_0) {
      signalfd_siginfo info;
      (void)!::read(signals, &info, sizeof info);
      if (hang) continue;
      how = "sigterm";
      break;
    }
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
      if (msg.message == quit && !hang) {
        how = "quit " + std::to_string(static_cast<long long>(static_cast<platform::LPARAM>(msg.wParam))) + " " +
              std::to_string(static_cast<long long>(msg.lParam));
        done = true;
      }
    }
  }
  if (tmc) {
    WriteTmc(file, title, audio, platform::GetTickCount() - start);
  } else {
    AppendClip(file);
  }
  AppendLine("end " + (mode == "early" && how == "length" ? std::string("early") : how));
  return 0;
}
