// Helpers of the road benchmarks: settings-store writes (network camera, motion profile), the fake
// camera's scene pictures, a temporary folder removed at the end, readers of /proc, per-frame timing.
#pragma once

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "BenchProcess.h"
#include "mediasource/PrivateStruct.h"
#include "motiondetect/MotDetProfile.h"
#include "platform/registry/Registry.h"

namespace bench::road {

namespace fs = std::filesystem;

// The source tree: the folder above bench/, where this header lives.
inline std::string SourceDir() {
  fs::path file(__FILE__);
  if (file.is_relative()) file = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / file;
  return fs::weakly_canonical(file).parent_path().parent_path().string();
}

inline void SetValue(const std::string& path, const char* name, platform::DWORD type, const void* data, std::size_t size) {
  platform::HKEY key = nullptr;
  if (platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr) != 0)
    return;
  platform::RegSetValue(key, name, type, static_cast<const platform::BYTE*>(data), static_cast<platform::DWORD>(size));
  platform::RegCloseKey(key);
}
inline void SetText(const std::string& path, const char* name, const std::string& text) {
  SetValue(path, name, platform::REG_SZ, text.c_str(), text.size() + 1);
}
inline void SetDword(const std::string& path, const char* name, platform::DWORD value) {
  SetValue(path, name, platform::REG_DWORD, &value, sizeof value);
}

// The media source under `media` as the source wizard saves a network camera on 127.0.0.1.
inline void SetNetCamSource(const std::string& media, const std::string& captureDevice, int port, const std::string& uri,
                            const std::string& title) {
  SetText(media, "CaptureDevice", captureDevice);
  PrivateStructBytes mediaRecord{};
  InitPrivateStruct(mediaRecord, 1, 0x101);
  SetValue(media, "PrivateStruct", platform::REG_BINARY, mediaRecord.data(), mediaRecord.size());
  NetCamSourcePrivate cameraRecord;
  cameraRecord.kind = 1;
  cameraRecord.cameraType = 1;
  cameraRecord.cameraSubtype = 257;
  cameraRecord.host = "127.0.0.1";
  cameraRecord.port = static_cast<std::uint32_t>(port);
  const PrivateStructBytes cameraBytes = cameraRecord.Encode();
  SetValue(media + "\\Source0", "PrivateStruct", platform::REG_BINARY, cameraBytes.data(), cameraBytes.size());
  SetText(media + "\\Source0", "URI", uri);
  SetText(media + "\\Source0", "Title", title);
}

// A motion profile at its defaults on input 1 of the device, without responses.
inline void SetProfile(const std::string& profile, const std::string& description, int device, platform::DWORD autostart) {
  SetText(profile, "Description", description);
  SetDword(profile, "Source", EncodeProfileSource(device, 1));
  SetDword(profile, "Autostart", autostart);
  for (const char* response : {"Response_1", "Response_2", "Response_3"}) SetDword(profile, response, 0xFFFFFFFF);
}

// Frame k: a textured scene with a 96x96 block at a place of its own, so that every frame
// differs from the one before in a few cells, as a person crossing the picture does.
inline std::vector<unsigned char> SceneRgb(int k, int width, int height) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  const int bx = 40 + k * 26, by = 120 + (k % 5) * 40;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      const bool block = x >= bx && x < bx + 96 && y >= by && y < by + 96;
      p[0] = block ? 230 : static_cast<unsigned char>(x * 255 / width);
      p[1] = block ? 40 : static_cast<unsigned char>(y * 255 / height);
      p[2] = block ? 40 : static_cast<unsigned char>(((x / 8) ^ (y / 8)) * 37);
    }
  }
  return rgb;
}

// RGB rows as a 4:2:0 JPEG of the quality.
inline std::vector<unsigned char> RgbJpeg(const std::vector<unsigned char>& rgb, int width, int height, int quality) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0);
  std::vector<unsigned char> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

inline std::vector<unsigned char> SceneJpeg(int k, int width, int height) {
  return RgbJpeg(SceneRgb(k, width, height), width, height, 80);
}

