/*
 * Edits the basic values of the web server's configuration through the copy in m_values.
 * OnInitDialog fills it with defaults, lets the parser read the file into it and then fills the
 * controls; from there the change handlers carry each edit back. Both the Apply button and the
 * sheet's OK pass the whole copy to the context's Rewrite, so whatever the controls do not show is
 * written back as it was read. m_filling keeps the page's own filling of the controls apart from
 * the user's edits.
 */
#include "webserverconf/server/PropertyBasic.h"

#include <QFileDialog>

#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "webserverconf/server/PropertyUsers.h"
#include "webserverconf/server/ServerHelp.h"

using platform::BN_CLICKED;
using platform::EN_CHANGE;

namespace {

constexpr int kPortEdit = 1000;
constexpr int kAdminEdit = 1001;
constexpr int kRootEdit = 1003;
constexpr int kBrowse = 1006;
constexpr int kApply = 1014;
constexpr platform::UINT kChooseDirectory = 70;

std::string ChooseFolderWithQt(platform::Wnd* owner, const std::string& title, const std::string& start) {
  QWidget* parent = owner ? owner->Widget() : nullptr;
  const QString folder = QFileDialog::getExistingDirectory(parent, QString::fromStdString(title), QString::fromStdString(start));
  return folder.toStdString();
}

void ShowError(platform::Wnd* owner, const std::string& text) {
  platform::MessageBox(owner, text, "ERROR!", platform::MB_OK | platform::MB_ICONSTOP | platform::MB_TOPMOST | platform::MB_SETFOREGROUND);
}

}  // namespace

CPropertyBasic::CPropertyBasic(CServerContext& context) : PropertyPage(129), m_context(context), m_chooser(ChooseFolderWithQt) {
  Map(this)
      .Notify(kBrowse, BN_CLICKED, &CPropertyBasic::OnBrowse)
      .Notify(kApply, BN_CLICKED, &CPropertyBasic::OnApplyButton)
      .Notify(kRootEdit, EN_CHANGE, &CPropertyBasic::OnRootChanged)
      .Notify(kPortEdit, EN_CHANGE, &CPropertyBasic::OnPortChanged)
      .Notify(kAdminEdit, EN_CHANGE, &CPropertyBasic::OnAdminChanged);
}

platform::BOOL CPropertyBasic::OnInitDialog() {
  m_loaded = true;
  // Without a readable configuration the page starts from what a new one would hold, so that
  // Apply writes a file the server can run on.
  const HttpdConfPaths& paths = m_context.Paths();
  m_values = HttpdConfValues{};
  m_values.serverRoot = paths.serverRoot;
  m_values.documentRoot = paths.installFolder + "/webcast";
  m_values.port = m_context.CurrentPort();
  m_values.adminAddress = kDefaultServerAdmin;
  const HttpdConfResult parsed = ParseHttpdConf(paths.Configuration(), m_values);
  if (!parsed.ok) ShowError(this, parsed.message);
  // The context and the users page both take the flag just read, so neither keeps a state from an
  // earlier opening of the sheet.
  m_context.SetAllowAll(m_values.allowAll);
  if (m_users) m_users->ResetAllowAll(m_values.allowAll);

  // Setting a control's text can raise EN_CHANGE; without this flag the handlers would write the
  // page's own filling back into m_values.
  m_filling = true;
  SetDlgItemText(kRootEdit, m_values.documentRoot);
  SetDlgItemText(kPortEdit, m_values.port > 0 ? std::to_string(m_values.port) : std::string());
  SetDlgItemText(kAdminEdit, m_values.adminAddress);
  m_filling = false;
  CenterWindow();
  return TRUE;
}

void CPropertyBasic::OnRootChanged() {
  if (!m_filling) m_values.documentRoot = GetDlgItemText(kRootEdit);
}

void CPropertyBasic::OnPortChanged() {
  if (m_filling) return;
  platform::BOOL translated = FALSE;
  // Read as unsigned: "8080" gives 8080, while 70000 is a number but above 65535 and so also ends
  // as 0.
  const auto port = GetDlgItemInt(kPortEdit, &translated, false);
  // Anything but a number is kept as 0, which the rewrite refuses with its reason.
  m_values.port = translated && port <= 65535 ? static_cast<int>(port) : 0;
}

void CPropertyBasic::OnAdminChanged() {
  if (!m_filling) m_values.adminAddress = GetDlgItemText(kAdminEdit);
}

void CPropertyBasic::OnBrowse() {
  // An empty answer means that nothing was chosen and leaves the root alone. A chosen folder
  // reaches m_values through OnRootChanged, since m_filling is false here.
  const std::string folder = m_chooser ? m_chooser(this, platform::LoadString(kChooseDirectory), m_values.documentRoot) : std::string();
  if (folder.empty()) return;
  // The folder as chosen: names differ by case on this system.
  SetDlgItemText(kRootEdit, folder);
}

bool CPropertyBasic::Rewrite() {
  const HttpdConfResult result = m_context.Rewrite(m_values);
  if (!result.ok) ShowError(this, result.message);
  return result.ok;
}

// The result can be dropped: Rewrite has already shown the error, and the sheet stays open either
// way.
void CPropertyBasic::OnApplyButton() { Rewrite(); }

platform::BOOL CPropertyBasic::OnApply() {
  // The sheet's OK: a configuration that was not written keeps the sheet open on this page.
  if (!Rewrite()) return FALSE;
  m_loaded = false;
  return TRUE;
}

void CPropertyBasic::OnReset() { m_loaded = false; }

void CPropertyBasic::OnHelp() { ShowServerHelp(m_context); }
