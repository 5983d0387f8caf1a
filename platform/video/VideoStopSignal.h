#pragma once
// A descriptor that a frame wait polls beside the device, so another thread can end the wait
// at once: an eventfd that stays readable from Set until Clear.

namespace platform {

class VideoStopSignal {
 public:
  // Creates the descriptor; Valid() is false when the system refuses one.
  VideoStopSignal();
  VideoStopSignal(const VideoStopSignal&) = delete;
  VideoStopSignal& operator=(const VideoStopSignal&) = delete;
  ~VideoStopSignal();

  bool Valid() const { return m_fd >= 0; }
  // The descriptor to poll for POLLIN; -1 when not valid.
  int Fd() const { return m_fd; }
  // Makes the descriptor readable. Any thread; async-signal-safe; never blocks.
  void Set();
  // Makes it unreadable again.
  void Clear();
  // True while set.
  bool IsSet() const;

 private:
  int m_fd = -1;
};

}  // namespace platform
