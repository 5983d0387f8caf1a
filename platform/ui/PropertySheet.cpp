/*
 * Runs a set of borrowed pages as a tabbed sheet or a wizard. Build makes the window, the buttons
 * and one empty container per page; Activate fills a container when its page is first visited.
 * Clicks, PressButton and WM_CLOSE arrive in DefaultProc, which passes them to OnButton and so to
 * ApplyAll, Navigate or EndDialog. m_containers is indexed like m_pages, so pages have to be added
 * before Build. DoModal waits in a nested event loop that EndDialog leaves, while Create returns
 * at once and EndDialog then destroys the window itself.
 */
#include "platform/ui/PropertySheet.h"

#include <algorithm>
#include <span>

#include <QEventLoop>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QVariant>

#include "platform/ui/BusPump.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/MessageBox.h"

namespace platform {
namespace {

constexpr char kDialogClass[] = "#32770";

struct ButtonSpec {
  int id;
  const char* text;
};
constexpr ButtonSpec kSheetButtons[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}, {ID_APPLY_NOW, "&Apply"}, {IDHELP, "Help"}};
constexpr ButtonSpec kWizardButtons[] = {
    {ID_WIZBACK, "< &Back"}, {ID_WIZNEXT, "&Next >"}, {ID_WIZFINISH, "Finish"}, {IDCANCEL, "Cancel"}, {IDHELP, "Help"}};

// Keeps the sheet at least as wide as its title bar needs, as a message box is: a window manager
// cuts a title longer than the window in its middle ("Change Profile Setting...on Detection
// Profile 1"). The spacer across the sheet's layout carries the width into its sizing; the title
// may change while the sheet is open (a profile's name typed).
void FitTitle(QWidget* host, QBoxLayout* layout, QSpacerItem* spacer) {
  int width = MessageBoxTitleWidth(host->windowTitle().toStdString());
  // Stays 40 pixels below the usable screen width, so a 1920-wide screen allows at most 1880.
  if (const QScreen* screen = host->screen()) width = std::min(width, screen->availableGeometry().width() - 40);
  const QMargins margins = layout->contentsMargins();
  // The spacer lies inside the layout's margins: a title needing 500 with margins of 11 on both
  // sides gives a spacer of 478.
  width = std::max(0, width - margins.left() - margins.right());
  if (spacer->sizeHint().width() == width) return;
  spacer->changeSize(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  // A layout keeps its cached size until invalidated, so changeSize alone would have no effect.
  layout->invalidate();
}

}  // namespace

PropertySheet::PropertySheet(const std::string& caption, Wnd* parent, int selectPage)
    : m_caption(caption), m_initialParent(parent), m_selectPage(selectPage) {}

PropertySheet::~PropertySheet() {
  for (PropertyPage* page : m_pages) {
    // A page may outlive the sheet, and its destructor reaches into m_pages through m_sheet. A
    // page since added to another sheet keeps that link.
    if (page->m_sheet == this) page->m_sheet = nullptr;
  }
}

void PropertySheet::AddPage(PropertyPage* page) {
  if (!page || GetPageIndex(page) >= 0) return;
  page->m_sheet = this;
  m_pages.push_back(page);
}

PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int PropertySheet::GetPageIndex(const PropertyPage* page) const {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (m_pages[static_cast<std::size_t>(i)] == page) return i;
  }
  return -1;
}

// Gives the first page made from the template, or -1, which GetPage turns into nullptr.
int PropertySheet::IndexOfTemplate(UINT templateId) const {
  for (int i = 0; i < GetPageCount(); ++i) {
    if (m_pages[static_cast<std::size_t>(i)]->TemplateId() == templateId) return i;
  }
  return -1;
}

QWidget* PropertySheet::GetDlgItem(int id) const {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second.data();
}

QWidget* PropertySheet::GetTabControl() const {
  return m_tabs ? static_cast<QWidget*>(m_tabs.data()) : static_cast<QWidget*>(m_stack.data());
}

