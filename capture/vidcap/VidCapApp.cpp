/*
 * Starts and ends one capture process. The constructor looks up the installation, InitInstance
 * reads the command line, claims the mutex named after the media source and only then creates the
 * control window. ExitInstance stops the devices, closes the mutex and frees the window, in that
 * order. A window whose capture threads are still running is kept, because those threads still use
 * its devices.
 */
#include "capture/vidcap/VidCapApp.h"

#include <cstdio>

#include "capture/vidcap/CaptureViewers.h"
#include "common/ProductRegistry.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "mediasource/dialogs/SettingsDialogs.h"

std::string VidCapInstanceMutexName(int mediaSource) {
  return "556C3626_EE4B_11D4_975A_0001021CC060_" + std::to_string(mediaSource);
}

CVidCapApp::CVidCapApp() : Application("tmvidcap") {
  // The programs live in the "programs" folder one level below the installation.
  m_instanceKeyFound = InitProductKey(1);
}

CVidCapApp::~CVidCapApp() = default;

bool CVidCapApp::InitInstance() {
  if (!m_instanceKeyFound) {
    std::fprintf(stderr, "tmvidcap: no installation is registered for this program's folder\n");
    return false;
  }
  RegisterSuiteMessages(SuiteProgram::VidCap);
  const std::vector<std::string>& argv = Arguments();
  // Skips the program name. The empty list is handled apart because subspan(1) needs at least one
  // element.
  const std::span<const std::string> args =
      argv.empty() ? std::span<const std::string>() : std::span<const std::string>(argv).subspan(1);
  m_mediaSource = ParseMediaSourceNumber(args);
  const platform::HWND controller = ParseControllerWindow(args, CpNumberBase::Detect);
  auto window = std::make_unique<CCaptureDlg>(m_mediaSource, controller);
  window->SetViewersFactory(&CCaptureViewers::Make);
  // Another tmvidcap serves this media source: end without touching it.
  if (m_instanceMutex.Create(VidCapInstanceMutexName(m_mediaSource)) != platform::ERROR_SUCCESS ||
      m_instanceMutex.AlreadyExisted()) {
    // Gives up the handle to the other process's mutex; the local window was not yet created and
    // is freed on return.
    m_instanceMutex.Close();
    return false;
  }
  // The cards' settings dialogs (SET_PARAM 1, 2 and 10) are this program's Qt dialogs.
  InstallSettingsDialogs();
  m_window = std::move(window);
  SetMainWnd(m_window.get());
  return m_window->Create();
}

int CVidCapApp::ExitInstance() {
  if (m_window) m_window->StopAllDevices();
  m_instanceMutex.Close();
  // Must come after StopAllDevices, since only then is it known which threads did not end.
  if (m_window && !m_window->ThreadsLeftRunning()) m_window.reset();
  return Application::ExitInstance();
}

void CVidCapApp::OnTerminateRequest() {
  if (m_window) {
    m_window->OnCancel();
  } else {
    Application::OnTerminateRequest();
  }
}
