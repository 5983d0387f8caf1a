#pragma once
// CFrameClient: one remote viewer of one capture input, as the web server's frame programs
// serve it. It registers with the capture window of the device under the viewer's IPv4
// address as client tag (so the main program hears WM_TAMREL_ADDUSER and the capture
// program's viewers list shows the viewer), holds a slot in the connection table, copies
// frames out of the frame channel, and leaves both again at Close (WM_TAMREL_DELUSER).
//
// The viewer's slot is keyed as the viewers dialog looks it up: the address field holds the
// capture device number, the port field the client id the capture window gave. The viewer's
// own address and port are the client tag and nothing else. The viewer-limit block of the
// input says how many viewers it admits; the viewers of the device in the connection table
// are counted under the block's mutex, so that two viewers arriving at once cannot both take
// the last place.

#include <cstdint>
#include <string>
#include <vector>

#include "common/ConnectionTable.h"
#include "framechannel/FrameChannel.h"
#include "platform/base/Win32.h"
#include "platform/kernel/NamedMutex.h"

// The client tag of a viewer's address as REMOTE_ADDR gives it: an IPv4 address in network
// order ("127.0.0.1" -> 0x0100007F), also inside an IPv4-mapped IPv6 address; "::1" counts as
// 127.0.0.1. 0 for anything else, or an address whose tag would not be a viewer's (a zero low
// word, as 0.0.x.y).
platform::DWORD ViewerTagOfAddress(const std::string& remoteAddress);

// One frame copied out of the channel: R,G,B rows top-down, rowBytes apart.
struct ViewerFrame {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  platform::DWORD stamp = 0;
};

class CFrameClient {
 public:
  enum class Outcome {
    kReady,        // registered; frames can be asked
    kNoSource,     // the main program or the device's capture program is not running
    kNoInput,      // the device has no such input (or no viewer-limit block for it)
    kRefused,      // the input is not webcast (the capture window refuses viewers)
    kBusy,         // the input admits no more viewers
    kBadViewer,    // no usable client tag
  };
  enum class FrameResult { kFrame, kNoFrameYet, kGone };

  // How long the main program, and then the capture window, may take to answer one message.
  static constexpr platform::DWORD kSendTimeoutMs = 3000;
  // The connection table's lock is waited for at most this long (its own bound).
  static constexpr platform::DWORD kTableWaitMs = kConnectionLockWaitMs;
  // Bandwidth a new viewer asks for before it has measured anything (the budget's unit, kbit/s).
  static constexpr int kInitialRequest = 128;

  CFrameClient() = default;
  ~CFrameClient();  // Close
  CFrameClient(const CFrameClient&) = delete;
  CFrameClient& operator=(const CFrameClient&) = delete;

  // Finds the capture window of `device` (through the main program), checks the viewer limit of
  // (device, video + 1), registers with tag `viewerTag`, takes a connection-table slot and opens
  // the frame channel of (device, video). Anything but kReady leaves nothing registered.
  // `device` -1: the lowest device that has a frame channel for `video`.
  Outcome Open(int device, int video, platform::DWORD viewerTag);

  // Asks the capture window for a frame and copies it out of the channel when it is newer than
  // the last one given. kGone when the capture program left, stopped this input, or dropped
  // this client (the viewers dialog's Disconnect).
  FrameResult NextFrame(ViewerFrame& frame);

  // After sending `bytes` to the viewer: the measured rate (kbit/s over the last seconds) and the
  // request go into the slot, with the activity tick. At most once a second it writes; cheap
  // otherwise.
  void ReportSent(std::size_t bytes);
  // The bandwidth the main program granted this slot (kbit/s), 0 when there is no table or no
  // grant yet.
  int Granted() const { return m_granted; }

  // Leaves the capture window (WM_CAPTURE_REMOVE_CLIENT) and frees the slot. Safe to call twice.
  void Close();

  int Device() const { return m_device; }
  int Video() const { return m_video; }
  platform::DWORD ClientId() const { return m_clientId; }
  platform::HWND CaptureWindow() const { return m_window; }
  int Slot() const { return m_table.RegisteredSlot(); }
  // The capture window's last answer to a frame request (0 when it did not answer).
  platform::DWORD LastReply() const { return m_lastReply; }

 private:
  bool Send(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, platform::DWORD& reply) const;
  // Reads the viewer limit, counts the device's slots and, when there is room, registers; with
  // the block's mutex held for the whole of it.
  Outcome Admit(platform::DWORD viewerTag);
  void WriteSlot(bool force);

  int m_device = -1;
  int m_video = -1;
  platform::HWND m_window = 0;
  platform::DWORD m_clientId = 0;
  CConnectionTable m_table;
  bool m_hasSlot = false;
  CFrameChannel m_channel{FrameChannelRole::Reader};
  platform::NamedMutex m_deviceMutex;
  platform::DWORD m_lastStamp = 0;
  platform::DWORD m_lastReply = 0;
  // Measured rate: bytes sent since the window began.
  std::uint64_t m_windowBytes = 0;
  platform::DWORD m_windowStart = 0;
  platform::DWORD m_lastWrite = 0;
  int m_measured = 0;
  int m_requested = kInitialRequest;
  int m_granted = 0;
};
