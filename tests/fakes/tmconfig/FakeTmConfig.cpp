// fake_tmConfig: stands in for the media-source wizard in the tests of the main program.
//
//   fake_tmConfig RegistryKey=<key> <mode> [...]
//
// Holds the main program's single-instance mutex while it runs, as the wizard does, and ends at
// once when it exists already. Otherwise writes one screen media source ("MediaSource1" with
// "CaptureDevice" "12. Screen Capture Device" and an input "Source0" titled "Desktop") under
// "Software\Quorvex, Inc.\Tamrel\<key>", unless FAKE_TMCONFIG_WRITE is "0". Appends its arguments
// as one line to $FAKE_TMCONFIG_LOG when set; sleeps $FAKE_TMCONFIG_SLEEP_MS first when set.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/kernel/NamedMutex.h"
#include "platform/registry/Registry.h"

namespace {

void SetText(const std::string& path, const char* name, const std::string& text) {
  using namespace platform;
  HKEY key = nullptr;
  if (RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS) return;
  RegSetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("FAKE_TMCONFIG_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      for (int i = 1; i < argc; ++i) std::fprintf(f, "%s%s", i > 1 ? " " : "", argv[i]);
      std::fprintf(f, "\n");
      std::fclose(f);
    }
  }
  platform::NamedMutex mutex;
  if (mutex.Create("{549E4580-2D71-11d4-BE18-00D0B75DC1D3}v35") != platform::ERROR_SUCCESS || mutex.AlreadyExisted()) {
    std::fprintf(stderr, "fake_tmConfig: Tamrel is running\n");
    return 255;
  }
  if (const char* sleep = std::getenv("FAKE_TMCONFIG_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
  }
  std::string key;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "RegistryKey=", 12) == 0) key = argv[i] + 12;
  }
  const char* write = std::getenv("FAKE_TMCONFIG_WRITE");
  if (key.empty() || (write && std::strcmp(write, "0") == 0)) return 0x1002 & 0xFF;
  const std::string media = "Software\\Quorvex, Inc.\\Tamrel\\" + key + "\\MediaSource1";
  SetText(media, "CaptureDevice", "12. Screen Capture Device");
  SetText(media, "GroupTitle", "Desk");
  SetText(media + "\\Source0", "Title", "Desktop");
  return 0x1004 & 0xFF;
}
