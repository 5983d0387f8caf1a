// The reader side of CFrameChannel: opening, following generations and copying frames out.
#include "framechannel/FrameChannel.h"

#include <cstring>

#include "framechannel/FrameChannelNames.h"

using platform::DWORD;
using platform::ERROR_SUCCESS;

// Opens the objects in dependency order: the info lock, the info block it guards, then the data
// objects, whose names need the generation read from that block. A failure at any step closes what
// was opened before it and leaves the reason in m_status.
bool CFrameChannel::OpenReader(int device, int source) {
  m_status = kStatusNotOpened;
  m_device = device;
  m_source = source;
  auto fail = [this](int status) {
    m_status = status;
    CloseObjects();
    return false;
  };
  if (m_infoLock.Open(FrameChannelObjectName(FrameChannelObject::InfoLock, device, source)) != ERROR_SUCCESS) {
    return fail(kStatusLockFailed);
  }
  // Readers never write shared memory: every view they make is read-only.
  if (m_infoMapping.Open(FrameChannelObjectName(FrameChannelObject::InfoBlock, device, source),
                         platform::ViewAccess::Read) != ERROR_SUCCESS ||
      m_infoMapping.Size() < FrameInfoBlock::kSize) {
    return fail(kStatusMappingFailed);
  }
  m_infoView = m_infoMapping.MapView(platform::ViewAccess::Read);
  if (!m_infoView.IsValid()) return fail(kStatusMappingFailed);
  bool took = false;
  // The info lock spans the whole remap, because the writer changes generation under the same
  // lock; otherwise the block could name a new generation while the old one's objects were being
  // opened.
  if (!TakeInfoLock(took)) return fail(kStatusLockFailed);
  const bool mapped = RemapReaderData(DataLockAfter::Release);
  GiveInfoLock(took);
  if (!mapped) return fail(kStatusDataFailed);
  m_status = kStatusReady;
  return true;
}

// Brings the reader's data lock and view in line with the generation the live block names. The
// caller must hold the info lock. With Hold, success leaves the data lock taken so that the caller
// can go on to copy pixels.
bool CFrameChannel::RemapReaderData(DataLockAfter after) {
  if (m_dataLock.IsValid() && !TakeDataLock()) {
    m_status = kStatusLockFailed;
    return false;
  }
  const FrameInfoBlock block = LiveBlock();
  // Stored even when the view is kept, since Read and ReadFrame take the stamp of the newest frame
  // from m_block.
  m_block = block;
  // The comparison leaves out the stamp, so a new frame of unchanged geometry reuses the view;
  // only a different geometry or generation reopens the data objects.
  if (m_dataView.IsValid() && m_seen.SameGeneration(block)) {
    m_status = kStatusReady;
    if (after == DataLockAfter::Release) GiveDataLock();
    return true;
  }
  CloseData();
  m_seen = {};
  auto fail = [this](int status) {
    CloseData();
    m_status = status;
    return false;
  };
  // The block is outside input: it sizes nothing before it has been checked, first against the
  // largest mapping there can be, then against the real size of the generation's mapping.
  if (!FrameGeometryFits(block, platform::FileMapping::kMaxSize)) return fail(kStatusDataFailed);
  const DWORD generation = block.generation;
  if (m_dataLock.Open(FrameChannelObjectName(FrameChannelObject::DataLock, m_device, m_source, generation)) !=
      ERROR_SUCCESS) {
    return fail(kStatusLockFailed);
  }
  if (!TakeDataLock()) return fail(kStatusLockFailed);
  if (m_dataMapping.Open(FrameChannelObjectName(FrameChannelObject::DataMapping, m_device, m_source, generation),
                         platform::ViewAccess::Read) != ERROR_SUCCESS) {
    return fail(kStatusLockFailed);
  }
  // The mapping must really hold the rows the block claims: 2 rows of 16 bytes need at least 32
  // bytes, or the later copy would run past its end.
  if (!FrameGeometryFits(block, m_dataMapping.Size())) return fail(kStatusDataFailed);
  m_dataView = m_dataMapping.MapView(platform::ViewAccess::Read);
  if (!m_dataView.IsValid() || !FrameGeometryFits(block, m_dataView.Size())) return fail(kStatusMappingFailed);
  // Recorded only once the view is valid, so m_seen describes pixels that are really mapped; the
  // copying methods take their sizes from it.
  m_seen = block;
  m_status = kStatusReady;
  if (after == DataLockAfter::Release) GiveDataLock();
  return true;
}

