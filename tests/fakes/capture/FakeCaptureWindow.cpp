// fake_capture_window: a capture process's control window for the tests of frame clients. It
// answers WM_CAPTURE_ADD_CLIENT, WM_CAPTURE_GET_FRAME and WM_CAPTURE_REMOVE_CLIENT as the
// capture process does, with replies a test can script, and on every successful frame request
// writes a new frame: into the frame channel of (device, source) ("--mode channel", devices 10
// and up) or into the client's frame file "<temp>/<device %02d><client id>.dib" ("--mode
// file", the capture program of devices below 10).
//
//   fake_capture_window --title T --device N [--sources K] [--mode channel|file] [--temp-dir D]
//                       [--width W] [--height H] [--resize-at N] [--frames N] [--log FILE]
//                       [--add-replies R,R,..] [--get-replies R,R,..] [--hang-get-ms MS]
//                       [--check-mutex 1]
//
// The window's class is "TamrelFakeCapture" and its title T. Scripted replies are used in turn
// for the first messages of their kind: "ok" answers as the capture process would, "ok+0xF"
// adds the flags F to that answer, a number (hexadecimal with 0x) is the reply itself and
// writes no frame. --frames N writes N frames per source, then answers without new ones;
// --resize-at N makes frames from the Nth on 8 pixels wider and 4 rows higher. Every message
// is logged as one line: "ADD <source> <tag> <reply>", "GET <id> <source> <reply>",
// "REMOVE <id> <reply>" (numbers in hexadecimal); with --hang-get-ms "HANG <id> <source>" when a
// request begins to hang. With --check-mutex each GET line ends in
// " held" when the requester held the device mutex during the request, else " free".
//
// Frame n (from 1) of source s has the pixel (x, y) = R n, G s, B x + 2y (each mod 256).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/CaptureWindowMessages.h"
#include "framechannel/FrameChannel.h"
#include "framechannel/FrameChannelNames.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/NamedMutex.h"

using namespace platform;

namespace {

struct Options {
  std::string title = "fake capture";
  int device = 21;
  int sources = 1;
  bool fileMode = false;
  std::string tempDir;
  int width = 64;
  int height = 48;
  int resizeAt = 0;
  int frames = 0;
  std::string log;
  std::deque<std::string> addReplies;
  std::deque<std::string> getReplies;
  int hangGetMs = 0;
  bool checkMutex = false;
};

struct Client {
  DWORD tag = 0;
  int source = 0;
};

struct State {
  Options options;
  std::FILE* log = nullptr;
  std::map<WORD, Client> clients;
  WORD nextId = 1;
  std::vector<std::unique_ptr<CFrameChannel>> channels;
  std::vector<int> frameCount;
  NamedMutex deviceMutex;
};

State g;

std::deque<std::string> SplitList(const std::string& text) {
  std::deque<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// A scripted reply: true with `reply` when the script gives the reply itself; false with extra
// flags for "ok" and "ok+F" (answer normally).
bool NextScripted(std::deque<std::string>& script, DWORD& reply, DWORD& flags) {
  flags = 0;
  if (script.empty()) return false;
  const std::string item = script.front();
  script.pop_front();
  if (item.rfind("ok", 0) == 0) {
    if (item.size() > 3 && item[2] == '+') flags = static_cast<DWORD>(std::strtoul(item.c_str() + 3, nullptr, 0));
    return false;
  }
  reply = static_cast<DWORD>(std::strtoul(item.c_str(), nullptr, 0));
  return true;
}

void Log(const char* format, unsigned a, unsigned b, unsigned c = 0) {
  if (!g.log) return;
  std::fprintf(g.log, format, a, b, c);
  std::fflush(g.log);
}

// The frame's pixels, R, G, B, rows top-down with rows padded to 4 bytes.
std::vector<std::uint8_t> MakeFrame(int n, int source, int width, int height, std::size_t& rowBytes) {
  rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(n);
      row[3 * x + 1] = static_cast<std::uint8_t>(source);
      row[3 * x + 2] = static_cast<std::uint8_t>(x + 2 * y);
    }
  }
  return pixels;
}

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A bottom-up 24-bit bitmap file of the frame, written beside its place and renamed into it,
// so that a reader never sees half a file.
bool WriteFrameFile(const std::string& path, const std::vector<std::uint8_t>& rgb, std::size_t rowBytes, int width,
                    int height) {
  const std::size_t bits = rowBytes * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> file;
  file.push_back('B');
  file.push_back('M');
  Put32(file, static_cast<std::uint32_t>(14 + 40 + bits));
  Put32(file, 0);
  Put32(file, 14 + 40);
  Put32(file, 40);
  Put32(file, static_cast<std::uint32_t>(width));
  Put32(file, static_cast<std::uint32_t>(height));
  Put16(file, 1);
  Put16(file, 24);
  Put32(file, 0);
  Put32(file, static_cast<std::uint32_t>(bits));
  Put32(file, 2835);
  Put32(file, 2835);
  Put32(file, 0);
  Put32(file, 0);
  for (int y = height - 1; y >= 0; --y) {
    const std::uint8_t* row = rgb.data() + static_cast<std::size_t>(y) * rowBytes;
    std::vector<std::uint8_t> out(rowBytes, 0);
    for (int x = 0; x < width; ++x) {
      out[3 * x] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x];
    }
    file.insert(file.end(), out.begin(), out.end());
  }
  const std::string temporary = path + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
  ::close(fd);
  return written && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// A new frame of the source for the client; false when it could not be written.
