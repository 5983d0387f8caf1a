/*
 * Walks the check as a chain of one-shot timer ticks: OnInitDialog arms the timer, and OnTimer
 * kills it, advances m_step, runs that step and arms it again until Finish ends the dialog. Device
 * steps add their bits to m_result, from which Finish derives the closing question and the final
 * code. Since Idle and the message boxes can dispatch events in the middle of a call, m_busy holds
 * back ticks and cancels during a step, and m_ended makes both harmless once the dialog has been
 * ended.
 */
#include "installprep/PreCheckDlg.h"

#include <climits>
#include <cstdlib>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QThread>

#include "common/ProductRegistry.h"
#include "installprep/PreCheckResult.h"
#include "installprep/ProductFolders.h"
#include "installprep/ProxyBypass.h"
#include "mediasource/DirectXVersion.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

namespace {

using platform::DWORD;
using platform::UINT;

constexpr UINT kIcon = 128;
constexpr int kProgressStep = 25;
constexpr UINT kPleaseWait = 113;
constexpr UINT kCancelQuestion = 114;
constexpr UINT kCaption = 115;
constexpr UINT kDirectXQuestion = 116;
// Steps 105 to 107 do work; the next tick makes m_step 108 and goes to Finish.
constexpr UINT kLastWorkStep = 107;
constexpr DWORD kValueMax = 768;

// Gives an empty string when the key or value cannot be read or is not REG_SZ, so callers cannot
// tell a missing value from an empty one.
std::string ReadText(platform::HKEY root, const std::string& path, const char* name, DWORD max) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKey(root, path.c_str(), platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return {};
  std::string data(max, '\0');
  DWORD size = max;
  DWORD type = 0;
  const platform::LONG rc = platform::RegQueryValue(key, name, &type, reinterpret_cast<platform::BYTE*>(data.data()), &size);
  platform::RegCloseKey(key);
  if (rc != platform::ERROR_SUCCESS || type != platform::REG_SZ) return {};
  data.resize(size);
  // Copying through c_str() ends the text at its first NUL, dropping the terminator that a stored
  // size may count.
  return std::string(data.c_str());
}

// Resolves links and relative parts so that two spellings of one folder compare equal. A path that
// cannot be resolved, such as a folder not yet made, is compared as written.
std::string RealFolder(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The dynamic host-name service of the installation in `installDir`: "Service Host" under
// "Dynamic DNS" of the instance whose "Installed Dir" names the folder. Empty when none.
std::string ServiceHostOf(const std::string& installDir) {
  if (installDir.empty()) return {};
  platform::HKEY base = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, kProductBaseKey, platform::KEY_READ, &base) != platform::ERROR_SUCCESS)
    return {};
  const std::string wanted = RealFolder(installDir);
  std::string host;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD length = sizeof name;
    if (platform::RegEnumKey(base, i, name, &length) != platform::ERROR_SUCCESS) break;
    // Only subkeys whose name starts with a digit are taken as instances; others are passed over.
    if (name[0] < '0' || name[0] > '9') continue;
    const std::string instance = std::string(kProductBaseKey) + "\\" + name;
    const std::string folder = ReadText(platform::HKEY_LOCAL_MACHINE, instance, "Installed Dir", kValueMax);
    if (folder.empty() || RealFolder(folder) != wanted) continue;
    host = ReadText(platform::HKEY_LOCAL_MACHINE, instance + "\\Dynamic DNS", "Service Host", kValueMax);
    // The first instance with a matching folder decides, even when its host is empty.
    break;
  }
  platform::RegCloseKey(base);
  return host;
}

}  // namespace

CPreCheckDlg::CPreCheckDlg(std::string installDir, std::unique_ptr<PreCheckDevices> devices, ShutdownTimings timings)
    : Dialog(kPreCheckTemplate),
      m_installDir(std::move(installDir)),
      m_devices(devices ? std::move(devices) : MakeSystemPreCheckDevices()),
      m_timings(timings) {
  if (m_installDir.size() > kInstallDirMax) m_installDir.resize(kInstallDirMax);
  Map(this).Timer(&CPreCheckDlg::OnTimer);
}

