#pragma once
// A dialog bound to a dialog template (DialogTemplate.h), modal or modeless.
//
//   class CAboutDlg : public platform::Dialog {
//    public:
//     CAboutDlg() : Dialog(100) { Map(this).Notify(1005, BN_CLICKED, &CAboutDlg::OnLink); }
//     BOOL OnInitDialog() override { SetDlgItemText(1001, LoadString(2056)); return TRUE; }
//     void OnLink();
//   };
//   CAboutDlg dlg;  if (dlg.DoModal() == IDOK) ...
//
// Controls report to the dialog as WM_COMMAND(MAKEWPARAM(id, code), 0): buttons BN_CLICKED
// (clicks only, not SetCheck), line and text edits and spin boxes EN_CHANGE (also for text set by
// code, as single-line edits do), combo boxes CBN_SELCHANGE when the user picks an item and
// CBN_EDITCHANGE, list widgets LBN_SELCHANGE and LBN_DBLCLK. Other notifications (tree views,
// sliders) are Qt signals a dialog connects itself, through Track and SendCommand if it wants
// them in its map. Buttons 1 and 2, Return on the default button, Escape and the close button
// reach OnOK and OnCancel through their commands (the close button as WM_CLOSE first).
//
// GUI thread only.

#include <map>
#include <string>

#include <QPointer>
#include <QWidget>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Wnd.h"

class QEventLoop;

namespace platform {

class Dialog : public Wnd {
 public:
  explicit Dialog(UINT templateId, Wnd* parent = nullptr);
  ~Dialog() override;

  // Shows the dialog modal to its parent (the whole application without one) and returns the
  // EndDialog result once it ends; -1 when the template does not load or the application quit
  // (WM_QUIT) while it ran. Bus messages, timers and other windows go on while it runs.
  INT_PTR DoModal();
  // Creates the dialog modeless (shown when the template has "visibleOnCreate", else hidden
  // until ShowWindow). False when the template does not load or the window exists.
  bool Create(Wnd* parent = nullptr);
  // Modal: ends DoModal with `result` once the handler returns. Modeless: destroys the window.
  void EndDialog(INT_PTR result);

  UINT TemplateId() const { return m_templateId; }
  bool IsModal() const { return m_modal; }

  // The control with this id, or nullptr.
  QWidget* GetDlgItem(int id) const;
  template <class W>
  W* GetDlgItemAs(int id) const {
    return qobject_cast<W*>(GetDlgItem(id));
  }

  // The Windows operations on the controls by id (Controls.h); false / empty for an unknown id.
  bool SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;
  bool SetDlgItemInt(int id, UINT value, bool isSigned = true);
  // The control's text as a decimal number (blanks around it allowed); 0 with *translated FALSE
  // when it is not one or does not fit.
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, bool isSigned = true) const;
  // BST_CHECKED, BST_UNCHECKED or BST_INDETERMINATE (tri-state check boxes); sends no BN_CLICKED.
  bool CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  // Checks checkId and clears the other buttons of firstId..lastId.
  bool CheckRadioButton(int firstId, int lastId, int checkId);
  // Enables or disables a control; TRUE when it was disabled before.
  BOOL EnableDlgItem(int id, bool enable);
  // Gives the keyboard focus to a control.
  void GotoDlgCtrl(int id);

 protected:
  // WM_INITDIALOG: the controls exist; set them up here.
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // WM_INITDIALOG calls OnInitDialog, WM_COMMAND IDOK / IDCANCEL call OnOK / OnCancel, WM_CLOSE
  // sends IDCANCEL; the rest as Wnd.
  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Loads the template into `parentWidget`, creates the window, wires the controls and sends
  // WM_INITDIALOG. Property pages use it with TemplateRoot::Page and WindowStyle::Child.
  bool CreateFromTemplate(Wnd* parent, QWidget* parentWidget, TemplateRoot root, WindowStyle style);

 private:
  void WireControl(QWidget* control, int id);

  UINT m_templateId;
  Wnd* m_initialParent;
  std::map<int, QPointer<QWidget>> m_controls;
  bool m_modal = false;
  bool m_ended = false;
  INT_PTR m_result = -1;
  QEventLoop* m_loop = nullptr;
};

}  // namespace platform
