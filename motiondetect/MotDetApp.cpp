/*
 * Brings the detector up and down around the shared settings store and server link. The
 * constructor only records whether the settings opened, because InitInstance is the step that can
 * refuse to start. Its refusals all come before the window exists, so the exit and terminate paths
 * must cope with a null window.
 */
#include "motiondetect/MotDetApp.h"

#include <cstdlib>
#include <span>
#include <thread>

#include "common/InstanceProbe.h"
#include "common/ProductRegistry.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/MotionDetector.h"
#include "motiondetect/ui/VersionInfo.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"

namespace {
constexpr int kProbeRounds = 10;
}

CMotDetApp::CMotDetApp() : Application("QuorMotDet") {
  if (InitProductKey(1)) m_settingsOpened = g_productSettings.OpenProductRoot(1, platform::KEY_READ | platform::KEY_WRITE);
}

CMotDetApp::~CMotDetApp() {
  m_window.reset();
  g_serverLink.Close();
  g_productSettings.CloseAll();
}

platform::DWORD CMotDetApp::ProbeGapMs() {
  // TAMREL_MOTDET_PROBE_GAP_MS lets the program's tests run the ten rounds quickly.
  if (const char* gap = std::getenv("TAMREL_MOTDET_PROBE_GAP_MS")) {
    // Text without leading digits reads as 0 and so means no pause; a value such as 1500 is out of
    // range and falls through to the default.
    const long value = std::strtol(gap, nullptr, 10);
    if (value >= 0 && value <= 1000) return static_cast<platform::DWORD>(value);
  }
  return kProbeRoundGapMs;
}

bool CMotDetApp::InitInstance() {
  DetectorVersion();
  RegisterSuiteMessages(SuiteProgram::MotDet);
  if (m_instanceMutex.Create(kMotDetInstanceMutex) != platform::ERROR_SUCCESS) return false;
  if (!m_settingsOpened) return false;
  g_installDir = LoadInstallDir();
  if (m_instanceMutex.AlreadyExisted()) {
    const platform::DWORD gap = ProbeGapMs();
    // Ten enumerations, the first at once; the tenth pause is followed by none.
    if (FindOtherInstance(WM_MOTDET_FINDOTHER.Get(), kProbeRounds, gap) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(gap));
  }
  SetDetectorMessageSink([](const std::string& text, const std::string& caption, platform::UINT flags) {
    return platform::MessageBox(text, caption, flags);
  });
  const std::vector<std::string>& arguments = Arguments();
  // Word 0 is skipped. An empty list keeps offset 0, since a subspan from 1 would start past its
  // end.
  const platform::HWND mainProgram = ParseControllerWindow(
      std::span<const std::string>(arguments).subspan(arguments.empty() ? 0 : 1), CpNumberBase::HexOrDecimal);
  // Stored and registered before Create, so code that runs during Create already finds the window.
  m_window = std::make_unique<CMotDetDlg>(mainProgram);
  SetMainWnd(m_window.get());
  m_window->Create();
  return true;
}

int CMotDetApp::ExitInstance() {
  m_instanceMutex.Close();
  m_window.reset();
  SetMainWnd(nullptr);
  SetDetectorMessageSink(nullptr);
  g_serverLink.Close();
  return ExitCode();
}

void CMotDetApp::OnTerminateRequest() {
  if (m_window) {
    // With a window, ending the program is left to its Shutdown; without one, the quit message is
    // posted directly.
    m_window->Shutdown();
  } else {
    platform::PostQuitMessage(0);
  }
}
