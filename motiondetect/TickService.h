#pragma once
// CTickService: one worker thread per process that counts 10 ms ticks and posts a thread message
// (wParam 0, lParam 0) to each registered (thread, message) pair whenever that pair's period has
// run out. The detection threads are paced by it alone: frame ticks, log ticks, the end of a
// start delay and the re-arming of responses.
//
// The tick grid runs on the suite's millisecond tick (platform::GetTickCount, so a
// platform::TestClock drives it in tests) and is computed from the absolute time of the last
// tick, so it does not drift. After a stall the worker catches up tick by tick, 1 ms apart, so
// no period loses a post. Ticks are posted, never sent: a slow receiver never blocks the worker.
//
// Every wake of the worker is paid for in full on a busy machine, so it wakes only for a post or
// to end: a registration or removal that leaves the next post where it was (or makes it later)
// does not wake it, and after a stall the ticks without a post are counted down at once.
//
// Threads: any thread may call SetTick, KillTick and the queries. The worker starts with the
// first registration and ends when the last one is removed; the next SetTick starts a new one.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Win32.h"

// One registration. The slots form a growable array; freed slots are reused first-free-first.
struct TickSlot {
  std::uint8_t active = 0;    // 1 while in use
  platform::DWORD threadId = 0;
  platform::UINT message = 0;
  platform::DWORD period = 0;     // ticks of 10 ms, at least 1
  platform::DWORD countdown = 0;  // ticks left until the next post
};

class CTickService {
 public:
  static constexpr platform::DWORD kTickMs = 10;
  static constexpr std::size_t kCapacityStep = 10;

  CTickService();
  // Stops the worker (waits for it to leave; it never blocks).
  ~CTickService();
  CTickService(const CTickService&) = delete;
  CTickService& operator=(const CTickService&) = delete;

  // Registers (thread, message) with a period of periodMs / 10 ticks, at least one tick, or
  // changes the period of the existing registration of that pair: its running countdown is
  // shortened to the new period, never lengthened. Starts the worker when none runs.
  void SetTick(platform::DWORD threadId, platform::DWORD periodMs, platform::UINT message);
  // Removes every registration of the pair; true when there was one. Removing the last one
  // ends the worker.
  bool KillTick(platform::DWORD threadId, platform::UINT message);
  // Removes every registration of the thread (a detection thread that ends); the number removed.
  int KillThreadTicks(platform::DWORD threadId);

  // Snapshots for status displays and tests.
  std::size_t Capacity() const;
  std::size_t ActiveCount() const;
  bool IsRunning() const;
  std::vector<TickSlot> Slots() const;

 private:
  void WorkerLoop();
  // Counts one tick down on every active slot and posts what is due. m_mutex held.
  void ProcessTick();
  // Counts down at once the ticks that have passed without a post being due. m_mutex held.
  void CatchUpQuietTicks();
  // The ticks until the first post is due (at least 1). m_mutex held.
  platform::DWORD TicksToNextPost() const;
  std::thread TakeFinishedWorker();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<TickSlot> m_slots;
  std::size_t m_activeCount = 0;
  bool m_running = false;  // a worker exists and has not left its loop
  bool m_quit = false;
  bool m_changed = false;  // a registration changed while the worker waited
  platform::DWORD m_lastTick = 0;
  std::thread m_worker;
};

// The process's tick service, made on first use and destroyed at exit.
CTickService& ProcessTickService();
