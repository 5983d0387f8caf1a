#pragma once
// CaptureClient: one frame client registered with the capture process (WM_CAPTURE_ADD_CLIENT),
// and the client tags it registers with.
//
// The control window keeps every client of the process in one CaptureClientList; the devices
// and the viewers dialog hold a pointer to that list. The list and its records are touched only
// on the control window's thread.

#include <ctime>
#include <memory>
#include <vector>

#include "platform/base/Win32.h"

// The tags of the suite's own programs: a program tag in the high word, a zero low word. Any
// tag with a nonzero low word is a web viewer's IPv4 address (in network order, as the web
// server's programs register it).
enum ClientTag : platform::DWORD {
  kClientTagMainProgram = 0x4D540000,
  kClientTagMotionDetector = 0x444D0000,
};

constexpr bool IsViewerTag(platform::DWORD tag) { return (tag & 0xFFFF) != 0; }

struct CaptureClient {
  static constexpr platform::DWORD kInitialValue = 35;  // size and quality at registration

  platform::WORD id = 0;  // 1..0xFFFF, unique in the process
  platform::DWORD tag = 0;
  platform::DWORD sourceNumber = 0;
  std::time_t connected = 0;
  platform::DWORD size = kInitialValue;
  platform::DWORD quality = kInitialValue;
  platform::BYTE sizeChanged = 0;
  platform::BYTE qualityChanged = 0;
};

// In registration order.
using CaptureClientList = std::vector<std::unique_ptr<CaptureClient>>;

// The record of the client id (the low 16 bits of `id`), or nullptr.
CaptureClient* FindCaptureClient(const CaptureClientList& clients, platform::DWORD id);
