// The writer side of CFrameChannel: creation, generations, Write and Touch.
#include "framechannel/FrameChannel.h"

#include <cstring>

#include "framechannel/FrameChannelNames.h"
#include "framechannel/RowConvert.h"
#include "platform/kernel/Tick.h"

using platform::DWORD;
using platform::ERROR_SUCCESS;
using platform::WAIT_ABANDONED_0;
using platform::WAIT_OBJECT_0;

namespace {

// Tries per generation change. A name is taken only when a holder of an older channel of the
// same source still lives, which a few steps past it always clear.
constexpr int kGenerationAttempts = 16;

}  // namespace

bool CFrameChannel::Create(int device, int source) {
  m_status = kStatusNotOpened;
  m_device = device;
  m_source = source;
  // The objects live in the user's own runtime folder (mode 0700), created owner-only and never
  // through a symbolic link; there is no access-control list to build.
  auto fail = [this](int status) {
    m_status = status;
    CloseObjects();
    return false;
  };

  if (m_writerMutex.Create(FrameChannelObjectName(FrameChannelObject::WriterMutex, device, source)) != ERROR_SUCCESS) {
    return fail(kStatusLockFailed);
  }
  // The mutex exists while its writer lives (a killed writer's handle goes with its process), so
  // its existence alone marks the live writer. It is taken once to prove that nobody holds it,
  // and given back at once, because ownership belongs to a thread and the device that owns the
  // channel may close it from another thread.
  if (m_writerMutex.AlreadyExisted()) return fail(kStatusOtherWriter);
  const DWORD taken = m_writerMutex.Wait(kWriterMutexWaitMs);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED_0) return fail(kStatusLockFailed);
  m_writerMutex.Release();

  if (m_infoLock.Create(FrameChannelObjectName(FrameChannelObject::InfoLock, device, source)) != ERROR_SUCCESS) {
    return fail(kStatusLockFailed);
  }
  const std::string blockName = FrameChannelObjectName(FrameChannelObject::InfoBlock, device, source);
  if (m_infoMapping.Create(blockName, FrameInfoBlock::kSize) != ERROR_SUCCESS ||
      m_infoMapping.Size() < FrameInfoBlock::kSize) {
    return fail(kStatusMappingFailed);
  }
  m_infoView = m_infoMapping.MapView(platform::ViewAccess::ReadWrite);
  if (!m_infoView.IsValid()) return fail(kStatusMappingFailed);

  bool took = false;
  if (!TakeInfoLock(took)) return fail(kStatusLockFailed);
  if (!m_infoMapping.AlreadyExisted()) {
    FrameInfoBlock fresh;
    fresh.generation = NextStamp(0, platform::GetTickCount());
    fresh.Encode(m_infoView.WritableData());
  }
  // The geometry is still empty: this publishes it with a first generation of one byte; the
  // first Write makes the real one. A block that readers kept from an earlier writer keeps its
  // stamp until then.
  const bool mapped = RemapWriterData(DataLockAfter::Release);
  GiveInfoLock(took);
  if (!mapped) return fail(m_status);
  m_status = kStatusReady;
  return true;
}

bool CFrameChannel::RemapWriterData(DataLockAfter after) {
  if (m_dataLock.IsValid() && !TakeDataLock()) {
    m_status = kStatusLockFailed;
    return false;
  }
  const FrameInfoBlock block = LiveBlock();
  if (m_dataView.IsValid() && m_seen.SameGeneration(block)) {
    m_block = block;
    m_status = kStatusReady;
    if (after == DataLockAfter::Release) GiveDataLock();
    return true;
  }
  CloseData();
  if (!MakeGeneration(block)) return false;
  m_status = kStatusReady;
  if (after == DataLockAfter::Release) GiveDataLock();
  return true;
}

