#pragma once
// The mirror program AdPelmyr, a separate program of the install folder: started, probed and
// stopped through the mutex "AdministratorMutex" that it holds while it runs and its command
// block "AdPelmyrCmd". The main program only opens both.
//
// The stop handshake: with the mutex held, the password followed by "&exit" and a NUL goes to
// offset 0 of the block; the mirror writes "AdPelmyrDONE" into the block once it has stopped;
// the main program then writes 'x' at offset 13. Every access stays inside the block's size.
//
// StopMirror blocks for up to a minute: callers on the GUI thread run it on a worker.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/FileMapping.h"

class CRegKeyTree;

inline constexpr char kMirrorMutexName[] = "AdministratorMutex";
inline constexpr char kMirrorCommandName[] = "AdPelmyrCmd";
inline constexpr char kMirrorDoneMarker[] = "AdPelmyrDONE";
inline constexpr std::size_t kMirrorAckOffset = 13;
inline constexpr std::size_t kMirrorPasswordMax = 32;

// The mapping `name` when it already exists, with a view (read-only for ViewAccess::Read, else
// read-write); an invalid mapping when it does not exist or cannot be mapped.
struct ExistingMapping {
  platform::FileMapping mapping;
  platform::MappedView view;
  bool IsValid() const { return view.IsValid(); }
};
ExistingMapping OpenExistingMapping(std::string_view name, platform::ViewAccess access);

// True while the mirror program holds its mutex.
bool IsMirrorRunning();

// Starts "<install>/programs/AdPelmyr" without arguments; true when the process was created.
bool StartMirror(std::string_view installDir);

// The bounds of the stop handshake; tests shorten them.
struct MirrorStopTiming {
  std::uint32_t mutexWaitMs = 30000;
  std::uint32_t pollIntervalMs = 1000;
  int polls = 30;
};

// True when the mirror confirmed its stop; false when it is not running, its mutex stayed busy,
// its block is missing or too small for the command, or no confirmation came.
bool StopMirror(std::string_view password, const MirrorStopTiming& timing = {});

// The start at start-up: with "Use Mirror" set (absent = 0), the mirror not running and a
// non-empty "tmMirror\Password", starts it. Silent on failure; true when it was started.
bool StartMirrorAtStartup(CRegKeyTree& settings, std::string_view installDir);

// The mirror password as the page shows it: the stored "tmMirror\Password" (at most 32
// characters), else the installation's default.
std::string StoredOrDefaultMirrorPassword(CRegKeyTree& settings, std::string_view defaultPassword);

// Writes "tmMirror\Password" when `password` differs from the stored value (an absent value
// counts as different), so a default password used unchanged is stored too. True when written.
bool StoreMirrorPasswordIfChanged(CRegKeyTree& settings, std::string_view password);
