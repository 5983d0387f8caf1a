#pragma once
// Inside the kernel module: the files behind kernel objects and the per-process table of the
// open ones. Handles (NamedMutex, Event, FileMapping) and views hold counted references.
//
// A named object is a file in <runtime dir>/kobj. Every process that holds a handle to it keeps
// that file locked with flock(LOCK_SH); the lock goes with the process, so a killed holder
// leaves nothing that looks alive. Creating and opening happen under one exclusive lock of the
// namespace (<dir>/.lock); there, a creator that can take LOCK_EX on the object file knows that
// no live process holds the object, and initialises the file anew. Within one process all
// handles to an object share one mapping of its header, which keeps the address of a robust
// mutex stable while a thread of the process owns it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <pthread.h>
#include <sys/types.h>

#include "platform/base/Win32.h"

namespace platform::detail {

enum class ObjectKind : std::uint32_t { Mutex = 1, Event = 2, Mapping = 3 };

// Longest object name in bytes (the Windows limit).
inline constexpr std::size_t kMaxObjectName = 260;
// The header occupies the first page of an object file; a mapping's bytes follow it.
inline constexpr std::size_t kHeaderPage = 4096;
// Largest FileMapping; requests beyond it fail, sizes beyond it read from a file are corrupt.
inline constexpr std::uint64_t kMaxMappingSize = std::uint64_t{1} << 30;

struct MutexState {
  pthread_mutex_t mutex;                  // robust, recursive, process-shared
  std::atomic<std::uint32_t> releaseSeq;  // bumped by 2 after every release; bit 0: a multi-object
                                          // wait may sleep on it, so the release wakes it
  std::atomic<std::uint32_t> abandoned;   // set while free: the next owner is told WAIT_ABANDONED
  std::atomic<std::uint32_t> owner;       // thread id of the owner, 0 while free (or its owner died)
  std::uint32_t depth;                    // the owner's recursion count; the owner only
};

struct EventState {
  std::atomic<std::uint32_t> signalled;   // 0 or 1; the word waiters sleep on
  std::uint32_t manualReset;              // 0 auto-reset, 1 manual-reset
};

// Process-private state shared only by our own processes; never read from outside bytes.
struct ObjectHeader {
  std::atomic<std::uint32_t> magic;       // kObjectMagic, stored last by the initialiser
  std::uint32_t layoutVersion;
  std::uint32_t kind;                     // ObjectKind
  std::uint32_t nameLength;
  std::uint64_t dataSize;                 // Mapping: bytes after the header page
  char name[kMaxObjectName];              // the full name: long names share hashed file names
  alignas(64) MutexState mutex;
  alignas(64) EventState event;
};
static_assert(sizeof(ObjectHeader) <= kHeaderPage);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == 4);

inline constexpr std::uint32_t kObjectMagic = 0x4A424F4B;  // "KOBJ"
inline constexpr std::uint32_t kLayoutVersion = 2;

// One open object in this process. Fields are fixed after creation except the reference count
// and the pin flag, which the table guards.
class SharedObject {
 public:
  ObjectKind Kind() const { return m_kind; }
  ObjectHeader& Header() const { return *m_header; }
  int Fd() const { return m_fd; }
  std::uint64_t DataSize() const { return m_dataSize; }

 private:
  friend class ObjectTable;
  ObjectKind m_kind = ObjectKind::Mutex;
  ObjectHeader* m_header = nullptr;
  int m_fd = -1;
  dev_t m_dev = 0;
  ino_t m_ino = 0;
  std::string m_path;  // empty for an unnamed object
  std::uint64_t m_dataSize = 0;
  int m_refs = 0;
  bool m_pinned = false;
};

struct ObjectResult {
  SharedObject* object = nullptr;  // null on failure
  LONG error = ERROR_SUCCESS;
  bool existed = false;            // a live object of that name was opened
};

// Fills the kind-specific part of a fresh header; runs before any other handle can see it.
using ObjectInit = std::function<void(ObjectHeader&)>;

// Creates the object `name` (unnamed when empty) or opens the live one of that name.
// Errors: ERROR_INVALID_HANDLE (a live object of another kind, or not ours), ERROR_FILENAME_EXCED_RANGE,
// ERROR_PATH_NOT_FOUND (no runtime folder), ERROR_TIMEOUT (namespace lock), ERROR_NOT_ENOUGH_MEMORY.
ObjectResult CreateObject(ObjectKind kind, std::string_view name, std::uint64_t dataSize,
                          const ObjectInit& init);
// Opens the live object `name`; ERROR_FILE_NOT_FOUND when no live process holds one.
ObjectResult OpenObject(ObjectKind kind, std::string_view name);
void AddRef(SharedObject* object);
// Drops a reference; the last one closes the object, unless a live thread of this process owns
// it as a mutex: then the mapping stays (its robust-list entry points into it) until that thread
// has released it or ended, checked at later table calls.
void ReleaseRef(SharedObject* object);

// The file name an object name is stored under: letters, digits, '-' and '_' as they are,
// every other byte as "%XX", and for long results a prefix plus a hash. Case is kept.
std::string ObjectFileName(std::string_view name);

// A counted reference; movable, copies by adding a reference.
class ObjectRef {
 public:
  ObjectRef() = default;
  explicit ObjectRef(SharedObject* adopt) : m_object(adopt) {}
  ObjectRef(const ObjectRef& other) : m_object(other.m_object) { if (m_object) AddRef(m_object); }
  ObjectRef(ObjectRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
  ObjectRef& operator=(ObjectRef other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~ObjectRef() { Reset(); }
  void Reset() {
    if (m_object) ReleaseRef(m_object);
    m_object = nullptr;
  }
  SharedObject* Get() const { return m_object; }
  SharedObject* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  SharedObject* m_object = nullptr;
};

}  // namespace platform::detail
