#pragma once
// CConnectionTable: the machine-wide table of remote viewer connections in named shared
// memory, through which the main program shares the upload bandwidth between the viewers that
// the web server's frame programs serve.
//
// Objects (one set per machine; the names carry no instance):
//   mutex   "28BA07A9C2354651B6164D0C327DF51A_SMX"  held by the creator while its table lives
//   mutex   "28BA07A9C2354651B6164D0C327DF51A_LK"   the table lock, 1000 ms waits
//   mapping "28BA07A9C2354651B6164D0C327DF51A_SI"   the table
//
// Table (little-endian, 28-byte slots): slot 0 is the header, slots 1 to 199 hold viewers.
// The mapping has room for max("Max Users", 200) slots; only the first 200 are ever used.
//
// Every operation reports through its result and Status(); nothing is shown. One object is
// used by one thread at a time (the lock is owned by the thread that took it).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/Win32.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/NamedMutex.h"

inline constexpr const char kConnectionTableCreatorMutex[] = "28BA07A9C2354651B6164D0C327DF51A_SMX";
inline constexpr const char kConnectionTableLockMutex[] = "28BA07A9C2354651B6164D0C327DF51A_LK";
inline constexpr const char kConnectionTableMapping[] = "28BA07A9C2354651B6164D0C327DF51A_SI";

// Bytes of one slot, slots in use (header included), and the highest viewer slot.
inline constexpr std::size_t kConnectionSlotSize = 28;
inline constexpr int kConnectionTableCapacity = 200;
inline constexpr int kConnectionLastSlot = kConnectionTableCapacity - 1;
// The mapping is sized for "Max Users" slots, but never beyond this many (the table uses 200).
inline constexpr int kConnectionTableMaxSlotCount = 65536;
// Wait for the table lock and the creator mutex, and the age at which a silent slot is freed.
inline constexpr platform::DWORD kConnectionLockWaitMs = 1000;
inline constexpr platform::DWORD kConnectionExpiryMs = 60000;

// Slot 0 of the table.
//   offset 0  u32 capacity (200)
//   offset 4  u32 high-water mark: one more than the highest slot ever used, 0 while none
//   offset 8  u32 first used slot: the lowest slot ever used, 0 while none
//   offset 12 16 bytes, 0
struct ConnectionTableHeader {
  std::uint32_t capacity = 0;
  std::uint32_t highWater = 0;
  std::uint32_t firstUsed = 0;
};

// A viewer slot (slots 1 to 199).
//   offset 0  u8  used flag (1 used, 0 free)     offset 1  3 bytes padding, 0
//   offset 4  u32 viewer's IPv4 address, as the viewer's program stores it
//   offset 8  u16 viewer's port                  offset 10 2 bytes padding, 0
//   offset 12 i32 requested bandwidth (written by the viewer's program)
//   offset 16 i32 granted bandwidth (written by the rebalance)
//   offset 20 i32 measured rate in kbit/s (written by the viewer's program)
//   offset 24 u32 last activity tick in ms, never 0 once registered
// Bandwidths are in the unit of the budget ("Used Bandwidth" under "Webcast").
struct ConnectionSlot {
  std::uint8_t used = 0;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  std::int32_t requested = 0;
  std::int32_t granted = 0;
  std::int32_t measured = 0;
  std::uint32_t lastActivity = 0;
};

using ConnectionSlotBytes = std::array<std::uint8_t, kConnectionSlotSize>;

// Exact byte forms of the two slot shapes; padding and unused bytes are written as 0.
ConnectionSlotBytes EncodeConnectionSlot(const ConnectionSlot& slot);
ConnectionSlot DecodeConnectionSlot(const std::uint8_t* bytes);
ConnectionSlotBytes EncodeConnectionTableHeader(const ConnectionTableHeader& header);
ConnectionTableHeader DecodeConnectionTableHeader(const std::uint8_t* bytes);

// The grants the rebalance gives slots with these requests out of `budget`: a max-min fair
// share (requests held to 0..budget; slots asking less than the share get their request and
// leave the rest to the others; the share is never below 1). The frame relay computes a new
// viewer's share with it before the main program's first grant comes.
std::vector<std::int32_t> MaxMinShares(const std::vector<std::int32_t>& requests, std::int32_t budget);

class CConnectionTable {
 public:
  enum Mode { kNoMode = 0, kCreator = 1, kRegister = 2, kReadOnly = 3 };
  enum Status {
    kDone = 0,
    kCreated = 1,
    kCreatorExists = 2,    // another creator runs
    kLockFailed = 3,       // the lock could not be taken, or its mutex not opened
    kMappingFailed = 4,    // the mapping could not be opened or viewed
    kAlreadyRegistered = 5,
    kUnknownMode = 7,      // also: a mode 2 port outside 0 to 65535
  };

