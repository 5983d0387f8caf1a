#include "installprep/PreCheckApp.h"

#include <cstdio>

#include "common/ExitCodes.h"
#include "common/SuiteMessages.h"
#include "installprep/PreCheckDlg.h"

CPreCheckApp::CPreCheckApp() : Application("prepkit") {}

std::string CPreCheckApp::InstallDirFromArguments(const std::vector<std::string>& arguments) {
  std::string folder;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1) folder += ' ';
    folder += arguments[i];
  }
  return folder;
}

bool CPreCheckApp::InitInstance() {
  // Sockets need no start-up here; the messages the check posts are registered up front.
  RegisterSuiteMessages(SuiteProgram::PrepKit);
  CPreCheckDlg dialog(InstallDirFromArguments(Arguments()));
  dialog.SetReport([](const std::string& line) {
    std::printf("prepkit: %s\n", line.c_str());
    std::fflush(stdout);
  });
  const platform::INT_PTR result = dialog.DoModal();
  m_code = result < 0 ? 0 : static_cast<int>(result);
  return false;
}

int CPreCheckApp::ExitInstance() {
  std::printf("prepkit: result %d\n", m_code);
  std::fflush(stdout);
  return ExitCodes::Encode(ExitCodes::Program::prepkit, m_code);
}
