#pragma once
// What a thread can wait for (mutexes, events, processes) and the waits over several objects.
//
//   platform::Event quit;  platform::Process child;  ...
//   switch (platform::WaitForAny({&quit, &child}, 10000)) {
//     case platform::WAIT_OBJECT_0:     ...quit was set...
//     case platform::WAIT_OBJECT_0 + 1: ...the child ended...
//     case platform::WAIT_TIMEOUT:      ...
//   }

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "platform/base/Win32.h"

namespace platform {

class Waitable;

namespace detail {
class WaitEngine;
}

// The base of every handle the waits take. The protected members are the contract between a
// handle type and the waits; only handle implementations override them.
class Waitable {
 public:
  virtual ~Waitable() = default;

 protected:
  Waitable() = default;
  Waitable(const Waitable&) = default;
  Waitable(Waitable&&) = default;
  Waitable& operator=(const Waitable&) = default;
  Waitable& operator=(Waitable&&) = default;

  enum class TryResult { Busy, Acquired, Abandoned, Failed };

  // The object behind the handle: handles to one object give the same identity. Null when the
  // handle holds no object, which makes the waits fail.
  virtual const void* WaitIdentity() const = 0;
  // A word that changes, followed by a futex wake of it, whenever the object may have become
  // signalled. Read before TryAcquire; the waits sleep while it keeps the value they read.
  virtual const std::atomic<std::uint32_t>* WaitWord() const = 0;
  // Reads the word before a pass of TryAcquire, and tells the object that a wait may sleep on
  // it. An object whose wakes are made only for announced sleepers overrides it.
  virtual std::uint32_t ArmWaitWord() { return WaitWord()->load(std::memory_order_acquire); }
  // Takes the object if it is signalled: a mutex becomes the calling thread's (Abandoned when
  // its last owner died holding it), an auto-reset event becomes non-signalled. Never blocks.
  virtual TryResult TryAcquire() = 0;
  // Gives back what a TryAcquire that returned `taken` took; WaitForAll calls it when it
  // could not take the other objects. An abandonment stays for the next owner.
  virtual void UndoAcquire(TryResult taken) = 0;
  // True when the object can become signalled without its word changing (a mutex whose owner
  // dies): waits that found it busy look again every 100 ms.
  virtual bool RecheckWhileBusy() const { return false; }

  friend class detail::WaitEngine;
};

// Waits until one of the objects is signalled and takes it (see TryAcquire); when several are,
// the lowest index wins. Returns WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i for a mutex whose
// owner died holding it (the caller now owns it), WAIT_TIMEOUT, or WAIT_FAILED (no objects,
// more than MAXIMUM_WAIT_OBJECTS, a null pointer or an empty handle). timeoutMs may be 0 (a
// check) or INFINITE. Works across processes; the time-out runs on CLOCK_MONOTONIC.
DWORD WaitForAny(std::span<Waitable* const> objects, DWORD timeoutMs);
DWORD WaitForAny(std::initializer_list<Waitable*> objects, DWORD timeoutMs);

// Waits until all objects are signalled at one time and takes them all, or none. Returns
// WAIT_OBJECT_0, WAIT_ABANDONED_0 + i where i is the lowest index of a mutex that was
// abandoned (all are taken), WAIT_TIMEOUT or WAIT_FAILED (also when one object appears twice).
// While it waits it takes nothing; between its checks other waiters may see objects it tried.
DWORD WaitForAll(std::span<Waitable* const> objects, DWORD timeoutMs);
DWORD WaitForAll(std::initializer_list<Waitable*> objects, DWORD timeoutMs);

}  // namespace platform
