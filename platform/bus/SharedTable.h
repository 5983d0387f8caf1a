#pragma once
// The directory of the bus: one file in the bus folder, mapped by every process of the runtime
// directory, holding the registered message names, the endpoints (one per thread with a queue)
// and the windows. It never leaves this host, so words are stored in the host's (little-endian)
// order and read and written whole with atomic operations.
//
// File layout:
//   header      4096 bytes at 0
//     0 u32 magic "TBUS"        4 u32 version 1
//     8 u32 window capacity    12 u32 endpoint capacity   16 u32 name capacity
//    20 u32 name count (published after the entry is written)
//    24 u32 window high-water  28 u32 endpoint high-water  32 u64 creation counter
//   names       kAtomCapacity slots of 256 bytes: u8 length, name bytes
//   endpoints   kEndpointCapacity slots of 64 bytes:
//     0 u32 thread id (0: free)  4 u32 process id  8 u64 process token
//    16 u64 last time the thread looked at its queue (CLOCK_MONOTONIC ms)
//    24 u32 flags (bit 0: blocked waiting for its queue)
//   windows     kWindowCapacity slots of 1024 bytes:
//     0 u32 handle (0: free)  4 u32 generation  8 u64 process token  16 u32 process id
//    20 u32 thread id  24 u32 endpoint slot  28 u32 parent  32 u32 flags (bit 0: visible)
//    36 u16 class length  38 u16 title length  40 u64 creation number
//    48 class bytes (256)  304 title bytes (512)
//
// Writers hold the file's flock (and a process mutex, since flock is per open file), so a
// process killed at any moment leaves no lock behind. A slot is published by storing its handle
// (or thread id) last and freed by clearing it first; a name by raising the count last. So a
// writer killed half-way leaves only a free slot, and readers of the immutable fields of a
// window or endpoint need no lock (they re-check the handle after reading). Slots of processes
// that died are reclaimed by the next writer or scan that notices (see Liveness).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Win32.h"

namespace platform::bus {

inline constexpr std::uint32_t kWindowCapacity = 4096;
inline constexpr std::uint32_t kEndpointCapacity = 4096;
inline constexpr std::uint32_t kAtomCapacity = 0x4000;  // numbers 0xC000-0xFFFF
inline constexpr std::size_t kClassNameMax = 255;
inline constexpr std::size_t kTitleMax = 511;
inline constexpr std::size_t kAtomNameMax = 255;

// What a sender needs to know of a window; fixed for the life of the handle.
struct WindowIdentity {
  HWND hwnd = 0;
  std::uint64_t token = 0;  // the owning process's token
  DWORD processId = 0;
  DWORD threadId = 0;
  std::uint32_t endpoint = 0;  // slot of the owning thread's endpoint
  HWND parent = 0;
};

struct WindowRecord {
  WindowIdentity id;
  bool visible = false;
  std::uint64_t created = 0;
  std::string className;
  std::string title;
};

struct EndpointState {
  DWORD threadId = 0;
  DWORD processId = 0;
  std::uint64_t token = 0;
  std::uint64_t lastLookMs = 0;
  bool waiting = false;
};

// Tells whether the process of a token is alive.
using LivenessCheck = std::function<bool(std::uint64_t token)>;

// Endpoints freed because their process died, for the caller to remove their files.
struct DeadEndpoints {
  std::vector<std::pair<std::uint64_t, DWORD>> endpoints;  // token, thread id
  std::vector<std::uint64_t> tokens;
};

class SharedTable {
 public:
  SharedTable() = default;
  SharedTable(const SharedTable&) = delete;
  SharedTable& operator=(const SharedTable&) = delete;
  ~SharedTable();

  // Opens (making and initialising when absent) the table file `name` in the directory dirFd.
  // ERROR_SUCCESS, ERROR_ACCESS_DENIED (not the user's file), ERROR_BADDB (a file of another
  // layout) or ERROR_CANTOPEN (the system refused to open or map it).
  LONG Open(int dirFd, const char* name);

  // ---- names
  // 0xC000 + index of the name (compared without regard to ASCII case), adding it when new;
  // 0 when the table is full. The name must be 1..kAtomNameMax bytes.
  UINT RegisterName(const std::string& name);

  // ---- endpoints
  // A free endpoint slot for the thread, reclaiming those of dead processes when full.
  LONG AllocateEndpoint(DWORD threadId, DWORD processId, std::uint64_t token, const LivenessCheck& alive,
                        std::uint32_t* slot, DeadEndpoints* dead);
  void FreeEndpoint(std::uint32_t slot, DWORD threadId);
  // Lock-free; false when the slot no longer holds that thread of that token.
  bool PeekEndpoint(std::uint32_t slot, DWORD threadId, std::uint64_t token, EndpointState* state) const;
  // The owning thread only: notes that it looks at its queue now, and whether it blocks waiting.
  void StoreEndpointLook(std::uint32_t slot, std::uint64_t nowMs, bool waiting);
  // The live endpoint of a thread id, if any.
  bool FindEndpointOfThread(DWORD threadId, const LivenessCheck& alive, std::uint32_t* slot, EndpointState* state);

  // ---- windows
  LONG AllocateWindow(const WindowRecord& record, const LivenessCheck& alive, HWND* hwnd, DeadEndpoints* dead);
  void FreeWindow(HWND hwnd);
  // Lock-free read of the fixed fields; false when hwnd is not a current handle.
  bool PeekWindow(HWND hwnd, WindowIdentity* id) const;
  bool ReadWindow(HWND hwnd, WindowRecord* record);
  bool SetWindowTitle(HWND hwnd, const std::string& title);
  // Sets the visible flag; *wasVisible gets the old one. False when hwnd is not current.
  bool SetWindowVisible(HWND hwnd, bool visible, bool* wasVisible);
  bool IsWindowVisible(HWND hwnd) const;
  // The live windows (top-level ones only when asked), newest first. Windows and endpoints of
  // dead processes met on the way are freed and reported in *dead.
  std::vector<WindowRecord> SnapshotWindows(bool topLevelOnly, const LivenessCheck& alive, DeadEndpoints* dead);

 private:
  class Lock;
  std::uint8_t* Header() const { return m_base; }
  std::uint8_t* AtomSlot(std::uint32_t i) const;
  std::uint8_t* EndpointSlot(std::uint32_t i) const;
  std::uint8_t* WindowSlot(std::uint32_t i) const;
  std::uint32_t WindowHigh() const;
  std::uint32_t EndpointHigh() const;
  LONG InitialiseOrCheck();
  void DecodeWindow(const std::uint8_t* slot, WindowRecord* record) const;
  void ReclaimDeadLocked(const LivenessCheck& alive, DeadEndpoints* dead);
  void FreeEndpointsOfLocked(const std::vector<std::uint64_t>& tokens, DeadEndpoints* dead);

  int m_fd = -1;
  std::uint8_t* m_base = nullptr;
  std::size_t m_size = 0;
  std::mutex m_mutex;  // flock is per open file: threads of this process take turns first
};

}  // namespace platform::bus
