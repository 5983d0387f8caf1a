#include "console/app/TamrelApp.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <QGuiApplication>
#include <QSessionManager>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "console/app/LeftoverPrograms.h"
#include "console/app/ModelLink.h"
#include "platform/bus/Bus.h"
#include "publishing/DynDnsUpdate.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

namespace {

constexpr platform::UINT kSplashBitmap = 174;
// The programs a killed console left end on their own once they see it gone; this bounds the
// wait before the rest are killed.
constexpr platform::DWORD kLeftProgramsWaitMs = 5000;
// The exit status of a start that failed, or of an end whose follow-up program did not start.
constexpr int kExitFailure = 1;

std::string FormatVersionLine(const std::string& versionText) {
  std::string line = platform::LoadString(2001);
  const std::size_t at = line.find("%s");
  if (at != std::string::npos) line.replace(at, 2, versionText);
  return line;
}

}  // namespace

CTamrelApp::CTamrelApp() : Application("tamrel") {
  m_instanceFound = InitProductKey(1);
  m_settings.OpenProductRoot(1, platform::KEY_READ | platform::KEY_WRITE);
  char folder[260] = "";
  ReadProductString("", "Installed Dir", "", folder, sizeof folder);
  m_installDir = folder;
}

CTamrelApp::~CTamrelApp() = default;

bool CTamrelApp::InitInstance() {
  if (!m_instanceFound) {
    std::fprintf(stderr, "tamrel: no installation is registered for this program's folder\n");
    return Fail();
  }
  if (m_installDir.empty()) {
    platform::MessageBox(platform::LoadString(2275), platform::LoadString(2062), platform::MB_OK | platform::MB_ICONSTOP);
    return Fail();
  }
  RegisterSuiteMessages(SuiteProgram::Tamrel);

  // Single instance first: nothing below touches the media-source tree while another tamrel or
  // the configuration wizard (which holds the same mutex) runs.
  InstanceClaim::Result claim = m_instance.Claim();
  MediaSourceGate gate;
  if (claim == InstanceClaim::Result::First) {
    char instance[32] = "";
    FindInstanceKey(instance, sizeof instance, 1, nullptr);
    gate.installDir = m_installDir;
    gate.instance = instance;
    gate.productKey = GetProductKey() ? GetProductKey() : "";
    gate.networkDevice = platform::LoadString(2424);
    gate.claim = &m_instance;
    switch (gate.Run(m_settings)) {
      case MediaSourceGate::Outcome::Start: break;
      case MediaSourceGate::Outcome::Stop: return false;
      case MediaSourceGate::Outcome::Failed: return Fail();
      case MediaSourceGate::Outcome::OtherInstance: claim = InstanceClaim::Result::OtherFound; break;
      case MediaSourceGate::Outcome::OtherNotFound: claim = InstanceClaim::Result::OtherNotFound; break;
    }
  }
  switch (claim) {
    case InstanceClaim::Result::First: break;
    case InstanceClaim::Result::OtherFound:
      platform::PostMessage(m_instance.OtherWindow(), WM_TAMREL_SHOW_FROM_OTHER, 0, 0);
      return false;
    case InstanceClaim::Result::OtherNotFound:
      platform::MessageBox(platform::LoadString(2458), platform::LoadString(2056), platform::MB_OK | platform::MB_ICONSTOP);
      return Fail();
    case InstanceClaim::Result::Failed: return Fail();
  }

  // A console that was killed could not end its programs: they end before this one starts its
  // own, and this one's carry its mark.
  const std::string programs = std::filesystem::path(InstallPaths::SiblingProgram(m_installDir, "tamrel")).parent_path().string();
  EndLeftPrograms(programs, kLeftProgramsWaitMs);
  MarkConsoleEnvironment();

  ReadVersionInfo(m_version, "040904b0");
  const bool tray = HasTrayOption(std::span<const std::string>(Arguments()).subspan(Arguments().empty() ? 0 : 1));
  m_model = std::make_unique<ModelLink>(m_settings, m_installDir, *this);
  m_window = std::make_unique<CManagerDlg>(*this, *m_model, m_settings);
  SetMainWnd(m_window.get());
  m_window->SetStartInTray(tray);

  const std::string versionText = BuildVersionText(m_version, m_settings.GetStringDefault(nullptr, "VersionInfo", ""));
  m_settings.SetString(nullptr, "Version", versionText.c_str());
  CreateSplash(versionText);
  if (!m_window->Create()) return Fail();
  // A session manager that ends the session asks first.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(gui, &QGuiApplication::commitDataRequest, [this](QSessionManager&) {
      if (m_window && m_window->GetSafeHwnd()) m_window->SendMessage(platform::WM_QUERYENDSESSION);
    });
  }
  return true;
}

