// The main window's publishing: the dynamic host name (start-up, the host-name dialog, Update IP
// Address, the daily check), the IP notifier, and the clip list and video e-mail dialogs over the
// source tree.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "common/CaptureWindowMessages.h"
#include "console/app/ManagerDlg.h"
#include "console/app/MainLook.h"
#include "console/app/ModelLink.h"
#include "console/app/SplashWnd.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "publishing/DynDnsClient.h"
#include "publishing/IpNotifier.h"
#include "publishing/VideoMail.h"
#include "publishing/dialogs/BusyDlg.h"
#include "publishing/dialogs/ClipListDlg.h"
#include "publishing/dialogs/ClipRecordDlg.h"
#include "publishing/dialogs/HostNameDlg.h"
#include "publishing/dialogs/SignatureDlg.h"
#include "publishing/dialogs/VideoMailDlg.h"
#include "sourcetree/SourceNode.h"

namespace {

constexpr platform::UINT kVideoClip = 32829;
constexpr platform::UINT kSendVideoMail = 32854;
constexpr platform::UINT kVideoMailSignature = 32855;
// The tile menus' "New Video E-mail Signature...": the same dialog.
constexpr platform::UINT kNewVideoMailSignature = 32853;
// A capture program answers its frame size at once; one that is stopped or hung would hold the
// dialog's opening until the bus calls it hung (5 s).
constexpr platform::UINT kFrameSizeTimeoutMs = 1000;

bool IsCaptureInput(int type) {
  return type == kNodeVideoInput || type == kNodeNetworkCamera || type == kNodeScreenCapture;
}

}  // namespace

// What the clip and video e-mail dialogs need of the main window. It reads the window's state
// when asked (the tree's selection included), so one host serves every dialog: a recording
// dialog lives on after the clip list that opened it, and keeps using the host.
class PublishHost : public IClipRecordHost, public IThumbHost {
 public:
  PublishHost(ModelLink& link, CManagerDlg& window, std::string installFolder)
      : m_link(link), m_model(link.Model()), m_window(window), m_installFolder(std::move(installFolder)) {}

  std::vector<const CSourceNode*> MediaSources() const override {
    std::vector<const CSourceNode*> sources;
    for (const auto& source : m_model.MediaSources()) sources.push_back(source.get());
    return sources;
  }
  const CSourceNode* SelectedNode() const override { return m_link.SelectedNode(); }
  void LaunchSourceForNode(const CSourceNode* node) override { m_model.LaunchSourceForNode(node, true); }
  int CheckStartSource(const CSourceNode* node) override { return m_model.CheckStartSource(node, false); }

  // The capture inputs in tree order: the children of each media source and theirs.
  std::vector<const CSourceNode*> CaptureSources() const override {
    std::vector<const CSourceNode*> inputs;
    for (const auto& source : m_model.MediaSources()) {
      for (std::size_t i = 0; i < source->ChildCount(); ++i) {
        const CSourceNode* child = source->ChildAt(i);
        if (IsCaptureInput(child->Type())) inputs.push_back(child);
        for (std::size_t j = 0; j < child->ChildCount(); ++j) {
          if (IsCaptureInput(child->ChildAt(j)->Type())) inputs.push_back(child->ChildAt(j));
        }
      }
    }
    return inputs;
  }
  CFrameSource* FrameSource(int device) override {
    for (const auto& source : m_link.FrameSources()) {
      if (source && source->Device() == device) return source.get();
    }
    return nullptr;
  }
  CaptureFrameReply CaptureFrameSize(int device, int input) override {
    const platform::HWND capture = m_model.GetCaptureWindow(device);
    if (!capture) return {};
    platform::DWORD_PTR size = 0;
    if (!platform::SendMessageTimeout(capture, WM_CAPTURE_FRAME_SIZE, 0, static_cast<platform::LPARAM>(input),
                                      platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, kFrameSizeTimeoutMs, &size)) {
      return {CaptureFrameReply::Reply::NoAnswer, {}};
    }
    return {CaptureFrameReply::Reply::Answered,
            {static_cast<int>(size & 0xFFFF), static_cast<int>((size >> 16) & 0xFFFF)}};
  }
  QIcon TreeImage(int index) const override { return m_window.Look().TreeIcon(index); }
  std::string InstallFolder() const override { return m_installFolder; }

 private:
  ModelLink& m_link;
  CConsoleModel& m_model;
  CManagerDlg& m_window;
  std::string m_installFolder;
};

