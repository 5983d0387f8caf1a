/*
 * Runs the wizard once from start to end inside InitInstance: take the mutex, parse the command
 * line, show the sheet, release the mutex, start the restart command. m_exitCode is the shared
 * result; it keeps its "nothing done" value unless the sheet or RunWizard changes it, and
 * ExitInstance prints and encodes it.
 */
#include "sourcewizard/ConfigApp.h"

#include <cstdio>

#include "common/ExitCodes.h"
#include "common/SuiteMessages.h"
#include "platform/process/Process.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "sourcewizard/MgrPropSheet.h"

namespace {

constexpr platform::UINT kInternalError = 61000;
constexpr platform::UINT kErrorCaption = 61001;
constexpr platform::UINT kMainProgramRuns = 61002;
constexpr platform::UINT kSheetCaption = 50010;

}  // namespace

CConfigApp::CConfigApp() : Application("tmConfig") {}

// Negative codes stay decimal, so -1 prints as "-1", while 4100 prints as "0x1004".
std::string CConfigApp::FormatExitCode(int code) {
  if (code < 0) return std::to_string(code);
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
  return text;
}

bool CConfigApp::InitInstance() {
  const auto refuse = [](platform::UINT text) {
    platform::MessageBox(platform::LoadString(text), platform::LoadString(kErrorCaption), platform::MB_OK | platform::MB_ICONSTOP);
  };
  if (m_mutex.Create(kTamrelInstanceMutex) != platform::ERROR_SUCCESS) {
    refuse(kInternalError);
    return false;
  }
  if (m_mutex.AlreadyExisted()) {
    m_mutex.Close();
    refuse(kMainProgramRuns);
    return false;
  }
  // A refused command line skips the wizard but not the restart below, since Parse keeps that
  // request.
  if (m_command.Parse(CommandLine())) RunWizard();
  // Released before the restart, because a main program started while the mutex is held would find
  // it taken.
  m_mutex.Close();
  StartRestartCommand();
  return false;
}

void CConfigApp::RunWizard() {
  CMgrPropSheet sheet(platform::LoadString(kSheetCaption), m_command.keyPath, m_command.mode, &m_exitCode);
  // The sheet is given the address of m_exitCode, so a registry fault can already stand there once
  // it is constructed.
  if (m_exitCode == kExitRegistryFault || !sheet.Usable()) return;
  if (m_command.mode == kModeDiagnostic) {
    m_exitCode = kExitDiagnostic;
    return;
  }
  // With one camera wanted and no entries in the catalogue there is nothing to ask: the default
  // source is made and the run ends as if Finish had been pressed.
  if (m_command.mode == kModeSingleCamera && sheet.Catalogue().GetCount() == 0) {
    sheet.CreateDefaultSource();
    m_exitCode = sheet.EndRun(platform::ID_WIZFINISH, m_exitCode);
    return;
  }
  sheet.CreateDefaultSource();
  m_exitCode = sheet.EndRun(sheet.DoModal(), m_exitCode);
}

void CConfigApp::StartRestartCommand() {
  if (!m_command.restartAtEnd) return;
  const std::vector<std::string> argv = RestartArgv(m_command.restartCommand);
  if (argv.empty()) return;
  platform::Process process;
  process.Start(argv);
  process.Close();
}

int CConfigApp::ExitInstance() {
  std::printf("tmConfig: result %s\n", FormatExitCode(m_exitCode).c_str());
  std::fflush(stdout);
  return ExitCodes::Encode(ExitCodes::Program::tmConfig, m_exitCode);
}
