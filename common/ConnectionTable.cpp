/*
 * Keeps a fixed table of viewer connections in named shared memory and divides a bandwidth budget
 * among them. One process makes and clears the table with Create; others attach with Open, and
 * Register claims a slot. Slots are read and written at fixed byte offsets under a named lock,
 * which a caller takes with Lock or an operation takes for itself through LockScope. Rebalance
 * drops silent slots, collects the requests and stores the grants that MaxMinShares works out. The
 * header in slot 0 limits how far the walks over used slots go.
 */
#include "common/ConnectionTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kernel/Tick.h"
#include "platform/base/LittleEndian.h"

using namespace platform;

namespace {

// 28 * 200 = 5600 bytes: the smallest view that is accepted, and the part that Create clears even
// when the mapping is larger.
constexpr std::size_t kTableBytes = kConnectionSlotSize * kConnectionTableCapacity;


}  // namespace

// The array starts zeroed, so the padding at offsets 1 to 3 and 10 to 11 is written as 0. The
// casts keep the bits of a negative number, so -5 comes back as -5 after decoding.
ConnectionSlotBytes EncodeConnectionSlot(const ConnectionSlot& slot) {
  ConnectionSlotBytes b{};
  b[0] = slot.used;
  StoreU32(&b[4], slot.address);
  StoreU16(&b[8], slot.port);
  StoreU32(&b[12], static_cast<std::uint32_t>(slot.requested));
  StoreU32(&b[16], static_cast<std::uint32_t>(slot.granted));
  StoreU32(&b[20], static_cast<std::uint32_t>(slot.measured));
  StoreU32(&b[24], slot.lastActivity);
  return b;
}

// Needs 28 readable bytes. The values are taken as they stand, without a range check, though other
// processes write them.
ConnectionSlot DecodeConnectionSlot(const std::uint8_t* bytes) {
  ConnectionSlot slot;
  slot.used = bytes[0];
  slot.address = LoadU32(bytes + 4);
  slot.port = LoadU16(bytes + 8);
  slot.requested = static_cast<std::int32_t>(LoadU32(bytes + 12));
  slot.granted = static_cast<std::int32_t>(LoadU32(bytes + 16));
  slot.measured = static_cast<std::int32_t>(LoadU32(bytes + 20));
  slot.lastActivity = LoadU32(bytes + 24);
  return slot;
}

ConnectionSlotBytes EncodeConnectionTableHeader(const ConnectionTableHeader& header) {
  ConnectionSlotBytes b{};
  StoreU32(&b[0], header.capacity);
  StoreU32(&b[4], header.highWater);
  StoreU32(&b[8], header.firstUsed);
  return b;
}

ConnectionTableHeader DecodeConnectionTableHeader(const std::uint8_t* bytes) {
  ConnectionTableHeader header;
  header.capacity = LoadU32(bytes);
  header.highWater = LoadU32(bytes + 4);
  header.firstUsed = LoadU32(bytes + 8);
  return header;
}

