/*
 * Drives the switcher diagnostic and serves as its view. A visit sets a short timer, the timer
 * posts WM_RUN_TESTS, and OnRunTests runs the tests to their end on the same thread, calling back
 * into SetText, ShowFailure, Pause and the other view methods. m_started holds back a second
 * automatic start, while m_running turns away a run requested during another. The visibility of
 * the Repeat button records a failure, and IdleButtons reads it to decide whether Next may appear.
 */
#include "sourcewizard/DiagnosticPage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include "platform/ui/MessageBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StringTable.h"
#include "sourcewizard/ComPortPage.h"
#include "sourcewizard/ConnectionPage.h"
#include "sourcewizard/DevicePage.h"
#include "sourcewizard/MgrPropSheet.h"

namespace {

constexpr int kRepeat = 1151;
constexpr int kAddSwitcher = 1153;
constexpr platform::UINT_PTR kStartTimer = 1;
constexpr platform::UINT kStartDelayMs = 100;
constexpr int kPauseDivisor = 12;

QColor ColourOf(DiagnosticColour colour) {
  switch (colour) {
    case DiagnosticColour::Red: return QColor(255, 0, 0);
    case DiagnosticColour::Green: return QColor(0, 150, 0);
    // An invalid colour stands for the page's normal text colour; SetText tests for it.
    default: return QColor();
  }
}

}  // namespace

CMSrcDiagnosticPage1::CMSrcDiagnosticPage1() : PropertyPage(IDD_TESTS) {
  Map(this)
      .Message(WM_RUN_TESTS, &CMSrcDiagnosticPage1::OnRunTests)
      .Notify(kRepeat, platform::BN_CLICKED, &CMSrcDiagnosticPage1::OnRepeat)
      .Notify(kAddSwitcher, platform::BN_CLICKED, &CMSrcDiagnosticPage1::OnAddSwitcher)
      .Timer(&CMSrcDiagnosticPage1::OnTimer);
}

void CMSrcDiagnosticPage1::Reset() {
  m_started = false;
  m_failureShown = false;
  m_colour = DiagnosticColour::Normal;
}

platform::BOOL CMSrcDiagnosticPage1::OnInitDialog() {
  for (int id : {kPortTitle, kSwitcherTitle, kInputTitle}) {
    if (auto* label = GetDlgItemAs<QLabel>(id)) {
      QFont font = label->font();
      font.setBold(true);
      label->setFont(font);
    }
  }
  return TRUE;
}

platform::BOOL CMSrcDiagnosticPage1::OnSetActive() {
  g_pSheet->SetConfiguringTitle(g_pSheet->DevicePage().SelectedText());
  g_pSheet->RestoreLayout(*this);
  g_pSheet->FitPage(*this, {1145, 1144, 1146, 1147, 1149, 1148, 1152, 1151});
  IdleButtons();
  platform::ShowWindow(GetDlgItem(kAddSwitcher), platform::SW_HIDE);
  ClearFailure();
  // The delay lets the page appear before the tests take over the thread.
  SetTimer(kStartTimer, kStartDelayMs);
  return TRUE;
}

void CMSrcDiagnosticPage1::OnTimer(platform::UINT_PTR id) {
  if (id != kStartTimer) return;
  // The timer would repeat, so the first tick ends it.
  KillTimer(kStartTimer);
  if (m_started) return;
  m_started = true;
  // Posted, not called, so that the timer handler returns before the long run begins. The last
  // argument tells the run whether a chain is active.
  PostMessage(WM_RUN_TESTS, 1, g_pSheet->Sources().ChainActive() ? 1 : 0);
}

void CMSrcDiagnosticPage1::RunningButtons() {
  CMgrPropSheet& sheet = *g_pSheet;
  sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
  for (int id : {platform::IDCANCEL, platform::ID_WIZBACK, platform::ID_WIZNEXT}) {
    // Enabled although hidden, because IdleButtons later changes visibility only. A button that
    // ShowFailure disables during the run therefore stays disabled after it.
    sheet.EnableButton(id, true);
    sheet.ShowButton(id, platform::SW_HIDE);
  }
  sheet.ShowButton(platform::ID_WIZFINISH, platform::SW_HIDE);
}

