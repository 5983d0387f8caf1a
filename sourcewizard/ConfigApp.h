#pragma once
// CConfigApp: tmConfig, the media-source configuration wizard. It refuses to run while the
// main program (or another wizard) holds the suite's single-instance mutex, runs the wizard
// sheet on the configuration key of its command line in the mode given, turns the outcome into
// its exit code (ConfigCommandLine.h), and starts the "Restart=" command as it ends.
//
// The exit code is printed on stdout ("tmConfig: result 0x1004") and the exit status carries
// it through ExitCodes (Program::tmConfig).

#include <string>

#include "platform/kernel/NamedMutex.h"
#include "platform/ui/Application.h"
#include "sourcewizard/ConfigCommandLine.h"

class CConfigApp : public platform::Application {
 public:
  CConfigApp();

  int ConfigExitCode() const { return m_exitCode; }
  const ConfigCommandLine& Command() const { return m_command; }

  // "0x1004", "-1": how the code is printed.
  static std::string FormatExitCode(int code);

 protected:
  bool InitInstance() override;
  int ExitInstance() override;

 private:
  void RunWizard();
  void StartRestartCommand();

  platform::NamedMutex m_mutex;
  ConfigCommandLine m_command;
  int m_exitCode = kExitNothingDone;
};
