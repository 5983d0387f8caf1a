#pragma once
// CFrameSlot: the newest frame of one source (input) of a capture device, as the main
// program's frame source (FrameSource.h) keeps it for the consumers of that source.
//
// Frames are published, never changed: the frame source's worker fetches a frame into an image
// no consumer can see, then publishes it in one step under the slot lock. A consumer that was
// given a frame shares that image (FrameImage is a reference) and may read it for as long as it
// keeps the reference, whatever the worker publishes meanwhile; the worker reuses an earlier
// image for the next frame only once nobody else holds it.
//
// Threads: the consumers' threads call Answer and read the state; the frame source's worker
// alone calls the fetch side (BeginFetch, ReadSharedFrame, FromDib, EndFetch), and only it uses
// the slot's channel reader. The slot lock guards everything below it; it is never held while
// another lock of the frame source is taken.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "framechannel/FrameChannel.h"
#include "platform/base/Win32.h"
#include "platform/imaging/Image.h"

// A frame as consumers get it: 3 channels of 8 bits in the order B, G, R, rows top-down, the
// stride a multiple of 8 bytes. Immutable.
using FrameImage = std::shared_ptr<const platform::Image>;

class CFrameSlot {
 public:
  // Answers to a consumer (the frame source's GetFrame results).
  enum Answer : int {
    kFrameGiven = 0,       // a frame newer than the consumer's last one, within the maximum age
    kNoNewerFrame = 1,     // the worker is fetching, or the consumer has the newest frame
    kReadFailed = 3,       // the capture process answered, but its frame could not be read
    kFrameRequested = 4,   // no frame to give: the last request was refused, or none came yet
  };
  // What one fetch made of the slot's frame.
  enum class Fetch {
    Published,    // a new frame
    NoNewer,      // the channel holds the frame published last
    ReadFailed,   // the channel or the frame file could not be read
  };

  // The pixel layout of every frame.
  static constexpr int kChannels = 3;
  static constexpr int kRowAlignment = 8;

  CFrameSlot() = default;
  virtual ~CFrameSlot();
  CFrameSlot(const CFrameSlot&) = delete;
  CFrameSlot& operator=(const CFrameSlot&) = delete;

  // ---- Binding (the frame source guards it with its source lock) ----
  // Binds the free slot to (device, source) for the rest of its life.
  void Assign(int device, int source);
  bool IsFree() const { return m_source < 0; }
  int Device() const { return m_device; }
  int Source() const { return m_source; }

  // ---- Consumers ----
  struct Offer {
    int answer = kFrameRequested;
    FrameImage frame;            // set with kFrameGiven
    std::uint64_t serial = 0;    // the frame's serial, with kFrameGiven
  };
  // No bound on a frame's age.
  static constexpr platform::DWORD kAnyAge = 0xFFFFFFFF;
  // The answer to a consumer whose last frame had `lastSerial` (0: none yet): the published
  // frame when it is another one and at most `maxAgeMs` old at tick `now`; else why not.
  Offer Answer(std::uint64_t lastSerial, platform::DWORD maxAgeMs, platform::DWORD now) const;

  // ---- The worker ----
  // A fetch begins (the busy flag) and ends: `valid` tells whether the capture process answered
  // the frame request with a frame, `readFailed` whether that frame could then not be read.
  void BeginFetch();
  void EndFetch(bool valid, bool readFailed);
  // The capture process no longer serves this client: no request has been answered since.
  void Invalidate();
  // Copies the channel's newest frame, the first and third byte of every pixel exchanged (the
  // channel holds R, G, B), when its stamp moved since the last one; publishes it at `now`.
  // Opens the slot's channel reader for (device, source) first when it is not open.
  Fetch ReadSharedFrame(platform::DWORD now);
  // Converts a packed bitmap (a frame file) and publishes it at `now`; ReadFailed for a bitmap
  // that is empty or cannot be converted.
  Fetch FromDib(std::span<const platform::BYTE> dib, platform::DWORD now);

  // ---- State, for the frame source and status displays ----
  bool Busy() const;
  bool Valid() const;
  std::uint64_t Serial() const;   // of the published frame; 0 while none
  FrameImage Current() const;

 private:
  // An image of the size for the next frame: the one published before the current frame when
  // nobody else holds it any more, else a new one. Null when the size is not one an image takes.
  std::shared_ptr<platform::Image> TakeBuffer(int width, int height);
  void Publish(std::shared_ptr<platform::Image> frame, platform::DWORD now);

  // Binding.
  int m_device = -1;
  int m_source = -1;

  // The worker's own: the channel reader and the stamp of the last frame read from it.
  CFrameChannel m_channel{FrameChannelRole::Reader};
  platform::DWORD m_channelStamp = 0;

  // Under the slot lock.
  mutable std::mutex m_lock;
  std::shared_ptr<platform::Image> m_current;
  std::shared_ptr<platform::Image> m_spare;  // the frame published before m_current
  std::uint64_t m_serial = 0;
  platform::DWORD m_frameTick = 0;           // when m_current was published
  bool m_busy = false;
  bool m_valid = false;
  bool m_readFailed = false;
};
