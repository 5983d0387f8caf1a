#pragma once
// An event, named (shared between processes) or unnamed, manual- or auto-reset, with the
// lifetime of a Windows event: a named event exists while a live process holds a handle to it.

#include <string_view>

#include "platform/base/Win32.h"
#include "platform/kernel/ObjectTable.h"
#include "platform/kernel/Waitable.h"

namespace platform {

// Manual: stays signalled until Reset and releases every waiter. Auto: one waiter takes the
// signal and the event is non-signalled again.
enum class EventReset { Auto, Manual };
enum class InitialState { NonSignalled, Signalled };

class Event final : public Waitable {
 public:
  Event() = default;
  Event(Event&&) noexcept = default;
  Event& operator=(Event&&) noexcept = default;
  ~Event() override = default;

  // Creates the event `name` (empty: unnamed) or opens the live one of that name, whose reset
  // kind and state are kept; AlreadyExisted() tells which. Results as NamedMutex::Create
  // (ERROR_INVALID_HANDLE: the name is a mutex or a mapping).
  LONG Create(std::string_view name, EventReset reset, InitialState initial = InitialState::NonSignalled);
  // Opens the live event `name`; ERROR_FILE_NOT_FOUND when no live process holds it.
  LONG Open(std::string_view name);
  void Close() { m_object.Reset(); }
  bool IsValid() const { return static_cast<bool>(m_object); }
  bool AlreadyExisted() const { return m_existed; }

  // Signal and reset; false only for an empty handle. Any thread, any process.
  bool Set();
  bool Reset();
  // True when signalled now; takes nothing (a peek for tests and status displays).
  bool IsSet() const;
  // Waits until signalled (taking the signal of an auto-reset event): WAIT_OBJECT_0,
  // WAIT_TIMEOUT, or WAIT_FAILED for an empty handle.
  DWORD Wait(DWORD timeoutMs);

 protected:
  const void* WaitIdentity() const override { return m_object.Get(); }
  const std::atomic<std::uint32_t>* WaitWord() const override { return &State().signalled; }
  TryResult TryAcquire() override;
  void UndoAcquire(TryResult taken) override;

 private:
  detail::EventState& State() const { return m_object->Header().event; }

  detail::ObjectRef m_object;
  bool m_existed = false;
};

}  // namespace platform
