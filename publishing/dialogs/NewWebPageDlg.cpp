/*
 * Runs the dialog that gathers a web page's name, title, size and audio settings and has a page
 * generator write the page. Opening it fills the controls from m_page, the generator object that
 * holds the settings. Edits to the name refresh the address preview, while size, audio and quality
 * changes rebuild the applet snippet straight from the controls. The settings typed by the user
 * reach m_page only on OK, which stores them, checks the name and then generates the page.
 */
#include "publishing/dialogs/NewWebPageDlg.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QWidget>

#include "common/ProductRegistry.h"
#include "platform/ui/MessageBox.h"
#include "publishing/PageFiles.h"
#include "publishing/dialogs/DialogHelp.h"

using namespace platform;

namespace {

struct Quality {
  const char* text;
  int value;
};
// The value is stored as the combo entry's data and is what the generator receives. The first
// entry also serves as the fallback, and the loop in OnInitDialog counts on exactly three rows.
constexpr Quality kQualities[] = {{"High", 8}, {"Medium", 4}, {"Low", 2}};

constexpr int kMinFramePeriod = 30;

// Takes the name by value, so lowering its case leaves the caller's string alone. The suffix
// itself must be given in lower case.
bool EndsWithLower(std::string name, std::string_view suffix) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.ends_with(suffix);
}

}  // namespace

CNewWebPageDlg::CNewWebPageDlg(Wnd* mainWindow, QIcon icon, const CSourceNode* sourceNode, int port,
                               std::string installFolder)
    : Dialog(kTemplateId, mainWindow),
      m_mainWindow(mainWindow),
      m_icon(std::move(icon)),
      m_page(std::move(installFolder), sourceNode, port) {
  // The title has no handler because it is not among the snippet's values; OnOK reads it.
  Map(this)
      .Notify(kFileName, EN_CHANGE, &CNewWebPageDlg::OnFileNameChange)
      .Notify(kWidth, EN_CHANGE, &CNewWebPageDlg::OnSnippetChange)
      .Notify(kHeight, EN_CHANGE, &CNewWebPageDlg::OnSnippetChange)
      .Notify(kAudio, BN_CLICKED, &CNewWebPageDlg::OnAudioClicked)
      .Notify(kQuality, CBN_SELCHANGE, &CNewWebPageDlg::OnSnippetChange)
      .Notify(kResetSize, BN_CLICKED, &CNewWebPageDlg::OnResetSize)
      .Notify(kAdvanced, BN_CLICKED, &CNewWebPageDlg::OnAdvanced)
      .Notify(kCopy, BN_CLICKED, &CNewWebPageDlg::OnCopy)
      .Notify(kHelp, BN_CLICKED, &CNewWebPageDlg::OnHelp)
      .Message(WM_HELP, &CNewWebPageDlg::OnHelpKey);
}

BOOL CNewWebPageDlg::OnInitDialog() {
  if (!m_icon.isNull() && Widget()) Widget()->setWindowIcon(m_icon);
  if (!m_page.m_captionName.empty()) SetWindowText("New Web Page for " + m_page.m_captionName);
  // The pattern admits digits only but also an empty field, so a width or height can be blank
  // while the user types.
  for (const int id : {kWidth, kHeight}) {
    if (auto* edit = GetDlgItemAs<QLineEdit>(id)) {
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    }
  }
  // Kept apart from the capture size because OnOK overwrites that with the typed numbers, even
  // when the page is then refused. Reset Size can still return to the size the dialog opened with.
  m_page.m_resetWidth = m_page.m_captureWidth;
  m_page.m_resetHeight = m_page.m_captureHeight;
  SetDlgItemText(kFileName, "newwebpage");
  SetDlgItemText(kTitle, "Web Page Title");
  SetDlgItemInt(kWidth, static_cast<UINT>(m_page.m_captureWidth));
  SetDlgItemInt(kHeight, static_cast<UINT>(m_page.m_captureHeight));
  CheckDlgButton(kAudio, BST_CHECKED);
  if (auto* combo = GetDlgItemAs<QComboBox>(kQuality)) {
    combo->clear();
    // A stored quality that matches no entry leaves index 0, so "High" is shown.
    int selected = 0;
    for (int i = 0; i < 3; ++i) {
      combo->addItem(QString::fromLatin1(kQualities[i].text), kQualities[i].value);
      if (kQualities[i].value == m_page.m_audioQuality) selected = i;
    }
    combo->setCurrentIndex(selected);
  }
  SetExpanded(false);
  // The preview and the snippet are derived from control contents, so they are built after the
  // fields, the audio box and the quality list are filled.
  OnFileNameChange();
  BuildAppletHtml();
  return TRUE;
}

// Gives the value of the first entry, 8, when the combo box is missing or has nothing chosen. The
// choice is still reported while audio is off and the box is disabled.
int CNewWebPageDlg::SelectedQuality() const {
  const auto* combo = GetDlgItemAs<QComboBox>(kQuality);
  return combo && combo->currentIndex() >= 0 ? combo->currentData().toInt() : kQualities[0].value;
}

