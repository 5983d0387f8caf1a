#pragma once
// The wait of a thread for something another thread or process does (a reply, room in a full
// socket buffer), during which the thread keeps handling the messages sent to its own windows,
// so that two threads sending to each other never deadlock.

#include <cstdint>
#include <functional>

#include <poll.h>

#include "platform/base/Win32.h"

namespace platform::bus {

class SharedTable;
class ThreadQueue;

// How long a thread may go without looking at its queue before SMTO_ABORTIFHUNG calls it hung.
inline constexpr std::uint64_t kHungMs = 5000;

// Tells whether the thread of an endpoint is hung.
class HungProbe {
 public:
  HungProbe(const SharedTable& table, std::uint32_t slot, DWORD threadId, std::uint64_t token)
      : m_table(table), m_slot(slot), m_threadId(threadId), m_token(token) {}
  // Hung: the thread is not blocked waiting for its queue and has not looked at it for kHungMs,
  // or a message given to it at sentMs has waited kHungMs with no look at the queue since.
  // A thread whose endpoint is gone is not hung (its connection fails instead).
  bool Hung(std::uint64_t sentMs, std::uint64_t nowMs) const;

 private:
  const SharedTable& m_table;
  std::uint32_t m_slot;
  DWORD m_threadId;
  std::uint64_t m_token;
};

enum class WaitState { Pending, Done, Broken };
enum class WaitOutcome { Done, Broken, TimedOut };

struct WaitSpec {
  int fd = -1;                          // the descriptor that brings what is waited for
  short events = POLLIN;
  std::function<void()> onReady;        // called when fd polls ready or failed
  std::function<WaitState()> state;     // looked at after every wake
};

// Waits until spec.state() is no longer Pending, or the time-out passes (timeoutMs INFINITE:
// none). The SMTO_* flags apply as SendMessageTimeout documents; without SMTO_BLOCK, and when
// the calling thread has a queue, messages sent to the thread are handled meanwhile (posted
// ones are only gathered). probe may be null when there is no target thread to watch.
WaitOutcome RunWait(ThreadQueue* queue, const WaitSpec& spec, UINT flags, DWORD timeoutMs, const HungProbe* probe,
                    std::uint64_t sentMs);

}  // namespace platform::bus
