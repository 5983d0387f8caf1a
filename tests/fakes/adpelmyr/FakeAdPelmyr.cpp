// The fake mirror program. Creates the command block "AdPelmyrCmd" ($TAMREL_FAKE_MIRROR_SIZE
// bytes, 64 by default) and then the mutex "AdministratorMutex", then watches the block. When
// the text at its start ends in "&exit" it appends that text as one line to
// $TAMREL_FAKE_MIRROR_LOG, writes "AdPelmyrDONE" into the block, waits up to 10 s for the
// acknowledgement byte 'x' at offset 13, logs "ack" or "noack" and ends. With
// $TAMREL_FAKE_MIRROR_ANSWER=never it logs the command and keeps running without answering.
// It logs "started <pid>" first. It ends by itself after 120 s, and at once on SIGTERM.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/kernel/FileMapping.h"
#include "platform/kernel/NamedMutex.h"

namespace {

void Log(const std::string& line) {
  const char* path = std::getenv("TAMREL_FAKE_MIRROR_LOG");
  if (!path) return;
  std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace

int main() {
  std::size_t size = 64;
  if (const char* text = std::getenv("TAMREL_FAKE_MIRROR_SIZE")) size = std::strtoul(text, nullptr, 10);
  const char* answerEnv = std::getenv("TAMREL_FAKE_MIRROR_ANSWER");
  const bool answer = !(answerEnv && std::string(answerEnv) == "never");

  // The block first: the mutex tells the main program that the mirror runs and takes commands.
  platform::FileMapping block;
  if (block.Create("AdPelmyrCmd", size) != 0) return 2;
  platform::MappedView view = block.MapView(platform::ViewAccess::ReadWrite);
  if (!view.IsValid()) return 3;
  platform::NamedMutex mutex;
  if (mutex.Create("AdministratorMutex") != 0) return 2;
  std::uint8_t* data = view.WritableData();
  Log("started " + std::to_string(::getpid()));

  bool logged = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const void* nul = std::memchr(data, 0, view.Size());
    const std::size_t length = nul ? static_cast<const std::uint8_t*>(nul) - data : view.Size();
    const std::string command(reinterpret_cast<const char*>(data), length);
    if (!command.ends_with("&exit")) continue;
    if (!logged) Log(command);
    logged = true;
    if (!answer) continue;
    static constexpr char kDone[] = "AdPelmyrDONE";
    std::memset(data, 0, view.Size());
    std::memcpy(data, kDone, std::min(sizeof(kDone), view.Size()));
    const auto ackEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < ackEnd && (view.Size() <= 13 || data[13] != 'x')) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Log(view.Size() > 13 && data[13] == 'x' ? "ack" : "noack");
    return 0;
  }
  return 0;
}
