#pragma once
// A mutex shared between processes by name, with the lifetime and wait results of a Windows
// mutex: it exists while a live process holds a handle to it; an owner that ends while holding
// it leaves it abandoned, and the next waiter gets it with WAIT_ABANDONED_0.

#include <string_view>

#include "platform/base/Win32.h"
#include "platform/kernel/ObjectTable.h"
#include "platform/kernel/Waitable.h"

namespace platform {

enum class InitialOwner { No, Yes };

class NamedMutex final : public Waitable {
 public:
  NamedMutex() = default;
  NamedMutex(NamedMutex&&) noexcept = default;
  NamedMutex& operator=(NamedMutex&&) noexcept = default;
  ~NamedMutex() override = default;

  // Creates the mutex `name` (case-sensitive, any bytes, at most 260; empty: unnamed) or opens
  // the live one of that name; AlreadyExisted() tells which. A name whose every holder has
  // ended is free: the caller creates it anew. `owner` is ignored for an existing mutex.
  // Returns ERROR_SUCCESS, or ERROR_INVALID_HANDLE (the name is an event or a mapping),
  // ERROR_FILENAME_EXCED_RANGE, ERROR_PATH_NOT_FOUND (no runtime folder), ERROR_TIMEOUT,
  // ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY; then the handle is empty. Closes any object
  // the handle held before.
  LONG Create(std::string_view name, InitialOwner owner = InitialOwner::No);
  // Opens the live mutex `name`; ERROR_FILE_NOT_FOUND when no live process holds it, else as
  // Create.
  LONG Open(std::string_view name);
  // Closes the handle. Ownership stays: a thread that owns the mutex keeps it until it releases
  // it through another handle or ends (then the mutex is abandoned), as on Windows.
  void Close() { m_object.Reset(); }
  bool IsValid() const { return static_cast<bool>(m_object); }
  bool AlreadyExisted() const { return m_existed; }

  // Waits for ownership; any thread. Recursive: the owner gets it again at once and releases it
  // as often. WAIT_OBJECT_0; WAIT_ABANDONED_0 (the last owner ended holding it: the caller owns
  // it now, and what it guards may be half-written); WAIT_TIMEOUT; WAIT_FAILED (empty handle).
  DWORD Wait(DWORD timeoutMs);
  // Releases one level of the calling thread's ownership. False when the calling thread does
  // not own the mutex (ERROR_NOT_OWNER on Windows) or the handle is empty.
  bool Release();

 protected:
  const void* WaitIdentity() const override { return m_object.Get(); }
  const std::atomic<std::uint32_t>* WaitWord() const override;
  std::uint32_t ArmWaitWord() override;
  TryResult TryAcquire() override;
  void UndoAcquire(TryResult taken) override;
  bool RecheckWhileBusy() const override { return true; }

 private:
  detail::MutexState& State() const { return m_object->Header().mutex; }
  LONG Adopt(const detail::ObjectResult& result);

  detail::ObjectRef m_object;
  bool m_existed = false;
};

}  // namespace platform
