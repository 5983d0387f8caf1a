#pragma once
// A page of a property sheet or wizard (PropertySheet.h), bound to a dialog template whose root
// is a plain widget. The sheet creates the page's window when the page first becomes active
// (OnInitDialog runs then) and calls the virtuals below as the user moves and presses buttons;
// they run on the GUI thread.
//
// Wizard pages choose where Next and Back go: OnWizardNext / OnWizardBack return 0 for the next
// (previous) page in order, -1 to stay, or the template id of the page to go to.

#include <string>

#include "platform/ui/Dialog.h"

namespace platform {

class PropertySheet;

class PropertyPage : public Dialog {
 public:
  // captionId: a string-table id for the tab text; 0 takes the template's window title.
  explicit PropertyPage(UINT templateId, UINT captionId = 0);
  ~PropertyPage() override;

  // The sheet the page was added to, or nullptr.
  PropertySheet* GetParentSheet() const { return m_sheet; }
  // Marks the page changed (the sheet's Apply button follows) or unchanged.
  void SetModified(bool changed = true);
  bool IsModified() const { return m_modified; }
  // The tab text.
  std::string Caption() const;

  // The page became the active one; FALSE in a wizard skips it (the move goes on in the same
  // direction). The default returns TRUE.
  virtual BOOL OnSetActive() { return TRUE; }
  // The page is about to stop being active (another tab, Next, Back, OK, Apply); FALSE keeps it.
  virtual BOOL OnKillActive() { return TRUE; }
  // OK or Apply, for every page whose window exists; FALSE keeps the sheet open on this page.
  // The default calls OnOK and returns TRUE.
  virtual BOOL OnApply();
  // Cancel, for every page whose window exists. The default calls OnCancel.
  virtual void OnReset();
  // Cancel on the active page; FALSE refuses it. The default returns TRUE.
  virtual BOOL OnQueryCancel() { return TRUE; }
  virtual LRESULT OnWizardNext() { return 0; }
  virtual LRESULT OnWizardBack() { return 0; }
  // Finish on the active page; FALSE keeps the wizard open. The default returns TRUE.
  virtual BOOL OnWizardFinish() { return TRUE; }
  // Help on the active page.
  virtual void OnHelp() {}

 protected:
  // A page's OK and Cancel are the sheet's: the defaults do nothing (see OnApply, OnReset).
  void OnOK() override {}
  void OnCancel() override {}
  // WM_COMMAND IDOK / IDCANCEL from the page's controls go to the sheet.
  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class PropertySheet;
  bool CreateInSheet(PropertySheet* sheet, QWidget* container);

  UINT m_captionId;
  PropertySheet* m_sheet = nullptr;
  bool m_modified = false;
};

}  // namespace platform
