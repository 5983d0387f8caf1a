#include "capture/vidcap/CaptureDlg.h"

#include <algorithm>
#include <cstdio>

#include "capture/device/CaptureMessages.h"
#include "capture/vidcap/CaptureSourceSetup.h"
#include "common/SuiteMessages.h"
#include "mediasource/CaptureDeviceText.h"
#include "platform/bus/Bus.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

using platform::DWORD;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

constexpr int kParamStopDevice = 9;
constexpr int kParamTitle = 11;
constexpr int kParamOwnerValue3 = 3;
constexpr int kParamOwnerValue4 = 4;
constexpr int kParamOwnerConfigure = 10;
constexpr WPARAM kDisappearHide = 1;

// "tmVidcap - %s" with the title put in as text: the title comes from the registry and is
// never read as a format.
std::string WindowTitle(const std::string& format, const std::string& title) {
  const std::string pattern = format.empty() ? "tmVidcap - %s" : format;
  const std::size_t at = pattern.find("%s");
  return at == std::string::npos ? pattern : pattern.substr(0, at) + title + pattern.substr(at + 2);
}

}  // namespace

CCaptureDlg::CCaptureDlg(int mediaSource, platform::HWND controller)
    : Dialog(kTemplateId), m_mediaSource(mediaSource), m_controller(controller), m_prototypes(CreateCapturePrototype) {
  Map(this)
      .Message(WM_TAMREL_EDIT_PROFILE, &CCaptureDlg::OnEditProfile)
      .Message(WM_TAMREL_ENABLE, &CCaptureDlg::OnEnable)
      .Message(WM_TAMREL_QUIT, &CCaptureDlg::OnQuit)
      .Message(WM_TAMREL_DISAPPEAR, &CCaptureDlg::OnDisappear)
      .Message(WM_TAMREL_IDENTIFY, &CCaptureDlg::OnIdentify)
      .Message(WM_TAMREL_PING_PONG, &CCaptureDlg::OnIdentify)
      .Message(WM_TAMREL_SET_PARAM, &CCaptureDlg::OnSetParam)
      .Message(WM_TAMREL_GET_PARAM, &CCaptureDlg::OnGetParam)
      .Message(WM_CAPTURE_REQUEST_FRAME, &CCaptureDlg::OnRequestFrame)
      .Message(WM_CAPTURE_GET_FRAME, &CCaptureDlg::OnRequestFrame)
      .Message(WM_CAPTURE_ADD_CLIENT, &CCaptureDlg::OnAddClient)
      .Message(WM_CAPTURE_REMOVE_CLIENT, &CCaptureDlg::OnRemoveClient)
      .Message(WM_CAPTURE_SET_SIZE, &CCaptureDlg::OnSetSize)
      .Message(WM_CAPTURE_GET_SIZE, &CCaptureDlg::OnGetSize)
      .Message(WM_CAPTURE_SET_QUALITY, &CCaptureDlg::OnSetQuality)
      .Message(WM_CAPTURE_GET_QUALITY, &CCaptureDlg::OnGetQuality)
      .Message(WM_CAPTURE_FRAME_SIZE, &CCaptureDlg::OnFrameSize)
      .Message(WM_CAPTURE_CLIENT_COUNT, &CCaptureDlg::OnClientCount);
}

CCaptureDlg::~CCaptureDlg() {
  StopAllDevices();
  m_link.Close();
}

platform::BOOL CCaptureDlg::OnInitDialog() {
  if (QWidget* widget = Widget()) widget->setWindowIcon(platform::LoadIcon(kIconId));
  m_connections.Init(CConnectionTable::kReadOnly, 0, 0);  // the viewers dialog reads it; may be absent
  if (const int step = SetUpSource(); step != kSetUpDone) {
    // Ends without announcing itself; the main program sees no IDENTIFY. The line is for the
    // user who runs it by hand.
    std::fprintf(stderr, "tmvidcap: media source %d cannot be set up (step %d)\n", m_mediaSource, step);
    platform::PostQuitMessage(0);
    return TRUE;
  }
  m_viewers.reset();
  // Announces this window to the main program, which answers with IDENTIFY(0, main window).
  m_link.Open(GetSafeHwnd(), MakeIdentifyWord(ModuleKind::VideoCapture, m_deviceNumber), 1, kServerLinkWindowClient, 0,
              false);
  ShowWindow(platform::SW_HIDE);
  SetTopmost(true);
  return TRUE;
}

