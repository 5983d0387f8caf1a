#pragma once
// CCaptureDevice: the abstract base of every capture device of tmvidcap, one object per source
// (input) of the media source the process serves. It owns the source's frame channel (writer),
// the events that start and stop capture, and the capture thread, and it keeps the protocol by
// which frame clients register and ask for frames.
//
// Frames are captured on demand. A client's frame request marks its source pending with the
// source's capture owner (the device that runs the capture thread of its card: itself, or for
// the further inputs of a switched card the first input's device) and wakes the owner's
// thread. That thread grabs one frame for each pending source, at most one per source per
// kPassMs pass, through GrabFrame, which writes it into the source's channel (WriteFrame).
// Between requests it wakes every kIdlePassMs to keep the device's stream flowing. A request
// never waits: its reply tells whether a frame is there. A run of capture ends after
// kIdleLimitMs (by GetTickCount, so a platform::TestClock moves it) without requests.
//
// Who calls what, on which thread:
//   control thread (the control window's):  construction, SetUp on a prototype, SetControl,
//       StartThread, QuitThread, Stop, SetEnabled, the client operations, RequestFrame,
//       GetFrameSize, SetParam, GetParam (and through them Configure, GetParam3 .. SetParam4).
//   the device's capture thread:             OpenDevice, CloseDevice, BeginCapture, EndCapture;
//       the capture owner's thread also GrabFrame, for itself and for its dependents.
//   either of them:                          SetFormat, SetChannelFormat, WriteFrame,
//       TouchFrame (serialised by the format lock).
// A device kind's operations on the capture thread must each return within a few seconds
// (check QuitRequested in longer loops): the control window waits kQuitWaitMs for a thread to
// end and then abandons the device, which is never freed while its thread runs.
//
// Locks (in this order): the format lock (frame format and every channel write; held while
// the channel takes its own named locks), the request lock (pending list, last-request tick,
// configuring flag); the run mutex makes Stop and the start of a run exclusive. Events, all
// manual-reset: frame wanted, stop, idle and quit, named (CaptureEvents.h) with the device and
// source numbers; opened, unnamed.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/device/CaptureClient.h"
#include "capture/device/CaptureControl.h"
#include "framechannel/FrameChannel.h"
#include "platform/base/Win32.h"
#include "platform/kernel/Event.h"

// WriteFrame's results.
enum WriteFrameResult : platform::DWORD {
  kWriteFrameDone = 0,
  kWriteFrameShort = 0x20000000,      // shorter than its format: written, padded with black
  kWriteFrameNoFormat = 0x40001002,   // width, height or row alignment below 1
  kWriteFrameTooLong = 0x40001003,    // longer than its format: dropped
  kWriteFrameFailed = 0x40001004,     // the channel refused it: dropped
  kWriteFrameNoChannel = 0x40001005,  // the channel never opened: dropped
};

// The states of a capture thread, for status and tests.
enum class CaptureThreadState : int {
  NotStarted,
  Opening,  // waiting for the owner's device, or in OpenDevice
  Waiting,  // between runs: waiting for a frame request
  Running,  // a run: grabbing for pending sources
  Closing,  // in CloseDevice
  Ended,
};

class CCaptureDevice {
 public:
  // Takes a new device of SetUp. True when it was taken (and its capture thread started);
  // false when it was refused, and then it has been freed.
  using AddDeviceCallback = std::function<bool(std::unique_ptr<CCaptureDevice> device)>;

  static constexpr platform::DWORD kPassMs = 33;             // one pass of a run
  static constexpr platform::DWORD kIdlePassMs = 250;        // a pass between requests
  static constexpr platform::DWORD kWaitSliceMs = 3000;      // slices of the waits for a start
  static constexpr platform::DWORD kIdleLimitMs = 30000;     // a run ends this long after the last request
  static constexpr platform::DWORD kRunMutexWaitMs = 10000;  // Stop and the start of a run
  static constexpr platform::DWORD kStopWaitMs = 10000;      // Stop's wait for the idle event
  static constexpr platform::DWORD kQuitWaitMs = 8000;       // the control window's wait for a thread
  static constexpr std::size_t kTitleMax = 512;              // bytes of "Title" read

