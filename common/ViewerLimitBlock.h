#pragma once
// CViewerLimitBlock: the small named block through which the main program tells the web
// server's frame programs how many viewers one capture input admits (its "Max Connections").
//
// Objects per capture input (device number, input number from 1), machine-wide:
//   mutex   "M2CC0E860-7B5A-11d4-BE18-00D0B75DC1D3-D%d-V%d"  guards the block (10 s waits)
//   mapping "2CC0E860-7B5A-11d4-BE18-00D0B75DC1D3-D%d-V%d"   8 bytes
// Block (little-endian): offset 0 u32 maximum viewers of the input, offset 4 u32 0.
//
// One object is used by one thread at a time.

#include <cstdint>
#include <string>

#include "platform/base/Win32.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/NamedMutex.h"

inline constexpr std::size_t kViewerLimitBlockSize = 8;
inline constexpr platform::DWORD kViewerLimitWaitMs = 10000;

// The names of the mutex and the mapping of (device, input).
std::string ViewerLimitMutexName(int device, int input);
std::string ViewerLimitMappingName(int device, int input);

class CViewerLimitBlock {
 public:
  // Nothing open.
  CViewerLimitBlock() = default;
  // Closes the block.
  virtual ~CViewerLimitBlock();
  CViewerLimitBlock(const CViewerLimitBlock&) = delete;
  CViewerLimitBlock& operator=(const CViewerLimitBlock&) = delete;

  // Creates (or opens) the block of (device, input) and writes 0 into both fields under its
  // mutex. True when the block exists and is mapped; false, with nothing left open, when the
  // mutex cannot be had or taken within 10000 ms (a mutex whose holder died counts as taken),
  // or the mapping cannot be created or viewed. Closes any block opened before.
  bool Create(int device, int input);

  // Writes the viewer limit under the mutex (at most 10000 ms). False, with nothing written,
  // when the block is not open or the mutex cannot be taken.
  bool SetValue(platform::DWORD value);

  // Unmaps the view, closes the mapping and the mutex. Safe when nothing is open.
  void Close();

  bool IsOpen() const { return m_view.IsValid(); }

 private:
  platform::MappedView m_view;
  platform::NamedMutex m_mutex;
  platform::FileMapping m_mapping;
};