// Runs body with the info lock and data lock held and the view up to date, so neither geometry nor
// pixels change during a copy. The body's status becomes the call's status; if the remap fails,
// the body is skipped and remapFailed replaces the more detailed status the remap had set.
template <typename Body>
bool CFrameChannel::UnderReaderLocks(int remapFailed, Body body) {
  bool took = false;
  if (!TakeInfoLock(took)) {
    m_status = kStatusLockFailed;
    return false;
  }
  // Remembered so that a data lock already held on entry stays held on return.
  const bool dataWasHeld = m_dataLockHeld;
  const int status = RemapReaderData(DataLockAfter::Hold) ? body() : remapFailed;
  if (!dataWasHeld) GiveDataLock();
  GiveInfoLock(took);
  m_status = status;
  return status == kStatusReady;
}

// Does not look at the stamp, so it can succeed before the first frame has been published.
bool CFrameChannel::GetInfo(int& width, int& height, int& rowBytes) {
  if (m_role != FrameChannelRole::Reader || !IsOpen()) return false;
  return UnderReaderLocks(kStatusDataFailed, [&] {
    width = Width();
    height = Height();
    rowBytes = RowBytes();
    return kStatusReady;
  });
}

// Reads the block alone: it neither takes the data lock nor remaps, and has no role check, so a
// writer may call it too. A true result can come with zeros, which callers must treat as no
// geometry.
bool CFrameChannel::ReadGeometry(int& width, int& height, int& rowBytes) {
  if (!IsOpen()) return false;
  bool took = false;
  if (!TakeInfoLock(took)) {
    m_status = kStatusLockFailed;
    return false;
  }
  m_block = LiveBlock();
  GiveInfoLock(took);
  // Outside values: what does not fit the channel's limits reads as no geometry.
  const bool fits = FrameGeometryFits(m_block, platform::FileMapping::kMaxSize);
  width = fits ? static_cast<int>(m_block.width) : 0;
  height = fits ? static_cast<int>(m_block.height) : 0;
  rowBytes = fits ? static_cast<int>(m_block.rowBytes) : 0;
  return true;
}

// Copies the newest frame with the channel's own row padding. The caller keeps lastStamp between
// calls; starting it at 0 accepts whatever frame is there.
bool CFrameChannel::Read(std::uint8_t* buffer, std::size_t bufferBytes, DWORD& lastStamp, int& width, int& height,
                         int& rowBytes) {
  if (m_role != FrameChannelRole::Reader || !IsOpen()) return false;
  return UnderReaderLocks(kStatusLockFailed, [&] {
    const DWORD stamp = m_block.lastFrameStamp;
    // Tests for a different stamp, not a larger one, so wrap-around of the tick count does not
    // hide a frame.
    if (stamp == 0 || stamp == lastStamp) return kStatusNoNewerFrame;
    // Filled in before the buffer check, so a caller told the buffer is too small learns the size
    // needed; lastStamp is still unchanged then, and a retry gets the frame.
    width = Width();
    height = Height();
    rowBytes = RowBytes();
    const std::size_t needed = static_cast<std::size_t>(m_seen.height) * m_seen.rowBytes;
    if (buffer == nullptr || needed > bufferBytes) return kStatusBufferTooSmall;
    std::memcpy(buffer, m_dataView.Data(), needed);
    lastStamp = stamp;
    return kStatusReady;
  });
}

// Copies a frame only if it has exactly the caller's width and height, laying the rows out with
// the caller's alignment instead of the channel's.
bool CFrameChannel::ReadFrame(std::uint8_t* buffer, std::size_t bufferBytes, DWORD& lastStamp, int width, int height,
                              int alignment) {
  if (m_role != FrameChannelRole::Reader || !IsOpen()) return false;
  return UnderReaderLocks(kStatusLockFailed, [&] {
    if (width < 1 || height < 1 || m_seen.width != static_cast<std::uint32_t>(width) ||
        m_seen.height != static_cast<std::uint32_t>(height)) {
      return kStatusGeometryDiffers;
    }
    const DWORD stamp = m_block.lastFrameStamp;
    if (stamp == 0 || stamp == lastStamp) return kStatusNoNewerFrame;
    if (alignment < 1 || static_cast<std::uint32_t>(alignment) > kFrameMaxRowAlignment) return kStatusBufferTooSmall;
    const std::size_t step =
        static_cast<std::size_t>(FrameRowBytes(m_seen.width, static_cast<std::uint32_t>(alignment)));
    if (buffer == nullptr || step * m_seen.height > bufferBytes) return kStatusBufferTooSmall;
    const std::size_t pixelBytes = std::size_t{3} * m_seen.width;
    const std::uint8_t* source = m_dataView.Data();
    // With width 5, channel alignment 4 and caller alignment 1, source rows start at 0, 16, 32 and
    // land at 0, 15, 30. Only the 15 pixel bytes of each row are copied, so padding in the
    // caller's buffer keeps its old content.
    for (std::uint32_t y = 0; y < m_seen.height; ++y) {
      std::memcpy(buffer + y * step, source + static_cast<std::size_t>(y) * m_seen.rowBytes, pixelBytes);
    }
    lastStamp = stamp;
    return kStatusReady;
  });
}