bool CFrameChannel::MakeGeneration(FrameInfoBlock block) {
  const std::uint64_t bytes = std::uint64_t{m_seen.height} * m_seen.rowBytes + 1;
  if (bytes > platform::FileMapping::kMaxSize) {
    m_status = kStatusMappingFailed;
    return false;
  }
  // Generations strictly increase from the one in the block, so a retired generation's name is
  // never made again while a reader may still hold it, even for two changes within one tick.
  DWORD generation = block.generation;
  for (int attempt = 0; attempt < kGenerationAttempts; ++attempt) {
    generation = NextStamp(generation, platform::GetTickCount());
    const std::string lockName = FrameChannelObjectName(FrameChannelObject::DataLock, m_device, m_source, generation);
    if (m_dataLock.Create(lockName) != ERROR_SUCCESS) {
      m_status = kStatusLockFailed;
      return false;
    }
    if (m_dataLock.AlreadyExisted()) {
      m_dataLock.Close();
      continue;
    }
    if (!TakeDataLock()) {
      CloseData();
      m_status = kStatusLockFailed;
      return false;
    }
    const std::string dataName =
        FrameChannelObjectName(FrameChannelObject::DataMapping, m_device, m_source, generation);
    if (m_dataMapping.Create(dataName, bytes) != ERROR_SUCCESS) {
      CloseData();
      m_status = kStatusMappingFailed;
      return false;
    }
    if (m_dataMapping.AlreadyExisted()) {
      CloseData();
      continue;
    }
    m_dataView = m_dataMapping.MapView(platform::ViewAccess::ReadWrite);
    if (!m_dataView.IsValid()) {
      CloseData();
      m_status = kStatusMappingFailed;
      return false;
    }
    // The objects exist before the block names them; readers look only under the info lock,
    // which this writer holds.
    block.width = m_seen.width;
    block.height = m_seen.height;
    block.rowAlignment = m_seen.rowAlignment;
    block.rowBytes = m_seen.rowBytes;
    block.generation = generation;
    block.Encode(m_infoView.WritableData());
    m_seen.generation = generation;
    m_block = block;
    return true;
  }
  m_status = kStatusLockFailed;
  return false;
}

bool CFrameChannel::SetPixelFormat(int format, int flags) {
  if (m_role != FrameChannelRole::Writer || !IsOpen()) return false;
  bool took = false;
  if (!TakeInfoLock(took)) return false;
  m_pixelFormat = format;
  m_flags = flags;
  GiveInfoLock(took);
  return true;
}

bool CFrameChannel::Write(const std::uint8_t* data, int width, int height, int rowAlignment) {
  if (m_role != FrameChannelRole::Writer || !IsOpen() || data == nullptr) return false;
  if (width < 1 || height < 1 || rowAlignment < 1 || static_cast<std::uint32_t>(width) > kFrameMaxDimension ||
      static_cast<std::uint32_t>(height) > kFrameMaxDimension ||
      static_cast<std::uint32_t>(rowAlignment) > kFrameMaxRowAlignment) {
    return false;
  }
  if (framechannel_detail::SourceBytesPerPixel(m_pixelFormat) == 0) return false;

  bool took = false;
  if (!TakeInfoLock(took)) {
    m_status = kStatusLockFailed;
    return false;
  }
  const bool dataWasHeld = m_dataLockHeld;
  m_seen.width = static_cast<std::uint32_t>(width);
  m_seen.height = static_cast<std::uint32_t>(height);
  m_seen.rowAlignment = static_cast<std::uint32_t>(rowAlignment);
  m_seen.rowBytes = static_cast<std::uint32_t>(FrameRowBytes(m_seen.width, m_seen.rowAlignment));
  if (!RemapWriterData(DataLockAfter::Hold)) {
    GiveInfoLock(took);
    return false;
  }
  framechannel_detail::StoreFrame(m_pixelFormat, m_flags == kFlagsReverseRows, data, m_dataView.WritableData(),
                                  m_seen.width, m_seen.height, m_seen.rowAlignment, m_seen.rowBytes);
  // Pixels first, then the stamp that announces them.
  const DWORD stamp = NextStamp(LiveBlock().lastFrameStamp, platform::GetTickCount());
  PublishFrameStamp(m_infoView.WritableData(), stamp);
  m_block.lastFrameStamp = stamp;
  if (!dataWasHeld) GiveDataLock();
  GiveInfoLock(took);
  m_status = kStatusReady;
  return true;
}

bool CFrameChannel::Touch() {
  if (m_role != FrameChannelRole::Writer || !IsOpen()) return false;
  bool took = false;
  if (!TakeInfoLock(took)) {
    m_status = kStatusLockFailed;
    return false;
  }
  const DWORD stamp = NextStamp(LiveBlock().lastFrameStamp, platform::GetTickCount());
  PublishFrameStamp(m_infoView.WritableData(), stamp);
  m_block.lastFrameStamp = stamp;
  GiveInfoLock(took);
  return true;
}