bool PropertySheet::Build(Wnd* parent, bool modal) {
  if (GetSafeHwnd() || m_pages.empty()) return false;
  m_active = -1;
  // DoModal reads -1 after Build as "not ended yet", so a result from an earlier run must not
  // remain.
  m_result = -1;
  m_modal = modal;
  m_containers.clear();
  m_buttons.clear();

  QWidget* host = CreateHostDialog(parent ? parent->Widget() : nullptr);
  auto* layout = new QVBoxLayout(host);
  if (m_wizard) {
    m_stack = new QStackedWidget(host);
    layout->addWidget(m_stack);
  } else {
    m_tabs = new QTabWidget(host);
    layout->addWidget(m_tabs);
  }
  // One container per page; a page's own widget goes in when the page first becomes active.
  for (PropertyPage* page : m_pages) {
    auto* container = new QWidget;
    auto* inner = new QVBoxLayout(container);
    inner->setContentsMargins(0, 0, 0, 0);
    if (m_tabs) {
      m_tabs->addTab(container, QString::fromStdString(page->Caption()));
    } else {
      m_stack->addWidget(container);
    }
    m_containers.emplace_back(container);
  }
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (const ButtonSpec& spec : m_wizard ? std::span<const ButtonSpec>(kWizardButtons) : std::span<const ButtonSpec>(kSheetButtons)) {
    auto* button = new QPushButton(QString::fromUtf8(spec.text), host);
    button->setProperty(kControlIdProperty, spec.id);
    // Otherwise a focused button would take the Enter key from the default button chosen below.
    button->setAutoDefault(false);
    row->addWidget(button);
    m_buttons[spec.id] = button;
  }
  layout->addLayout(row);
  auto* titleWidth = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  layout->addSpacerItem(titleWidth);

  if (!CreateEx(kDialogClass, m_caption, host, parent, WindowStyle::Popup)) return false;
  FitTitle(host, layout, titleWidth);
  Track(QObject::connect(host, &QWidget::windowTitleChanged, [host, layout, titleWidth] { FitTitle(host, layout, titleWidth); }));
  for (auto& [id, button] : m_buttons) {
    const UINT cid = static_cast<UINT>(id);
    Track(QObject::connect(button.data(), &QPushButton::clicked, [this, cid] { SendCommand(cid, BN_CLICKED); }));
  }
  // Connected only after the tabs are in: adding the first one moves the current index from -1 to
  // 0, and OnTabChanged would activate page 0 whatever m_selectPage says.
  if (m_tabs) Track(QObject::connect(m_tabs.data(), &QTabWidget::currentChanged, [this](int index) { OnTabChanged(index); }));
  if (m_wizard) {
    // Set before the first page is activated, because its OnSetActive may call SetWizardButtons to
    // change this.
    m_buttons[ID_WIZFINISH]->hide();
    m_buttons[ID_WIZNEXT]->setDefault(true);
  } else {
    m_buttons[IDOK]->setDefault(true);
  }
  UpdateApplyButton();

  const int first = m_selectPage >= 0 && m_selectPage < GetPageCount() ? m_selectPage : 0;
  bool active = false;
  // Pages that refuse are passed over towards the end only: starting at 2 of 4 tries 2 and 3,
  // never 0 or 1. If none accepts, there is no sheet.
  for (int i = first; !active && i < GetPageCount(); ++i) active = Activate(i);
  if (!active) {
    DestroyWindow();
    return false;
  }
  SendMessage(WM_INITDIALOG, 0, 0);
  // OnInitDialog may have ended a modeless sheet, which destroys its window.
  return GetSafeHwnd() != 0;
}

