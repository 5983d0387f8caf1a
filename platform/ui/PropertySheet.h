#pragma once
// A property sheet (tabs with OK, Cancel, Apply and Help) or, in wizard mode, a wizard (Back,
// Next, Finish, Cancel and Help), built around PropertyPage objects that the caller owns.
//
//   CPgGeneral general;  CPgWebServer server;
//   platform::PropertySheet sheet("Configure", this);
//   sheet.AddPage(&general);  sheet.AddPage(&server);
//   if (sheet.DoModal() == IDOK) ...
//
// The buttons are controls of the sheet with the Windows ids (IDOK 1, IDCANCEL 2, ID_APPLY_NOW
// 12321, ID_WIZBACK 12323, ID_WIZNEXT 12324, ID_WIZFINISH 12325, IDHELP 9): GetDlgItem gives
// them, and WM_COMMAND with an id (PressButton) acts as a click. Their effect:
//   OK      the active page's OnKillActive, then OnApply of every created page in order (a FALSE
//           makes that page active and stops), then the sheet ends with IDOK;
//   Apply   the same without ending; the button is enabled while a page is modified;
//   Cancel  the active page's OnQueryCancel, then OnReset of every created page, end IDCANCEL;
//   Next / Back  the active page's OnWizardNext / OnWizardBack (0 in order, -1 stay, else a
//           template id), its OnKillActive, then the target's OnSetActive;
//   Finish  the active page's OnWizardFinish, then the sheet ends with ID_WIZFINISH;
//   Help    the active page's OnHelp.
// Escape and the close button act as Cancel. GUI thread only.

#include <map>
#include <string>
#include <vector>

#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include "platform/ui/PropertyPage.h"
#include "platform/ui/Wnd.h"

class QEventLoop;

namespace platform {

class PropertySheet : public Wnd {
 public:
  // selectPage: the index of the page shown first.
  explicit PropertySheet(const std::string& caption, Wnd* parent = nullptr, int selectPage = 0);
  ~PropertySheet() override;

  // Pages stay the caller's; add them before the sheet runs. A page belongs to one sheet at a time.
  void AddPage(PropertyPage* page);
  void SetWizardMode() { m_wizard = true; }
  bool IsWizard() const { return m_wizard; }

  // Modal; returns IDOK, IDCANCEL, ID_WIZFINISH or what EndDialog gave; -1 when it could not be
  // shown or the application quit while it ran.
  INT_PTR DoModal();
  // Modeless; the window ends (and Result() tells how) when a button ends the sheet.
  bool Create(Wnd* parent = nullptr);
  // Ends the sheet with `result` (the window is destroyed).
  void EndDialog(INT_PTR result);
  // How the last run ended; -1 while running or before.
  INT_PTR Result() const { return m_result; }

  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  PropertyPage* GetPage(int index) const;
  int GetPageIndex(const PropertyPage* page) const;
  int GetActiveIndex() const { return m_active; }
  PropertyPage* GetActivePage() const { return GetPage(m_active); }
  // Makes a page active (OnKillActive of the current one first); false when refused.
  bool SetActivePage(int index);
  bool SetActivePage(PropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

  // PSWIZB_BACK, PSWIZB_NEXT, PSWIZB_FINISH, PSWIZB_DISABLEDFINISH: which wizard buttons are
  // enabled; Finish takes Next's place while one of the finish flags is given.
  void SetWizardButtons(DWORD flags);
  // As a click on a button.
  void PressButton(int buttonId);
  // A button of the sheet, or nullptr.
  QWidget* GetDlgItem(int id) const;
  // The tab widget (normal mode) or the page stack (wizard).
  QWidget* GetTabControl() const;
  void SetTitle(const std::string& title) { SetWindowText(title); }

 protected:
  // After the first page is active.
  virtual BOOL OnInitDialog() { return TRUE; }
  // The buttons' commands, WM_CLOSE as Cancel, WM_INITDIALOG.
  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class PropertyPage;
  bool Build(Wnd* parent, bool modal);
  bool Activate(int index);
  void Navigate(bool forward);
  bool ApplyAll();
  void OnButton(int id);
  void OnTabChanged(int index);
  void UpdateApplyButton();
  int IndexOfTemplate(UINT templateId) const;

  std::string m_caption;
  Wnd* m_initialParent;
  int m_selectPage;
  bool m_wizard = false;
  std::vector<PropertyPage*> m_pages;
  std::vector<QPointer<QWidget>> m_containers;
  std::map<int, QPointer<QPushButton>> m_buttons;
  QPointer<QTabWidget> m_tabs;
  QPointer<QStackedWidget> m_stack;
  int m_active = -1;
  bool m_switching = false;
  bool m_modal = false;
  INT_PTR m_result = -1;
  QEventLoop* m_loop = nullptr;
};

}  // namespace platform
