/*
 * Gives a setup page its tool tips, help and complaint box. The constructor routes WM_HELP to the
 * page, OnInitDialog fills the tips once the controls exist, and both help handlers end in one
 * posted message.
 */
#include "motiondetect/ui/ExtPropPage.h"

#include <QWidget>

#include "common/SuiteMessages.h"
#include "motiondetect/MotDetGlobals.h"
#include "platform/bus/Bus.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

void PostDetectorHelp(int topic) {
  // Without a known main window the request is dropped.
  const platform::HWND main = g_serverLink.GetMainWindow();
  if (main != 0) platform::PostMessage(main, WM_TAMREL_HELP, static_cast<platform::WPARAM>(topic), 0);
}

CExtPropPage::CExtPropPage(platform::UINT templateId, ProfileSetupValues& values) : PropertyPage(templateId), m_values(values) {
  Map(this).Message(platform::WM_HELP, &CExtPropPage::OnHelp);
}

platform::BOOL CExtPropPage::OnInitDialog() {
  if (QWidget* widget = Widget()) {
    for (QWidget* control : widget->findChildren<QWidget*>()) {
      const int id = platform::ControlId(control);
      std::string text;
      // Controls without an id, or whose id has no string, keep the tip they have.
      if (id != 0 && platform::LoadString(static_cast<platform::UINT>(id), &text)) control->setToolTip(QString::fromStdString(text));
    }
  }
  return TRUE;
}

void CExtPropPage::Complain(const std::string& text, int focusId) {
  // The focus moves only after the box has closed, since the box itself takes it.
  platform::MessageBox(this, text, platform::LoadString(2004), platform::MB_OK | platform::MB_ICONINFORMATION);
  GotoDlgCtrl(focusId);
}

platform::LRESULT CExtPropPage::OnHelp(platform::WPARAM, platform::LPARAM) {
  PostDetectorHelp(kHelpProfileSetup);
  return TRUE;
}