void CMSrcDiagnosticPage1::IdleButtons() {
  CMgrPropSheet& sheet = *g_pSheet;
  sheet.ShowButton(platform::IDCANCEL, platform::SW_SHOW);
  sheet.ShowButton(platform::ID_WIZBACK, platform::SW_SHOW);
  const QWidget* repeat = GetDlgItem(kRepeat);
  // Next stays hidden as long as Repeat is shown. isHidden looks at the button's own state,
  // whereas isVisible would also depend on its parents.
  sheet.ShowButton(platform::ID_WIZNEXT, repeat && !repeat->isHidden() ? platform::SW_HIDE : platform::SW_SHOW);
  sheet.ShowButton(platform::ID_WIZFINISH, platform::SW_HIDE);
}

platform::LRESULT CMSrcDiagnosticPage1::OnRunTests(platform::WPARAM, platform::LPARAM lParam) {
  // Pause processes events during a run, so a second WM_RUN_TESTS can arrive here before the first
  // has finished; it is dropped.
  if (m_running) return 0;
  m_running = true;
  RunningButtons();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  CMgrPropSheet& sheet = *g_pSheet;
  CSwitcherDiagnostic run(sheet.Tree(), *this);
  m_outcome = run.Run(lParam == 1, sheet.Mode() == kModeFullWizardAdvanced, sheet.ConnectionPage().Mx8Advanced(),
                      sheet.ComPortPage().ListedPorts());
  if (m_outcome.offerAnotherSwitcher) platform::ShowWindow(GetDlgItem(kAddSwitcher), platform::SW_SHOW);
  QApplication::restoreOverrideCursor();
  m_running = false;
  ++m_runsFinished;
  IdleButtons();
  return 0;
}

void CMSrcDiagnosticPage1::OnRepeat() {
  ClearFailure();
  // Goes past m_started, which guards only the start by timer.
  PostMessage(WM_RUN_TESTS, 1, 1);
}

void CMSrcDiagnosticPage1::OnAddSwitcher() {
  CMgrPropSheet& sheet = *g_pSheet;
  const std::string port = sheet.ComPortPage().SelectedPort();
  // The entry is taken out only when a chain begins; for a further switcher it is already gone and
  // an empty text is passed. Entry and chain must change together, since the connection page adds
  // 1 to its rows while a chain is active.
  const std::string first = sheet.Sources().ChainActive() ? std::string() : sheet.ConnectionPage().TakeFirstEntry();
  sheet.Sources().BeginOrExtendChain(port, first);
  // Takes the port off the COM port page, so the next switcher cannot be given the same one.
  sheet.ComPortPage().RemovePort(port);
  // Lets the tests start again when the user comes back with the next switcher.
  m_started = false;
  const int target = sheet.GetPageIndex(&sheet.ConnectionPage());
  sheet.SetActivePage(target);
}

platform::LRESULT CMSrcDiagnosticPage1::OnWizardNext() {
  CMgrPropSheet& sheet = *g_pSheet;
  if (MediaSourceRecord* current = sheet.Tree().Current()) sheet.ShowDeviceAdvice(this, current->CaptureDevice.Str());
  return sheet.CurrentIsDirectShow() ? static_cast<platform::LRESULT>(IDD_DSHOW_TEST) : 0;
}

platform::LRESULT CMSrcDiagnosticPage1::OnWizardBack() {
  CMgrPropSheet& sheet = *g_pSheet;
  m_started = false;
  if (sheet.Tree().Current()) {
    // The connection is closed before the objects that use it are deleted.
    sheet.Tree().Disconnect(DisconnectMode::CloseOnly);
    // In a chain, Back removes just the last switcher, and Sources then forgets it so as not to
    // keep a reference to a deleted object. In other cases the whole current source goes.
    if (sheet.Sources().ChainActive() && sheet.Sources().LastSwitcher()) {
      sheet.Tree().DeleteSwitcher(sheet.Sources().LastSwitcher());
      sheet.Sources().ForgetLastSwitcher();
    } else {
      sheet.Sources().DeleteCurrent();
    }
  }
  return 0;
}

