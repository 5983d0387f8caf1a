#pragma once
// CInputFanout: the frames of one capture input (device, input), fetched once for all of the
// relay's viewers of it. Made at its first viewer and ended after its last, it asks the main
// program for the device's capture window once, then asks for frames on a thread of its own
// (WM_CAPTURE_GET_FRAME under one of its viewers' client ids) at the source's rate, so that the
// capture program keeps the channel's frame new; when a viewer is ready for a picture and the
// channel has a new frame, it reads the frame out into one buffer, makes it into the JPEG of
// the source's picture form once, and publishes it as a shared, immutable picture: every viewer
// sends the newest one, none copies a frame, and no frame is encoded that no viewer sends. It reads the source's webcast settings every few
// seconds, and asks the capture window every few seconds whether each viewer is still
// registered: one the capture program dropped (its viewers dialog's Disconnect, or the source
// no longer webcast) ends.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framechannel/FrameChannel.h"
#include "frameprograms/FrameClient.h"
#include "frameprograms/Pictures.h"
#include "frameprograms/WebcastSettings.h"
#include "platform/base/Win32.h"
#include "platform/kernel/NamedMutex.h"

// One picture as every viewer of the input sends it.
struct RelayPicture {
  std::vector<std::uint8_t> jpeg;
  platform::DWORD stamp = 0;  // the frame's stamp in the channel (the tick it was written)
  std::uint64_t serial = 0;   // rising, one per picture of the fan-out
};

// A viewer of a fan-out: what it tells the fan-out and what the fan-out tells it.
struct FanoutViewer {
  platform::DWORD clientId = 0;
  std::atomic<bool> dropped{false};                  // the capture program no longer has it
};

class CInputFanout {
 public:
  // The fan-out of (device, video), made when there is none; device -1 names the lowest device
  // that has the input. Null when there is no such device.
  static std::shared_ptr<CInputFanout> Of(int device, int video);
  ~CInputFanout();
  CInputFanout(const CInputFanout&) = delete;
  CInputFanout& operator=(const CInputFanout&) = delete;

  int Device() const { return m_device; }
  int Video() const { return m_video; }
  platform::HWND Window() const { return m_window; }
  // True once the capture program ended, stopped the input or does not answer for long: every
  // viewer gets the no-picture image, and the next viewer makes a new fan-out.
  bool Ended() const { return m_ended; }
  WebcastSettings Settings() const;
  // The newest picture's size in bytes, 0 before the first.
  std::size_t PictureBytes() const { return m_pictureBytes; }

  // The viewer's fetches begin with Join and end with Leave.
  void Join(const std::shared_ptr<FanoutViewer>& viewer);
  void Leave(const std::shared_ptr<FanoutViewer>& viewer);

  // The newest picture (null before the first).
  std::shared_ptr<const RelayPicture> Newest() const;
  // Waits up to `ms` for a picture with a serial above `serial`, or for the fan-out's end; the
  // newest then.
  std::shared_ptr<const RelayPicture> WaitNewer(std::uint64_t serial, int ms);
  // The newest frame itself (for a GIF of it); null before the first.
  std::shared_ptr<const ViewerFrame> NewestFrame() const;
  // Pictures encoded so far (one per new frame, whatever the number of viewers).
  std::uint64_t Encoded() const { return m_encoded; }

 private:
  CInputFanout(int device, int video);
  void Run();
  // Asks the capture window for a frame: false when the input ended.
  bool Ask();
  // Reads and publishes the channel's frame when a viewer waits and it is new.
  void ReadNewest(const WebcastSettings& settings);
  void CheckViewers();
  void End();

  const int m_device;
  const int m_video;
  platform::HWND m_window = 0;
  CFrameChannel m_channel{FrameChannelRole::Reader};
  platform::NamedMutex m_deviceMutex;
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_pictureBytes{0};
  std::atomic<std::uint64_t> m_encoded{0};

  mutable std::mutex m_lock;
  // Viewers wait on m_changed (a new picture, the end), the fan-out's thread on m_fetchWake (a
  // viewer ready, a viewer come, the stop): a viewer getting ready wakes no other viewer.
  std::condition_variable m_changed;
  std::condition_variable m_fetchWake;
  std::list<std::shared_ptr<FanoutViewer>> m_viewers;
  WebcastSettings m_settings;
  std::shared_ptr<const RelayPicture> m_newest;
  // A viewer waits for a picture newer than the newest.
  bool m_wanted = true;
  // The capture window answered that a frame is there, and the channel was not read since.
  bool m_answered = false;
  std::shared_ptr<const ViewerFrame> m_frame;
  // The frame before the newest: read into again once no viewer holds it.
  std::shared_ptr<ViewerFrame> m_spare;
  platform::DWORD m_lastStamp = 0;
  std::thread m_thread;
};