bool WriteFrame(int source, WORD clientId) {
  int& count = g.frameCount[static_cast<std::size_t>(source)];
  if (g.options.frames > 0 && count >= g.options.frames) return true;
  ++count;
  int width = g.options.width;
  int height = g.options.height;
  if (g.options.resizeAt > 0 && count >= g.options.resizeAt) {
    width += 8;
    height += 4;
  }
  std::size_t rowBytes = 0;
  const std::vector<std::uint8_t> frame = MakeFrame(count, source, width, height, rowBytes);
  if (g.options.fileMode) {
    return WriteFrameFile(FrameFileName(g.options.tempDir, g.options.device, clientId), frame, rowBytes, width, height);
  }
  return g.channels[static_cast<std::size_t>(source)]->Write(frame.data(), width, height, 4);
}

LRESULT OnAddClient(WPARAM wParam, LPARAM lParam) {
  const int source = static_cast<int>(wParam);
  DWORD reply = 0;
  DWORD flags = 0;
  if (!NextScripted(g.options.addReplies, reply, flags)) {
    if (source < 0 || source >= g.options.sources) {
      reply = kCaptureReplyUnknownSource;
    } else {
      while (g.clients.count(g.nextId) != 0 || g.nextId == 0) ++g.nextId;
      const WORD id = g.nextId++;
      g.clients[id] = Client{static_cast<DWORD>(lParam), source};
      reply = id;
    }
  }
  Log("ADD %x %08x %08x\n", static_cast<unsigned>(wParam), static_cast<unsigned>(lParam), reply);
  return static_cast<LRESULT>(reply);
}

LRESULT OnGetFrame(WPARAM wParam, LPARAM lParam) {
  if (g.options.hangGetMs > 0) {
    Log("HANG %x %x\n", static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
    std::this_thread::sleep_for(std::chrono::milliseconds(g.options.hangGetMs));
  }
  const WORD id = static_cast<WORD>(wParam);
  const int source = static_cast<int>(lParam & 0xFF);
  DWORD reply = 0;
  DWORD flags = 0;
  if (!NextScripted(g.options.getReplies, reply, flags)) {
    const auto client = g.clients.find(id);
    if (client == g.clients.end() || wParam > 0xFFFF) {
      reply = kCaptureReplyUnknownClient;
    } else if (source >= g.options.sources) {
      reply = kCaptureReplyUnknownSource;
    } else if (!WriteFrame(source, id)) {
      reply = kCaptureReplyNoFrameYet;
    } else {
      reply = id | flags;
    }
  }
  const char* format = "GET %x %x %08x\n";
  if (g.options.checkMutex) {
    // Another process that holds the mutex keeps this wait from taking it.
    const DWORD wait = g.deviceMutex.Wait(0);
    const bool free = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0;
    if (free) g.deviceMutex.Release();
    format = free ? "GET %x %x %08x free\n" : "GET %x %x %08x held\n";
  }
  Log(format, static_cast<unsigned>(wParam), static_cast<unsigned>(source), reply);
  return static_cast<LRESULT>(reply);
}

LRESULT OnRemoveClient(WPARAM wParam) {
  const DWORD reply = g.clients.erase(static_cast<WORD>(wParam)) != 0 ? 0 : kCaptureReplyUnknownSource;
  Log("REMOVE %x %08x\n", static_cast<unsigned>(wParam), reply);
  return static_cast<LRESULT>(reply);
}

LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CAPTURE_ADD_CLIENT:
      return OnAddClient(wParam, lParam);
    case WM_CAPTURE_GET_FRAME:
      return OnGetFrame(wParam, lParam);
    case WM_CAPTURE_REMOVE_CLIENT:
      return OnRemoveClient(wParam);
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    const int number = std::atoi(value.c_str());
    if (name == "--title") o.title = value;
    else if (name == "--device") o.device = number;
    else if (name == "--sources") o.sources = number;
    else if (name == "--mode") o.fileMode = value == "file";
    else if (name == "--temp-dir") o.tempDir = value;
    else if (name == "--width") o.width = number;
    else if (name == "--height") o.height = number;
    else if (name == "--resize-at") o.resizeAt = number;
    else if (name == "--frames") o.frames = number;
    else if (name == "--log") o.log = value;
    else if (name == "--add-replies") o.addReplies = SplitList(value);
    else if (name == "--get-replies") o.getReplies = SplitList(value);
    else if (name == "--hang-get-ms") o.hangGetMs = number;
    else if (name == "--check-mutex") o.checkMutex = number != 0;
    else return false;
  }
  return o.sources >= 1 && o.sources <= 62 && o.width >= 1 && o.height >= 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ParseOptions(argc, argv, g.options)) {
    std::fprintf(stderr, "fake_capture_window: bad arguments\n");
    return 2;
  }
  if (!g.options.log.empty()) g.log = std::fopen(g.options.log.c_str(), "a");
  g.frameCount.assign(static_cast<std::size_t>(g.options.sources), 0);
  if (g.options.checkMutex) {
    char name[64];
    std::snprintf(name, sizeof name, "{TAMREL-E4FE40-2D51-1164-BE18-00D0B351D3_DEV_%d}", g.options.device);
    if (g.deviceMutex.Create(name) != ERROR_SUCCESS) return 3;
  }
  if (!g.options.fileMode) {
    for (int s = 0; s < g.options.sources; ++s) {
      auto channel = std::make_unique<CFrameChannel>(FrameChannelRole::Writer);
      if (!channel->Open(g.options.device, s)) {
        std::fprintf(stderr, "fake_capture_window: no channel for %d/%d (status %d)\n", g.options.device, s,
                     channel->Status());
        return 3;
      }
      g.channels.push_back(std::move(channel));
    }
  }
  const HWND window = CreateWindow("TamrelFakeCapture", g.options.title, Procedure);
  if (window == 0) return 4;
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
  DestroyWindow(window);
  if (g.log) std::fclose(g.log);
  return 0;
}
