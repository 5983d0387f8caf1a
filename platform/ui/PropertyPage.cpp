#include "platform/ui/PropertyPage.h"

#include <vector>

#include <QLayout>
#include <QWidget>

#include "platform/ui/PropertySheet.h"
#include "platform/ui/StringTable.h"

namespace platform {

PropertyPage::PropertyPage(UINT templateId, UINT captionId) : Dialog(templateId), m_captionId(captionId) {}

PropertyPage::~PropertyPage() {
  // A page that ends before its sheet (a member of a derived sheet ends before the sheet's own
  // part) leaves the sheet's list, so that the sheet never reaches it afterwards.
  if (m_sheet) std::erase(m_sheet->m_pages, this);
}

void PropertyPage::SetModified(bool changed) {
  m_modified = changed;
  if (m_sheet) m_sheet->UpdateApplyButton();
}

std::string PropertyPage::Caption() const {
  if (m_captionId != 0) return LoadString(m_captionId);
  if (QWidget* widget = Widget()) return widget->windowTitle().toStdString();
  // The tab shows before the page's window exists: read the title from the template.
  std::string error;
  QWidget* probe = LoadDialogTemplate(TemplateId(), TemplateRoot::Page, nullptr, &error);
  if (!probe) return {};
  std::string title = probe->windowTitle().toStdString();
  delete probe;
  return title;
}

BOOL PropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void PropertyPage::OnReset() { OnCancel(); }

LRESULT PropertyPage::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && HIWORD(wParam) <= 1 && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    return m_sheet ? m_sheet->SendMessage(WM_COMMAND, wParam, lParam) : 0;
  }
  return Dialog::DefaultProc(message, wParam, lParam);
}

bool PropertyPage::CreateInSheet(PropertySheet* sheet, QWidget* container) {
  m_sheet = sheet;
  if (!CreateFromTemplate(sheet, container, TemplateRoot::Page, WindowStyle::Child)) return false;
  if (container->layout()) container->layout()->addWidget(Widget());
  ShowWindow(SW_SHOW);
  return true;
}

}  // namespace platform
