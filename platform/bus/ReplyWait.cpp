/*
 * Blocks a thread until a condition given by the caller holds, while still serving messages sent
 * to it. RunWait sleeps in short slices, and after each one looks again at the condition, the
 * clock and, if asked, HungProbe. The probe judges the target from its endpoint in the shared
 * table, without contacting it.
 */
#include "platform/bus/ReplyWait.h"

#include <algorithm>

#include "platform/bus/BusProcess.h"
#include "platform/bus/Messages.h"
#include "platform/bus/SharedTable.h"
#include "platform/bus/ThreadQueue.h"

namespace platform::bus {
namespace {

// Every wait wakes at least this often; with a hung check, more often.
constexpr std::uint64_t kWaitSliceMs = 1000;
constexpr std::uint64_t kHungSliceMs = 250;

}  // namespace

bool HungProbe::Hung(std::uint64_t sentMs, std::uint64_t nowMs) const {
  EndpointState state;
  if (!m_table.PeekEndpoint(m_slot, m_threadId, m_token, &state)) return false;
  // A thread last seen at 10000 and not waiting is hung from 15001. By the second rule, a message
  // sent at 10000 with no later look makes it hung from 15000, even if it is marked as waiting.
  if (!state.waiting && nowMs > state.lastLookMs + kHungMs) return true;
  return state.lastLookMs <= sentMs && nowMs >= sentMs + kHungMs;
}

WaitOutcome RunWait(ThreadQueue* queue, const WaitSpec& spec, UINT flags, DWORD timeoutMs, const HungProbe* probe,
                    std::uint64_t sentMs) {
  const bool handleSends = queue && (flags & SMTO_BLOCK) == 0;
  const bool abortIfHung = probe && (flags & SMTO_ABORTIFHUNG) != 0;
  const bool waitWhileNotHung = probe && (flags & SMTO_NOTIMEOUTIFNOTHUNG) != 0;
  const std::uint64_t start = MonotonicMs();
  for (;;) {
    if (WaitState s = spec.state(); s != WaitState::Pending) return s == WaitState::Done ? WaitOutcome::Done : WaitOutcome::Broken;
    if (handleSends) {
      queue->NoteLook(false);
      if (queue->DispatchSentMessages()) continue;  // a handler may have brought the reply
    }
    const std::uint64_t now = MonotonicMs();
    const bool hung = (abortIfHung || waitWhileNotHung) && probe->Hung(sentMs, now);
    if (abortIfHung && hung) return WaitOutcome::TimedOut;
    const std::uint64_t elapsed = now - start;
    std::uint64_t slice = kWaitSliceMs;
    if (timeoutMs != INFINITE) {
      // With SMTO_NOTIMEOUTIFNOTHUNG a passed time-out ends the wait only once the target is hung.
      if (elapsed >= timeoutMs && !(waitWhileNotHung && !hung)) return WaitOutcome::TimedOut;
      // A time-out of 1200 with no hung flag gives slices of 1000 and then 200.
      if (elapsed < timeoutMs) slice = std::min<std::uint64_t>(slice, timeoutMs - elapsed);
    }
    if (abortIfHung || waitWhileNotHung) slice = std::min(slice, kHungSliceMs);

    pollfd fds[2] = {{spec.fd, spec.events, 0}, {handleSends ? queue->PollFd() : -1, POLLIN, 0}};
    if (handleSends) queue->NoteLook(true);
    const int ready = ::poll(fds, handleSends ? 2 : 1, static_cast<int>(slice));
    if (handleSends) queue->NoteLook(false);
    // A slice that ran out and an interrupted poll are treated alike: the loop starts over.
    if (ready <= 0) continue;
    if (fds[0].revents != 0) spec.onReady();
    if (handleSends && fds[1].revents != 0) queue->Gather(0);
  }
}

}  // namespace platform::bus