int CCaptureDlg::SetUpSource() {
  std::string directShowKind = platform::LoadString(kDirectShowKindString);
  if (directShowKind.empty()) directShowKind = kDirectShowDeviceKind;
  CaptureSourceSetup setup;
  const int step = ReadCaptureSource(m_mediaSource, directShowKind, setup);
  if (step != kSetUpDone) return step;
  m_deviceNumber = setup.deviceNumber;
  m_titleText = setup.titleText;
  SetWindowText(WindowTitle(platform::LoadString(kTitleFormatString), m_titleText));
  std::unique_ptr<CCaptureDevice> prototype =
      m_prototypes ? m_prototypes(setup.ClassKey(), m_deviceNumber, setup.detail, &m_clients) : nullptr;
  if (!prototype) return kSetUpUnknownDevice;
  const bool made = prototype->SetUp(
      m_mediaSource, [this](std::unique_ptr<CCaptureDevice> device) { return AddDevice(std::move(device)); }, this);
  return made ? kSetUpDone : kSetUpNoDevices;
}

bool CCaptureDlg::AddDevice(std::unique_ptr<CCaptureDevice> device) {
  if (!device) return false;
  device->SetControl(this);
  if (!device->StartThread()) {
    device->SetControl(nullptr);
    return false;  // freed here: its thread never ran
  }
  std::lock_guard<std::mutex> lock(m_devicesLock);
  m_devices.push_back(std::move(device));
  return true;
}

void CCaptureDlg::StopAllDevices() {
  std::vector<std::unique_ptr<CCaptureDevice>> devices;
  {
    // Off the list first: the capture threads' dependent steps find nothing from now on.
    std::lock_guard<std::mutex> lock(m_devicesLock);
    devices.swap(m_devices);
  }
  // Every thread ends before any device is freed, since an owner's thread reaches its
  // dependents and a dependent's its owner.
  bool allEnded = true;
  for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
    if (!(*it)->QuitThread(CCaptureDevice::kQuitWaitMs)) allEnded = false;
  }
  for (auto& device : devices) device->SetControl(nullptr);
  if (allEnded) {
    while (!devices.empty()) devices.pop_back();
    return;
  }
  // A thread still runs: freeing what it may touch would corrupt the process, which is about
  // to end anyway. The devices are kept for its remaining life.
  m_leftRunning = true;
  for (auto& device : devices) (void)device.release();
}

void CCaptureDlg::OnOK() { OnCancel(); }

void CCaptureDlg::OnCancel() {
  StopAllDevices();
  platform::PostQuitMessage(0);
}

bool CCaptureDlg::NotifyDependents(CCaptureDevice* owner, int code) {
  std::lock_guard<std::mutex> lock(m_devicesLock);
  return RunDependentSteps(m_devices, owner, code);
}

CCaptureDevice* CCaptureDlg::FindDevice(DWORD sourceNumber) const {
  for (const auto& device : m_devices) {
    if (static_cast<DWORD>(device->SourceNumber()) == sourceNumber) return device.get();
  }
  return nullptr;
}

CCaptureDevice* CCaptureDlg::FindClientDevice(DWORD clientId) const {
  const CaptureClient* client = FindCaptureClient(m_clients, clientId);
  return client ? FindDevice(client->sourceNumber) : nullptr;
}

CCaptureDevice* CCaptureDlg::CaptureOwner() const {
  for (auto it = m_devices.rbegin(); it != m_devices.rend(); ++it) {
    if ((*it)->IsOwnCaptureOwner()) return it->get();
  }
  return nullptr;
}

bool CCaptureDlg::FromMainProgram() const {
  // This process, the main window the server link names, or while no link is open the
  // process of the window the command line gave.
  return m_link.IsFromMainProgram() || IsMessageFromWindowProcess(m_link.IsOpen() ? 0 : m_controller.load());
}

