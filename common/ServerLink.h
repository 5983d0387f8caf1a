#pragma once
// The link of every program to the main program of its installation: a named mutex that guards
// creating the shared block, the 8-byte ServerLinkBlock {main window, heartbeat tick}, and a
// named quit event, all named after the instance ("55131B40-0655-11d5-975A-0001021CC060" with
// "M_", "_" and "Q_" plus the instance name).
//
// tamrel opens the link as its creator; tmvidcap, QuorMotDet and QuorvexServer as window clients
// (role 0): a watch thread announces the program to the main window, follows the main window when
// it changes, pings the main window when its heartbeat is older than 120 s, and posts
// WM_TAMREL_QUIT to the program's own window, 0x8153 when the creator closed the link, 0x8154 when
// the main window does not answer or its process ended without closing the link (the watch thread
// waits on that process, so a killed main program is noticed at once). QuorResp opens a look-up link (role 2) only to read the main
// window.
//
// Threads: Open, Close and the setters on one thread (the program's main thread); GetMainWindow,
// IsMainWindow and IsFromMainProgram on any thread. The watch thread only reads and writes the
// block and posts messages. Every wait is bounded: the mutex 10 s per round, the ping 10 s, the
// creator's refresh 0..40 s whatever its clock does, Close's wait for the watch thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/Win32.h"

// ---- The shared block ---------------------------------------------------------------------------
// offset 0, 4 bytes: the creator's main window; offset 4, 4 bytes: the heartbeat, the creator's tick
// at its last refresh (never 0). Little-endian, each word written whole.
struct ServerLinkBlock {
  platform::DWORD mainWindow = 0;
  platform::DWORD heartbeat = 0;
};
inline constexpr std::size_t kServerLinkBlockSize = 8;
inline constexpr std::size_t kServerLinkMainWindowOffset = 0;
inline constexpr std::size_t kServerLinkHeartbeatOffset = 4;
static_assert(sizeof(ServerLinkBlock) == kServerLinkBlockSize);

void EncodeServerLinkBlock(const ServerLinkBlock& block, std::uint8_t* out);  // 8 bytes
ServerLinkBlock DecodeServerLinkBlock(const std::uint8_t* in);               // 8 bytes

inline constexpr char kServerLinkName[] = "55131B40-0655-11d5-975A-0001021CC060";
std::string ServerLinkMutexName(const std::string& instance);    // "...M_<instance>"
std::string ServerLinkMappingName(const std::string& instance);  // "..._<instance>"
std::string ServerLinkQuitEventName(const std::string& instance);  // "...Q_<instance>"

// ---- Roles ----------------------------------------------------------------------------------------
// 0 (or above 3): window client, announced with WM_TAMREL_IDENTIFY; 1: window client announced with
// WM_TAMREL_IDENTIFY_RECORDING; 2: look-up only (reads the main window once, no thread);
// 3: thread client (thread messages to a thread id, no announcement).
enum ServerLinkRole : int {
  kServerLinkWindowClient = 0,
  kServerLinkRecordingClient = 1,
  kServerLinkLookup = 2,
  kServerLinkThreadClient = 3,
};

// Open's results: 0, or the step that failed.
enum ServerLinkStep : int {
  kServerLinkOpened = 0,
  kServerLinkMutexFailed = 2,
  kServerLinkMappingFailed = 3,
  kServerLinkViewFailed = 4,
  kServerLinkThreadFailed = 5,
  kServerLinkEventsFailed = 6,
  kServerLinkQuitEventFailed = 7,
};

class CServerLink {
 public:
  static constexpr platform::DWORD kRefreshMs = 40000;      // the creator's heartbeat period; a client's step
  static constexpr platform::DWORD kStaleMs = 120000;       // a heartbeat older than this is pinged
  static constexpr platform::DWORD kPingTimeoutMs = 10000;  // PING_PONG's time-out
  static constexpr platform::DWORD kMutexWaitMs = 10000;    // one round of waiting for the mutex
  static constexpr platform::DWORD kCloseWaitMs = 20000;    // Close's wait for the watch thread

  CServerLink();
  virtual ~CServerLink();  // Close
  CServerLink(const CServerLink&) = delete;
  CServerLink& operator=(const CServerLink&) = delete;

  // own: the own window (role 3: the own thread id). identifyWord: the announcement's wParam (the
  // program's ModuleKind word, SuiteMessages.h). folderLevels: where the instance is looked for (1
  // in every program). reserved: unused. create: open as the creator (tamrel). Returns 0 or the
  // failing step (ServerLinkStep); what opened before a failure stays until Close. A link that is
  // open is closed first.
  int Open(platform::DWORD own, platform::WPARAM identifyWord, int folderLevels, int role, int reserved, bool create);
  // Stops the watch thread, sets the quit event when this object is the creator, and closes
  // everything. Safe on a link that never opened or is closed already.
  void Close();

  bool IsOpen() const;
  bool IsCreator() const { return m_creator; }
  // The main window as the link last saw it (role 2: as read at Open); 0 while none is known.
  platform::HWND GetMainWindow() const;

  // Waits for the mutex in `rounds` rounds of `perRoundMs` (default: one round of 10 s). The web
  // server supervisor, which must not give up early, uses SetMutexWait(6): a minute, never for
  // ever. Call before Open.
  void SetMutexWait(int rounds, platform::DWORD perRoundMs = kMutexWaitMs);
  // Runs the watch thread's next step now (a PING_PONG broadcast may have named a new main window).
  void WakeWatch();
  // Watch steps done, and begun, so far (for tests and diagnostics). A step that is waited for
  // after a change must be one begun after it: wait until WatchStepCount() > WatchStepsBegun()
  // as read after the change.
  unsigned WatchStepCount() const;
  unsigned WatchStepsBegun() const;

  // For handlers of commands that only the main program may give: true when the message being
  // handled on this thread came from this process or from the process of the main window that the
  // block names now. False without an open link or outside a handler.
  bool IsFromMainProgram() const;
  // True when `candidate` is the main window the block names now (a new main window announced by
  // PING_PONG or IDENTIFY is taken only then).
  bool IsMainWindow(platform::HWND candidate) const;

  // The creator's wait until its next refresh: kRefreshMs less the time since `writtenTick`, within
  // 0..kRefreshMs, modulo 2^32 (a late step or a wrapped tick never makes it longer).
  static platform::DWORD CreatorWaitMs(platform::DWORD nowTick, platform::DWORD writtenTick);

  struct Shared;  // what the watch thread uses; outlives the object while the thread runs

 private:
  platform::HWND BlockMainWindow() const;

  int m_role = 0;
  bool m_creator = false;
  int m_mutexRounds = 1;
  platform::DWORD m_mutexRoundMs = kMutexWaitMs;
  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
};

// True when the message being handled on this thread came from this process or from the process
// that owns `window`.
bool IsMessageFromWindowProcess(platform::HWND window);