  // Full form: reads "Title" from the source key (HKEY_LOCAL_MACHINE\sourceKeyPath), creates
  // the events and the frame channel (writer) of (deviceNumber, sourceNumber). A step that
  // fails ends the construction there: without the key or the events the device cannot start
  // (StartThread false); without a channel every frame request answers kCaptureStopped.
  CCaptureDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients);
  // Prototype form: no key, events or channel; only for running SetUp.
  CCaptureDevice(int deviceNumber, CaptureClientList* clients);
  // The capture thread must have ended (QuitThread true) or never started; freeing a device
  // whose thread runs aborts the process.
  virtual ~CCaptureDevice();
  CCaptureDevice(const CCaptureDevice&) = delete;
  CCaptureDevice& operator=(const CCaptureDevice&) = delete;

  // ---- Operations of the device kinds, in the order of their slots -----------------------------
  // On a prototype (control thread): creates one device per source of the media source and
  // hands each to `add`. False when the media source cannot be set up.
  virtual bool SetUp(int mediaSource, const AddDeviceCallback& add, CCaptureControl* control) = 0;
  // Capture thread, once when it starts (after the owner's opened event for a dependent). The
  // result is not used.
  virtual int OpenDevice() = 0;
  // Capture thread, once when it ends. 0 when closed.
  virtual int CloseDevice() = 0;
  // Capture thread: for an owner when a run starts (nonzero: the run does not start, no grab
  // is made and the next request tries again), for a dependent before every wait for a run.
  virtual int BeginCapture() = 0;
  // Capture thread, after every run (also one that did not start).
  virtual int EndCapture() = 0;
  // The owner's capture thread: grabs one frame of `source` (itself or a dependent) into that
  // source's channel. 0 when written, or when `source` is null (between requests, and before
  // the grab of a request that comes after a quiet stretch: the kind may keep its stream
  // flowing, dropping what it holds); nonzero leaves the source pending for the next pass.
  virtual int GrabFrame(CCaptureDevice* source) = 0;
  // Control thread: shows settings dialog `dialogIndex`. 2 when there is nothing to configure
  // (the base); another result makes SetParam post WM_TAMREL_SET_PARAM(9) and UPDATE_PROFILE.
  virtual int Configure(int dialogIndex);
  // Control thread: the device values of SET_PARAM / GET_PARAM 3 and 4. The base answers 0.
  virtual platform::DWORD GetParam3();
  virtual int SetParam3(platform::DWORD value);  // 0 done, 1 not applicable
  virtual platform::DWORD GetParam4();
  virtual int SetParam4(platform::DWORD value);
  // Control thread. 1, 2, 10: Configure(value >> 16) unless a dialog is open already; 3, 4:
  // SetParam3 / SetParam4 (reply 0); 9: Stop, then Stop on every dependent; 11: "Title" read
  // again; others nothing. The reply of WM_TAMREL_SET_PARAM.
  virtual platform::LRESULT SetParam(int code, platform::DWORD value);
  // Control thread: code 3 GetParam3, code 4 GetParam4, others 0.
  virtual platform::LRESULT GetParam(int code);
  // Control thread, without waiting: (height << 16) | width of the frame format, 0 while it is
  // not known.
  virtual platform::DWORD GetFrameSize();
  // Any thread: waits at most timeoutMs for SetFormat to give the device a width and height
  // (at once when it has them); true when it has them.
  bool WaitForFormat(platform::DWORD timeoutMs);

  // ---- Operations of the control window (control thread) --------------------------------------
  // Sets (or, with nullptr, takes away) the control window; any thread may read it afterwards.
  void SetControl(CCaptureControl* control);
  // Starts the capture thread; false without key or events, or when it runs already.
  bool StartThread();
  // Sets the quit event and waits up to timeoutMs for the thread to end: true when it ended
  // (or never ran), false when it still runs; such a device must not be freed.
  bool QuitThread(platform::DWORD timeoutMs);
  // Ends the current run and waits (kStopWaitMs) until the thread is between runs. True at once
  // when no run is on; false when the wait timed out.
  bool Stop();
  // Enabling is a start of the source as much as a client added (SourceStarts).
  void SetEnabled(bool enabled) {
    m_enabled = enabled;
    if (enabled) ++m_sourceStarts;
  }
  bool IsEnabled() const { return m_enabled; }

  // The client protocol; each result is the reply word of its capture-window message.
  // Registers a client of this device's source: its id, or kCaptureStopped for a viewer's tag
  // (IsViewerTag) while the device is disabled.
  platform::DWORD AddClient(platform::DWORD tag);
  // Takes the client out of the list; hands back its tag and record. 0, or kCaptureUnknownClient.
  platform::DWORD RemoveClient(platform::DWORD id, platform::DWORD* tag, std::unique_ptr<CaptureClient>* record);
  // GET_FRAME: the client id with the one-shot flags, or kCaptureUnknownClient, kCaptureStopped,
  // kCaptureNoFrame. Marks this source pending and wakes its owner.
  platform::DWORD RequestFrame(platform::DWORD id);
  // SET_SIZE / SET_QUALITY keep the low 16 bits (quality at most 99) and set the one-shot flag;
  // they reply the id. The getters reply the value. 0 for an unknown id.
  platform::DWORD SetClientSize(platform::DWORD id, platform::DWORD value);
  platform::DWORD GetClientSize(platform::DWORD id);
  platform::DWORD SetClientQuality(platform::DWORD id, platform::DWORD value);
  platform::DWORD GetClientQuality(platform::DWORD id);
  // The clients of the whole process.
  platform::DWORD ClientCount() const;

  // ---- For the device kinds ----------------------------------------------------------------------
  // Stores the frame format (under the format lock); posts WM_TAMREL_UPDATE_PROFILE(1, device)
  // to the main program when width or height changed to nonzero values.
  void SetFormat(int width, int height, int rowAlignment);
  // Passes the channel's pixel format and flags (CFrameChannel::PixelFormat) to the channel.
  bool SetChannelFormat(int pixelFormat, int flags);
  // Writes one frame of the stored format into the channel: `length` bytes of height rows of
  // width x bytes per pixel (4 for pixel format 4, else 3) rounded up to the row alignment.
  // A WriteFrameResult.
  platform::DWORD WriteFrame(const std::uint8_t* data, std::size_t length);
  // Moves the channel's stamp on without new pixels (readers keep the last frame).
  bool TouchFrame();

  int DeviceNumber() const { return m_deviceNumber; }
  int SourceNumber() const { return m_sourceNumber; }
  const std::string& SourceKeyPath() const { return m_sourceKeyPath; }
  // "Title" of the source key (control thread).
  const std::string& Title() const { return m_title; }
  CaptureClientList* Clients() const { return m_clients; }
  // How often this source was started, from any thread: a client added, or the source enabled
  // (WM_TAMREL_ENABLE, Start Webcast, which adds no client when a view or a program already
  // has one). A device that reads its settings when a stream opens sees here that its source
  // was started again.
  unsigned SourceStarts() const { return m_sourceStarts.load(); }

  // The capture owner: set before StartThread (or on its own capture thread); null for none.
  CCaptureDevice* CaptureOwner() const { return m_owner.load(); }
  void SetCaptureOwner(CCaptureDevice* owner) { m_owner = owner; }
  bool IsOwnCaptureOwner() const { return m_owner.load() == this; }

  bool HasFrame() const { return m_hasFrame.load(); }
  void ClearHasFrame() { m_hasFrame = false; }
  void SignalOpened() { m_opened.Set(); }
  // True once the quit or stop event is set: a long operation on the capture thread gives up.
  bool QuitRequested() const { return m_quit.IsSet() || m_stop.IsSet(); }

  // The frame format as last set; -1 while unknown. Any thread.
  int FrameWidth() const { return m_width.load(); }
  int FrameHeight() const { return m_height.load(); }
  int FrameRowAlignment() const { return m_rowAlignment.load(); }
  bool ChannelOpened() const { return m_channelOpened; }
  bool IsThreadRunning() const { return m_thread.joinable(); }
  CaptureThreadState ThreadState() const { return m_threadState.load(); }

 protected:
  // Runs NotifyDependents(this, code) on the control window; false without one.
  bool NotifyDependents(int code);
  // Posts to the control window or to the main program; false without either.
  bool PostToControlWindow(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  bool PostToController(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

 private:
  void CaptureThreadProc();
  void OpenStep();
  bool RunCapture();
  bool RunPasses();
  void EndRun();
  bool ServeOne(bool catchUp);
  bool HasPending();
  bool IdleTooLong();
  void SetState(CaptureThreadState state) { m_threadState = state; }
  bool ReadTitle();

  const int m_deviceNumber;
  const int m_sourceNumber;
  const std::string m_sourceKeyPath;
  CaptureClientList* const m_clients;
  std::string m_title;
  std::atomic<bool> m_enabled{true};
  std::atomic<unsigned> m_sourceStarts{0};
  std::atomic<bool> m_hasFrame{false};
  std::atomic<CCaptureDevice*> m_owner{nullptr};

  mutable std::mutex m_controlLock;
  CCaptureControl* m_control = nullptr;

  // Format lock: the frame format, the pixel format and every channel write.
  std::mutex m_formatLock;
  std::condition_variable m_formatKnown;  // with m_formatLock: SetFormat gave width and height
  std::atomic<int> m_width{-1};
  std::atomic<int> m_height{-1};
  std::atomic<int> m_rowAlignment{1};
  int m_pixelFormat = CFrameChannel::kPixelFormatCopy;
  std::vector<std::uint8_t> m_padding;  // a short frame padded to its format
  std::unique_ptr<CFrameChannel> m_channel;
  bool m_channelOpened = false;

  // Request lock: the pending list, the last-request tick and the configuring flag.
  std::mutex m_requestLock;
  std::vector<CCaptureDevice*> m_pending;
  platform::DWORD m_lastRequest = 0;
  bool m_configuring = false;

  std::timed_mutex m_runMutex;
  platform::Event m_frameWanted;
  platform::Event m_stop;
  platform::Event m_idle;
  platform::Event m_quit;
  platform::Event m_opened;
  bool m_eventsReady = false;

  std::thread m_thread;
  platform::Event m_threadEnded;
  std::atomic<CaptureThreadState> m_threadState{CaptureThreadState::NotStarted};
};

// Runs one dependent step (a DependentStep code) on `device`; false, doing nothing, for any
// other code.
bool RunDependentStep(CCaptureDevice& device, int code);

// What a control window's NotifyDependents does: the step on every device of `devices` (device
// pointers of any kind) whose capture owner is `owner`, the owner aside. False for an unknown
// code; every device is still visited.
template <typename Devices>
bool RunDependentSteps(const Devices& devices, CCaptureDevice* owner, int code) {
  for (const auto& device : devices) {
    if (&*device != owner && device->CaptureOwner() == owner) RunDependentStep(*device, code);
  }
  return code >= kDependentOpen && code <= kDependentStop;
}