// Takes the lock for one operation unless the object holds it already, and releases only
// what it took, so operations may call each other inside a caller's Lock/Unlock pair.
class CConnectionTable::LockScope {
 public:
  // m_took must be set before Lock runs, because Lock sets the flag it is read from.
  explicit LockScope(CConnectionTable& table) : m_table(table), m_took(!table.m_lockHeld) {
    m_held = table.Lock();
  }
  ~LockScope() {
    // ReleaseLock rather than Unlock, which would overwrite a status such as kAlreadyRegistered
    // with kDone.
    if (m_held && m_took) m_table.ReleaseLock();
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;
  bool Held() const { return m_held; }

 private:
  CConnectionTable& m_table;
  bool m_took;
  bool m_held = false;
};

CConnectionTable::~CConnectionTable() { Close(); }

bool CConnectionTable::Init(int mode, int a, int b) {
  m_mode = mode;
  switch (mode) {
    case kCreator:
      return Create(a, b);
    case kRegister:
      // Checked before the cast: 65536 would turn into port 0, which Register accepts without
      // registering anything.
      if (b < 0 || b > 0xFFFF) return Fail(kUnknownMode);
      return Open(static_cast<DWORD>(a), static_cast<WORD>(b), true);
    case kReadOnly:
      return Open(0, 0, false);
    default:
      return Fail(kUnknownMode);
  }
}

bool CConnectionTable::Fail(int status) {
  m_status = status;
  return false;
}

bool CConnectionTable::Create(int slotCount, int budget) {
  // Stored before anything can fail, and Close leaves it alone, so the budget is kept even when no
  // table is made.
  m_budget = budget;
  Close();
  if (m_creatorMutex.Create(kConnectionTableCreatorMutex) != ERROR_SUCCESS) return Fail(kLockFailed);
  // The mere existence of the named mutex means another creator, so there is no wait for it. Close
  // drops this handle, which would otherwise keep the name alive.
  if (m_creatorMutex.AlreadyExisted()) {
    Close();
    return Fail(kCreatorExists);
  }
  const DWORD creatorWait = m_creatorMutex.Wait(kConnectionLockWaitMs);
  if (creatorWait != WAIT_OBJECT_0 && creatorWait != WAIT_ABANDONED_0) {
    Close();
    return Fail(kLockFailed);
  }
  // From here on Close also releases the creator mutex. It stays held for as long as this object
  // keeps the table.
  m_creatorHeld = true;
  if (m_lockMutex.Create(kConnectionTableLockMutex) != ERROR_SUCCESS) {
    Close();
    return Fail(kLockFailed);
  }
  // The lock is taken before the mapping appears, so that no opener can register into a table
  // that is about to be cleared.
  if (!Lock()) {
    Close();
    return Fail(kLockFailed);
  }
  // 50 becomes 200 and 100000 becomes 65536. This changes only the size of the mapping, not the
  // number of slots used.
  const int slots = std::clamp(slotCount, kConnectionTableCapacity, kConnectionTableMaxSlotCount);
  if (m_mapping.Create(kConnectionTableMapping, static_cast<std::uint64_t>(slots) * kConnectionSlotSize) !=
      ERROR_SUCCESS) {
    Close();
    return Fail(kMappingFailed);
  }
  m_view = m_mapping.MapView(ViewAccess::ReadWrite);
  if (!m_view.IsValid() || m_view.Size() < kTableBytes) {
    Close();
    return Fail(kMappingFailed);
  }
  // Also wipes registrations left in a mapping that an opener kept alive after an earlier creator
  // ended.
  std::memset(m_view.WritableData(), 0, kTableBytes);
  ConnectionTableHeader header;
  header.capacity = kConnectionTableCapacity;
  PutHeader(header);
  ReleaseLock();
  m_status = kCreated;
  return true;
}

// Only attaches: without a creator's objects it fails and makes none of its own.
bool CConnectionTable::Open(DWORD address, WORD port, bool registerConnection) {
  Close();
  if (m_lockMutex.Open(kConnectionTableLockMutex) != ERROR_SUCCESS) return Fail(kLockFailed);
  if (m_mapping.Open(kConnectionTableMapping, ViewAccess::ReadWrite) != ERROR_SUCCESS) {
    Close();
    return Fail(kMappingFailed);
  }
  m_view = m_mapping.MapView(ViewAccess::ReadWrite);
  if (!m_view.IsValid() || m_view.Size() < kTableBytes) {
    Close();
    return Fail(kMappingFailed);
  }
  m_status = kDone;
  if (!registerConnection) return true;
  // If the table is full this returns false but leaves the table open, unlike the failures above.
  return Register(address, port);
}

bool CConnectionTable::Lock() {
  // The lock is a flag, not a count. After two Lock calls the first Unlock frees the table, which
  // is why LockScope remembers whether it was the one to take it.
  if (m_lockHeld) {
    m_status = kDone;
    return true;
  }
  if (!m_lockMutex.IsValid()) return Fail(kLockFailed);
  const DWORD wait = m_lockMutex.Wait(kConnectionLockWaitMs);
  // A holder that died leaves the table as it was; every index read from it is clamped, so
  // carrying on is safe.
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0) return Fail(kLockFailed);
  m_lockHeld = true;
  m_status = kDone;
  return true;
}

void CConnectionTable::Unlock() {
  ReleaseLock();
  m_status = kDone;
}

void CConnectionTable::ReleaseLock() {
  if (m_lockHeld) {
    m_lockMutex.Release();
    m_lockHeld = false;
  }
}

// Slot 3 starts at byte 84. The index is not checked here, so callers must have a view and stay
// within 0 to 199.
std::uint8_t* CConnectionTable::SlotBytes(int index) const {
  return m_view.WritableData() + static_cast<std::size_t>(index) * kConnectionSlotSize;
}

ConnectionTableHeader CConnectionTable::Header() const { return DecodeConnectionTableHeader(m_view.Data()); }

