/*
 * Starts the program as its command line asks, either as a runner of a profile's actions or as the
 * profile's editor, and tidies up at the end. InitInstance fills the hooks and creates the dialog;
 * the dialog calls back through them, changing m_instance and m_newProfile, which ExitInstance
 * then acts on.
 */
#include "response/dialog/QuorRespApp.h"

#include "common/ProductRegistry.h"
#include "common/SuiteMessages.h"
#include "response/dialog/EmailPage.h"
#include "response/dialog/ResponseDlg.h"
#include "response/ResponseEditing.h"
#include "response/RunnerHandover.h"

// The product key is found once, from the programs folder one level below the installation.
CQuorRespApp::CQuorRespApp() : Application("QuorResp") { InitProductKey(1); }

CQuorRespApp::~CQuorRespApp() = default;

bool CQuorRespApp::InitInstance() {
  RegisterSuiteMessages(SuiteProgram::Resp);
  if (CommandLine().empty()) return false;
  m_command = ParseRespCommandLine(CommandLine());
  if (m_command.mode == RespMode::Exit) return false;

  CResponseDlg::Hooks hooks;
  if (m_command.mode == RespMode::Run) {
    m_runMode = true;
    // Any result but Runner ends this process before it makes a dialog.
    if (ClaimOrHandOver(m_instance, m_command.profileId, m_command.mask) != RunStart::Runner) return false;
    hooks.runnerEnded = [this] { m_instance.Release(); };
    hooks.environment.messageBox = ShowMailerMessage;
  } else {
    m_newProfile = m_command.mode == RespMode::New;
    hooks.confirmed = [this] { m_newProfile = false; };
  }
  const auto mode = m_runMode ? CResponseDlg::Mode::Run : CResponseDlg::Mode::Edit;
  m_dialog = std::make_unique<CResponseDlg>(mode, m_command.profileId, m_command.mask, std::move(hooks));
  if (!m_dialog->Create()) {
    m_dialog.reset();
    return false;
  }
  SetMainWnd(m_dialog.get());
  return true;
}

int CQuorRespApp::ExitInstance() {
  m_instance.Release();
  m_dialog.reset();
  // m_newProfile is still true only if OK was never confirmed. The dialog and its pages are gone
  // before the key is deleted.
  if (m_newProfile && m_command.profileId >= 0) DeleteProfileKey(m_command.profileId);
  return ExitCode();
}
