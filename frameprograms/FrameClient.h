#pragma once
// One remote viewer of one capture input as the suite sees it: registered with the capture
// window of the device under the viewer's IPv4 address as client tag (so the main program hears
// WM_TAMREL_ADDUSER and the capture program's viewers list shows the viewer, whose Disconnect
// ends its stream), holding a slot in the connection table, and leaving both again at Close
// (WM_TAMREL_DELUSER). The frames themselves are fetched once per input (InputFanout.h).
//
// The viewer's slot is keyed as the viewers dialog looks it up: the address field holds the
// capture device number, the port field the client id the capture window gave. The slot is
// taken before the capture window hears of the viewer, under a provisional port, so that the
// main program's share-out on ADDUSER counts it; the client id replaces that port once known.
// The viewer-limit block of the input says how many viewers it admits; the viewers of the
// device in the connection table are counted under the block's mutex, so that two viewers
// arriving at once cannot both take the last place.

#include <cstdint>
#include <string>
#include <vector>

#include "common/ConnectionTable.h"
#include "platform/base/Win32.h"

// How long the main program, and then the capture window, may take to answer one message.
inline constexpr platform::DWORD kCaptureSendTimeoutMs = 3000;

// The capture window of a device, as the main program knows it; 0 when none.
platform::HWND FindCaptureWindowOf(int device);
// The lowest device that has a live frame channel for the input; -1 when none.
int FirstDeviceWithInput(int video);
// A message to a capture window, waited for at most kCaptureSendTimeoutMs; false unanswered.
bool SendToCapture(platform::HWND window, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                   platform::DWORD& reply);

// The share the table's next share-out will give the viewer in `slot` out of `budgetKbps`, all
// used slots' requests counted (see MaxMinShares); at least 1. Needs the table's lock.
int ShareBeforeGrant(CConnectionTable& table, int slot, int budgetKbps);

class CViewerRegistration {
 public:
  enum class Outcome {
    kReady,     // registered: slot and capture window
    kNoSource,  // the capture program does not answer
    kNoInput,   // the device has no such input (or no viewer-limit block for it)
    kRefused,   // the input is not webcast (the capture window refuses viewers)
    kBusy,      // the input admits no more viewers, or the table has no free slot
  };

  CViewerRegistration() = default;
  ~CViewerRegistration();  // Close
  CViewerRegistration(const CViewerRegistration&) = delete;
  CViewerRegistration& operator=(const CViewerRegistration&) = delete;

  // Checks the viewer limit of (device, video + 1), takes a slot asking `requestKbps`, then
  // registers with `window` under `viewerTag`. Anything but kReady leaves nothing registered.
  Outcome Open(platform::HWND window, int device, int video, platform::DWORD viewerTag, int requestKbps);

  // The share this viewer is held to: the main program's grant once it came, before that the
  // share the table's share-out will give it out of `budgetKbps` (see MaxMinShares). Writes the
  // request, the measured rate and the activity tick into the slot. False when the slot is gone
  // (expired by a main program that took the viewer for silent) and could not be taken again.
  bool Update(int requestKbps, int measuredKbps, int budgetKbps, int& shareKbps);

  // Leaves the capture window (WM_CAPTURE_REMOVE_CLIENT) unless `dropped` (it dropped the
  // viewer itself), and frees the slot. Safe to call twice.
  void Close(bool dropped = false);

  platform::DWORD ClientId() const { return m_clientId; }
  int Slot() const { return m_slot; }

 private:
  Outcome Admit(platform::DWORD viewerTag, int requestKbps);
  bool OwnSlot(ConnectionSlot& slot);

  platform::HWND m_window = 0;
  int m_device = -1;
  int m_video = -1;
  platform::DWORD m_clientId = 0;
  platform::WORD m_port = 0;
  int m_slot = 0;
  CConnectionTable m_table;
};
