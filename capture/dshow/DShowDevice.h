#pragma once
// CDShowDevice: the capture device of a media source whose "CaptureDevice" is a "DirectShow
// Device" (PrivateStruct type 2, subtype 0x201), on Linux a V4L2 card (or the test device)
// reached through CDShowCapture.
//
// One card serves one or more inputs: a plain media source has one ("Source0", input number
// 0); a media source behind video switchers has one per switcher port (input numbers 1, 2, 3
// ... in the order of the media-source layer), and only one of them reaches the card at a
// time. The first input's device is the capture owner: it owns the capture graph and the
// media-source layer (CCaptureSourceTree), and its capture thread grabs the frames of every
// input, switching the switcher to an input (and letting the precapture frames pass and the
// settle time run out) before it grabs for it. The other inputs' devices are its dependents:
// each has a frame channel of its own and follows the owner's state; their threads never grab.
//
// The graph's frames are R,G,B rows top-down, GetBytesPerLine() apart: they go into the
// channels unchanged (pixel format 1, rows kept), the row step expressed as the channel's row
// alignment (FrameRowLayout.h). A grab whose frame the channel refuses counts as failed, and
// the source stays pending.
//
// Settings dialogs (Configure) release the graph, so the dialog has the device to itself, and
// build it again with the format chosen, which is written back into the PrivateStruct.
// Meanwhile the held flag makes the capture thread's open, close, begin and end do nothing,
// and its grabs only restamp the channels (readers keep the last frame).
//
// Threads: as CCaptureDevice. The graph mutex (owner) is held around every grab, every use of
// the graph and the tree, the held flag and the device parameters, so the control thread's
// Configure and parameter operations never run inside a grab. Every wait of a grab is bounded:
// the sample wait by the frame interval, the precapture frame by frame (ending early when the
// thread is asked to stop or quit), the settle time by kMaxSettleMs.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/device/CaptureDevice.h"
#include "capture/dshow/FrameRowLayout.h"
#include "capture/sourcetree/CaptureSourceTree.h"
#include "mediasource/DShowCapture.h"
#include "mediasource/PrivateStruct.h"
#include "platform/base/Win32.h"
#include "platform/video/VideoDevices.h"

class CDShowDevice : public CCaptureDevice {
 public:
  enum class Mode { Prototype, Owner, Dependent };

  // Makes the media-source layer of a set-up (tests give one over their own switcher ports);
  // null: a CCaptureSourceTree on the computer's COM ports.
  using SourceTreeFactory = std::function<std::unique_ptr<CCaptureSourceTree>()>;

  static constexpr platform::DWORD kGraphWaitMs = 10000;  // the graph mutex
  // Bounds of the stored device parameters as a grab uses them (the stored values are kept).
  static constexpr platform::DWORD kMaxSettleMs = 5000;
  static constexpr platform::DWORD kMaxPrecapture = 100;

