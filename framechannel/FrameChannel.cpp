/*
 * Holds what the writer and reader roles of the channel share: opening and closing, the two nested
 * locks, and access to the mapped pixels. Open and RemapData branch on the role and leave the rest
 * to role-specific methods. Flags record which locks this object holds, so taking a held lock does
 * not wait again and closing gives back what is still held.
 */
#include "framechannel/FrameChannel.h"

using platform::DWORD;
using platform::WAIT_ABANDONED_0;
using platform::WAIT_OBJECT_0;

namespace {

// An abandoned lock counts as obtained: its holder died, and what it guards is either a frame
// being replaced anyway (the writer) or a copy that nobody finishes (a reader).
bool WaitLock(platform::NamedMutex& lock) {
  if (!lock.IsValid()) return false;
  const DWORD result = lock.Wait(CFrameChannel::kLockWaitMs);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0;
}

}  // namespace

CFrameChannel::CFrameChannel(FrameChannelRole role) : m_role(role) {}

CFrameChannel::~CFrameChannel() { Close(); }

bool CFrameChannel::Open(int device, int source) {
  // Comes before the check, so a call with negative numbers also closes a channel that was open.
  Close();
  if (device < 0 || source < 0) return false;
  return m_role == FrameChannelRole::Writer ? Create(device, source) : OpenReader(device, source);
}

void CFrameChannel::Close() {
  CloseObjects();
  m_device = -1;
  m_source = -1;
}

void CFrameChannel::CloseObjects() {
  // The data lock goes before the info lock, the reverse of the order in which they are taken, and
  // both are released before their mutexes are closed.
  CloseData();
  if (m_infoLockHeld) m_infoLock.Release();
  m_infoLockHeld = false;
  m_infoView.Unmap();
  m_infoMapping.Close();
  m_infoLock.Close();
  m_writerMutex.Close();
  m_seen = {};
  m_block = {};
}

void CFrameChannel::CloseData() {
  GiveDataLock();
  m_dataView.Unmap();
  m_dataMapping.Close();
  m_dataLock.Close();
}

bool CFrameChannel::TakeInfoLock(bool& took) {
  // Stays false when this object holds the lock already, so the matching GiveInfoLock leaves it to
  // the outer call.
  took = false;
  if (m_infoLockHeld) return true;
  if (!WaitLock(m_infoLock)) return false;
  m_infoLockHeld = took = true;
  return true;
}

void CFrameChannel::GiveInfoLock(bool took) {
  if (!took || !m_infoLockHeld) return;
  m_infoLock.Release();
  m_infoLockHeld = false;
}

bool CFrameChannel::TakeDataLock() {
  if (m_dataLockHeld) return true;
  if (!WaitLock(m_dataLock)) return false;
  m_dataLockHeld = true;
  return true;
}

void CFrameChannel::GiveDataLock() {
  if (!m_dataLockHeld) return;
  m_dataLock.Release();
  m_dataLockHeld = false;
}

FrameInfoBlock CFrameChannel::LiveBlock() const { return FrameInfoBlock::Decode(m_infoView.Data()); }

bool CFrameChannel::Lock() {
  if (!IsOpen()) return false;
  bool took = false;
  if (TakeInfoLock(took)) return true;
  m_status = kStatusLockFailed;
  return false;
}

void CFrameChannel::Unlock() {
  GiveDataLock();
  // Passing true gives the lock back whichever call took it.
  GiveInfoLock(true);
}

bool CFrameChannel::RemapData(DataLockAfter after) {
  if (!IsOpen() || !m_infoLockHeld) return false;
  return m_role == FrameChannelRole::Writer ? RemapWriterData(after) : RemapReaderData(after);
}

const std::uint8_t* CFrameChannel::PixelBlock() const {
  return m_dataLockHeld && m_dataView.IsValid() ? m_dataView.Data() : nullptr;
}

std::size_t CFrameChannel::PixelBlockBytes() const {
  // The cast comes before the product, which is therefore computed in size_t.
  return PixelBlock() ? static_cast<std::size_t>(m_seen.height) * m_seen.rowBytes : 0;
}

bool CFrameChannel::GetPixelFormat(int& format, int& flags) {
  if (!IsOpen()) return false;
  bool took = false;
  if (!TakeInfoLock(took)) return false;
  format = m_pixelFormat;
  flags = m_flags;
  GiveInfoLock(took);
  return true;
}
