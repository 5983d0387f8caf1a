#pragma once
// CDShowCapture: the capture graph of one video capture device. It lists the devices by
// friendly name (equal names numbered "(1)", "(2)", ...), finds one by that name, builds a
// graph that delivers RGB24 frames to its sample callback, runs and stops it, hands out the
// next frame, and lists and opens the device's settings dialogs.
//
// On Linux the "capture filter" is an opened platform::VideoDevice (a V4L2 node or a test
// device, from a platform::VideoDeviceProvider), and the graph is that device's stream with a
// streaming thread that takes every frame and hands it to CGrabberCallback. The frames are
// RGB24 with rows top down, red first, each row GetBytesPerLine() bytes apart (the device's
// row step; not necessarily a multiple of 4). Every wait for a frame is bounded by a time-out
// derived from the frame interval (platform::FrameWaitMs); a stalled device ends a grab with
// VFW_E_TIMEOUT, a device that went away with VIDEO_E_DEVICE_GONE.
//
// Threads: one thread at a time calls the operations (the owner serialises them); the sample
// callback runs on the streaming thread. Results are HRESULTs (DShowResults.h): S_OK, E_FAIL
// for a call in the wrong state, or the device's failure.

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mediasource/DShowResults.h"
#include "mediasource/GrabberCallback.h"
#include "mediasource/MediaTypeUtil.h"
#include "mediasource/SettingsDialogUi.h"
#include "platform/base/Win32.h"
#include "platform/video/VideoDevices.h"

// The answer of the enumerations: an entry, the end of the list (none), or -1 (a name that is
// not in the list, an argument out of range, a walk past its end).
enum class EnumStatus { Entry, End, NotFound };
struct EnumEntry {
  EnumStatus status = EnumStatus::End;
  std::string name;
};

// Success flag of an HRESULT (not negative); fills {success, hr} when asked.
struct HResultCheck {
  bool success = false;
  platform::HRESULT hr = 0;
};
bool CheckHResult(platform::HRESULT hr, HResultCheck* out = nullptr);

class CDShowCapture {
 public:
  // Devices come from `devices` (which must outlive this object), or from the process's
  // platform::SystemVideoDevices() when null. Nothing is opened yet; buffer mode -1.
  explicit CDShowCapture(platform::VideoDeviceProvider* devices = nullptr);
  CDShowCapture(const CDShowCapture&) = delete;
  CDShowCapture& operator=(const CDShowCapture&) = delete;
  // Stops a running graph, releases it and frees the grab buffer.
  virtual ~CDShowCapture();

  // The platform needs no COM; kept so callers keep their order of calls. Always true.
  bool EnsureCom() { return true; }

  // Without a name: rebuilds the device-name list (friendly names in the provider's order,
  // duplicates numbered, see NumberDuplicateNames) and answers its first entry, End when
  // there is no device. With a name: the entry after it, End after the last, NotFound when
  // the name is not in the list (or the list is empty).
  EnumEntry EnumDevices();
  EnumEntry EnumDevices(std::string_view name);
  const std::vector<std::string>& DeviceNames() const { return m_deviceNames; }

  // Numbers equal names in place: every later entry equal to an entry becomes "%s(%1d)" with
  // 2, 3, ... in list order, and the entry itself "%s(1)" when there was at least one.
  static void NumberDuplicateNames(std::vector<std::string>& names);
  // Splits "name(n)" into "name" and n (1..99): the text before the last "(" and the number
  // between it and the closing ")" that ends the text. False when the text has no such end.
  static bool SplitIndex(std::string_view displayName, std::string& name, int& index);

  // The occurrence-th (from 1) device whose friendly name equals `name` exactly, opened; null
  // when there is none or it cannot be opened.
  std::unique_ptr<platform::VideoDevice> FindCaptureFilterByName(std::string_view name, int occurrence);
  // The first device of that name; when there is none and the name ends in "(n)", the n-th
  // device of the name before the parentheses.
  std::unique_ptr<platform::VideoDevice> FindCaptureFilter(std::string_view displayName);

  // Builds the graph once on the device (which it keeps until ReleaseGraph): sets width x
  // height and the frame time (100 ns units; 0 keeps the device's rate); when the device
  // refuses that size, it keeps its own format. The connected format is then what the device
  // delivers. S_OK; E_FAIL without a device, for a device without formats, one whose format
  // cannot be read, or when already built (the device given is then closed).
  platform::HRESULT BuildGraph(std::unique_ptr<platform::VideoDevice> filter, platform::LONG width,
                               platform::LONG height, std::int64_t avgTimePerFrame, std::string_view filterName);
  // Starts the stream and the streaming thread. E_FAIL when not built or already running;
  // the device's failure (VIDEO_E_DEVICE_BUSY, VIDEO_E_DEVICE_GONE, ...) when it does not start.
  platform::HRESULT Run();
  // Ends the streaming thread (at once, whatever the device does) and the stream. E_FAIL when
  // not running.
  platform::HRESULT Stop();
  // Stops a running stream and closes the device. E_FAIL when not built.
  platform::HRESULT ReleaseGraph();

