#pragma once
// CFrameSource: the main program's client of one capture device. It registers once with the
// capture process's control window as the main program, keeps one frame slot per source
// (input) of the device, and hands the newest frame of a source to any number of consumers
// inside the main program: local display windows, thumbnails, snapshots, video e-mail.
//
//   CFrameSource source(21);  source.Start(1);  source.SetCaptureWindow(hwnd);
//   auto added = source.AddConsumer(0);                  // registers in the background
//   FrameImage frame;
//   if (source.GetFrame(added.id, frame, 5000) == CFrameSource::kFrameGiven) { ...*frame...; }
//   source.ReleaseFrame(added.id);  ...  source.RemoveConsumer(added.id);
//
// A worker thread does all the talking to the capture process: it registers (WM_CAPTURE_ADD_CLIENT
// with the main program's tag, retried with a growing pause for up to 10 s), and for each slot
// a consumer asked for it takes the device mutex, sends WM_CAPTURE_GET_FRAME and, when the
// reply tells of a frame, copies it: devices 10 and up from the frame channel (R and B
// exchanged, so every frame is B, G, R), devices below 10 from their frame file in the
// "Temporary Dir" folder. Every send has a time-out, so Stop and every call return in bounded
// time even when the capture process hangs.
//
// Frames are reference-counted and immutable once published (FrameSlot.h): a consumer may keep
// reading a frame it was given while newer frames are published.
//
// Threads: every member may be called from any thread, except that Start, Stop and the
// destructor belong to the owner (no other call may run at the same time as them). Locks: the
// source lock (consumer list, slot bindings, registration), each slot's lock, and the worker's
// wake lock; none is ever held while another is taken.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/FrameSlot.h"
#include "framechannel/FrameChannelNames.h"
#include "platform/base/Win32.h"
#include "platform/kernel/NamedMutex.h"

// The folder of the frame files: the "Temporary Dir" value as it lies on disk; a missing or
// empty value is the install folder's "temp", a relative one lies below the install folder.
std::string FrameFileFolder(std::string_view temporaryDir, std::string_view installDir);

// One consumer of a frame source.
struct FrameConsumer {
  platform::DWORD id = 0;
  platform::DWORD slot = 0;            // index of the slot of its source
  platform::BYTE holdsFrame = 0;       // it was given `held` and has not released it
  FrameImage held;                     // the frame it holds
  std::uint64_t lastSerial = 0;        // the serial of the last frame it was given
};

class CFrameSource {
 public:
  static constexpr platform::DWORD kNoConsumer = 0xFFFFFFFF;
  // Slots of one device; the sources of a media source never come near it.
  static constexpr int kMaxSlots = 62;
  // Bounds of the talk with the capture process.
  static constexpr platform::UINT kSendTimeoutMs = 3000;
  static constexpr platform::DWORD kDeviceMutexWaitMs = 1000;
  static constexpr platform::DWORD kRegisterLimitMs = 10000;
  static constexpr platform::DWORD kRegisterPauseStepMs = 200;  // 200, 400, 600 ... between tries
  // Maximum ages the consumers pass (they bound frame files' frames only).
  static constexpr platform::DWORD kFreshFrameMs = 50;
  static constexpr platform::DWORD kAnyRecentFrameMs = 5000;

  // GetFrame results.
  enum FrameResult : int {
    kFrameGiven = CFrameSlot::kFrameGiven,          // the consumer holds the frame until ReleaseFrame
    kNoNewerFrame = CFrameSlot::kNoNewerFrame,      // busy fetching, or the consumer has the newest
    kUnknownConsumer = 2,
    kReadFailed = CFrameSlot::kReadFailed,          // also: the registration gave up
    kFrameRequested = CFrameSlot::kFrameRequested,  // a frame was asked for and none is ready yet
  };

  // AddConsumer's status. With the first three the consumer is added and its id valid.
  enum class ConsumerStatus {
    Registered,       // the frame source is registered with the capture process
    Registering,      // the worker registers now; frames follow
    NoCaptureWindow,  // the capture process has not announced its window; frames follow it
    NoFreeSlot,       // every slot serves another source, or the source was not started: not added
  };
  struct AddResult {
    platform::DWORD id = kNoConsumer;
    ConsumerStatus status = ConsumerStatus::NoFreeSlot;
    bool Added() const { return id != kNoConsumer; }
  };

  // Registration state.
  enum class Registration { None, Registering, Registered, Failed };

  // Creates the device mutex (not owned).
  explicit CFrameSource(int device);
  // Stops.
  virtual ~CFrameSource();
  CFrameSource(const CFrameSource&) = delete;
  CFrameSource& operator=(const CFrameSource&) = delete;