// Frames 0 to count - 1 written as root/scene<k>.jpg; their paths, in order.
inline std::vector<std::string> WriteScenes(const fs::path& root, int count, int width, int height) {
  std::vector<std::string> files;
  for (int k = 0; k < count; ++k) {
    const std::vector<unsigned char> jpeg = SceneJpeg(k, width, height);
    const fs::path file = root / ("scene" + std::to_string(k) + ".jpg");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                static_cast<std::streamsize>(jpeg.size()));
    files.push_back(file.string());
  }
  return files;
}

// A folder removed with everything in it when this goes out of scope.
struct RemovedFolder {
  fs::path dir;
  ~RemovedFolder() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The CPU seconds (user + system) of a process or thread from its stat file; -1 when gone.
inline double CpuSecondsOf(const fs::path& stat) {
  const std::string text = ReadText(stat);
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
// The CPU seconds (user + system) a process has used, from its own accounting: its CPU-time
// clock, in nanoseconds and with the threads that ended counted; where that clock cannot be read,
// the stat file's ticks of 10 ms.
inline double CpuSeconds(pid_t pid) {
  clockid_t clock{};
  timespec used{};
  if (::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &used) == 0) {
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
  }
  return CpuSecondsOf("/proc/" + std::to_string(pid) + "/stat");
}

// The file of a shared library a process has mapped, by the start of its name; empty if none.
inline std::string MappedLibrary(pid_t pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (fs::path(path).filename().string().rfind(name, 0) == 0) return path;
  }
  return {};
}

// Polls the condition every pollMs until it holds (true) or ms have passed (false).
inline bool WaitFor(const std::function<bool()>& condition, int ms, int pollMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

// One iteration timed as the CPU seconds per analysed frame (manual time), or skipped with the
// run's error; with the frames and milliseconds per frame as counters. False when skipped.
inline bool TimePerFrame(benchmark::State& state, bool ok, const std::string& error, double cpu, double frames) {
  for (auto _ : state) {
    if (!ok) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(cpu / frames);
  }
  if (!ok) return false;
  state.counters["frames"] = frames;
  state.counters["ms_per_frame"] = cpu / frames * 1000.0;
  return true;
}

// The fake camera (tests/fakes/netcam) on a free port of 127.0.0.1, looping over frames 0 to
// count - 1 written into root; `options` go before the frames. Its port, or 0 when it did not
// start within 20 s.
inline int StartSceneCamera(bench::Child& camera, const fs::path& root, int count, int width, int height,
                            const std::vector<std::string>& options = {}) {
  std::vector<std::string> args{"/usr/bin/python3", SourceDir() + "/tests/fakes/netcam/netcam_fake.py", "--port-file",
                                (root / "port").string()};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--frames");
  const std::vector<std::string> scenes = WriteScenes(root, count, width, height);
  args.insert(args.end(), scenes.begin(), scenes.end());
  if (!camera.Start(args, -1, true) ||
      !WaitFor([&] { return fs::exists(root / "port") && fs::file_size(root / "port") > 0; }, 20000, 50)) {
    return 0;
  }
  int port = 0;
  std::ifstream(root / "port") >> port;
  return port;
}

// The lines every motion configuration of the benchmarks begins with: in the foreground, its log,
// pid file and pictures in `dir`, the camera at `url` and the picture's size and rate. The
// caller adds what each run turns on or off.
inline std::string MotionConfigHead(const fs::path& dir, const std::string& url, int width, int height, int frameRate) {
  std::ostringstream conf;
  conf << "daemon off\nsetup_mode off\nlog_level 4\n"
       << "log_file " << (dir / "motion.log").string() << "\n"
       << "pid_file " << (dir / "motion.pid").string() << "\n"
       << "target_dir " << (dir / "pictures").string() << "\n"
       << "netcam_url " << url << "\n"
       << "width " << width << "\nheight " << height << "\nframerate " << frameRate << "\n";
  return conf.str();
}

}  // namespace bench::road
