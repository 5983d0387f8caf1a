/*
 * Keeps registered names, thread endpoints and windows in one memory-mapped file that several
 * processes share. Open has to succeed before the other methods are used. Slots are taken and
 * freed under Lock: the thread id or handle is stored last when a slot is filled and zeroed when
 * it is freed, which lets PeekEndpoint and PeekWindow read without the lock. Slots of dead
 * processes are freed when SnapshotWindows meets their windows or when an allocation finds no
 * room, and the DeadEndpoints argument tells the caller which ones went.
 */
#include "platform/bus/SharedTable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::bus {
namespace {

static_assert(std::endian::native == std::endian::little, "the table stores host-order words");

constexpr std::uint32_t kMagic = 0x53554254;  // "TBUS"
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 4096;
constexpr std::size_t kAtomSlotSize = 256;
constexpr std::size_t kEndpointSlotSize = 64;
constexpr std::size_t kWindowSlotSize = 1024;
// The regions follow each other: header, atoms, endpoints, windows. Changing a capacity or slot
// size moves everything after it, and Open refuses a file whose size differs from kFileSize.
constexpr std::size_t kAtomsOffset = kHeaderSize;
constexpr std::size_t kEndpointsOffset = kAtomsOffset + kAtomCapacity * kAtomSlotSize;
constexpr std::size_t kWindowsOffset = kEndpointsOffset + kEndpointCapacity * kEndpointSlotSize;
constexpr std::size_t kFileSize = kWindowsOffset + kWindowCapacity * kWindowSlotSize;

// Header fields.
constexpr std::size_t kHMagic = 0, kHVersion = 4, kHWindowCap = 8, kHEndpointCap = 12, kHAtomCap = 16,
                      kHAtomCount = 20, kHWindowHigh = 24, kHEndpointHigh = 28, kHCreation = 32;
// Endpoint slot fields.
constexpr std::size_t kEThread = 0, kEProcess = 4, kEToken = 8, kELook = 16, kEFlags = 24;
// Window slot fields.
constexpr std::size_t kWHandle = 0, kWGeneration = 4, kWToken = 8, kWProcess = 16, kWThread = 20,
                      kWEndpoint = 24, kWParent = 28, kWFlags = 32, kWClassLen = 36, kWTitleLen = 38,
                      kWCreated = 40, kWClass = 48, kWTitle = 304;
// The class field runs from 48 to 304, which leaves at most 255 characters and a terminator; the
// title has 720 bytes up to the end of the slot, so at most 719 and a terminator.
static_assert(kWClass + kClassNameMax + 1 <= kWTitle && kWTitle + kTitleMax + 1 <= kWindowSlotSize);
// An atom slot is one length byte plus the name, so a name of at most 255 bytes also fits the
// range of that byte.
static_assert(kEFlags + 4 <= kEndpointSlotSize && 1 + kAtomNameMax <= kAtomSlotSize);
static_assert(kWindowCapacity < (1u << 13), "handles keep the slot in their low 13 bits");

// Handles are (generation << 13) | (slot + 1): never 0, never HWND_BROADCAST (0xFFFF has
// 0x1FFF in its low bits, above any slot + 1), never one of the negative pseudo-handles.
constexpr std::uint32_t kGenerationMax = (1u << 19) - 1;
constexpr std::uint32_t kVisible = 1;
constexpr std::uint32_t kWaiting = 1;

// atomic_ref needs a non-const, naturally aligned object, hence the cast; the 32-bit fields sit at
// multiples of 4 and the 64-bit ones at multiples of 8. A new field must keep to that.
std::uint32_t Load32(const std::uint8_t* at, std::memory_order order = std::memory_order_relaxed) {
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(at))).load(order);
}
std::uint64_t Load64(const std::uint8_t* at, std::memory_order order = std::memory_order_relaxed) {
  return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(const_cast<std::uint8_t*>(at))).load(order);
}
void Store32(std::uint8_t* at, std::uint32_t v, std::memory_order order = std::memory_order_relaxed) {
  std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(at)).store(v, order);
}
void Store64(std::uint8_t* at, std::uint64_t v, std::memory_order order = std::memory_order_relaxed) {
  std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(at)).store(v, order);
}
// A plain copy, not an atomic access, so the 16-bit lengths are only read and written under the
// lock.
std::uint16_t Load16(const std::uint8_t* at) {
  std::uint16_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
void Store16(std::uint8_t* at, std::uint16_t v) { std::memcpy(at, &v, sizeof v); }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds A to Z only; other bytes, such as those of UTF-8 letters, must match exactly.
bool EqualNoCase(const char* a, std::size_t aLen, const std::string& b) {
  if (aLen != b.size()) return false;
  for (std::size_t i = 0; i < aLen; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Text copied out of shared memory: the stored length is clamped to the field.
std::string ReadText(const std::uint8_t* at, std::size_t length, std::size_t max) {
  return std::string(reinterpret_cast<const char*>(at), std::min(length, max));
}

// Cuts the text at max bytes and stores the shortened length. The terminator needs one byte more
// than max, which the static_assert on the window fields provides for.
void WriteText(std::uint8_t* at, std::uint8_t* lengthAt, const std::string& text, std::size_t max) {
  const std::size_t n = std::min(text.size(), max);
  std::memcpy(at, text.data(), n);
  at[n] = 0;
  Store16(lengthAt, static_cast<std::uint16_t>(n));
}

// Undoes the packing: slot 4 in generation 3 has the handle 24581, whose low 13 bits are 5, giving
// 4 again. Handle 0 wraps round to 0xFFFFFFFF, which callers reject.
std::uint32_t SlotOfHandle(HWND hwnd) { return (hwnd & 0x1FFF) - 1; }

}  // namespace

// The process mutex, then the file's exclusive flock.
class SharedTable::Lock {
 public:
  // An flock belongs to the open file, so threads that share m_fd would not keep each other out;
  // the mutex does that. Neither may be taken twice by one thread, which is why the methods named
  // Locked expect the lock to be held already.
  explicit Lock(SharedTable& table) : m_guard(table.m_mutex), m_fd(table.m_fd) {
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // Runs before the members are destroyed, so the file is unlocked while the mutex is still held.
  ~Lock() { ::flock(m_fd, LOCK_UN); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  std::lock_guard<std::mutex> m_guard;
  int m_fd;
};

SharedTable::~SharedTable() {
  if (m_base) ::munmap(m_base, m_size);
  if (m_fd >= 0) ::close(m_fd);
}

std::uint8_t* SharedTable::AtomSlot(std::uint32_t i) const { return m_base + kAtomsOffset + i * kAtomSlotSize; }
std::uint8_t* SharedTable::EndpointSlot(std::uint32_t i) const {
  return m_base + kEndpointsOffset + i * kEndpointSlotSize;
}
std::uint8_t* SharedTable::WindowSlot(std::uint32_t i) const { return m_base + kWindowsOffset + i * kWindowSlotSize; }
// The header can be written by other processes, so the mark is clamped to keep scans inside the
// mapping.
std::uint32_t SharedTable::WindowHigh() const { return std::min(Load32(Header() + kHWindowHigh), kWindowCapacity); }
std::uint32_t SharedTable::EndpointHigh() const {
  return std::min(Load32(Header() + kHEndpointHigh), kEndpointCapacity);
}

LONG SharedTable::Open(int dirFd, const char* name) {
  // O_NOFOLLOW refuses a symbolic link as the file itself. On a later failure the descriptor stays
  // in m_fd and the destructor closes it.
  m_fd = ::openat(dirFd, name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_fd < 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_CANTOPEN;
  if (st.st_uid != ::geteuid()) return ERROR_ACCESS_DENIED;
  Lock lock(*this);
  // Asked again under the lock, since another process may have sized the file after the first
  // fstat.
  if (::fstat(m_fd, &st) != 0) return ERROR_CANTOPEN;
  // ftruncate fills the new file with zeros, so each slot starts out free and all counts start at
  // 0. st still holds size 0 afterwards, which is why the next check skips a file just made.
  if (st.st_size == 0 && ::ftruncate(m_fd, static_cast<off_t>(kFileSize)) != 0) return ERROR_CANTOPEN;
  if (st.st_size != 0 && static_cast<std::size_t>(st.st_size) != kFileSize) return ERROR_BADDB;
  void* base = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
  if (base == MAP_FAILED) return ERROR_CANTOPEN;
  m_base = static_cast<std::uint8_t*>(base);
  m_size = kFileSize;
  return InitialiseOrCheck();
}

// Under the lock. A header with no magic was never finished (or is new): written now, magic last.
LONG SharedTable::InitialiseOrCheck() {
  std::uint8_t* h = Header();
  if (Load32(h + kHMagic) == 0) {
    Store32(h + kHVersion, kVersion);
    Store32(h + kHWindowCap, kWindowCapacity);
    Store32(h + kHEndpointCap, kEndpointCapacity);
    Store32(h + kHAtomCap, kAtomCapacity);
    Store32(h + kHMagic, kMagic, std::memory_order_release);
  }
  // A header just written passes through this check too. A table with other capacities is refused,
  // because its slots would lie elsewhere.
  if (Load32(h + kHMagic) != kMagic || Load32(h + kHVersion) != kVersion ||
      Load32(h + kHWindowCap) != kWindowCapacity || Load32(h + kHEndpointCap) != kEndpointCapacity ||
      Load32(h + kHAtomCap) != kAtomCapacity) {
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

// Returns 0xC000 plus the index, so the second name registered gets 0xC001. Search and append
// share one lock, so two processes that register the same name, in whatever case, get the same
// number. Names are only appended here, which keeps the numbers stable. An empty or overlong name,
// or a full table, gives 0.
UINT SharedTable::RegisterName(const std::string& name) {
  if (name.empty() || name.size() > kAtomNameMax) return 0;
  Lock lock(*this);
  const std::uint32_t count = std::min(Load32(Header() + kHAtomCount, std::memory_order_acquire), kAtomCapacity);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* slot = AtomSlot(i);
    if (EqualNoCase(reinterpret_cast<const char*>(slot + 1), slot[0], name)) return 0xC000 + i;
  }
  if (count == kAtomCapacity) return 0;
  std::uint8_t* slot = AtomSlot(count);
  slot[0] = static_cast<std::uint8_t>(name.size());
  std::memcpy(slot + 1, name.data(), name.size());
  // Counting the name comes last, so a process that stops halfway leaves an uncounted slot that
  // the next registration overwrites.
  Store32(Header() + kHAtomCount, count + 1, std::memory_order_release);
  return 0xC000 + count;
}

// Takes the lowest free slot, or the one at the high-water mark. If the table is full, the first
// pass reclaims slots of dead processes and the second searches again; if that frees nothing the
// call fails. alive is called with the lock held, so it must not call a locking method of this
// table.
LONG SharedTable::AllocateEndpoint(DWORD threadId, DWORD processId, std::uint64_t token, const LivenessCheck& alive,
                                   std::uint32_t* slotOut, DeadEndpoints* dead) {
  Lock lock(*this);
  for (int pass = 0; pass < 2; ++pass) {
    const std::uint32_t high = EndpointHigh();
    std::uint32_t slot = high;
    for (std::uint32_t i = 0; i < high; ++i) {
      if (Load32(EndpointSlot(i) + kEThread) == 0) {
        slot = i;
        break;
      }
    }
    if (slot < kEndpointCapacity) {
      std::uint8_t* e = EndpointSlot(slot);
      Store32(e + kEProcess, processId);
      Store64(e + kEToken, token);
      Store64(e + kELook, 0);
      Store32(e + kEFlags, 0);
      // The high-water mark first: a slot is never in use outside the range scans look at.
      if (slot == high) Store32(Header() + kHEndpointHigh, high + 1);
      // The thread id makes the slot count as taken. Stored last with release, it lets a reader
      // that sees it also see the fields above.
      Store32(e + kEThread, threadId, std::memory_order_release);
      *slotOut = slot;
      return ERROR_SUCCESS;
    }
    ReclaimDeadLocked(alive, dead);
  }
  return ERROR_NO_SYSTEM_RESOURCES;
}

void SharedTable::FreeEndpoint(std::uint32_t slot, DWORD threadId) {
  if (slot >= kEndpointCapacity) return;
  Lock lock(*this);
  std::uint8_t* e = EndpointSlot(slot);
  // The comparison keeps a late call from freeing a slot that has been reclaimed and given to
  // another thread since.
  if (Load32(e + kEThread) == threadId) Store32(e + kEThread, 0, std::memory_order_release);
}

// Takes no lock. On false the state may be partly filled and must not be used; the slot was freed
// or reused before or during the read.
bool SharedTable::PeekEndpoint(std::uint32_t slot, DWORD threadId, std::uint64_t token, EndpointState* state) const {
  if (slot >= kEndpointCapacity) return false;
  const std::uint8_t* e = EndpointSlot(slot);
  if (Load32(e + kEThread, std::memory_order_acquire) != threadId || Load64(e + kEToken) != token) return false;
  // Acquire loads throughout: the re-check below cannot be done before the reads it guards.
  constexpr auto acquire = std::memory_order_acquire;
  state->threadId = threadId;
  state->processId = Load32(e + kEProcess, acquire);
  state->token = token;
  state->lastLookMs = Load64(e + kELook, acquire);
  state->waiting = (Load32(e + kEFlags, acquire) & kWaiting) != 0;
  return Load32(e + kEThread, acquire) == threadId && Load64(e + kEToken, acquire) == token;
}

// Takes no lock. The flags go first and the time is stored with release, so PeekEndpoint, which
// loads the time before the flags, never pairs a new time with older flags.
void SharedTable::StoreEndpointLook(std::uint32_t slot, std::uint64_t nowMs, bool waiting) {
  if (slot >= kEndpointCapacity) return;
  std::uint8_t* e = EndpointSlot(slot);
  Store32(e + kEFlags, waiting ? kWaiting : 0);
  Store64(e + kELook, nowMs, std::memory_order_release);
}

bool SharedTable::FindEndpointOfThread(DWORD threadId, const LivenessCheck& alive, std::uint32_t* slotOut,
                                       EndpointState* state) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> candidates;
  {
    Lock lock(*this);
    const std::uint32_t high = EndpointHigh();
    for (std::uint32_t i = 0; i < high; ++i) {
      if (Load32(EndpointSlot(i) + kEThread) == threadId) candidates.emplace_back(i, Load64(EndpointSlot(i) + kEToken));
    }
  }
  // A thread id names at most one live thread; stale slots of dead processes may share it.
  for (const auto& [slot, token] : candidates) {
    if (alive(token) && PeekEndpoint(slot, threadId, token, state)) {
      *slotOut = slot;
      return true;
    }
  }
  return false;
}

// Finds a slot in the same two passes as AllocateEndpoint and gives the window a handle that an
// earlier window in that slot did not have, until the generations wrap.
LONG SharedTable::AllocateWindow(const WindowRecord& r, const LivenessCheck& alive, HWND* hwnd, DeadEndpoints* dead) {
  Lock lock(*this);
  for (int pass = 0; pass < 2; ++pass) {
    const std::uint32_t high = WindowHigh();
    std::uint32_t slot = high;
    for (std::uint32_t i = 0; i < high; ++i) {
      if (Load32(WindowSlot(i) + kWHandle) == 0) {
        slot = i;
        break;
      }
    }
    if (slot < kWindowCapacity) {
      std::uint8_t* w = WindowSlot(slot);
      // Freeing a window zeroes only its handle, so the generation survives and a stale handle no
      // longer matches the reused slot. It wraps to 1, not 0: the first window in slot 0 of a new
      // table gets generation 1 and handle 8193.
      std::uint32_t generation = Load32(w + kWGeneration) + 1;
      if (generation > kGenerationMax) generation = 1;
      // A counter over the whole table, raised under the lock; SnapshotWindows sorts by it.
      const std::uint64_t created = Load64(Header() + kHCreation) + 1;
      Store64(Header() + kHCreation, created);
      Store32(w + kWGeneration, generation);
      Store64(w + kWToken, r.id.token);
      Store32(w + kWProcess, r.id.processId);
      Store32(w + kWThread, r.id.threadId);
      Store32(w + kWEndpoint, r.id.endpoint);
      Store32(w + kWParent, r.id.parent);
      Store32(w + kWFlags, r.visible ? kVisible : 0);
      Store64(w + kWCreated, created);
      WriteText(w + kWClass, w + kWClassLen, r.className, kClassNameMax);
      WriteText(w + kWTitle, w + kWTitleLen, r.title, kTitleMax);
      *hwnd = (generation << 13) | (slot + 1);
      if (slot == high) Store32(Header() + kHWindowHigh, high + 1);
      // Until this store the slot counts as free, so a process that stops earlier leaves no
      // half-made window behind.
      Store32(w + kWHandle, *hwnd, std::memory_order_release);
      return ERROR_SUCCESS;
    }
    ReclaimDeadLocked(alive, dead);
  }
  return ERROR_NO_SYSTEM_RESOURCES;
}

void SharedTable::FreeWindow(HWND hwnd) {
  const std::uint32_t slot = SlotOfHandle(hwnd);
  if (hwnd == 0 || slot >= kWindowCapacity) return;
  Lock lock(*this);
  std::uint8_t* w = WindowSlot(slot);
  // Does nothing for a handle that has already been freed or replaced.
  if (Load32(w + kWHandle) == hwnd) Store32(w + kWHandle, 0, std::memory_order_release);
}

// Reads the identity without the lock and without the texts, which ReadWindow provides. On false,
// id may be partly filled.
bool SharedTable::PeekWindow(HWND hwnd, WindowIdentity* id) const {
  const std::uint32_t slot = SlotOfHandle(hwnd);
  if (hwnd == 0 || slot >= kWindowCapacity) return false;
  const std::uint8_t* w = WindowSlot(slot);
  if (Load32(w + kWHandle, std::memory_order_acquire) != hwnd) return false;
  // As a sequence lock with the handle as the sequence: fields first, then the handle again;
  // acquire loads keep that order.
  constexpr auto acquire = std::memory_order_acquire;
  id->hwnd = hwnd;
  id->token = Load64(w + kWToken, acquire);
  id->processId = Load32(w + kWProcess, acquire);
  id->threadId = Load32(w + kWThread, acquire);
  id->endpoint = Load32(w + kWEndpoint, acquire);
  id->parent = Load32(w + kWParent, acquire);
  return Load32(w + kWHandle, acquire) == hwnd;
}

// Needs the lock, since the texts are copied byte by byte and SetWindowTitle could change them
// meanwhile.
void SharedTable::DecodeWindow(const std::uint8_t* w, WindowRecord* r) const {
  r->id.hwnd = Load32(w + kWHandle);
  r->id.token = Load64(w + kWToken);
  r->id.processId = Load32(w + kWProcess);
  r->id.threadId = Load32(w + kWThread);
  r->id.endpoint = Load32(w + kWEndpoint);
  r->id.parent = Load32(w + kWParent);
  r->visible = (Load32(w + kWFlags) & kVisible) != 0;
  r->created = Load64(w + kWCreated);
  r->className = ReadText(w + kWClass, Load16(w + kWClassLen), kClassNameMax);
  r->title = ReadText(w + kWTitle, Load16(w + kWTitleLen), kTitleMax);
}

bool SharedTable::ReadWindow(HWND hwnd, WindowRecord* record) {
  const std::uint32_t slot = SlotOfHandle(hwnd);
  if (hwnd == 0 || slot >= kWindowCapacity) return false;
  Lock lock(*this);
  const std::uint8_t* w = WindowSlot(slot);
  if (Load32(w + kWHandle) != hwnd) return false;
  DecodeWindow(w, record);
  return true;
}

// Replaces the title in place, cut at kTitleMax bytes; false means that the window is gone.
bool SharedTable::SetWindowTitle(HWND hwnd, const std::string& title) {
  const std::uint32_t slot = SlotOfHandle(hwnd);
  if (hwnd == 0 || slot >= kWindowCapacity) return false;
  Lock lock(*this);
  std::uint8_t* w = WindowSlot(slot);
  if (Load32(w + kWHandle) != hwnd) return false;
  WriteText(w + kWTitle, w + kWTitleLen, title, kTitleMax);
  return true;
}

bool SharedTable::SetWindowVisible(HWND hwnd, bool visible, bool* wasVisible) {
  const std::uint32_t slot = SlotOfHandle(hwnd);
  if (hwnd == 0 || slot >= kWindowCapacity) return false;
  Lock lock(*this);
  std::uint8_t* w = WindowSlot(slot);
  if (Load32(w + kWHandle) != hwnd) return false;
  // Only the visible bit changes. wasVisible is set only when the window was found, so read it
  // only after true.
  const std::uint32_t flags = Load32(w + kWFlags);
  *wasVisible = (flags & kVisible) != 0;
  Store32(w + kWFlags, visible ? (flags | kVisible) : (flags & ~kVisible));
  return true;
}

bool SharedTable::IsWindowVisible(HWND hwnd) const {
  const std::uint32_t slot = SlotOfHandle(hwnd);
  if (hwnd == 0 || slot >= kWindowCapacity) return false;
  const std::uint8_t* w = WindowSlot(slot);
  const bool visible = (Load32(w + kWFlags) & kVisible) != 0;
  return Load32(w + kWHandle, std::memory_order_acquire) == hwnd && visible;
}

// Lists the windows of living processes, newest first, and frees those of dead ones on the way.
// With topLevelOnly, windows that have a parent are left out.
std::vector<WindowRecord> SharedTable::SnapshotWindows(bool topLevelOnly, const LivenessCheck& alive,
                                                       DeadEndpoints* dead) {
  std::vector<WindowRecord> out;
  Lock lock(*this);
  std::unordered_map<std::uint64_t, bool> liveness;
  std::vector<std::uint64_t> deadTokens;
  const std::uint32_t high = WindowHigh();
  for (std::uint32_t i = 0; i < high; ++i) {
    std::uint8_t* w = WindowSlot(i);
    if (Load32(w + kWHandle) == 0) continue;
    const std::uint64_t token = Load64(w + kWToken);
    // Remembers the answer for each token, so a process with twenty windows is checked once.
    auto [it, fresh] = liveness.try_emplace(token, false);
    if (fresh) {
      it->second = alive(token);
      if (!it->second) deadTokens.push_back(token);
    }
    if (!it->second) {
      // Done ahead of the top-level test, so child windows of a dead process are freed even when
      // they would not be listed.
      Store32(w + kWHandle, 0, std::memory_order_release);
      continue;
    }
    if (topLevelOnly && Load32(w + kWParent) != 0) continue;
    WindowRecord record;
    DecodeWindow(w, &record);
    out.push_back(std::move(record));
  }
  if (!deadTokens.empty()) FreeEndpointsOfLocked(deadTokens, dead);
  std::sort(out.begin(), out.end(), [](const WindowRecord& a, const WindowRecord& b) { return a.created > b.created; });
  return out;
}

// Frees endpoints only; the windows of these tokens are freed by the callers. When dead is given,
// it gets one token and thread pair per freed endpoint, plus the tokens themselves, including any
// that had no endpoint.
void SharedTable::FreeEndpointsOfLocked(const std::vector<std::uint64_t>& tokens, DeadEndpoints* dead) {
  const std::uint32_t high = EndpointHigh();
  for (std::uint32_t i = 0; i < high; ++i) {
    std::uint8_t* e = EndpointSlot(i);
    const DWORD thread = Load32(e + kEThread);
    if (thread == 0) continue;
    const std::uint64_t token = Load64(e + kEToken);
    if (std::find(tokens.begin(), tokens.end(), token) == tokens.end()) continue;
    Store32(e + kEThread, 0, std::memory_order_release);
    if (dead) dead->endpoints.emplace_back(token, thread);
  }
  if (dead) dead->tokens.insert(dead->tokens.end(), tokens.begin(), tokens.end());
}

// Under the lock: frees every window and endpoint whose process is dead.
void SharedTable::ReclaimDeadLocked(const LivenessCheck& alive, DeadEndpoints* dead) {
  std::unordered_map<std::uint64_t, bool> liveness;
  std::vector<std::uint64_t> deadTokens;
  auto isAlive = [&](std::uint64_t token) {
    auto [it, fresh] = liveness.try_emplace(token, false);
    if (fresh) {
      it->second = alive(token);
      if (!it->second) deadTokens.push_back(token);
    }
    return it->second;
  };
  const std::uint32_t windowHigh = WindowHigh();
  for (std::uint32_t i = 0; i < windowHigh; ++i) {
    std::uint8_t* w = WindowSlot(i);
    if (Load32(w + kWHandle) != 0 && !isAlive(Load64(w + kWToken))) Store32(w + kWHandle, 0, std::memory_order_release);
  }
  const std::uint32_t endpointHigh = EndpointHigh();
  for (std::uint32_t i = 0; i < endpointHigh; ++i) {
    std::uint8_t* e = EndpointSlot(i);
    // Called only to record the token if its process is dead, which finds processes that have
    // endpoints but no windows. The call after the loop frees the slots.
    if (Load32(e + kEThread) != 0) isAlive(Load64(e + kEToken));
  }
  if (!deadTokens.empty()) FreeEndpointsOfLocked(deadTokens, dead);
}

}  // namespace platform::bus
