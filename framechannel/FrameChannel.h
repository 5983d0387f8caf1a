#pragma once
// CFrameChannel: the shared-memory channel that hands the newest frame of one source (capture
// device number, source number) from the capture process to any number of readers in other
// processes. The capture process creates it as the writer, one per capture device object;
// the main program's frame source, the motion detector and the web server's programs open it
// as readers and copy frames out under the channel's locks, keeping no pointer into shared
// memory once they unlock.
//
// Objects (names in FrameChannelNames.h): the writer mutex, the info lock, the 24-byte info
// block (FrameInfoBlock.h), and per generation a data lock and a data mapping of
// height x row bytes + 1 bytes. A generation lives as long as the frame geometry: a Write with
// another width, height or row alignment makes a new one (a strictly greater generation) and
// retires the old, whose objects disappear when the last reader lets go of them. Readers follow
// at their next read.
//
// Locks: the info lock, then the data lock of the current generation, on both sides; the writer
// holds both for the whole copy in, a reader for the whole copy out, so a reader sees either
// the old generation's complete frame or the new one. Every wait is bounded (kLockWaitMs); a
// lock whose holder died (abandoned) counts as obtained, so a killed reader never stalls the
// writer and a killed writer never stalls the readers or a new writer.
//
// One object is used by one thread at a time (the writer's callers serialise with their format
// lock); Lock and Unlock must be called on the same thread. Objects of the same channel in other
// threads or processes are serialised by the named locks.

#include <cstddef>
#include <cstdint>

#include "framechannel/FrameInfoBlock.h"
#include "platform/base/Win32.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/NamedMutex.h"

enum class FrameChannelRole { Writer, Reader };

// What RemapData leaves of the data lock: held (the caller reads the pixel block, then Unlock)
// or released.
enum class DataLockAfter { Hold, Release };

class CFrameChannel {
 public:
  // The outcome of the last operation (Status()).
  enum StatusCode : int {
    kStatusReady = 0,
    kStatusNotOpened = 1,        // initial
    kStatusOtherWriter = 2,      // another writer of the same source lives
    kStatusBufferTooSmall = 3,   // the geometry needed is in the outputs
    kStatusNoNewerFrame = 4,
    kStatusGeometryDiffers = 5,  // ReadFrame: the frame is not of the expected size
    kStatusLockFailed = 6,       // a lock or object failed to open, or a lock was not obtained
    kStatusDataFailed = 7,       // the data of the current generation failed to open
    kStatusNoSecurity = 8,       // kept for the callers' tables; never set on this system
    kStatusMappingFailed = 9,    // a mapping failed to be made or mapped
  };

  // The writer's pixel formats: the bytes per delivered pixel and what is stored.
  enum PixelFormat : int {
    kPixelFormatCopy = 1,      // 3 bytes, stored unchanged
    kPixelFormatSwap = 2,      // 3 bytes, first and third byte exchanged (B,G,R -> R,G,B)
    kPixelFormatSwapDrop = 4,  // 4 bytes, first and third exchanged, fourth dropped
  };
  // The writer's flags: kFlagsReverseRows stores the delivered rows bottom row first; any other
  // value keeps their order.
  static constexpr int kFlagsKeepRows = 1;
  static constexpr int kFlagsReverseRows = 2;

  static constexpr platform::DWORD kLockWaitMs = 10000;        // info and data locks
  static constexpr platform::DWORD kWriterMutexWaitMs = 1000;  // writer mutex at creation

  // Status kStatusNotOpened, nothing open; pixel format 1 and flags 1.
  explicit CFrameChannel(FrameChannelRole role);
  virtual ~CFrameChannel();  // Close
  CFrameChannel(const CFrameChannel&) = delete;
  CFrameChannel& operator=(const CFrameChannel&) = delete;

  // Writer: creates the channel of (device, source): the writer mutex (kStatusOtherWriter when
  // a live writer holds it), the info lock and block (kept as they are when readers still hold
  // them after an earlier writer ended, their stamp included), and a first, empty generation.
  // Reader: opens the info lock and block of a live channel and maps its current generation.
  // Negative numbers: false. Any failure closes what was opened; the status tells the step
  // (kStatusLockFailed, kStatusMappingFailed, kStatusDataFailed). Closes first when open.
  bool Open(int device, int source);
  // Releases held locks and closes every object; device and source become -1; the status stays.
  // Safe on a half-open or closed channel.
  void Close();
  bool IsOpen() const { return m_infoView.IsValid(); }

  // Writer: stores the pixel format and flags under the info lock; they stay in this object.
  // False for a reader, a closed channel or when the info lock is not obtained.
  bool SetPixelFormat(int format, int flags);
  // Both roles: this object's format and flags, read under the info lock; false when closed or
  // the lock is not obtained.
  bool GetPixelFormat(int& format, int& flags);

  // Writer: stores one frame of width x height pixels whose delivered rows are padded to
  // `rowAlignment` bytes; `data` holds height rows of (width x bytes per pixel of the format,
  // rounded up to the alignment) bytes. A new generation when the geometry changed. Then the
  // last-frame stamp moves on (a tick, never 0, greater than the one before). Takes the info
  // lock, then the data lock, for the whole copy. False (nothing stored) for a reader, a closed
  // channel, no data, width or height outside 1..kFrameMaxDimension, an alignment outside
  // 1..kFrameMaxRowAlignment, a pixel format other than 1, 2 or 4, a lock not obtained
  // (kStatusLockFailed) or a generation that could not be made (kStatusLockFailed,
  // kStatusMappingFailed).
  bool Write(const std::uint8_t* data, int width, int height, int rowAlignment);
  // Writer: moves the last-frame stamp on, the pixels unchanged, under the info lock.
  bool Touch();

