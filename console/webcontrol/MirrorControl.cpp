/*
 * Starts, probes and stops a separate mirror process, which is reached through a named mutex and a
 * named memory block. A stop writes a text command into the block while the mutex is held, then
 * polls the same block for the answer. The registry functions look after the stored password, and
 * an empty one keeps the start-up path from starting the mirror.
 */
#include "console/webcontrol/MirrorControl.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "common/InstallPaths.h"
#include "common/RegKeyTree.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/process/Process.h"

ExistingMapping OpenExistingMapping(std::string_view name, platform::ViewAccess access) {
  ExistingMapping result;
  if (result.mapping.Open(name, access) != platform::ERROR_SUCCESS) return {};
  result.view = result.mapping.MapView(access);
  // Returning a fresh value drops a mapping that opened but could not be viewed.
  if (!result.view.IsValid()) return {};
  return result;
}

bool IsMirrorRunning() {
  platform::NamedMutex mutex;
  // The mutex is opened, not waited for: that it exists is the whole test.
  return mutex.Open(kMirrorMutexName) == platform::ERROR_SUCCESS;
}

bool StartMirror(std::string_view installDir) {
  platform::Process process;
  const bool started =
      process.Start({InstallPaths::SiblingProgram(installDir, "AdPelmyr")}) == platform::ERROR_SUCCESS;
  process.Close();  // the mirror outlives the main program
  return started;
}

namespace {

// True when the marker stands in the NUL-terminated text at the start of the block, looking no
// further than the block's end.
bool BlockHoldsMarker(const std::uint8_t* data, std::size_t size) {
  const void* nul = std::memchr(data, 0, size);
  // Without a NUL the whole block is the text, so the search stays in bounds.
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size;
  const std::string_view text(reinterpret_cast<const char*>(data), length);
  return text.find(kMirrorDoneMarker) != std::string_view::npos;
}

}  // namespace

bool StopMirror(std::string_view password, const MirrorStopTiming& timing) {
  platform::NamedMutex mutex;
  if (mutex.Open(kMirrorMutexName) != platform::ERROR_SUCCESS) return false;
  const platform::DWORD waited = mutex.Wait(timing.mutexWaitMs);
  // An abandoned mutex is still obtained, so the handshake goes on after its last holder died.
  if (waited != platform::WAIT_OBJECT_0 && waited != platform::WAIT_ABANDONED_0) return false;

  bool stopped = false;
  ExistingMapping block = OpenExistingMapping(kMirrorCommandName, platform::ViewAccess::ReadWrite);
  const std::string command = std::string(password) + "&exit";
  // The extra byte is the NUL: "pw&exit" has 7 characters and needs a block of 8.
  if (block.IsValid() && command.size() + 1 <= block.view.Size()) {
    std::uint8_t* data = block.view.WritableData();
    std::memcpy(data, command.data(), command.size());
    data[command.size()] = 0;
    // With the default timing, 30 polls of 1000 ms follow a mutex wait of up to 30 s, which makes
    // up the one minute.
    for (int poll = 0; poll < timing.polls && !stopped; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timing.pollIntervalMs));
      stopped = BlockHoldsMarker(data, block.view.Size());
    }
    if (stopped && kMirrorAckOffset < block.view.Size()) data[kMirrorAckOffset] = 'x';
  }
  mutex.Release();
  return stopped;
}

bool StartMirrorAtStartup(CRegKeyTree& settings, std::string_view installDir) {
  if (settings.GetDwordDefault(nullptr, "Use Mirror", 0) == 0 || IsMirrorRunning()) return false;
  if (settings.GetStringDefault("tmMirror", "Password", "").empty()) return false;
  return StartMirror(installDir);
}

std::string StoredOrDefaultMirrorPassword(CRegKeyTree& settings, std::string_view defaultPassword) {
  std::string password = settings.GetStringDefault("tmMirror", "Password", std::string(defaultPassword).c_str());
  if (password.size() > kMirrorPasswordMax) password.resize(kMirrorPasswordMax);
  return password;
}

bool StoreMirrorPasswordIfChanged(CRegKeyTree& settings, std::string_view password) {
  std::string stored;
  // The result is kept apart from the text, so an empty password is still written when no value is
  // stored.
  const bool present = settings.GetString("tmMirror", "Password", stored, nullptr) == platform::ERROR_SUCCESS;
  if (present && stored == password) return false;
  return settings.SetString("tmMirror", "Password", std::string(password).c_str()) == platform::ERROR_SUCCESS;
}
