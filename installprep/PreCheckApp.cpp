#include "installprep/PreCheckApp.h"

#include <cstdio>

#include "common/ExitCodes.h"
#include "common/SuiteMessages.h"
#include "installprep/PreCheckDlg.h"
#include "installprep/PreCheckResult.h"
#include "installprep/ProductFolders.h"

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
  const std::string installDir = InstallDirFromArguments(Arguments());
  if (!installDir.empty() && !IsUsableInstallDir(installDir)) {
    // Nothing is made or closed: the installation stops as if the user had cancelled it.
    std::fprintf(stderr, "prepkit: %s: %s\n", installDir.c_str(), kUnusableInstallDirText);
    m_code = kPreCheckCancelled;
    return false;
  }
  CPreCheckDlg dialog(installDir);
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
