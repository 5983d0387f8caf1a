#pragma once
// CFrameAcquisition: how a detection engine gets its frames from the capture process of one
// device, as a registered frame client (tag 0x444D0000). It finds the capture window through
// the main program, registers, asks for a frame on every tick under the device mutex, and reads
// it from the shared-memory frame channel (devices 11 and up) or from the frame file the capture
// side writes for this client (devices 0 to 9) into the engine's ring.
//
// Every message to the main program and to the capture window is sent with a time-out, so that
// a hung peer costs a tick, never the detection thread. Reads never block longer than
// kFrameWaitMs, far below the 250 ms tick: a channel without a newer frame costs the tick and
// never passes an old frame off as new.
//
// Threads: the detection thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "framechannel/FrameChannel.h"
#include "framechannel/FrameChannelNames.h"
#include "motiondetect/MotionGrid.h"
#include "platform/base/Win32.h"
#include "platform/kernel/NamedMutex.h"

// The capture device that carries audio only: it never delivers frames.
inline constexpr int kAudioDevice = 10;

class CFrameAcquisition {
 public:
  struct Timings {
    platform::DWORD registerRetryMs = 200;     // between two WM_CAPTURE_ADD_CLIENT
    platform::DWORD registerTimeoutMs = 10000;  // registration gives up after this
    platform::DWORD sendTimeoutMs = 2000;      // every message to the capture window
    platform::DWORD queryTimeoutMs = 5000;     // WM_TAMREL_GET_PARAM to the main program
    platform::DWORD deviceMutexWaitMs = 1000;  // the device mutex before a frame request
    platform::DWORD frameWaitMs = 100;         // a read's retries for geometry or a newer frame
  };

  enum class ConnectResult {
    Connected,
    NoCaptureWindow,    // the main program is not running or knows no capture window for the device
    RegisterTimedOut,   // the capture window never accepted the client
    ChannelUnavailable  // the device's frame channel could not be opened
  };
  enum class RequestResult {
    Ready,       // a frame is ready for this client
    NoFrame,     // none this tick
    Reregister,  // the capture process does not know this client (any more): start again
    Lost,        // the capture window is gone: its process ended
  };

  CFrameAcquisition();
  ~CFrameAcquisition();
  CFrameAcquisition(const CFrameAcquisition&) = delete;
  CFrameAcquisition& operator=(const CFrameAcquisition&) = delete;

  void SetTimings(const Timings& timings) { m_timings = timings; }
  const Timings& GetTimings() const { return m_timings; }

  // Finds the capture window (QueryCaptureWindow), registers for `input` (from 0), builds the
  // frame-file path from "Temporary Dir", opens the device mutex and, for devices 11 and up,
  // the frame channel (kept open across stops and starts of the same source).
  ConnectResult Connect(int device, int input);
  // Leaves the capture window and closes the device mutex; the channel stays open.
  void Disconnect();
  // The capture process is gone: forgets its window without a word to it, closes the device
  // mutex and the channel (the next capture process of the device makes its own).
  void Forget();
  bool IsConnected() const { return m_captureWindow != 0; }

  // WM_CAPTURE_GET_FRAME under the device mutex (sent also when the mutex is not had in time).
  // A request that cannot be delivered because the capture window no longer exists is Lost.
  RequestResult RequestFrame();

  // The ready frame into the grid's ring slot at its ring index; `resize` (width, height) is
  // called first when the frame's size differs from the grid's and returns false when the
  // engine could not adapt. False when no new frame was read.
  using ResizeFn = std::function<bool(int width, int height)>;
  bool ReadChannelFrame(CMotionGrid& grid, const ResizeFn& resize);
  bool ReadFrameFile(CMotionGrid& grid, const ResizeFn& resize);

  void ResetFrameStamp() { m_lastStamp = 0; }
  platform::HWND CaptureWindow() const { return m_captureWindow; }
  platform::WORD ClientId() const { return m_clientId; }
  const std::string& FrameFilePath() const { return m_frameFile; }
  int Device() const { return m_device; }
  int Input() const { return m_input; }
  const CFrameChannel& Channel() const { return m_channel; }

 private:
  bool EnsureChannel();
  // The channel's geometry once it has one (retrying within frameWaitMs); false without.
  bool ChannelGeometry(int& width, int& height);

  Timings m_timings;
  platform::HWND m_captureWindow = 0;
  platform::WORD m_clientId = 0;
  std::string m_frameFile;
  platform::NamedMutex m_deviceMutex;
  int m_device = -1;
  int m_input = 0;
  CFrameChannel m_channel;
  platform::DWORD m_lastStamp = 0;
};
