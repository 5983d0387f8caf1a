// The per-source pages of a capture device, written by the suite's page generator
// (publishing/WebPageGenerator.h), and the mobile pages beside them.
#include <vector>

#include "common/CaptureWindowMessages.h"
#include "console/model/ConsoleModel.h"
#include "platform/bus/Bus.h"
#include "publishing/MobilePages.h"
#include "publishing/WebPageGenerator.h"

void CConsoleModel::WriteSourcePages(int device, bool restore) {
  if (device < 0) return;
  const platform::HWND capture = GetCaptureWindow(device);
  if (!capture) return;
  // The frame size of every camera on the device, as its capture program reports it (0 x 0 when
  // it does not answer); the size table keeps the same pairs for the dynamic index. Cameras are
  // held by position: the list is fixed after the build, and the frame-size query only waits (it
  // handles no posted message).
  std::vector<const CSourceNode*> cameras(m_cameras.begin(), m_cameras.end());
  std::vector<FrameSize> sizes(cameras.size());
  std::vector<std::size_t> onDevice;
  for (std::size_t i = 0; i < m_cameras.size(); ++i) {
    int cameraDevice = -1;
    int input = 0;
    if (!GetNodeDeviceVideo(m_cameras[i], &cameraDevice, &input) || cameraDevice != device) continue;
    platform::DWORD_PTR size = 0;
    if (!platform::SendMessageTimeout(capture, WM_CAPTURE_FRAME_SIZE, 0, static_cast<platform::LPARAM>(input - 1),
                                      platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, kFrameSizeTimeoutMs, &size)) {
      size = 0;
    }
    sizes[i] = {static_cast<int>(size & 0xFFFF), static_cast<int>((size >> 16) & 0xFFFF)};
    if (i < m_cameraSizes.size()) m_cameraSizes[i] = {sizes[i].width, sizes[i].height};
    onDevice.push_back(i);
  }
  ::WriteSourcePages(PageSite(), device, cameras, sizes, m_settings.rateValue);

  CMobilePages mobile(InstallDir());
  for (const std::size_t i : onDevice) mobile.WriteCameraPages(m_cameras[i], static_cast<int>(i), m_settings.dynIndexName.c_str());
  if (restore) {
    std::vector<std::pair<std::size_t, int>> restores;
    for (const std::size_t i : onDevice) restores.emplace_back(i, m_cameras[i]->m_autostart);
    for (const auto& [index, on] : restores) {
      if (index < m_cameras.size()) SetWebcasting(m_cameras[index], on != 0, false);
    }
  }
  if (m_settings.useJsIndex) m_view->WriteDynamicIndex();
}

void CConsoleModel::WriteMobileIndexPages() {
  CMobilePages mobile(InstallDir());
  std::vector<const CSourceNode*> cameras(m_cameras.begin(), m_cameras.end());
  mobile.WriteIndexPages(m_settings.dynIndexName.c_str(), cameras.data(), static_cast<int>(cameras.size()),
                         m_settings.dynIndexMdLogs);
}