void CConnectionTable::PutHeader(const ConnectionTableHeader& header) {
  // Only the three fields; the rest of slot 0 stays as it is.
  std::uint8_t* p = SlotBytes(0);
  StoreU32(p, header.capacity);
  StoreU32(p + 4, header.highWater);
  StoreU32(p + 8, header.firstUsed);
}

void CConnectionTable::UsedRange(int& first, int& end) const {
  const ConnectionTableHeader header = Header();
  // Another process writes these; a value out of range widens the walk to every viewer slot
  // rather than steering it outside the table or past a registration.
  first = header.firstUsed >= 1 && header.firstUsed <= kConnectionLastSlot ? static_cast<int>(header.firstUsed) : 1;
  // The end is exclusive: first used 3 and high-water 6 give slots 3, 4 and 5, while a high-water
  // of 500 is cut to 200. An empty table has 0 and 0, which gives 1 and 0 and then an empty range
  // from the next line.
  end = header.highWater <= kConnectionTableCapacity ? static_cast<int>(header.highWater) : kConnectionTableCapacity;
  if (end < first) end = first;
}

bool CConnectionTable::Register(DWORD address, WORD port) {
  if (port == 0) return true;
  if (!HasView()) return Fail(kMappingFailed);
  LockScope lock(*this);
  if (!lock.Held()) return Fail(kLockFailed);
  // The search and the claim below happen under one lock, so two processes cannot take the same
  // free slot or register the same viewer twice.
  if (FindSlot(address, port, true) != 0) {
    m_status = kAlreadyRegistered;
    return true;
  }
  m_status = kDone;
  const int index = FindSlot(address, port, false);
  // A full table is told only by the false result; the status stays kDone.
  if (index == 0) return false;

  // A reused slot must not inherit the previous viewer's request, grant or rate.
  ConnectionSlot slot;
  slot.used = 1;
  slot.address = address;
  slot.port = port;
  slot.lastActivity = GetStampTick();
  const ConnectionSlotBytes bytes = EncodeConnectionSlot(slot);
  std::memcpy(SlotBytes(index), bytes.data(), bytes.size());
  // Reached only for a newly claimed slot; finding an existing registration returns earlier and
  // leaves these as they were.
  m_address = address;
  m_port = port;
  m_slot = index;

  ConnectionTableHeader header = Header();
  const auto slotIndex = static_cast<std::uint32_t>(index);
  // The marks only widen: a first viewer in slot 1 sets first used 1 and high-water 2, and reusing
  // a slot between the marks changes neither.
  if (header.firstUsed == 0 || header.firstUsed > slotIndex) header.firstUsed = slotIndex;
  if (header.highWater < slotIndex + 1) header.highWater = slotIndex + 1;
  PutHeader(header);
  return true;
}

int CConnectionTable::FindSlot(DWORD address, WORD port, bool existing) {
  if (!HasView() || !m_lockHeld) return 0;
  // The free search ignores the marks and tries all of 1 to 199, since the slots past the
  // high-water mark are the ones never used yet.
  if (!existing) {
    for (int i = 1; i <= kConnectionLastSlot; ++i) {
      if (SlotBytes(i)[0] == 0) return i;
    }
    return 0;
  }
  int first = 0;
  int end = 0;
  UsedRange(first, end);
  for (int i = first; i < end; ++i) {
    const ConnectionSlot slot = DecodeConnectionSlot(SlotBytes(i));
    if (slot.used != 0 && slot.address == address && slot.port == port) return i;
  }
  return 0;
}

void CConnectionTable::ExpireStale() {
  if (!HasView() || !m_lockHeld) return;
  const DWORD now = GetTickCount();
  int first = 0;
  int end = 0;
  UsedRange(first, end);
  for (int i = first; i < end; ++i) {
    std::uint8_t* p = SlotBytes(i);
    const ConnectionSlot slot = DecodeConnectionSlot(p);
    // A tick of 0 means no activity was recorded, so such a slot is never expired.
    if (slot.used == 0 || slot.lastActivity == 0) continue;
    // A slot silent for exactly 60000 ms is still kept.
    if (TickDiff(now, slot.lastActivity) <= kConnectionExpiryMs) continue;
    // The request, grant and rate stay behind in the freed slot, and the header marks do not move
    // back. Walks therefore test the used flag, and Register rewrites the whole slot.
    p[0] = 0;
    StoreU32(p + 4, 0);
    StoreU16(p + 8, 0);
  }
}