  // Mode 0, capacity 200, nothing open.
  CConnectionTable() = default;
  // Closes everything (the creator's table ends when the last opener closes too).
  virtual ~CConnectionTable();
  CConnectionTable(const CConnectionTable&) = delete;
  CConnectionTable& operator=(const CConnectionTable&) = delete;

  // Mode 1: Create(slot count a, budget b). Mode 2: Open(address a, port b, register).
  // Mode 3: Open(0, 0, no registration). Other modes: status 7, false.
  bool Init(int mode, int a, int b);

  // Creates the table as its one creator, keeping the budget: status 1 and true when done.
  // Another live creator gives status 2; a failure closes everything (status 3 for the
  // mutexes, 4 for the mapping) and the object then works without a table. The slot count
  // sizes the mapping (at least 200, at most kConnectionTableMaxSlotCount slots).
  bool Create(int slotCount, int budget);

  // Opens the creator's lock and mapping (read-write) and, with `registerConnection`, registers
  // (address, port). True when opened (and registered when asked). Status 3 when the lock
  // cannot be opened (no creator yet), 4 when the mapping cannot be opened or is smaller than
  // 200 slots; then nothing stays open.
  bool Open(platform::DWORD address, platform::WORD port, bool registerConnection);

  // Takes the table lock: true at once when this object holds it already, else after at most
  // 1000 ms (a lock whose holder died counts as taken). Status 0, or 3 on failure.
  bool Lock();
  // Releases the lock when this object holds it. Status 0.
  void Unlock();
  bool IsLocked() const { return m_lockHeld; }

  // Registers (address, port) in the first free slot, zeroing the slot first. A port of 0
  // registers nothing (true). An existing registration: status 5, true. No free slot: false.
  // No lock within 1000 ms: status 3, false.
  bool Register(platform::DWORD address, platform::WORD port);

  // Needs the view and the lock held by this object (else 0). existing: the used slot from the
  // first used slot up to the high-water mark with this address and port; otherwise the first
  // free slot from 1 to 199. 0 when none.
  int FindSlot(platform::DWORD address, platform::WORD port, bool existing);

  // Needs the view and the lock (else nothing). Frees every used slot whose last activity is
  // not 0 and lies more than 60000 ms back: its used flag, address and port become 0.
  void ExpireStale();

  // Expires stale slots, then grants the used slots a max-min fair share of the budget: no
  // grant exceeds its request (requests are taken as 0 to budget), every slot is granted at
  // least 1 unless it asks for 0. True when done (also with no table or no viewers);
  // status 3 and false when the lock cannot be taken.
  bool Rebalance();

  // Set or read the budget under the lock; status 3 with false or 0 when it cannot be taken.
  bool SetBudget(int budget);
  int GetBudget();

  // Copies out or writes slot `index` (1 to 199); needs the view and the lock. The viewers
  // dialog reads slots this way; a viewer's program writes its requested bandwidth, measured
  // rate and activity with WriteSlot. False for another index, no view or no lock.
  bool ReadSlot(int index, ConnectionSlot& slot);
  bool WriteSlot(int index, const ConnectionSlot& slot);
  // The header as it stands; needs the view and the lock.
  bool ReadHeader(ConnectionTableHeader& header);

  // Unmaps the view and closes the mapping, the lock and the creator mutex (releasing what this
  // object holds). Safe on a half-open or closed object.
  void Close();

  int Mode() const { return m_mode; }
  int Capacity() const { return m_capacity; }
  int Status() const { return m_status; }
  bool HasView() const { return m_view.IsValid(); }
  // Bytes of the mapping (0 without a view).
  std::size_t MappingSize() const { return m_view.Size(); }
  // This object's registration, kept for the caller (0 when it registered nothing).
  platform::DWORD RegisteredAddress() const { return m_address; }
  platform::WORD RegisteredPort() const { return m_port; }
  int RegisteredSlot() const { return m_slot; }

 private:
  class LockScope;

  // Releases the lock when held, leaving the status as it is.
  void ReleaseLock();
  std::uint8_t* SlotBytes(int index) const;
  ConnectionTableHeader Header() const;
  void PutHeader(const ConnectionTableHeader& header);
  // The slots [first, end) that may hold registrations, within 1 to 199 whatever the shared
  // header says.
  void UsedRange(int& first, int& end) const;
  bool Fail(int status);

  int m_mode = kNoMode;
  int m_capacity = kConnectionTableCapacity;
  int m_status = kDone;
  platform::NamedMutex m_creatorMutex;
  platform::NamedMutex m_lockMutex;
  platform::FileMapping m_mapping;
  platform::MappedView m_view;
  bool m_creatorHeld = false;
  int m_budget = 0;
  bool m_lockHeld = false;
  platform::DWORD m_address = 0;
  platform::WORD m_port = 0;
  int m_slot = 0;
};
