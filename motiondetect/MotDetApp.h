#pragma once
// CMotDetApp: the application object of the motion detector QuorMotDet.
//
// Command line: "CP:" and the main program's window as a number ("0x" for hexadecimal, else
// decimal; what follows the number, as the ":%d" of "CP:0x%08x:%d", is ignored). Every other
// word, "/setup" and "/quiet" included, has no effect.
//
// Start, in this order: the version record; the single-instance mutex
// "{549E4580-2D71-11d4-BE18-00D0B75DC1D1}" (the program ends silently when it cannot be made);
// the product settings (it ends silently without the product key); the install folder; when the
// mutex existed, the WM_MOTDET_FINDOTHER probe of every top-level window, at once and after each
// of ten one-second pauses but the last (a copy that finds the first ends silently; one that
// finds none runs as well); then the main window, hidden.

#include <memory>

#include "motiondetect/ui/MotDetDlg.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/ui/Application.h"

class CMotDetApp : public platform::Application {
 public:
  // Opens g_productSettings on the product root when the product key is found.
  CMotDetApp();
  ~CMotDetApp() override;

  CMotDetDlg* MainWindow() const { return m_window.get(); }

  // The instance probe's pause between rounds (tests shorten it).
  static platform::DWORD ProbeGapMs();

 protected:
  bool InitInstance() override;
  int ExitInstance() override;
  void OnTerminateRequest() override;

 private:
  bool m_settingsOpened = false;
  platform::NamedMutex m_instanceMutex;
  std::unique_ptr<CMotDetDlg> m_window;
};
