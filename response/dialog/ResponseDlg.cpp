#include "response/dialog/ResponseDlg.h"

#include <atomic>
#include <system_error>

#include <QBoxLayout>
#include <QLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "common/captionbuttons/CaptionStrip.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Waitable.h"
#include "platform/process/Process.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"
#include "response/dialog/AudioPage.h"
#include "response/dialog/EmailPage.h"
#include "response/dialog/FtpPage.h"
#include "response/ResponseEditing.h"
#include "response/dialog/RunProgPage.h"
#include "response/RunnerHandover.h"

using namespace platform;

namespace {

constexpr UINT_PTR kIdleTimer = 1;

// The main program's window as the server link names it now; 0 when there is none.
HWND MainProgramWindow() {
  CServerLink link;
  HWND main = 0;
  if (link.Open(0, 0, 1, kServerLinkLookup, 0, false) == kServerLinkOpened) main = link.GetMainWindow();
  link.Close();
  return main;
}

// The process of the main program's window, held from the moment the window is known: a main
// program that ends before the watch begins has still ended for it. Null when there is none.
std::shared_ptr<Process> OpenMainProgramProcess(HWND main) {
  DWORD processId = 0;
  if (main == 0 || GetWindowThreadProcessId(main, &processId) == 0) return nullptr;
  auto process = std::make_shared<Process>();
  if (process->Open(static_cast<pid_t>(processId)) != ERROR_SUCCESS) return nullptr;
  return process;
}

}  // namespace

// The runner's way to this window: posts for the workers and the pump, a window timer for the
// idle pause, the dialog's end.
class CResponseDlg::RunnerHost : public IRunnerHost {
 public:
  explicit RunnerHost(CResponseDlg& dialog) : m_dialog(dialog) {}
  void SetWindow(HWND hwnd) { m_hwnd = hwnd; }

  void PostActionDone(DWORD token) override {
    platform::PostMessage(m_hwnd.load(), WM_RESP_ACTION_DONE, 0, static_cast<LPARAM>(token));
  }
  void SchedulePump() override { platform::PostMessage(m_hwnd.load(), WM_RESP_PUMP, 0, 0); }
  void ScheduleIdleCheck(int delayMs) override { m_dialog.SetTimer(kIdleTimer, static_cast<UINT>(delayMs)); }
  void Finish() override { m_dialog.EndRunner(); }

 private:
  CResponseDlg& m_dialog;
  std::atomic<HWND> m_hwnd{0};
};

CResponseDlg::CResponseDlg(Mode mode, int profileId, ResponseActionMask mask, Hooks hooks)
    : Dialog(kTemplateId), m_mode(mode), m_profileId(profileId), m_mask(mask == 0 ? kActionAll : mask),
      m_hooks(std::move(hooks)) {
  Map(this).Message(WM_HELP, &CResponseDlg::OnHelp);
  if (mode == Mode::Edit) {
    m_mainProgram = MainProgramWindow();
    m_mainProcess = OpenMainProgramProcess(m_mainProgram);
    Map(this).Message(WM_TAMREL_QUIT, &CResponseDlg::OnSuiteQuit);
    m_audio = std::make_unique<CAudioPage>(this, profileId);
    m_ftp = std::make_unique<CFtpPage>(this, profileId);
    m_email = std::make_unique<CEmailPage>(this, profileId);
    m_runProg = std::make_unique<CRunProgPage>(this, profileId);
    return;
  }
  m_host = std::make_unique<RunnerHost>(*this);
  const ActionEnvironment environment = m_hooks.environment;
  m_runner = std::make_unique<CResponseRunner>(
      *m_host, [environment](const ActionJob& job) { RunActionJob(job, environment); }, m_hooks.clock);
  Map(this)
      .Message(WM_RESP_FINDOTHER, &CResponseDlg::OnFindOther)
      .Message(WM_RESP_STARTPROFILE, &CResponseDlg::OnStartProfile)
      .Message(WM_RESP_ACTION_DONE, &CResponseDlg::OnActionDone)
      .Message(WM_RESP_PUMP, &CResponseDlg::OnPump)
      .Timer(&CResponseDlg::OnTimer);
}