  // Allocates a grab buffer of the connected format's image size. Mode 1 or 2; another mode
  // sets -1 and answers E_FAIL, as does a graph that was never built.
  platform::HRESULT AllocBuffer(int mode);
  // E_FAIL when no buffer mode is set.
  platform::HRESULT FreeBuffer();

  // Waits for the next sample, copied into the grab buffer. E_FAIL at once unless running
  // with a grab buffer. On S_OK with the whole sample copied, *buffer and *length give it
  // (valid until the next grab or FreeBuffer); a sample that was cut gives S_OK with null and
  // 0. Otherwise the wait's failure (VFW_E_TIMEOUT, VIDEO_E_DEVICE_GONE, ...).
  platform::HRESULT GetFrame(const platform::BYTE** buffer, platform::DWORD* length);
  // The capture process's grab: without a grab buffer the sample goes straight from the
  // streaming thread to writer.WriteFrame; with one it is copied there first and then written
  // from this thread (a cut sample is not written). *writeResult (when given) is the writer's
  // result, 0 when nothing was written. The HRESULT is the wait's.
  platform::HRESULT GetFrame(CSampleWriter& writer, platform::LONG* writeResult);
  // Lets `count` samples taken from the call on pass (after an input switch). S_OK, or E_FAIL
  // when not running or the samples did not come within count frame waits.
  platform::HRESULT SkipFrames(int count);

  // Copies a sample into the grab buffer: 1 without a buffer; a sample that fits is copied
  // whole (0), a longer one is cut to the buffer's size (1). Called by the sample callback.
  int CopySample(const platform::BYTE* data, platform::DWORD length);

  bool IsBuilt() const { return m_built; }
  bool IsRunning() const { return m_running; }
  int BufferMode() const { return m_bufferMode; }
  // The connected format (valid while built): RGB24, top down.
  const MediaType& GetConnectedMediaType() const { return m_connected; }
  platform::LONG GetWidth() const { return m_width; }
  platform::LONG GetHeight() const { return m_height; }
  platform::DWORD GetBytesPerLine() const { return m_bytesPerLine; }
  platform::DWORD GetImageSize() const { return m_bytesPerLine * static_cast<platform::DWORD>(m_height); }
  std::int64_t GetAvgTimePerFrame() const { return m_avgTimePerFrame; }
  // How long a grab waits for a sample at the connected frame rate.
  platform::DWORD FrameWaitMs() const { return m_frameWaitMs; }
  CGrabberCallback& Callback() { return m_callback; }

  // The names of the settings dialogs the device offers, in table order: "Video Source..."
  // when it has controls, "Video Format..." when it has formats, "Video Crossbar..." when it
  // has more than one input, "TV Tuner..." when it has a tuner. Empty when it is not found.
  std::vector<std::string> ListSettingsDialogs(std::string_view displayName);
  // The same as a mask: bit (1 << type) per dialog (16, 32, 128, 512); 0 when not found.
  platform::DWORD GetSettingsDialogMask(std::string_view displayName);
  // Opens one dialog: first sets width, height and frame time on the device (keeping its own
  // format when it refuses; showing nothing when even that fails, e.g. while another program
  // streams from it), then runs the dialog through the installed CSettingsDialogUi. After the
  // format dialog, *result (zeroed first) holds flag 1 and the device's format. Always 1.
  int ShowSettingsDialog(std::string_view displayName, int type, QWidget* parent, platform::LONG width,
                         platform::LONG height, std::int64_t avgTimePerFrame, SettingsDialogResult* result);
  // The dialog whose name is `selected` (types 1-5, 7 and 9, exact text); an empty or other
  // text does nothing. Always 1.
  int ShowSettingsDialogByName(std::string_view displayName, std::string_view selected, QWidget* parent,
                               platform::LONG width, platform::LONG height, std::int64_t avgTimePerFrame,
                               SettingsDialogResult* result);
  // Walks the 13 dialog names: 1 gives the first, each 2 the next, End after the last, and
  // NotFound for another argument or after the end.
  EnumEntry EnumDialogNames(int step);
  // The name of a dialog type (1..13); empty for another number.
  static std::string_view DialogName(int type);

  // The dialogs of the process (the dialog library installs itself); null for none, when
  // ShowSettingsDialog shows nothing. GUI thread.
  static void SetSettingsDialogUi(CSettingsDialogUi* ui);
  static CSettingsDialogUi* SettingsDialogUi();

 private:
  void StreamLoop();
  platform::DWORD DialogMask(platform::VideoDevice& device);

  platform::VideoDeviceProvider& m_devices;
  std::vector<std::string> m_deviceNames;
  std::unique_ptr<platform::VideoDevice> m_filter;
  std::thread m_streamThread;
  std::int64_t m_streamStartUs = 0;  // when the run began: sample time 0 (CLOCK_MONOTONIC)
  bool m_built = false;
  bool m_running = false;
  int m_bufferMode = -1;
  std::vector<platform::BYTE> m_buffer;
  platform::DWORD m_copied = 0;
  MediaType m_connected;
  platform::LONG m_width = 0;
  platform::LONG m_height = 0;
  platform::DWORD m_bytesPerLine = 0;
  std::int64_t m_avgTimePerFrame = 0;
  platform::DWORD m_frameWaitMs = 2000;
  int m_dialogIterator = -1;
  CGrabberCallback m_callback;
};