  // Makes `slotCount` free slots and starts the worker. 0 starts nothing (true); false for a
  // count outside 0..kMaxSlots or when already started.
  bool Start(int slotCount);
  // Ends the worker (bounded: its sends time out), unregisters, and frees the consumers and
  // slots. Frames that consumers still hold stay valid. Nothing when not started.
  void Stop();
  bool Started() const { return m_worker.joinable(); }

  // The capture process announced its window (0: it is gone). A new window voids the old
  // registration; with consumers present the worker registers with the window, also when it
  // is the known one and the registration had failed.
  void SetCaptureWindow(platform::HWND window);
  platform::HWND CaptureWindow() const;

  // Adds a consumer of `source` (the slot serving it, else the first free slot) and has the
  // worker register when needed. Nothing is added with NoFreeSlot.
  AddResult AddConsumer(int source);
  // The newest frame of the consumer's source when it is newer than the consumer's last one;
  // the consumer then holds it until ReleaseFrame, its next GetFrame or RemoveConsumer. Asks the
  // worker for the next frame (devices below 10: unless a frame was given). `maxAgeMs` bounds
  // the age of a frame file's frame (devices below 10); a channel's frame is never too old, as
  // every call asks the capture process for the next one.
  int GetFrame(platform::DWORD id, FrameImage& frame, platform::DWORD maxAgeMs);
  // Ends the consumer's hold; false when it holds nothing or is unknown.
  bool ReleaseFrame(platform::DWORD id);
  // Removes the consumer; the last one leaving unregisters. The number of consumers left.
  int RemoveConsumer(platform::DWORD id);

  // Look-ups under the source lock: the last slot bound to the source, the index of the
  // consumer in the list and its slot; -1 when none.
  int FindSlot(int source) const;
  int IndexOfConsumer(platform::DWORD id) const;
  int SlotOfConsumer(platform::DWORD id) const;

  // State, for status displays and tests.
  int Device() const { return m_device; }
  int SlotCount() const;
  int ConsumerCount() const;
  // Consumers of the slot that hold a frame.
  int ReaderCount(int slot) const;
  Registration RegistrationState() const;
  platform::DWORD RegistrationId() const;
  // The frame file of this registration (devices below 10); empty while not registered.
  std::string FrameFilePath() const;
  // The worker has nothing to do: no request waits and it is neither fetching nor registering.
  bool Idle() const;

 private:
  using SlotPtr = std::shared_ptr<CFrameSlot>;

  void WorkerLoop();
  // Registers with the capture window, retrying with a growing pause for up to
  // kRegisterLimitMs; stops early when Stop begins or the window changes.
  void Register();
  // Sends WM_CAPTURE_ADD_CLIENT until a client id comes back, pausing 200, 400, 600 ... ms between
  // tries, for up to kRegisterLimitMs; 0 when it gave up. `abandoned`: the round is no longer
  // wanted (a new window, no consumer left).
  platform::DWORD AskForClientId(platform::HWND window, int source, std::uint32_t generation, bool& abandoned);
  void FetchFrame(int slotIndex);
  // Posts WM_CAPTURE_REMOVE_CLIENT for the registration, when there is one, and forgets it.
  void Unregister();
  // Asks the worker for a frame of the slot, or for a registration.
  void Wake(int slotIndex, bool registration);
  // A pause of the worker that Stop ends early; false when stopping.
  bool PauseWorker(platform::DWORD ms);
  SlotPtr SlotAt(int index) const;
  FrameConsumer* FindConsumer(platform::DWORD id);
  const FrameConsumer* FindConsumer(platform::DWORD id) const;
  void InvalidateSlots();
  bool UsesChannel() const { return m_device >= 10; }

  const int m_device;
  platform::NamedMutex m_deviceMutex;

  // Under the source lock.
  mutable std::mutex m_sourceLock;
  std::vector<SlotPtr> m_slots;
  std::vector<FrameConsumer> m_consumers;
  platform::DWORD m_nextConsumerId = 0;
  platform::HWND m_captureWindow = 0;
  std::uint32_t m_windowGeneration = 0;  // counts SetCaptureWindow calls that changed the window
  Registration m_registration = Registration::None;
  platform::DWORD m_registrationId = 0;
  std::string m_frameFilePath;

  // Under the wake lock: what the worker is asked to do.
  mutable std::mutex m_wakeLock;
  std::condition_variable m_wake;
  bool m_stopping = false;
  bool m_working = false;  // a pass of the worker runs
  bool m_registerWanted = false;
  std::vector<bool> m_requests;

  std::thread m_worker;
};