void CTamrelApp::CreateSplash(const std::string& versionText) {
  m_splash = std::make_unique<CSplashWnd>();
  m_splash->SetProgress(QRect(346, 24, 537 - 346, 34 - 24), 5, 0x244EE4, 0x18C596, 0);
  m_splash->SetStatusFormat(346, 6, 0xFFFFFF);
  m_splash->AddLine(537, 232, FormatVersionLine(versionText), 0, -18, kAlignRight);
  if (!m_splash->Create(nullptr, kSplashBitmap)) std::fprintf(stderr, "tamrel: the splash bitmap is missing\n");
}

void CTamrelApp::SetSplashStatus(int position, platform::UINT id) {
  if (m_splash) m_splash->SetStatus(position, id);
}

void CTamrelApp::SetSplashProgress(int position) {
  if (m_splash) m_splash->SetProgressPos(position);
}

void CTamrelApp::SetSplashText(const std::string& text) {
  if (m_splash) m_splash->SetStatusText(text);
}

void CTamrelApp::ShowSplash(int command) {
  if (m_splash) m_splash->Show(command);
}

int CTamrelApp::ExitInstance() {
  m_instance.Release();
  if (m_window) {
    // A loop that ended without the shut-down (the window destroyed) still ends the children.
    if (!m_window->ShuttingDown() && m_window->GetSafeHwnd()) m_window->Shutdown(0);
    m_window->DestroyWindow();
  }
  SetMainWnd(nullptr);
  m_window.reset();
  m_model.reset();
  m_splash.reset();
  if (m_restartMode == 1 || m_restartMode == 3) RestartAfterExit();
  // Run's reset of restart mode 1 comes after the restart it asked for.
  if (m_restartMode == 1) m_restartMode = 0;
  const int status = Application::ExitInstance();
  return m_failed ? kExitFailure : status;
}

bool CTamrelApp::Fail() {
  m_failed = true;
  return false;
}

void CTamrelApp::RestartAfterExit() {
  char instance[32] = "";
  FindInstanceKey(instance, sizeof instance, 1, nullptr);
  const std::string line = m_restartMode == 1 ? ReconfigureCommandLine(m_installDir, instance)
                                              : SourceSetupCommandLine(m_installDir, true);
  // The follow-up program outlives this console by design: it is no leftover of it.
  ::unsetenv(kConsoleMarkVariable);
  if (!StartDetached(line)) {
    // The suite has ended by now: the box is the last thing this run shows.
    platform::MessageBoxAtExit(platform::LoadString(2229), platform::LoadString(2062),
                               platform::MB_OK | platform::MB_ICONEXCLAMATION);
    m_failed = true;
  }
}

int CTamrelApp::OnDisplayLost() {
  // As at the end of the desktop session: the programs are ended in order and what must
  // survive is saved; the windows themselves are gone with the display.
  std::fprintf(stderr, "tamrel: the display is gone; ending the suite\n");
  m_instance.Release();
  if (m_window && m_window->GetSafeHwnd() && !m_window->ShuttingDown()) m_window->Shutdown(0);
  // The program ends without its exit-time destructors: the daily host-name check's worker is
  // ended here instead.
  GetDynDnsUpdater().EndWorker();
  return 0;
}

void CTamrelApp::OnTerminateRequest() {
  if (m_window && m_window->GetSafeHwnd() && !m_window->ShuttingDown()) {
    m_window->Shutdown(0);
  } else {
    Application::OnTerminateRequest();
  }
}
