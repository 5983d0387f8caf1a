#pragma once
// CQuorRespApp: the response program. Its command line (RespCommandLine.h) edits a profile,
// edits a profile just created ("/new", deleted again at exit unless the user confirms with
// OK), or runs a profile's actions ("/run"), handing the request to a runner that exists
// (RunnerHandover.h). The application lives while its dialog does.

#include <memory>

#include "common/InstanceProbe.h"
#include "platform/ui/Application.h"
#include "response/RespCommandLine.h"

class CResponseDlg;

class CQuorRespApp : public platform::Application {
 public:
  CQuorRespApp();
  ~CQuorRespApp() override;

  const RespCommand& Command() const { return m_command; }
  bool RunMode() const { return m_runMode; }
  bool NewProfile() const { return m_newProfile; }

 protected:
  bool InitInstance() override;
  int ExitInstance() override;

 private:
  RespCommand m_command;
  bool m_runMode = false;
  bool m_newProfile = false;
  SingleInstance m_instance;
  std::unique_ptr<CResponseDlg> m_dialog;
};