namespace {

// What the IP notifier's start and stop need of the main window.
class NotifierHost : public IIpNotifierHost {
 public:
  // quietWhenMissing: a notifier that is not installed at all is no error (the start-up's case).
  NotifierHost(CRegKeyTree& settings, std::string installFolder, platform::HWND window, CSplashWnd* splash,
               bool quietWhenMissing = false)
      : m_settings(settings), m_installFolder(std::move(installFolder)), m_window(window), m_splash(splash),
        m_quietWhenMissing(quietWhenMissing) {}
  std::string InstallFolder() const override { return m_installFolder; }
  platform::HWND MainWindowHandle() const override { return m_window; }
  std::string ReadDynamicHost() const override { return m_settings.GetStringDefault("Dynamic DNS", "Dynamic Host", ""); }
  bool WriteDynamicHost(const char* value) override {
    return m_settings.SetString("Dynamic DNS", "Dynamic Host", value) == platform::ERROR_SUCCESS;
  }
  void ReportStartFailure(const std::string& text, const std::string& caption) override {
    std::error_code error;
    if (m_quietWhenMissing && !std::filesystem::exists(IpNotifierCommand(m_installFolder, 0).front(), error)) return;
    if (m_splash) m_splash->Show(platform::SW_HIDE);
    platform::MessageBox(text, caption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    if (m_splash) m_splash->Show(platform::SW_SHOW);
  }

 private:
  CRegKeyTree& m_settings;
  std::string m_installFolder;
  platform::HWND m_window;
  CSplashWnd* m_splash;
  bool m_quietWhenMissing;
};

// The public page of the stored host name (all empty for none or a placeholder).
VideoMailPage PublicPage(const std::string& hostName, int port) {
  const CDynDnsClient& client = GetDynDnsClient();
  return MakeVideoMailPage(hostName, client.GetDomain(), client.GetSecondDomain(), port);
}

}  // namespace

bool ModelLink::RunIpNotifier(CSplashWnd* splash, bool force) {
  NotifierHost host(m_settings, m_installDir, m_window ? m_window->GetSafeHwnd() : 0, splash);
  IpNotifierState state{m_dynamicHostUpdates, m_model.IpNotifierWindow()};
  return ::RunIpNotifier(host, state, force);
}

void ModelLink::StartDynamicDns(CSplashWnd* splash, bool firstStart) {
  // The IP notifier is a separate program: at start-up one that is not installed is no error.
  NotifierHost host(m_settings, m_installDir, m_window ? m_window->GetSafeHwnd() : 0, splash, true);
  IpNotifierState state{false, m_model.IpNotifierWindow()};
  ::StartDynamicDns(host, state, firstStart);
  m_dynamicHostUpdates = state.autoUpdate;
}

bool ModelLink::ApplyDynamicHost(bool autoUpdate) {
  m_dynamicHostUpdates = autoUpdate;
  // A notifier that cannot be started (the user was told) leaves the updates off, and "Dynamic
  // Host" says so: the sheet then shows the box as it is, and no later start-up tries the missing
  // program again without a word.
  const bool running = RunIpNotifier(nullptr, false);
  if (!running) m_dynamicHostUpdates = false;
  return m_settings.SetString("Dynamic DNS", "Dynamic Host", m_dynamicHostUpdates ? "1" : "0") ==
             platform::ERROR_SUCCESS &&
         running;
}

void ModelLink::ShowHostNameDialog() {
  // At a start-up run by a test (the window not shown yet, the boxes answered without a user)
  // nobody would answer the question.
  if (platform::PromptsAnsweredWithoutUser() && !(m_window && m_window->IsWindowVisible())) return;
  // What the console has to say meanwhile (a module that failed to start) waits until the
  // question is answered: the boxes come one after another, each taking the keys as it shows.
  const bool outermost = !m_holdingBoxes;
  m_holdingBoxes = true;
  CHostNameDlg dialog(m_window);
  dialog.DoModal();
  if (!outermost) return;
  m_holdingBoxes = false;
  std::vector<HeldBox> held;
  held.swap(m_heldBoxes);
  for (const HeldBox& box : held) MessageBox(box.text, box.caption, box.flags);
}

void ModelLink::StartHostNameRefresh() {
  CBusyDlg busy(m_window, kBusyModeDynDns, "");
  busy.StartBackgroundUpdate();
}

bool ModelLink::HandlePublishCommand(platform::UINT id) {
  if (id == kNewVideoMailSignature) id = kVideoMailSignature;
  if (id != kSysCommandUpdateIp && id != kCommandChangeHostName && id != kVideoClip && id != kSendVideoMail &&
      id != kVideoMailSignature) {
    return false;
  }
  if (!m_window) return true;
  if (!m_publishHost) m_publishHost = std::make_shared<PublishHost>(*this, *m_window, m_installDir);
  PublishHost& host = *m_publishHost;
  const int port = m_model.WebServerPort();
  switch (id) {
    case kSysCommandUpdateIp:
      UpdateIpAddress(m_window, HostName());
      break;
    case kCommandChangeHostName:
      // The host name is changed on the Configure sheet's Dynamic DNS page.
      OpenSettings(2);
      break;
    case kVideoClip: {
      const QIcon icon = m_window->Widget() ? m_window->Widget()->windowIcon() : QIcon();
      CClipListDlg clips(m_window, host, icon, port, m_installDir);
      clips.SetImageList([this](int index) { return m_window->Look().TreeIcon(index); });
      clips.DoModal();
      break;
    }
    case kSendVideoMail:
    case kVideoMailSignature: {
      // Both need a camera: the selected input, or the input the selected item belongs to.
      int device = -1, input = -1;
      if (!GetNodeDeviceVideo(SelectedNode(), &device, &input) || device < 0 || input < 1) {
        MessageBox(platform::LoadString(2473), platform::LoadString(2056), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        break;
      }
      if (id == kSendVideoMail) {
        CVideoMailDlg mail(m_window, host, PublicPage(HostName(), port));
        mail.DoModal();
      } else {
        CSignatureDlg signature(m_window, host, PublicPage(HostName(), port));
        signature.DoModal();
      }
      break;
    }
  }
  return true;
}