  // Prototype (control thread, for SetUp): the capture device number, the friendly name (the
  // detail of the "CaptureDevice" text), the client list. Devices come from `devices` (which
  // must outlive every device of the set-up), or from platform::SystemVideoDevices() when null.
  CDShowDevice(int deviceNumber, std::string friendlyName, CaptureClientList* clients,
               platform::VideoDeviceProvider* devices = nullptr, SourceTreeFactory treeFactory = {});
  // Capture owner of the card: source 0, the first input's key; takes the set-up's tree (an
  // active source).
  CDShowDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients,
               std::unique_ptr<CCaptureSourceTree> tree, std::string friendlyName, platform::WORD inputNumber,
               platform::VideoDeviceProvider* devices);
  // Dependent: a further input of the owner's card.
  CDShowDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients,
               CDShowDevice* owner, platform::WORD inputNumber);
  // An owner releases the graph, closes the active source (the switchers are disconnected and
  // the media source's values written back) and frees the tree.
  ~CDShowDevice() override;

  // On the prototype: opens the media source (its PrivateStruct normalised and written back),
  // which must be a device without switcher (kind 8) or behind switchers (kind 16) with at least
  // one input; for kind 16 sets the settle time and selects input 1 (without waiting); then
  // hands `add` the owner (the first input) and a dependent per further input. False when the
  // source cannot be opened or the owner is refused; a refused dependent ends the list.
  bool SetUp(int mediaSource, const AddDeviceCallback& add, CCaptureControl* control) override;

  // Owner: builds the graph on the device of the friendly name with the PrivateStruct's size
  // and frame time, and takes its format. Dependent: takes the owner's format. 0, or 1 when it
  // cannot (or was opened already, or on a prototype). Nothing while held (0).
  int OpenDevice() override;
  // Owner: releases the graph when opened and not running. Dependent: forgets the format. 0 or
  // 1 as OpenDevice.
  int CloseDevice() override;
  // Owner: runs the graph with a grab buffer (opened, not running). Dependent: takes the
  // owner's format again and counts as running (opened, not running, owner opened).
  int BeginCapture() override;
  // Stops the graph and frees its buffer (owner); not running. 0 unless stopping failed.
  int EndCapture() override;
  // Owner, for itself or a dependent: switches to the source's input when it is not current,
  // lets the precapture frames pass and waits out the settle time, then writes the next frame
  // into the source's channel. 0 when written (or for no source); while held, 0 after
  // restamping the source's channel. 1 on any failure, also a frame the channel refused.
  int GrabFrame(CCaptureDevice* source) override;
  // Owner: settings dialog `dialogIndex` (a SettingsDialogType) of the device, with the graph
  // released for its time; a format it leaves is stored and saved. 1 (the caller then stops
  // the current run, and the next one runs on the new graph); 2 when the device could not be
  // suspended. Dependent: the owner's dialog, opened through the owner's SetParam; 2.
  int Configure(int dialogIndex) override;
  // As CCaptureDevice::SetParam; codes 1 ("Video Format...") and 2 ("Video Source...") without
  // a dialog index in the value's high word open the dialog they name.
  platform::LRESULT SetParam(int code, platform::DWORD value) override;
  // Opened owner: the PrivateStruct's settle time / precapture; otherwise 0.
  platform::DWORD GetParam3() override;
  platform::DWORD GetParam4() override;
  // Opened owner: stores the settle time (and gives it to the tree) / the precapture; 0.
  // Otherwise 1, nothing changed. Written to the registry when the source closes.
  int SetParam3(platform::DWORD value) override;
  int SetParam4(platform::DWORD value) override;

  Mode GetMode() const { return m_mode; }
  const std::string& FriendlyName() const { return m_friendlyName; }
  platform::WORD InputNumber() const { return m_inputNumber; }
  bool IsOpened() const { return m_opened.load(); }
  bool IsRunning() const { return m_running.load(); }
  bool IsHeld() const { return m_held.load(); }
  // Owner only (null otherwise); for status and tests, not to be used while the thread runs.
  CCaptureSourceTree* SourceTree() const { return m_tree.get(); }
  CDShowCapture* Graph() const { return m_graph.get(); }
  // The owner's frame layout (valid while opened).
  FrameRowLayout RowLayout() const;

 private:
  class GraphLock;
  class ChannelWriter;

  // The real operations of the owner, under the graph mutex.
  int OpenGraph();
  int CloseGraph();
  int StartGraph();
  int StopGraph();
  // Sets the device's frame format and channel format from the owner's layout; false while
  // the owner has none.
  bool ApplyFormat(const CDShowDevice& owner);
  bool SwitchTo(platform::WORD input);
  bool SkipPrecapture();
  int Grab(CDShowDevice& source);
  // Configure's halves: the graph and the dependents released, then rebuilt.
  bool Suspend();
  void Resume();
  std::string DialogDeviceName() const;
  PrivateStructFields Parameters() const;

  const Mode m_mode;
  std::string m_friendlyName;
  const platform::WORD m_inputNumber = 0;
  platform::VideoDeviceProvider* const m_devices = nullptr;
  SourceTreeFactory m_treeFactory;
  CDShowDevice* const m_owner = nullptr;  // dependents

  // Owner: the graph mutex and what it guards.
  mutable std::timed_mutex m_graphMutex;
  std::unique_ptr<CDShowCapture> m_graph;
  std::unique_ptr<CCaptureSourceTree> m_tree;
  PrivateStructBytes* m_private = nullptr;  // the active media source's, in the tree
  std::vector<std::uint8_t> m_packed;       // rows packed for the channel (FrameRowLayout::repack)
  // The layout of the graph's frames, read by the dependents without the graph mutex.
  mutable std::mutex m_layoutLock;
  std::optional<FrameRowLayout> m_layout;

  // Dependents: their open and running state, against their own thread and Configure's
  // NotifyDependents on the control thread.
  std::mutex m_stateLock;

  std::atomic<bool> m_held{false};
  std::atomic<bool> m_opened{false};
  std::atomic<bool> m_running{false};
};
