/*
 * Creates a named eight-byte shared block for one device and input, and writes to it while holding
 * a mutex named after the same pair. Create opens the mutex, then the mapping, then the view, and
 * zeroes the block; SetValue needs that view and rewrites only the first field. Close undoes the
 * three in reverse.
 */
#include "common/ViewerLimitBlock.h"

#include <cstdio>

#include "platform/base/LittleEndian.h"

using namespace platform;

namespace {

// An abandoned wait still hands over ownership, so it owes a Release like a normal one.
bool Taken(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0; }

// Two numbers of 11 characters give at most 63, so the buffer does not truncate.
std::string FormatName(const char* format, int device, int input) {
  char name[96];
  std::snprintf(name, sizeof name, format, device, input);
  return name;
}

}  // namespace

std::string ViewerLimitMutexName(int device, int input) {
  return FormatName("M2CC0E860-7B5A-11d4-BE18-00D0B75DC1D3-D%d-V%d", device, input);
}

std::string ViewerLimitMappingName(int device, int input) {
  return FormatName("2CC0E860-7B5A-11d4-BE18-00D0B75DC1D3-D%d-V%d", device, input);
}

CViewerLimitBlock::~CViewerLimitBlock() { Close(); }

bool CViewerLimitBlock::Create(int device, int input) {
  Close();
  if (m_mutex.Create(ViewerLimitMutexName(device, input)) != ERROR_SUCCESS) return false;
  if (!Taken(m_mutex.Wait(kViewerLimitWaitMs))) {
    Close();
    return false;
  }
  bool done = false;
  if (m_mapping.Create(ViewerLimitMappingName(device, input), kViewerLimitBlockSize) == ERROR_SUCCESS) {
    m_view = m_mapping.MapView(ViewAccess::ReadWrite);
    // A mapping of that name made by someone else may be smaller than the block.
    if (m_view.IsValid() && m_view.Size() >= kViewerLimitBlockSize) {
      StoreU32(m_view.WritableData(), 0);
      StoreU32(m_view.WritableData() + 4, 0);
      done = true;
    }
  }
  // Released ahead of the Close below, so the failure path gives up ownership too.
  m_mutex.Release();
  if (!done) Close();
  return done;
}

bool CViewerLimitBlock::SetValue(DWORD value) {
  if (!m_view.IsValid()) return false;
  if (!Taken(m_mutex.Wait(kViewerLimitWaitMs))) return false;
  StoreU32(m_view.WritableData(), value);
  m_mutex.Release();
  return true;
}

void CViewerLimitBlock::Close() {
  m_view.Unmap();
  m_mapping.Close();
  m_mutex.Close();
}