platform::BOOL CMSrcDiagnosticPage1::OnQueryCancel() {
  return g_pSheet->QueryCancel(this, g_pSheet->CurrentHasChanges());
}

void CMSrcDiagnosticPage1::ClearFailure() {
  CMgrPropSheet& sheet = *g_pSheet;
  sheet.EnableButton(platform::ID_WIZNEXT, true);
  sheet.SetDefaultButton(platform::ID_WIZNEXT);
  sheet.EnableButton(platform::ID_WIZFINISH, true);
  // IdleButtons reads this button's state, so hiding it is also what allows Next to be shown
  // again.
  platform::ShowWindow(GetDlgItem(kRepeat), platform::SW_HIDE);
  platform::ShowWindow(GetDlgItem(kBanner), platform::SW_HIDE);
  m_failureShown = false;
}

std::string CMSrcDiagnosticPage1::Text(platform::UINT id) { return platform::LoadString(id); }

// A text takes the colour of the moment it is set in, and keeps it until it is set again.
void CMSrcDiagnosticPage1::SetText(int control, const std::string& text) {
  SetDlgItemText(control, text);
  QWidget* widget = GetDlgItem(control);
  QWidget* page = Widget();
  if (!widget || !page) return;
  // Starting from the page's palette, not the control's own, drops a colour left from an earlier
  // text when the colour is now Normal.
  QPalette palette = page->palette();
  if (const QColor c = ColourOf(m_colour); c.isValid()) palette.setColor(QPalette::WindowText, c);
  widget->setPalette(palette);
}

void CMSrcDiagnosticPage1::SetColour(DiagnosticColour colour) { m_colour = colour; }

void CMSrcDiagnosticPage1::Repaint() {
  // repaint draws at once, whereas update would wait for the event loop, which the run reaches
  // only in its pauses.
  if (QWidget* page = Widget()) page->repaint();
}

void CMSrcDiagnosticPage1::ShowFailure(const std::string& text) {
  CMgrPropSheet& sheet = *g_pSheet;
  // The wizard cannot go on or finish until ClearFailure enables these again.
  sheet.EnableButton(platform::ID_WIZNEXT, false);
  sheet.EnableButton(platform::ID_WIZFINISH, false);
  m_failureShown = true;
  platform::ShowWindow(GetDlgItem(kRepeat), platform::SW_SHOW);
  ShowBanner(text);
  GotoDlgCtrl(kRepeat);
  Repaint();
}

void CMSrcDiagnosticPage1::ShowBanner(const std::string& text) {
  SetText(kBanner, text);
  platform::ShowWindow(GetDlgItem(kBanner), platform::SW_SHOW);
}

void CMSrcDiagnosticPage1::Message(const std::string& text, const std::string& caption) {
  platform::MessageBox(this, text, caption, platform::MB_OK | platform::MB_ICONSTOP);
}

// The run's pauses keep the page painting and the bus answered, without the user's input.
void CMSrcDiagnosticPage1::Pause(platform::DWORD ms) {
  // A pause of 600 ms lasts 600 / 12 = 50 ms. Below 12 ms the division gives 0, yet the loop body
  // still processes events once.
  const qint64 wait = ms / kPauseDivisor;
  QElapsedTimer clock;
  clock.start();
  do {
    // Clicks and keys are left in the queue and delivered after the run, so no handler can change
    // the page in the middle of a test.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    // The short sleep keeps the loop from using the processor fully when no events are waiting.
    if (clock.elapsed() < wait) QThread::msleep(5);
  } while (clock.elapsed() < wait);
}
