#include "motiondetect/MotDetApp.h"

#include <span>

#include "common/ProductRegistry.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/MotionDetector.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"

CMotDetApp::CMotDetApp() : Application("QuorMotDet") {
  if (InitProductKey(1)) m_settingsOpened = g_productSettings.OpenProductRoot(1, platform::KEY_READ | platform::KEY_WRITE);
}

CMotDetApp::~CMotDetApp() {
  m_host.reset();
  g_serverLink.Close();
  g_productSettings.CloseAll();
}

bool CMotDetApp::InitInstance() {
  RegisterSuiteMessages(SuiteProgram::MotDet);
  if (!m_settingsOpened) return false;
  g_installDir = LoadInstallDir();
  switch (m_instance.Claim(kMotDetInstance)) {
    case SingleInstance::Result::First:
    case SingleInstance::Result::OtherNotFound:  // the other copy does not answer: run as well
      break;
    case SingleInstance::Result::OtherFound:
    case SingleInstance::Result::Failed:
      return false;
  }
  SetDetectorMessageSink([](const std::string& text, const std::string& caption, platform::UINT flags) {
    return platform::MessageBox(text, caption, flags);
  });
  const std::vector<std::string>& arguments = Arguments();
  const platform::HWND mainProgram = ParseControllerWindow(
      std::span<const std::string>(arguments).subspan(arguments.empty() ? 0 : 1), CpNumberBase::HexOrDecimal);
  m_host = std::make_unique<CDetectorHost>(mainProgram);
  SetMainWnd(m_host.get());
  m_host->Create();
  return true;
}

int CMotDetApp::ExitInstance() {
  m_instance.Release();
  m_host.reset();
  SetMainWnd(nullptr);
  SetDetectorMessageSink(nullptr);
  g_serverLink.Close();
  return ExitCode();
}

void CMotDetApp::OnTerminateRequest() {
  if (m_host) {
    m_host->Shutdown();
  } else {
    platform::PostQuitMessage(0);
  }
}
