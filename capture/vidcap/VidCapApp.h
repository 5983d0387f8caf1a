#pragma once
// CVidCapApp: the application object of tmvidcap, the capture process of one media source. It
// finds the installation's instance key, reads its command line ("<media source> CP:0x%08x:%d"),
// makes sure it is the only capture process of that media source (the instance mutex) and
// creates the hidden control window, whose end ends the process.

#include <memory>
#include <string>

#include "capture/vidcap/CaptureDlg.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/ui/Application.h"

// "556C3626_EE4B_11D4_975A_0001021CC060_%d" with the media source number.
std::string VidCapInstanceMutexName(int mediaSource);

class CVidCapApp : public platform::Application {
 public:
  CVidCapApp();
  ~CVidCapApp() override;

  int MediaSource() const { return m_mediaSource; }
  CCaptureDlg* Window() const { return m_window.get(); }
  // True when a capture thread did not end: the process must end without freeing its devices.
  bool ThreadsLeftRunning() const { return m_window && m_window->ThreadsLeftRunning(); }

 protected:
  bool InitInstance() override;
  int ExitInstance() override;
  // SIGTERM and SIGINT stop the devices before the loop ends.
  void OnTerminateRequest() override;

 private:
  bool m_instanceKeyFound = false;
  int m_mediaSource = -1;
  platform::NamedMutex m_instanceMutex;
  std::unique_ptr<CCaptureDlg> m_window;
};