  // Reader: under the info lock, follows the current generation (kStatusDataFailed on failure)
  // and gives its width, height and row bytes; kStatusReady.
  bool GetInfo(int& width, int& height, int& rowBytes);
  // Reader: copies the newest frame (height x row bytes bytes, R,G,B rows top-down) into
  // `buffer` when its stamp differs from `lastStamp`, and stores that stamp in `lastStamp`.
  // kStatusNoNewerFrame when no frame was written yet or the stamp is `lastStamp`;
  // kStatusBufferTooSmall (outputs hold the needed geometry) for no buffer or a smaller one;
  // kStatusLockFailed when a lock is not obtained or the generation cannot be followed. Nothing
  // is copied on failure.
  bool Read(std::uint8_t* buffer, std::size_t bufferBytes, platform::DWORD& lastStamp, int& width, int& height,
            int& rowBytes);
  // Reader, for the motion detector: as Read, in the channel's own geometry.
  bool ReadRawFrame(std::uint8_t* buffer, std::size_t bufferBytes, platform::DWORD& lastStamp, int& width,
                    int& height, int& rowBytes) {
    return Read(buffer, bufferBytes, lastStamp, width, height, rowBytes);
  }
  // Reader, for the motion detector: copies the newest frame into a buffer of the caller's
  // geometry: height rows of 3 x width bytes at a step of 3 x width rounded up to `alignment`.
  // kStatusGeometryDiffers when the channel's frame is not width x height; kStatusNoNewerFrame,
  // kStatusBufferTooSmall (also for an alignment below 1) and kStatusLockFailed as Read.
  bool ReadFrame(std::uint8_t* buffer, std::size_t bufferBytes, platform::DWORD& lastStamp, int width, int height,
                 int alignment);

  // The reader operations of the frame clients that read the pixel block in place:
  //   if (channel.Lock() && channel.RemapData()) { ...PixelBlock()...; } channel.Unlock();
  // ReadGeometry: width, height and row bytes from the info block, read under the info lock
  // (false when closed or the lock is not obtained: kStatusLockFailed).
  bool ReadGeometry(int& width, int& height, int& rowBytes);
  // Takes the info lock (up to kLockWaitMs; true at once when this object holds it).
  bool Lock();
  // Releases the data lock and the info lock where this object holds them.
  void Unlock();
  // With the info lock held (Lock): takes the current generation's data lock and, when the
  // generation or geometry changed, maps the new generation (a reader checks the block against
  // the mapping's real size first: kStatusDataFailed for a block that does not fit). False when
  // closed, without the info lock, or on failure (the status tells the step).
  bool RemapData(DataLockAfter after = DataLockAfter::Hold);
  // The pixels of the current generation (height x row bytes bytes, R,G,B rows top-down) while
  // this object holds the data lock; null otherwise. Read-only for a reader.
  const std::uint8_t* PixelBlock() const;
  std::size_t PixelBlockBytes() const;
  // The info block as last read by this object.
  const FrameInfoBlock& InfoBlock() const { return m_block; }

  int Status() const { return m_status; }
  FrameChannelRole Role() const { return m_role; }
  int Device() const { return m_device; }
  int Source() const { return m_source; }
  // The geometry and generation of the data this object has mapped.
  int Width() const { return static_cast<int>(m_seen.width); }
  int Height() const { return static_cast<int>(m_seen.height); }
  int RowBytes() const { return static_cast<int>(m_seen.rowBytes); }
  platform::DWORD Generation() const { return m_seen.generation; }

 private:
  bool Create(int device, int source);
  bool OpenReader(int device, int source);
  bool RemapWriterData(DataLockAfter after);
  bool RemapReaderData(DataLockAfter after);
  // Runs `body` with the info lock held and the generation's data mapped and locked, then gives
  // back what it took (a data lock held before the call stays held). `body` returns the call's
  // status, kStatusReady when it succeeded; `remapFailed` is the status when the data cannot be
  // mapped.
  template <typename Body>
  bool UnderReaderLocks(int remapFailed, Body body);
  // Makes the next generation for the geometry in m_seen and publishes it in the info block.
  bool MakeGeneration(FrameInfoBlock block);
  void CloseData();
  void CloseObjects();

  // The info lock, taken unless this object holds it already; `took` tells the caller whether
  // to give it back.
  bool TakeInfoLock(bool& took);
  void GiveInfoLock(bool took);
  bool TakeDataLock();
  void GiveDataLock();
  FrameInfoBlock LiveBlock() const;

  FrameChannelRole m_role;
  int m_status = kStatusNotOpened;
  int m_device = -1;
  int m_source = -1;
  int m_pixelFormat = kPixelFormatCopy;
  int m_flags = kFlagsKeepRows;

  // The geometry and generation of the data mapped (the writer sets the geometry at Write).
  FrameInfoBlock m_seen;
  FrameInfoBlock m_block;

  platform::NamedMutex m_writerMutex;
  platform::NamedMutex m_infoLock;
  platform::FileMapping m_infoMapping;
  platform::MappedView m_infoView;
  platform::NamedMutex m_dataLock;
  platform::FileMapping m_dataMapping;
  platform::MappedView m_dataView;
  bool m_infoLockHeld = false;
  bool m_dataLockHeld = false;
};