CResponseDlg::~CResponseDlg() {
  if (m_mainWatcher.joinable()) {
    m_stopWatching.Set();
    m_mainWatcher.join();
  }
  // The workers post to the window: they end before it does.
  m_runner.reset();
  // The pages' windows live inside the dialog's: they go first.
  for (CExtPropPage* page : m_sheetPages) page->DestroyWindow();
}

bool CResponseDlg::Create() {
  if (!Dialog::Create()) return false;
  if (m_mode == Mode::Edit) {
    WatchMainProgram();
    ShowWindow(SW_SHOW);
    return true;
  }
  m_host->SetWindow(GetSafeHwnd());
  m_runner->Accept(m_profileId, m_mask);
  return true;
}

BOOL CResponseDlg::OnInitDialog() {
  if (m_mode == Mode::Run) return TRUE;
  if (QWidget* widget = Widget()) {
    widget->setWindowIcon(LoadIcon(128));
    if (auto* layout = qobject_cast<QBoxLayout*>(widget->layout())) {
      m_caption = new CaptionStrip(widget, PostSystemCommand(GetSafeHwnd()));
      m_caption->setFixedHeight(m_caption->sizeHint().height());
      layout->insertWidget(0, m_caption);
    }
  }
  BuildSheet();
  // The template's size holds the empty frame only: the dialog grows to show its pages whole.
  RelayoutTabs();
  return TRUE;
}

void CResponseDlg::RelayoutTabs() {
  QWidget* widget = Widget();
  if (widget == nullptr || m_tabs == nullptr) return;
  // A new image makes the tab row wider or taller. The layouts between the sheet and the dialog
  // keep the sizes they measured until told, also before the first show: the frame, and the
  // buttons' row beside it, follow the sheet's new hint. The dialog only grows, keeping what
  // the user gave it.
  for (QWidget* inner = m_tabs; inner != nullptr && inner != widget; inner = inner->parentWidget()) {
    if (QLayout* layout = inner->layout()) layout->invalidate();
    inner->updateGeometry();
  }
  if (QLayout* layout = widget->layout()) layout->activate();
  widget->resize(widget->size().expandedTo(widget->sizeHint()));
}

void CResponseDlg::BuildSheet() {
  QWidget* frame = GetDlgItem(kSheetFrame);
  if (frame == nullptr) return;
  // The sound page's record decides the pages; the sound page is always there.
  CExtPropPage* byAction[] = {m_audio.get(), m_email.get(), m_ftp.get(), m_runProg.get()};
  for (ResponseAction action : SheetActions(m_audio->PageMask())) {
    m_sheetPages.push_back(byAction[static_cast<int>(action)]);
  }
  m_pageValid.assign(m_sheetPages.size(), true);
  m_tabs = new QTabWidget(frame);
  // Every tab shows its whole title and image in one row: the sheet is as wide as the row, and
  // the dialog grows with it.
  m_tabs->setUsesScrollButtons(false);
  m_tabs->setElideMode(Qt::ElideNone);
  if (frame->layout() == nullptr) new QVBoxLayout(frame);
  frame->layout()->addWidget(m_tabs);
  for (std::size_t i = 0; i < m_sheetPages.size(); ++i) {
    CExtPropPage* page = m_sheetPages[i];
    auto* container = new QWidget;
    auto* inner = new QVBoxLayout(container);
    inner->setContentsMargins(0, 0, 0, 0);
    m_tabs->addTab(container, QString::fromUtf8(ActionTitle(page->Action())));
    // Images follow the action, not the tab's place.
    page->SetTabInfo(m_tabs, static_cast<int>(i), static_cast<int>(page->Action()));
    page->CreatePage(container);
  }
  m_tabs->setCurrentIndex(0);
  for (CExtPropPage* page : m_sheetPages) page->ShowTabIcon();
}

void CResponseDlg::SetPageValid(CExtPropPage* page, bool valid) {
  for (std::size_t i = 0; i < m_sheetPages.size(); ++i) {
    if (m_sheetPages[i] == page) m_pageValid[i] = valid;
  }
  bool all = true;
  for (bool pageValid : m_pageValid) all = all && pageValid;
  EnableDlgItem(IDOK, all);
}

