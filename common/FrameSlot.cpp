#include "common/FrameSlot.h"

#include <atomic>
#include <utility>

#include "common/Dib.h"
#include "common/DibToImage.h"
#include "platform/imaging/ImageCopy.h"

using platform::DWORD;

namespace {

// Milliseconds from `tick` to `now`; a tick that lies ahead (a clock step) counts as no age.
DWORD AgeOf(DWORD tick, DWORD now) {
  const auto age = static_cast<std::int32_t>(now - tick);
  return age < 0 ? 0 : static_cast<DWORD>(age);
}

}  // namespace

CFrameSlot::~CFrameSlot() = default;

void CFrameSlot::Assign(int device, int source) {
  m_device = device;
  m_source = source;
}

CFrameSlot::Offer CFrameSlot::Answer(std::uint64_t lastSerial, DWORD maxAgeMs, DWORD now) const {
  std::lock_guard lock(m_lock);
  Offer offer;
  const bool fresh = m_current && AgeOf(m_frameTick, now) <= maxAgeMs;
  if (fresh && m_serial != lastSerial) {
    offer.answer = kFrameGiven;
    offer.frame = m_current;
    offer.serial = m_serial;
  } else if (m_busy) {
    offer.answer = kNoNewerFrame;
  } else if (m_readFailed) {
    offer.answer = kReadFailed;
  } else if (m_valid && fresh) {
    offer.answer = kNoNewerFrame;  // the consumer has it
  } else {
    offer.answer = kFrameRequested;
  }
  return offer;
}

void CFrameSlot::BeginFetch() {
  std::lock_guard lock(m_lock);
  m_busy = true;
}

void CFrameSlot::EndFetch(bool valid, bool readFailed) {
  std::lock_guard lock(m_lock);
  m_busy = false;
  m_valid = valid;
  m_readFailed = valid && readFailed;
}

void CFrameSlot::Invalidate() {
  std::lock_guard lock(m_lock);
  m_valid = false;
  m_readFailed = false;
}

CFrameSlot::Fetch CFrameSlot::ReadSharedFrame(DWORD now) {
  if (!m_channel.IsOpen() && !m_channel.Open(m_device, m_source)) return Fetch::ReadFailed;
  if (!m_channel.Lock()) return Fetch::ReadFailed;
  // The info lock and then the data lock are held from here to Unlock: the writer cannot
  // change the pixels while they are copied.
  if (!m_channel.RemapData(DataLockAfter::Hold)) {
    m_channel.Unlock();
    return Fetch::ReadFailed;
  }
  const DWORD stamp = m_channel.InfoBlock().lastFrameStamp;
  if (stamp == 0 || stamp == m_channelStamp) {
    m_channel.Unlock();
    return Fetch::NoNewer;
  }
  const int width = m_channel.Width();
  const int height = m_channel.Height();
  const platform::ConstImageView pixels(m_channel.PixelBlock(), width, height, kChannels, m_channel.RowBytes());
  std::shared_ptr<platform::Image> frame = pixels.Valid() ? TakeBuffer(width, height) : nullptr;
  // One pass from shared memory into the new frame, R and B exchanged on the way.
  const bool copied = frame && platform::SwapRedBlue(pixels, frame->View());
  m_channel.Unlock();
  if (!copied) return Fetch::ReadFailed;
  m_channelStamp = stamp;
  Publish(std::move(frame), now);
  return Fetch::Published;
}

CFrameSlot::Fetch CFrameSlot::FromDib(std::span<const platform::BYTE> dib, DWORD now) {
  if (dib.empty()) return Fetch::ReadFailed;
  std::shared_ptr<platform::Image> frame = TakeBuffer(DibWidth(dib), DibHeight(dib));
  if (!frame || !DibToImage(dib, frame->View(), platform::ChannelOrder::BGR)) return Fetch::ReadFailed;
  Publish(std::move(frame), now);
  return Fetch::Published;
}

std::shared_ptr<platform::Image> CFrameSlot::TakeBuffer(int width, int height) {
  if (width < 1 || height < 1 || width > platform::Image::kMaxDimension || height > platform::Image::kMaxDimension) {
    return nullptr;
  }
  {
    std::lock_guard lock(m_lock);
    std::shared_ptr<platform::Image> spare = std::move(m_spare);
    // Nobody can take a new reference to the spare (consumers are given m_current only), so
    // a count of 1 stays 1. The fence pairs with the release of the last consumer's
    // reference: what that consumer read of the image happens before it is written again.
    if (spare && spare.use_count() == 1 && spare->Width() == width && spare->Height() == height) {
      std::atomic_thread_fence(std::memory_order_acquire);
      return spare;
    }
  }
  auto frame = std::make_shared<platform::Image>();
  if (!frame->Create(width, height, kChannels, kRowAlignment)) return nullptr;
  return frame;
}

void CFrameSlot::Publish(std::shared_ptr<platform::Image> frame, DWORD now) {
  std::lock_guard lock(m_lock);
  m_spare = std::move(m_current);
  m_current = std::move(frame);
  ++m_serial;
  m_frameTick = now;
}

bool CFrameSlot::Busy() const {
  std::lock_guard lock(m_lock);
  return m_busy;
}

bool CFrameSlot::Valid() const {
  std::lock_guard lock(m_lock);
  return m_valid;
}

std::uint64_t CFrameSlot::Serial() const {
  std::lock_guard lock(m_lock);
  return m_serial;
}

FrameImage CFrameSlot::Current() const {
  std::lock_guard lock(m_lock);
  return m_current;
}
