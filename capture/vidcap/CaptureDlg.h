#pragma once
// CCaptureDlg: the control window of tmvidcap, a hidden modeless dialog (template 102). It sets
// the media source up from the registry (the devices, one per source), announces itself to the
// main program through its server link, keeps the process's client list, and routes the
// registered suite messages and the capture-window messages to the devices.
//
// Senders: the commands only the main program gives (QUIT, ENABLE, EDIT_PROFILE, DISAPPEAR,
// SET_PARAM, GET_PARAM, and a new controller through IDENTIFY or PING_PONG) are taken from this
// process and from the main program's (the server link's main window, or the "CP:" window while
// no link is open); from anyone else they are ignored (reply 0). The capture-window messages
// are taken from every process of the user (the bus admits no other), since the frame clients
// are the main program, the motion detector and the web server's programs.
//
// Control thread only, except the CCaptureControl members, which the capture threads call.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/device/CaptureClient.h"
#include "capture/device/CaptureControl.h"
#include "capture/device/CaptureDevice.h"
#include "capture/vidcap/CaptureDeviceKinds.h"
#include "capture/vidcap/ViewersView.h"
#include "common/ConnectionTable.h"
#include "common/ServerLink.h"
#include "platform/ui/Dialog.h"

class CCaptureDlg : public platform::Dialog, public CCaptureControl {
 public:
  static constexpr platform::UINT kTemplateId = 102;
  static constexpr platform::UINT kTitleFormatString = 1024;   // "tmVidcap - %s"
  static constexpr platform::UINT kDirectShowKindString = 1020;  // "DirectShow Device"
  static constexpr platform::UINT kIconId = 128;
  // WM_CAPTURE_FRAME_SIZE: how long a device without a format is waited for, and the longest
  // wait between two rounds of serving the other clients.
  static constexpr platform::DWORD kFrameSizeWaitMs = 10000;
  static constexpr platform::DWORD kFrameSizeSliceMs = 20;

  // mediaSource: from the command line; controller: the "CP:" window, 0 when none.
  CCaptureDlg(int mediaSource, platform::HWND controller);
  ~CCaptureDlg() override;

  // Before Create: the device classes (tests give their own) and the viewers dialog.
  void SetPrototypeFactory(CapturePrototypeFactory factory) { m_prototypes = std::move(factory); }
  void SetViewersFactory(ViewersViewFactory factory) { m_viewersFactory = std::move(factory); }

  // Reads the media source and makes its devices; the step that failed (CaptureSourceSetup.h),
  // 0 when set up. OnInitDialog runs it.
  int SetUpSource();
  // Stops and frees every device, last first. A device whose thread does not end within
  // CCaptureDevice::kQuitWaitMs is left running and kept, with every device it could reach
  // (ThreadsLeftRunning then says so); the process must end without freeing them.
  void StopAllDevices();
  // OK and Cancel: StopAllDevices, then the end of the message loop (code 0).
  void OnOK() override;
  void OnCancel() override;

  // CCaptureControl (any thread).
  platform::HWND ControlWindow() const override { return GetSafeHwnd(); }
  platform::HWND ControllerWindow() const override { return m_controller.load(); }
  bool NotifyDependents(CCaptureDevice* owner, int code) override;

  // For the viewers dialog and tests (control thread).
  int MediaSource() const { return m_mediaSource; }
  int DeviceNumber() const { return m_deviceNumber; }
  const std::string& TitleText() const { return m_titleText; }
  CaptureClientList& Clients() { return m_clients; }
  CConnectionTable& ConnectionTable() { return m_connections; }
  std::size_t DeviceCount() const { return m_devices.size(); }
  CCaptureDevice* DeviceAt(std::size_t index) const { return m_devices[index].get(); }
  // The device of a source number (all 32 bits compared), of a client id (its low word), or
  // the last device that is its own capture owner; null when none.
  CCaptureDevice* FindDevice(platform::DWORD sourceNumber) const;
  CCaptureDevice* FindClientDevice(platform::DWORD clientId) const;
  CCaptureDevice* CaptureOwner() const;
  bool ViewersClosed() const { return m_viewersClosed; }
  void SetViewersClosed(bool closed) { m_viewersClosed = closed; }
  CViewersView* Viewers() const { return m_viewers.get(); }
  bool ThreadsLeftRunning() const { return m_leftRunning; }
  const CServerLink& Link() const { return m_link; }

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  // True when the message being handled may carry a command of the main program.
  bool FromMainProgram() const;
  bool AddDevice(std::unique_ptr<CCaptureDevice> device);
  void PostViewerChange(platform::UINT message, platform::DWORD sourceNumber, platform::DWORD tag);
  // Lets the viewers dialog forget a removed client, then frees its record.
  void DropClient(std::unique_ptr<CaptureClient> record);

  platform::LRESULT OnEditProfile(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnEnable(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnQuit(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnDisappear(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnIdentify(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnSetParam(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnGetParam(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnRequestFrame(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnAddClient(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnRemoveClient(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnSetSize(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnGetSize(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnSetQuality(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnGetQuality(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnFrameSize(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnClientCount(platform::WPARAM, platform::LPARAM);

  const int m_mediaSource;
  std::atomic<platform::HWND> m_controller;
  int m_deviceNumber = -1;
  std::string m_titleText;
  CServerLink m_link;
  CConnectionTable m_connections;
  CaptureClientList m_clients;
  // Read by the capture threads (NotifyDependents) under the lock; changed only on the
  // control thread, also under it.
  mutable std::mutex m_devicesLock;
  std::vector<std::unique_ptr<CCaptureDevice>> m_devices;
  CapturePrototypeFactory m_prototypes;
  ViewersViewFactory m_viewersFactory;
  std::unique_ptr<CViewersView> m_viewers;
  bool m_viewersClosed = true;
  bool m_stopped = false;
  bool m_leftRunning = false;
};