// ---- Suite messages ----------------------------------------------------------------------------------

LRESULT CCaptureDlg::OnEditProfile(WPARAM, LPARAM) {
  if (!FromMainProgram()) return 0;
  if (!m_viewers && m_viewersFactory) m_viewers = m_viewersFactory(*this);
  if (m_viewers) m_viewers->ShowViewers(true);
  m_viewersClosed = false;
  return 0;
}

LRESULT CCaptureDlg::OnEnable(WPARAM flag, LPARAM lParam) {
  if (!FromMainProgram()) return 0;
  const DWORD source = static_cast<DWORD>(lParam);
  CCaptureDevice* device = FindDevice(source);
  if (!device) return 0;
  device->SetEnabled(flag != 0);
  if (flag != 0) return 0;
  // Disabling drops the viewers of the source; the programs' registrations stay.
  for (std::size_t i = 0; i < m_clients.size();) {
    const CaptureClient& client = *m_clients[i];
    if (client.sourceNumber != source || !IsViewerTag(client.tag)) {
      ++i;
      continue;
    }
    std::unique_ptr<CaptureClient> record;
    DWORD tag = 0;
    if (device->RemoveClient(client.id, &tag, &record) != 0) {
      ++i;
      continue;
    }
    PostViewerChange(WM_TAMREL_DELUSER, source, tag);
    DropClient(std::move(record));
  }
  return 0;
}

LRESULT CCaptureDlg::OnQuit(WPARAM wParam, LPARAM) {
  if (wParam == 0 || !FromMainProgram()) return 0;
  OnCancel();
  return 0;
}

LRESULT CCaptureDlg::OnDisappear(WPARAM wParam, LPARAM) {
  if (!FromMainProgram() || !m_viewers) return 0;
  m_viewers->ShowViewers(!(wParam == kDisappearHide || m_viewersClosed));
  return 0;
}

LRESULT CCaptureDlg::OnIdentify(WPARAM, LPARAM lParam) {
  const platform::HWND window = static_cast<platform::HWND>(lParam);
  if (FromMainProgram() || m_link.IsMainWindow(window)) m_controller = window;
  return 0;
}

LRESULT CCaptureDlg::OnSetParam(WPARAM wParam, LPARAM lParam) {
  if (!FromMainProgram()) return 0;
  CCaptureDevice* owner = CaptureOwner();
  if (!owner) return -1;
  const int code = static_cast<int>(wParam);
  const DWORD value = static_cast<DWORD>(lParam);
  CCaptureDevice* target = owner;
  if (code != kParamOwnerValue3 && code != kParamOwnerValue4 && code != kParamOwnerConfigure) {
    if (CCaptureDevice* device = FindDevice(value & 0xFFFF)) target = device;
  }
  if (code == kParamTitle && m_viewers) m_viewers->RefreshTitle(target);
  return target->SetParam(code, value);
}

LRESULT CCaptureDlg::OnGetParam(WPARAM wParam, LPARAM lParam) {
  if (!FromMainProgram()) return 0;
  CCaptureDevice* owner = CaptureOwner();
  if (!owner) return -1;
  const int code = static_cast<int>(wParam);
  CCaptureDevice* target = owner;
  if (code != kParamOwnerValue3 && code != kParamOwnerValue4) {
    if (CCaptureDevice* device = FindDevice(static_cast<DWORD>(lParam))) target = device;
  }
  return target->GetParam(code);
}

void CCaptureDlg::PostViewerChange(platform::UINT message, DWORD sourceNumber, DWORD tag) {
  const platform::HWND controller = m_controller.load();
  if (controller != 0) {
    platform::PostMessage(controller, message, MakeViewerWord(m_deviceNumber, static_cast<int>(sourceNumber)),
                          static_cast<LPARAM>(tag));
  }
}

void CCaptureDlg::DropClient(std::unique_ptr<CaptureClient> record) {
  if (m_viewers && record) m_viewers->RemoveViewer(record.get());
}