// Does not ask the page being left; callers run its OnKillActive first. The new page is shown and
// m_active set before OnSetActive, so the page already finds itself active there. A refusal puts
// the previous index and tab back.
bool PropertySheet::Activate(int index) {
  PropertyPage* page = GetPage(index);
  if (!page || !m_containers[static_cast<std::size_t>(index)]) return false;
  if (!page->GetSafeHwnd() && !page->CreateInSheet(this, m_containers[static_cast<std::size_t>(index)])) return false;
  const int previous = m_active;
  auto show = [this](int i) {
    if (i < 0) return;
    // setCurrentIndex emits currentChanged before it returns; the flag keeps OnTabChanged from
    // treating this as the user's move.
    m_switching = true;
    if (m_tabs) m_tabs->setCurrentIndex(i);
    if (m_stack) m_stack->setCurrentIndex(i);
    m_switching = false;
  };
  show(index);
  m_active = index;
  if (!page->OnSetActive()) {
    m_active = previous;
    show(previous);
    return false;
  }
  return true;
}

bool PropertySheet::SetActivePage(int index) {
  if (!GetPage(index)) return false;
  if (index == m_active) return true;
  if (PropertyPage* current = GetActivePage(); current && !current->OnKillActive()) return false;
  return Activate(index);
}

void PropertySheet::OnTabChanged(int index) {
  if (m_switching || index == m_active) return;
  // The tab moved already; a page that refuses to be left takes it back.
  const int previous = m_active;
  PropertyPage* current = GetActivePage();
  // Activate restores the tab after a refused OnSetActive, but not when the page's window could
  // not be created or when OnKillActive refused, so the tab is set back here for all cases.
  if ((current && !current->OnKillActive()) || !Activate(index)) {
    m_switching = true;
    m_tabs->setCurrentIndex(previous);
    m_switching = false;
  }
}

void PropertySheet::Navigate(bool forward) {
  PropertyPage* current = GetActivePage();
  if (!current) return;
  const LRESULT choice = forward ? current->OnWizardNext() : current->OnWizardBack();
  if (choice == -1) return;
  const int start = m_active;
  // On page 2 going forward, 0 leads to page 3, while any other value is looked up as a template
  // id. An unknown id gives -1, and the wizard stays without calling OnKillActive.
  int target = choice == 0 ? start + (forward ? 1 : -1) : IndexOfTemplate(static_cast<UINT>(choice));
  if (!GetPage(target) || !current->OnKillActive()) return;
  // A page that refuses activation is skipped in the direction of the move.
  for (; GetPage(target); target += forward ? 1 : -1) {
    if (Activate(target)) return;
  }
  // No page accepted. The starting page has already had its OnKillActive, so it is activated again
  // to get the matching OnSetActive.
  Activate(start);
}

bool PropertySheet::ApplyAll() {
  if (PropertyPage* current = GetActivePage(); current && !current->OnKillActive()) return false;
  for (int i = 0; i < GetPageCount(); ++i) {
    PropertyPage* page = GetPage(i);
    // A page never visited has no window and so nothing to apply.
    if (!page->GetSafeHwnd()) continue;
    if (!page->OnApply()) {
      if (i != m_active) Activate(i);
      // Pages before the refusing one have been applied but stay marked modified. If page 2
      // refuses, pages 0 and 1 get OnApply again on the next try, so OnApply must bear repeating.
      return false;
    }
  }
  // Cleared directly, not through SetModified, so that the button is updated once after the loop.
  for (PropertyPage* page : m_pages) page->m_modified = false;
  UpdateApplyButton();
  return true;
}

void PropertySheet::UpdateApplyButton() {
  QWidget* apply = GetDlgItem(ID_APPLY_NOW);
  if (!apply) return;
  bool modified = false;
  for (PropertyPage* page : m_pages) modified = modified || page->IsModified();
  apply->setEnabled(modified);
}