bool CResponseDlg::AskQuitAnyway() {
  return MessageBox(this, LoadString(2019), LoadString(2020), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CResponseDlg::OnOK() {
  if (m_mode != Mode::Edit) return;
  bool allSaved = true;
  std::vector<std::pair<ResponseAction, bool>> titles;
  for (CExtPropPage* page : m_sheetPages) {
    // Every page saves, also after one has failed.
    const bool saved = page->SaveProfile();
    allSaved = allSaved && saved;
    titles.emplace_back(page->Action(), page->IsActive());
  }
  std::string description = ResponseDescription(titles);
  if (description == kNoCustomizedResponse) description = LoadString(2018);
  if (!allSaved && !AskQuitAnyway()) return;
  if (!WriteDescription(m_profileId, description) && !AskQuitAnyway()) return;
  WriteLastId(m_profileId);
  if (m_hooks.confirmed) m_hooks.confirmed();
  EndDialog(IDOK);
}

void CResponseDlg::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CResponseDlg::OnHelp(WPARAM, LPARAM) {
  if (m_tabs && m_tabs->currentIndex() >= 0 && static_cast<std::size_t>(m_tabs->currentIndex()) < m_sheetPages.size()) {
    m_sheetPages[static_cast<std::size_t>(m_tabs->currentIndex())]->SendMessage(WM_HELP, 0, 0);
  }
  return TRUE;
}

LRESULT CResponseDlg::OnSuiteQuit(WPARAM wParam, LPARAM lParam) {
  if (wParam != kQuitEverything || lParam == 0) return 0;
  // Only the main program of this installation ends the editor. It closes its server link right
  // after the QUIT, so the window it had when the editor opened counts too.
  const auto window = static_cast<HWND>(lParam);
  if (window == m_mainProgram || window == MainProgramWindow()) EndDialog(IDCANCEL);
  return 0;
}

void CResponseDlg::WatchMainProgram() {
  if (!m_mainProcess || m_stopWatching.Create("", EventReset::Manual) != ERROR_SUCCESS) return;
  std::shared_ptr<Process> process = m_mainProcess;
  const HWND self = GetSafeHwnd();
  const HWND main = m_mainProgram;
  Event* stop = &m_stopWatching;
  try {
    // No time-out: the thread sleeps until the main program ends or the editor closes.
    m_mainWatcher = std::thread([process, self, main, stop] {
      if (platform::WaitForAny({stop, process.get()}, INFINITE) == WAIT_OBJECT_0 + 1) {
        platform::PostMessage(self, WM_TAMREL_QUIT, kQuitEverything, static_cast<LPARAM>(main));
      }
    });
  } catch (const std::system_error&) {
    // Unwatched: the editor ends with the main program's QUIT only.
  }
}

LRESULT CResponseDlg::OnFindOther(WPARAM, LPARAM) { return m_runner->Ended() ? 0 : WM_RESP_FINDOTHER.Get(); }

LRESULT CResponseDlg::OnStartProfile(WPARAM profileId, LPARAM mask) {
  const bool taken = m_runner->Accept(static_cast<std::int32_t>(profileId), static_cast<std::int32_t>(mask));
  return taken ? kRequestTaken : kRequestRefused;
}

LRESULT CResponseDlg::OnActionDone(WPARAM, LPARAM token) {
  m_runner->OnActionDone(static_cast<DWORD>(token));
  return 0;
}

LRESULT CResponseDlg::OnPump(WPARAM, LPARAM) {
  m_runner->OnPump();
  return 0;
}

void CResponseDlg::OnTimer(UINT_PTR id) {
  if (id != kIdleTimer) return;
  KillTimer(kIdleTimer);
  m_runner->OnIdleCheck();
}

void CResponseDlg::EndRunner() {
  // The mutex goes first, so that the next "/run" becomes a runner itself.
  if (m_hooks.runnerEnded) m_hooks.runnerEnded();
  EndDialog(IDCANCEL);
}