CPreCheckDlg::~CPreCheckDlg() = default;

platform::BOOL CPreCheckDlg::OnInitDialog() {
  if (QWidget* widget = Widget()) widget->setWindowIcon(platform::LoadIcon(kIcon));
  if (auto* bar = GetDlgItemAs<QProgressBar>(kProgressBar)) {
    bar->setRange(0, 100);
    bar->setValue(0);
  }
  // This text is only shown; the first tick raises the step to 105 before any work runs.
  m_step = 104;
  m_result = 0;
  SetStatus(platform::LoadString(m_step));
  SetTimer(kStepTimer, kStepTimerMs);
  return TRUE;
}

void CPreCheckDlg::SetStatus(const std::string& text) { SetDlgItemText(kStatusText, text); }

void CPreCheckDlg::Tell(const std::string& line) {
  if (m_report) m_report(line);
}

int CPreCheckDlg::Ask(UINT textId, UINT flags) {
  return platform::MessageBox(this, platform::LoadString(textId), platform::LoadString(kCaption), flags);
}

// Waits without taking the user's input (a cancel waits for the step's end), so the dialog
// keeps painting while a program takes its time to close.
void CPreCheckDlg::Idle(DWORD ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < static_cast<qint64>(ms)) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, static_cast<int>(ms));
    // processEvents can return early when nothing is pending, so the short sleep keeps the loop
    // from spinning.
    if (clock.elapsed() < static_cast<qint64>(ms)) QThread::msleep(10);
  }
}

void CPreCheckDlg::OnTimer(platform::UINT_PTR id) {
  if (id != kStepTimer || m_busy || m_ended) return;
  // Stopped before the work so that no further tick falls due while a step or a question runs its
  // own event loop.
  KillTimer(kStepTimer);
  ++m_step;
  if (m_step > kLastWorkStep) {
    Finish();
    return;
  }
  m_busy = true;
  // Starting from 0, the three work steps move the bar to 25, 50 and 75.
  if (auto* bar = GetDlgItemAs<QProgressBar>(kProgressBar)) bar->setValue(std::min(100, bar->value() + kProgressStep));
  SetStatus(platform::LoadString(m_step));
  RunStep();
  m_busy = false;
  if (m_ended) return;
  // m_busy is already false here, so OnCancel asks its question instead of deferring again. It
  // arms the timer itself when the answer is not Yes, hence the return.
  if (m_cancelAsked) {
    m_cancelAsked = false;
    OnCancel();
    return;
  }
  SetTimer(kStepTimer, kStepTimerMs);
}

void CPreCheckDlg::RunStep() {
  switch (m_step) {
    case 105: CloseProgramsStep(); break;
    case 106: VideoStep(); break;
    case 107: AudioStep(); break;
    default: break;
  }
}

void CPreCheckDlg::CloseProgramsStep() {
  for (const FolderFinding& finding : SecureProductFolders(m_installDir)) Tell(finding.text);
  // Cleared before the device steps, which only add bits to it.
  m_result = 0;
  ShutdownHooks hooks;
  hooks.idle = [this](DWORD ms) { Idle(ms); };
  hooks.longWait = [this] { SetStatus(platform::LoadString(kPleaseWait)); };
  const ShutdownReport report = CloseSuitePrograms(m_timings, hooks);
  for (const std::string& line : report.asked) Tell(line);
  // A program that stays open is reported but does not stop the check.
  for (const std::string& title : report.notClosed) {
    const std::string line = "\"" + title + "\" did not close";
    SetStatus(line);
    Tell(line);
  }
}