// A flag left out disables its button. PSWIZB_BACK with PSWIZB_FINISH enables Back and shows
// Finish as the default in place of Next; PSWIZB_DISABLEDFINISH alone shows Finish greyed. Does
// nothing for a tabbed sheet or before the buttons are made.
void PropertySheet::SetWizardButtons(DWORD flags) {
  if (!m_wizard || m_buttons.empty()) return;
  const bool finish = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  m_buttons[ID_WIZBACK]->setEnabled((flags & PSWIZB_BACK) != 0);
  m_buttons[ID_WIZNEXT]->setEnabled((flags & PSWIZB_NEXT) != 0);
  m_buttons[ID_WIZNEXT]->setVisible(!finish);
  m_buttons[ID_WIZFINISH]->setVisible(finish);
  m_buttons[ID_WIZFINISH]->setEnabled((flags & PSWIZB_FINISH) != 0);
  m_buttons[ID_WIZFINISH]->setDefault(finish);
  m_buttons[ID_WIZNEXT]->setDefault(!finish);
}

void PropertySheet::PressButton(int buttonId) { SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(buttonId), BN_CLICKED), 0); }

void PropertySheet::OnButton(int id) {
  // A disabled button does nothing, whoever pressed it.
  if (QWidget* button = GetDlgItem(id); button && !button->isEnabled()) return;
  PropertyPage* current = GetActivePage();
  switch (id) {
    case IDOK:
      if (ApplyAll()) EndDialog(IDOK);
      break;
    case ID_APPLY_NOW:
      ApplyAll();
      break;
    case IDCANCEL:
      if (current && !current->OnQueryCancel()) break;
      // Only the active page can refuse, but every created page is reset, and before EndDialog,
      // which destroys a modeless sheet's window.
      for (PropertyPage* page : m_pages) {
        if (page->GetSafeHwnd()) page->OnReset();
      }
      EndDialog(IDCANCEL);
      break;
    case ID_WIZNEXT:
    case ID_WIZBACK:
      Navigate(id == ID_WIZNEXT);
      break;
    case ID_WIZFINISH:
      if (current && current->OnWizardFinish()) EndDialog(ID_WIZFINISH);
      break;
    case IDHELP:
      if (current) current->OnHelp();
      break;
    default:
      break;
  }
}

LRESULT PropertySheet::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      // Ids without a button in this mode are dropped: IDOK forwarded by a wizard page does
      // nothing, as a wizard has no OK button.
      if (HIWORD(wParam) <= 1 && m_buttons.count(LOWORD(wParam))) OnButton(LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      // Closing takes the Cancel path, so the active page's OnQueryCancel can keep the window
      // open.
      OnButton(IDCANCEL);
      return 0;
    default:
      return Wnd::DefaultProc(message, wParam, lParam);
  }
}

INT_PTR PropertySheet::DoModal() {
  if (QuitReceived()) return -1;
  if (!Build(m_initialParent, true)) return -1;
  // A page or OnInitDialog may have called EndDialog during Build. The loop must then not start,
  // since the call that would leave it has already happened.
  if (m_result == -1 && GetSafeHwnd() && Widget()) {
    // Qt applies modality when a window is shown, so it is set first. With a parent window only
    // that window's hierarchy is blocked, otherwise the whole application.
    Widget()->setWindowModality(m_initialParent && m_initialParent->Widget() ? Qt::WindowModal : Qt::ApplicationModal);
    ShowWindow(SW_SHOW);
    QEventLoop loop;
    m_loop = &loop;
    loop.exec(QEventLoop::DialogExec);
    // The loop lives on this stack frame, so a later EndDialog must not find the pointer.
    m_loop = nullptr;
  }
  const INT_PTR result = m_result;
  DestroyWindow();
  m_modal = false;
  m_active = -1;
  return result;
}

bool PropertySheet::Create(Wnd* parent) {
  if (!Build(parent ? parent : m_initialParent, false)) return false;
  ShowWindow(SW_SHOW);
  return true;
}

void PropertySheet::EndDialog(INT_PTR result) {
  m_result = result;
  if (!m_modal) {
    DestroyWindow();
    m_active = -1;
    return;
  }
  // A modal sheet is only hidden here; DoModal destroys it once the loop returns, after the
  // handler that ended it has finished.
  if (QWidget* widget = Widget()) widget->hide();
  if (m_loop) m_loop->exit(0);
}

}  // namespace platform
