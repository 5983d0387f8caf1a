#include "motiondetect/TickService.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"

namespace {

using platform::DWORD;

// Ticks of a period in milliseconds. A period below one tick is one tick: a zero period would
// wrap its countdown and never post.
DWORD PeriodTicks(DWORD periodMs) { return std::max<DWORD>(1, periodMs / CTickService::kTickMs); }

// How far the suite's tick has run into its current millisecond. Waits end on the millisecond
// boundary at which the tick changes, not up to a millisecond after it. Under a test clock the
// value means nothing, which only makes a wait end a little early; the worker then looks again.
std::chrono::nanoseconds FractionOfMillisecond() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::nanoseconds(now.tv_nsec % 1000000);
}

void RaiseWorkerPriority() {
  ::pthread_setname_np(::pthread_self(), "tamrel-ticks");
  // Above-normal priority needs a privilege that a user's program may lack; the grid is
  // computed from absolute times, so a worker at normal priority is only later, never slower.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -2);
}

}  // namespace

CTickService::CTickService() = default;

CTickService::~CTickService() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
    worker = std::move(m_worker);
  }
  m_wake.notify_all();
  if (worker.joinable()) worker.join();
}

std::thread CTickService::TakeFinishedWorker() {
  // A worker that left its loop has nothing left to do but return: joining it is immediate.
  if (!m_running && m_worker.joinable()) return std::move(m_worker);
  return {};
}

void CTickService::SetTick(DWORD threadId, DWORD periodMs, platform::UINT message) {
  const DWORD period = PeriodTicks(periodMs);
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The ticks that passed while the worker slept belong to the registrations made before.
    if (m_running) CatchUpQuietTicks();
    // The worker sleeps until this tick at the latest: a change that posts no sooner leaves it
    // asleep.
    const DWORD nextPost = m_activeCount > 0 ? TicksToNextPost() : ~DWORD{0};
    const auto wakeFor = [&](DWORD countdown) {
      if (countdown >= nextPost) return;
      m_changed = true;
      m_wake.notify_all();
    };
    for (TickSlot& slot : m_slots) {
      if (slot.active && slot.threadId == threadId && slot.message == message) {
        slot.period = period;
        slot.countdown = std::min(slot.countdown, period);
        wakeFor(slot.countdown);
        return;
      }
    }
    auto free = std::find_if(m_slots.begin(), m_slots.end(), [](const TickSlot& s) { return !s.active; });
    if (free == m_slots.end()) {
      const std::size_t used = m_slots.size();
      m_slots.reserve(used + kCapacityStep);
      m_slots.resize(used + kCapacityStep);
      free = m_slots.begin() + static_cast<std::ptrdiff_t>(used);
    }
    *free = TickSlot{1, threadId, message, period, period};
    ++m_activeCount;
    wakeFor(period);
    if (!m_running && !m_quit) {
      finished = TakeFinishedWorker();
      m_running = true;
      m_lastTick = platform::GetTickCount();
      m_worker = std::thread([this] { WorkerLoop(); });
    }
  }
  if (finished.joinable()) finished.join();
}

bool CTickService::KillTick(DWORD threadId, platform::UINT message) {
  bool found = false;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (TickSlot& slot : m_slots) {
      if (slot.active && slot.threadId == threadId && slot.message == message) {
        slot = TickSlot{};
        --m_activeCount;
        found = true;
      }
    }
    // A removal never makes a post sooner: the worker is woken only to end.
    last = found && m_activeCount == 0;
  }
  if (last) m_wake.notify_all();
  return found;
}

int CTickService::KillThreadTicks(DWORD threadId) {
  int removed = 0;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (TickSlot& slot : m_slots) {
      if (slot.active && slot.threadId == threadId) {
        slot = TickSlot{};
        --m_activeCount;
        ++removed;
      }
    }
    last = removed > 0 && m_activeCount == 0;
  }
  if (last) m_wake.notify_all();
  return removed;
}

std::size_t CTickService::Capacity() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_slots.size();
}

std::size_t CTickService::ActiveCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_activeCount;
}

bool CTickService::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

std::vector<TickSlot> CTickService::Slots() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_slots;
}

void CTickService::ProcessTick() {
  for (TickSlot& slot : m_slots) {
    if (!slot.active) continue;
    if (--slot.countdown == 0) {
      // A thread that has ended makes the post fail; its owner removes the slot.
      platform::PostThreadMessage(slot.threadId, slot.message, 0, 0);
      slot.countdown = slot.period;
    }
  }
}

platform::DWORD CTickService::TicksToNextPost() const {
  DWORD next = ~DWORD{0};
  for (const TickSlot& slot : m_slots)
    if (slot.active) next = std::min(next, std::max<DWORD>(1, slot.countdown));
  return next == ~DWORD{0} ? 1 : next;
}

void CTickService::CatchUpQuietTicks() {
  const auto behind = static_cast<std::int32_t>(platform::GetTickCount() - m_lastTick);
  if (behind < static_cast<std::int32_t>(kTickMs)) return;
  const DWORD quiet = std::min<DWORD>(static_cast<DWORD>(behind) / kTickMs, TicksToNextPost() - 1);
  if (quiet == 0) return;
  for (TickSlot& slot : m_slots)
    if (slot.active) slot.countdown -= quiet;
  m_lastTick += quiet * kTickMs;
}

// The worker sleeps on the 10 ms grid until the first tick at which a post is due, not through
// every tick: an idle profile's quarter-second frame tick wakes it four times a second, not a
// hundred. The ticks it slept through are counted down when it wakes (or when a registration
// changes), so every post falls on the same grid tick as before.
void CTickService::WorkerLoop() {
  RaiseWorkerPriority();
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_quit && m_activeCount > 0) {
    CatchUpQuietTicks();
    m_changed = false;
    const auto ahead = static_cast<std::int32_t>(m_lastTick + kTickMs - platform::GetTickCount());
    if (ahead <= 0) {
      m_lastTick += kTickMs;
      ProcessTick();
      // Still behind after a stall: a post that is due already follows 1 ms later, until the
      // grid is reached. Ticks without a post are counted down at once, without a wake.
      const auto behind = static_cast<std::int32_t>(platform::GetTickCount() - m_lastTick);
      if (behind >= static_cast<std::int32_t>(TicksToNextPost() * kTickMs)) {
        m_wake.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_quit || m_activeCount == 0; });
      }
      continue;
    }
    // A clock that went back (only a test clock can) leaves the worker looking every tick.
    const auto waitMs =
        ahead > static_cast<std::int32_t>(kTickMs)
            ? static_cast<std::int32_t>(kTickMs)
            : ahead + static_cast<std::int32_t>((TicksToNextPost() - 1) * kTickMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs) - FractionOfMillisecond();
    m_wake.wait_until(lock, deadline, [this] { return m_quit || m_activeCount == 0 || m_changed; });
  }
  m_running = false;
}

CTickService& ProcessTickService() {
  static CTickService service;
  return service;
}
