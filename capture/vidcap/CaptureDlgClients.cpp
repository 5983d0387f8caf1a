// The capture-window messages of the control window: clients and frames.
#include <algorithm>
#include <chrono>

#include "capture/device/CaptureMessages.h"
#include "capture/vidcap/CaptureDlg.h"
#include "common/SuiteMessages.h"

using platform::DWORD;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

LRESULT Reply(DWORD word) { return static_cast<LRESULT>(word); }

}  // namespace

LRESULT CCaptureDlg::OnRequestFrame(WPARAM wParam, LPARAM lParam) {
  CCaptureDevice* device = FindDevice(static_cast<DWORD>(lParam));
  if (!device) return Reply(kCaptureUnknownSource);
  return Reply(device->RequestFrame(static_cast<DWORD>(wParam)));
}

LRESULT CCaptureDlg::OnAddClient(WPARAM wParam, LPARAM lParam) {
  const DWORD source = static_cast<DWORD>(wParam);
  CCaptureDevice* device = FindDevice(source);
  if (!device) return Reply(kCaptureUnknownSource);
  const DWORD tag = static_cast<DWORD>(lParam);
  const DWORD reply = device->AddClient(tag);
  if ((reply & 0xFFFF0000) != 0) return Reply(reply);
  PostViewerChange(WM_TAMREL_ADDUSER, source, tag);
  if (m_viewers) m_viewers->AddViewer(FindCaptureClient(m_clients, reply));
  return Reply(reply);
}

LRESULT CCaptureDlg::OnRemoveClient(WPARAM wParam, LPARAM) {
  const DWORD id = static_cast<DWORD>(wParam);
  CCaptureDevice* device = FindClientDevice(id);
  if (!device) return Reply(kCaptureUnknownSource);
  DWORD tag = 0;
  std::unique_ptr<CaptureClient> record;
  const DWORD reply = device->RemoveClient(id, &tag, &record);
  if ((reply & 0xFFFF0000) != 0) return Reply(reply);
  PostViewerChange(WM_TAMREL_DELUSER, record->sourceNumber, tag);
  DropClient(std::move(record));
  return 0;
}

LRESULT CCaptureDlg::OnSetSize(WPARAM wParam, LPARAM lParam) {
  CCaptureDevice* device = FindClientDevice(static_cast<DWORD>(wParam));
  return device ? Reply(device->SetClientSize(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam))) : 0;
}

LRESULT CCaptureDlg::OnGetSize(WPARAM wParam, LPARAM) {
  CCaptureDevice* device = FindClientDevice(static_cast<DWORD>(wParam));
  return device ? Reply(device->GetClientSize(static_cast<DWORD>(wParam))) : 0;
}

LRESULT CCaptureDlg::OnSetQuality(WPARAM wParam, LPARAM lParam) {
  CCaptureDevice* device = FindClientDevice(static_cast<DWORD>(wParam));
  return device ? Reply(device->SetClientQuality(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam))) : 0;
}

LRESULT CCaptureDlg::OnGetQuality(WPARAM wParam, LPARAM) {
  CCaptureDevice* device = FindClientDevice(static_cast<DWORD>(wParam));
  return device ? Reply(device->GetClientQuality(static_cast<DWORD>(wParam))) : 0;
}

// A source whose device has no format yet is waited for (kFrameSizeWaitMs), as its first frame
// is usually about to come. The other clients of the process are served meanwhile: the sent
// messages are handled between short waits; posted ones wait for the main loop.
LRESULT CCaptureDlg::OnFrameSize(WPARAM, LPARAM lParam) {
  const DWORD source = static_cast<DWORD>(lParam);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameSizeWaitMs);
  for (;;) {
    // Found again each time: a message handled during the wait may have changed the devices.
    CCaptureDevice* device = FindDevice(source);
    if (!device) return 0;
    const DWORD size = device->GetFrameSize();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (size != 0 || left.count() <= 0) return Reply(size);
    platform::MSG msg;
    platform::PeekMessage(&msg, 0, 0, 0, platform::PM_NOREMOVE);
    device->WaitForFormat(static_cast<DWORD>(std::min<long long>(left.count(), kFrameSizeSliceMs)));
  }
}

LRESULT CCaptureDlg::OnClientCount(WPARAM, LPARAM lParam) {
  CCaptureDevice* device = FindDevice(static_cast<DWORD>(lParam));
  return device ? Reply(device->ClientCount()) : 0;
}