void CNewWebPageDlg::OnFileNameChange() { SetDlgItemText(kUrl, m_page.UrlPreview(GetDlgItemText(kFileName))); }

void CNewWebPageDlg::OnSnippetChange() { BuildAppletHtml(); }

void CNewWebPageDlg::OnAudioClicked() {
  EnableDlgItem(kQuality, IsDlgButtonChecked(kAudio) == BST_CHECKED);
  BuildAppletHtml();
}

void CNewWebPageDlg::OnResetSize() {
  SetDlgItemInt(kWidth, static_cast<UINT>(m_page.m_resetWidth));
  SetDlgItemInt(kHeight, static_cast<UINT>(m_page.m_resetHeight));
}

// The expanded state lives in m_page, where OnAdvanced reads it to toggle. The size is adjusted
// last, once the advanced part has been shown or hidden, so the dialog fits what is visible.
void CNewWebPageDlg::SetExpanded(bool expanded) {
  m_page.m_expanded = expanded;
  if (QWidget* part = GetDlgItem(kAdvancedPart)) {
    part->setVisible(expanded);
    part->setEnabled(expanded);
  }
  SetDlgItemText(kAdvanced, expanded ? "<< Simple" : "Advanced >>");
  if (QWidget* dialog = Widget()) dialog->adjustSize();
}

void CNewWebPageDlg::OnAdvanced() { SetExpanded(!m_page.m_expanded); }

// Width and height go in as text, just as typed, without conversion to numbers. The result is kept
// in m_snippet so that OnCopy need not read it back from the box.
void CNewWebPageDlg::BuildAppletHtml() {
  AppletSnippetValues values;
  values.widthText = GetDlgItemText(kWidth);
  values.heightText = GetDlgItemText(kHeight);
  values.audio = IsDlgButtonChecked(kAudio) == BST_CHECKED;
  values.audioBitRate = SelectedQuality();
  m_snippet = m_page.BuildAppletHtml(values);
  SetDlgItemText(kAppletHtml, m_snippet);
}

void CNewWebPageDlg::OnCopy() {
  // Failures of the clipboard are silent.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->setText(QString::fromStdString(m_snippet));
  }
}

void CNewWebPageDlg::OnHelp() {
  PostHelpTopic(m_mainWindow, kHelpTopic);
}

LRESULT CNewWebPageDlg::OnHelpKey(WPARAM, LPARAM) {
  OnHelp();
  return TRUE;
}

bool CNewWebPageDlg::CheckPageName(const std::string& name) {
  // Only this refusal explains itself; a name that is not plain returns false without a message of
  // its own.
  if (name.find(' ') != std::string::npos) {
    MessageBox(this, kNoSpaces, kCaption, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  // A name must name a file of the web root itself.
  if (!IsPlainPageName(name)) return false;
  // The generator adds ".html" itself, so "index.html" would become "index.html.html". The
  // question is asked for "INDEX.HTM" too, as case is ignored.
  if (EndsWithLower(name, ".html") || EndsWithLower(name, ".htm")) {
    if (MessageBox(this, kSecondHtml, kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  }
  // With an error code the test does not throw, and a failed test counts as "not there", so no
  // overwrite question is asked. PagePath() takes no name, so OnOK must store m_pageName before
  // this check.
  std::error_code error;
  if (std::filesystem::exists(m_page.PagePath(), error)) {
    if (MessageBox(this, kOverwrite, kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  }
  return true;
}

void CNewWebPageDlg::OnOK() {
  m_page.m_audio = IsDlgButtonChecked(kAudio) == BST_CHECKED;
  m_page.m_title = GetDlgItemText(kTitle);
  char period[kProductStringMax];
  ReadCapDeviceString("", m_page.m_deviceNumber, "Period", "200", period, sizeof period);
  // Text that is not a number converts to 0 and is raised to 30, as is a setting of 10; the
  // default "200" stays 200.
  m_page.m_framePeriod = std::max(static_cast<int>(std::strtol(period, nullptr, 10)), kMinFramePeriod);
  m_page.m_captureWidth = static_cast<int>(GetDlgItemInt(kWidth, nullptr, false));
  m_page.m_captureHeight = static_cast<int>(GetDlgItemInt(kHeight, nullptr, false));
  m_page.m_audioQuality = SelectedQuality();
  m_page.m_pageName = GetDlgItemText(kFileName);
  // Input index 2 gives "-video+2".
  m_page.m_cgiParams = "-video+" + std::to_string(m_page.m_inputIndex);

  // The generator runs only when the name passed, since || stops at the first failure.
  if (!CheckPageName(m_page.m_pageName) || !m_page.GeneratePage(true)) {
    MessageBox(this, kFailed, kCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  MessageBox(this, kCreated, kCaption, MB_OK | MB_ICONINFORMATION);
  EndDialog(IDOK);
}