void CPreCheckDlg::VideoStep() {
  const std::vector<std::string> devices = m_devices->VideoDevices();
  for (const std::string& name : devices) {
    SetStatus(name);
    Tell("video capture device: " + name);
    Idle(0);
  }
  if (devices.empty()) Tell("no video capture device");
  if (!devices.empty()) m_result |= kPreCheckVideoFound;
}

void CPreCheckDlg::AudioStep() {
  const std::vector<std::string> mixers = m_devices->Mixers();
  for (const std::string& name : mixers) {
    SetStatus(name);
    Tell("audio mixer: " + name);
    Idle(0);
  }
  if (mixers.empty()) Tell("no audio mixer");
  if (!mixers.empty()) m_result |= kPreCheckAudioFound;
  // Runs after the audio bit is set and leaves m_result alone: a proxy list that cannot be updated
  // is only reported.
  UpdateProxyBypass();
}

void CPreCheckDlg::UpdateProxyBypass() {
  const std::string host = ServiceHostOf(m_installDir);
  if (host.empty()) {
    Tell("proxy bypass list: no dynamic host-name service is set for this installation");
    return;
  }
  if (!IsProxyBypassHost(host)) {
    Tell("proxy bypass list: the service host \"" + host + "\" is not a host name");
    return;
  }
  const std::string list = ReadProxyOverride();
  const std::string updated = AddProxyBypassHost(list, host);
  // No desktop of this system keeps Internet settings in the store, so the key is made here
  // when it is missing: the suite's HTTP clients read the list from it.
  platform::HKEY key = nullptr;
  platform::LONG rc = platform::RegCreateKey(platform::HKEY_CURRENT_USER, kInternetSettingsKey, 0,
                                             platform::KEY_SET_VALUE, &key, nullptr);
  if (rc == platform::ERROR_SUCCESS) {
    // Written even when the list is unchanged; the size counts the terminating NUL, as REG_SZ data
    // should.
    rc = platform::RegSetValue(key, kProxyOverrideValue, platform::REG_SZ,
                               reinterpret_cast<const platform::BYTE*>(updated.c_str()),
                               static_cast<DWORD>(updated.size() + 1));
    platform::RegCloseKey(key);
  }
  if (rc != platform::ERROR_SUCCESS) {
    Tell("proxy bypass list: cannot be written (error " + std::to_string(rc) + ")");
  } else {
    Tell(updated == list ? "proxy bypass list: already holds " + host : "proxy bypass list: " + host + " added");
  }
}

void CPreCheckDlg::Finish() {
  if (m_devices->DirectXVersion() != kDirectXVersion8) {
    switch (Ask(kDirectXQuestion, platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION)) {
      // Added on top of the device bits: video and audio found give 3, which becomes 103.
      case platform::IDYES: m_result += kPreCheckInstallDirectX; break;
      case platform::IDNO: break;
      // Any answer but Yes or No cancels at once, without the closing question.
      default:
        m_ended = true;
        EndDialog(kPreCheckCancelled);
        return;
    }
  }
  const UINT question = ClosingQuestion(m_result);
  int code = m_result;
  // With only video found, m_result is 1 and question 110 is asked: Yes ends with 1, anything else
  // with 1024. A question of 0 skips the box. m_result itself keeps the findings even when the
  // code says cancelled.
  if (question != 0 && Ask(question, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
    code = kPreCheckCancelled;
  }
  m_ended = true;
  EndDialog(code);
}

void CPreCheckDlg::OnCancel() {
  if (m_ended) return;
  if (m_busy) {
    m_cancelAsked = true;  // answered once the step is over
    return;
  }
  // Holds the steps still while the question is open; any answer but Yes arms the timer again and
  // the check goes on with the next step.
  KillTimer(kStepTimer);
  if (Ask(kCancelQuestion, platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES) {
    m_ended = true;
    EndDialog(kPreCheckCancelled);
    return;
  }
  SetTimer(kStepTimer, kStepTimerMs);
}
