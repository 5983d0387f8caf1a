/*
 * Implements events as a 32-bit word in an object from the object table, 1 for signalled and 0 for
 * not. Setters change the word atomically and wake futex waiters; Wait hands the event to
 * WaitForAny, for which TryAcquire and UndoAcquire take the signal and give it back.
 */
#include "platform/kernel/Event.h"

#include "platform/kernel/Futex.h"

namespace platform {

LONG Event::Create(std::string_view name, EventReset reset, InitialState initial) {
  Close();
  const auto result = detail::CreateObject(detail::ObjectKind::Event, name, 0, [&](detail::ObjectHeader& h) {
    h.event.manualReset = reset == EventReset::Manual ? 1 : 0;
    h.event.signalled.store(initial == InitialState::Signalled ? 1 : 0, std::memory_order_relaxed);
  });
  m_object = detail::ObjectRef(result.object);
  m_existed = result.existed;
  return result.error;
}

LONG Event::Open(std::string_view name) {
  Close();
  const auto result = detail::OpenObject(detail::ObjectKind::Event, name);
  m_object = detail::ObjectRef(result.object);
  m_existed = result.existed;
  return result.error;
}

bool Event::Set() {
  if (!m_object) return false;
  // Only the change to signalled can release a waiter, so only it needs a wake.
  if (State().signalled.exchange(1, std::memory_order_acq_rel) == 0) detail::FutexWakeAll(&State().signalled);
  return true;
}

bool Event::Reset() {
  if (!m_object) return false;
  // Waiters wait for the word to become 1, so clearing it needs no wake.
  State().signalled.store(0, std::memory_order_release);
  return true;
}

bool Event::IsSet() const { return m_object && State().signalled.load(std::memory_order_acquire) != 0; }

DWORD Event::Wait(DWORD timeoutMs) { return WaitForAny({this}, timeoutMs); }

Waitable::TryResult Event::TryAcquire() {
  detail::EventState& state = State();
  if (state.manualReset != 0) {
    return state.signalled.load(std::memory_order_acquire) != 0 ? TryResult::Acquired : TryResult::Busy;
  }
  // The 1 is swapped for 0 in a single step, so when several waiters race for an auto-reset event
  // exactly one of them takes the signal.
  std::uint32_t expected = 1;
  return state.signalled.compare_exchange_strong(expected, 0, std::memory_order_acq_rel) ? TryResult::Acquired
                                                                                         : TryResult::Busy;
}

// Goes through Set so that other waiters are woken for the returned signal; a manual-reset event
// lost nothing.
void Event::UndoAcquire(TryResult taken) {
  if (taken == TryResult::Acquired && State().manualReset == 0) Set();
}

}  // namespace platform
