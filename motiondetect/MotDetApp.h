#pragma once
// CMotDetApp: the application object of the motion detector QuorMotDet.
//
// Command line: "CP:" and the main program's window as a number ("0x" for hexadecimal, else
// decimal; what follows the number, as the ":%d" of "CP:0x%08x:%d", is ignored). Every other
// word, "/setup" and "/quiet" included, has no effect.
//
// Start: one instance per user (the mutex "{549E4580-2D71-11d4-BE18-00D0B75DC1D1}" and the
// WM_MOTDET_FINDOTHER probe); a second copy that finds the first ends silently. Without the
// product key the program ends silently too.

#include <memory>

#include "common/InstanceProbe.h"
#include "motiondetect/DetectorHost.h"
#include "platform/ui/Application.h"

class CMotDetApp : public platform::Application {
 public:
  // Opens g_productSettings on the product root when the product key is found.
  CMotDetApp();
  ~CMotDetApp() override;

  CDetectorHost* Host() const { return m_host.get(); }

 protected:
  bool InitInstance() override;
  int ExitInstance() override;
  void OnTerminateRequest() override;

 private:
  bool m_settingsOpened = false;
  SingleInstance m_instance;
  std::unique_ptr<CDetectorHost> m_host;
};
