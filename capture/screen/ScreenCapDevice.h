#pragma once
// CScreenCapDevice: the capture device of the screen media source ("12. Screen Capture Device",
// PrivateStruct type 4, subtype 2). Each "source<n>" subkey of the media source is one device
// and its own capture owner. A grab copies the source's area of the X11 screen (the root
// window, through platform::ScreenGrabber: MIT-SHM when the server offers it, 24-bit R,G,B rows
// top-down from any TrueColor depth), resizes it with cubic interpolation when the output size
// differs, and writes it into the source's frame channel, at most once every kPaceMs.
//
// The area and output size come from the source's "Window" value (ScreenWindowSetting.h), read
// at set-up and again at the start of every run, so a change takes effect at the next run.
// Threads as CCaptureDevice; GetFrameSize answers at once from the control thread.

#include <mutex>
#include <string>

#include "capture/device/CaptureDevice.h"
#include "capture/screen/ScreenWindowSetting.h"
#include "platform/imaging/Image.h"
#include "platform/registry/Registry.h"
#include "platform/video/ScreenGrabber.h"

class CScreenCapDevice : public CCaptureDevice {
 public:
  static constexpr platform::DWORD kPaceMs = 33;

  // Prototype (control thread, for SetUp).
  CScreenCapDevice(int deviceNumber, CaptureClientList* clients);
  // One screen source.
  CScreenCapDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients);
  ~CScreenCapDevice() override;

  // One device per "source<n>" subkey of the media source, each its own capture owner. False
  // when the media source's key does not open.
  bool SetUp(int mediaSource, const AddDeviceCallback& add, CCaptureControl* control) override;
  int OpenDevice() override;
  // Closes the connection to the X server.
  int CloseDevice() override;
  // Reads "Window" again, connects to the X server when not connected, sets the channel's
  // pixel format (R,G,B top-down: format 1, flags 1) and the frame format. 1 (no run) when the
  // source key does not open or the X server cannot be reached.
  int BeginCapture() override;
  // Frees the buffers of the run.
  int EndCapture() override;
  // Grabs the source's screen area (CaptureScreen). 0 when written or for no source.
  int GrabFrame(CCaptureDevice* source) override;
  // The output size, else the area's size; never waits.
  platform::DWORD GetFrameSize() override;

  // Reads "Window" of the open source key (the default when missing or unreadable), stores the
  // area and output size and sets the frame format; the capture owner becomes `owner`, or this
  // device when none is given. Always true.
  bool ReadWindow(platform::HKEY sourceKey, CCaptureDevice* owner);
  // One paced grab, resize and write (capture thread, between BeginCapture and EndCapture).
  // False when nothing was written.
  bool CaptureScreen();

  ScreenWindowSetting Window() const;
  // The pacing of CaptureScreen (kPaceMs; benchmarks measure the grab itself with 0).
  void SetPaceMs(platform::DWORD ms) { m_paceMs = ms; }
  // Whether the grabs go through a shared-memory segment (after BeginCapture).
  bool UsesSharedMemory() const { return m_grabber.UsesSharedMemory(); }

 private:
  void Pace();

  mutable std::mutex m_windowLock;  // the setting: written on the capture thread, read anywhere
  ScreenWindowSetting m_window;
  platform::ScreenGrabber m_grabber;
  platform::Image m_capture;
  platform::Image m_output;
  bool m_ready = false;  // buffers of the run are made
  platform::DWORD m_lastGrab = 0;
  platform::DWORD m_paceMs = kPaceMs;
};