// With budget 100 and requests 10, 50 and 80, the first share is 33: 10 is granted in full and 90
// remain. The next share is 45, which neither of the others is below, so both get 45.
std::vector<std::int32_t> MaxMinShares(const std::vector<std::int32_t>& requests, std::int32_t budgetIn) {
  const std::int32_t budget = std::max(budgetIn, 0);
  std::vector<std::int32_t> grants(requests.size(), 0);
  // Requests come from other programs: a negative one must not add to the budget, nor a huge
  // one outweigh it.
  std::vector<std::size_t> open;
  for (std::size_t k = 0; k < requests.size(); ++k) open.push_back(k);
  auto request = [&](std::size_t k) { return std::clamp(requests[k], 0, budget); };
  std::int64_t remaining = budget;
  while (!open.empty()) {
    // The minimum of 1 can take the sum over the budget: budget 2 with five requests of 1 or more
    // grants 1 to each. With budget 0 all requests are clamped to 0 and get 0.
    const std::int32_t share =
        static_cast<std::int32_t>(std::max<std::int64_t>(remaining / static_cast<std::int64_t>(open.size()), 1));
    std::vector<std::size_t> above;
    for (const std::size_t k : open) {
      if (request(k) < share) {
        grants[k] = request(k);
        remaining -= request(k);
      } else {
        above.push_back(k);
      }
    }
    // Nobody asked for less than the share, so it is final. Otherwise at least one slot left the
    // list, so the loop must end.
    if (above.size() == open.size()) {
      for (const std::size_t k : above) grants[k] = share;
      break;
    }
    open.swap(above);
  }
  return grants;
}

bool CConnectionTable::Rebalance() {
  LockScope lock(*this);
  if (!lock.Held()) return Fail(kLockFailed);
  if (!HasView()) return true;
  // Expired first, so that the request of a viewer that has gone silent takes nothing from the
  // others.
  ExpireStale();

  std::vector<int> indexes;
  std::vector<std::int32_t> requests;
  int first = 0;
  int end = 0;
  UsedRange(first, end);
  for (int i = first; i < end; ++i) {
    const ConnectionSlot slot = DecodeConnectionSlot(SlotBytes(i));
    if (slot.used == 0) continue;
    indexes.push_back(i);
    requests.push_back(slot.requested);
  }
  const std::vector<std::int32_t> grants = MaxMinShares(requests, m_budget);
  // Writes only the four bytes of the grant, leaving the fields that the viewers' programs
  // maintain untouched.
  for (std::size_t k = 0; k < indexes.size(); ++k) StoreU32(SlotBytes(indexes[k]) + 16, static_cast<std::uint32_t>(grants[k]));
  m_status = kDone;
  return true;
}

bool CConnectionTable::SetBudget(int budget) {
  LockScope lock(*this);
  if (!lock.Held()) return Fail(kLockFailed);
  // The budget lives in this object, not in the shared table, and existing grants change only at
  // the next Rebalance.
  m_budget = budget;
  return true;
}

int CConnectionTable::GetBudget() {
  LockScope lock(*this);
  if (!lock.Held()) {
    m_status = kLockFailed;
    // 0 can also be a real budget; Status tells the two apart.
    return 0;
  }
  return m_budget;
}

bool CConnectionTable::ReadSlot(int index, ConnectionSlot& slot) {
  // Index 0 is refused because it is the header. The used flag is not looked at, so a free slot
  // can be read too.
  if (!HasView() || !m_lockHeld || index < 1 || index > kConnectionLastSlot) return false;
  slot = DecodeConnectionSlot(SlotBytes(index));
  return true;
}

bool CConnectionTable::WriteSlot(int index, const ConnectionSlot& slot) {
  if (!HasView() || !m_lockHeld || index < 1 || index > kConnectionLastSlot) return false;
  // Replaces all 28 bytes, grant and used flag included, so a caller changing one field should
  // read the slot first under the same lock.
  const ConnectionSlotBytes bytes = EncodeConnectionSlot(slot);
  std::memcpy(SlotBytes(index), bytes.data(), bytes.size());
  return true;
}

bool CConnectionTable::ReadHeader(ConnectionTableHeader& header) {
  if (!HasView() || !m_lockHeld) return false;
  header = Header();
  return true;
}

void CConnectionTable::Close() {
  // The lock is released while its mutex is still open, and the creator mutex goes last, so a new
  // creator cannot start before this object has let go of the table.
  ReleaseLock();
  m_view.Unmap();
  m_mapping.Close();
  m_lockMutex.Close();
  if (m_creatorHeld) {
    m_creatorMutex.Release();
    m_creatorHeld = false;
  }
  m_creatorMutex.Close();
}
