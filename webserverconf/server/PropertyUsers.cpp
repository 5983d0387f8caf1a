/*
 * Shows the users, lets them be added, edited and deleted, and switches between everyone and
 * listed users. Edits go to m_users first; after each successful one the list is filled anew and
 * the controls follow the new state. OnApplyUsers then has m_users write its file and, if the
 * allow-all flag changed, has the configuration rewritten with the basic page's values. That ties
 * this page to the basic one, which must outlive it.
 */
#include "webserverconf/server/PropertyUsers.h"

#include <QListWidget>

#include "platform/ui/MessageBox.h"
#include "webserverconf/server/PropertyBasic.h"
#include "webserverconf/server/ServerHelp.h"
#include "webserverconf/server/UserDlg.h"

using platform::BN_CLICKED;
using platform::LBN_DBLCLK;

namespace {
constexpr int kUserList = 1015;
constexpr int kAdd = 1010;
constexpr int kEdit = 1011;
constexpr int kDelete = 1012;
constexpr int kAllowAll = 1013;
constexpr int kApply = 1018;
}  // namespace

CPropertyUsers::CPropertyUsers(CServerContext& context, CPropertyBasic& basic)
    : PropertyPage(136), m_context(context), m_basic(basic), m_users(context.Paths().UsersFile(), context.AllowAll()) {
  Map(this)
      .Notify(kAdd, BN_CLICKED, &CPropertyUsers::OnAdd)
      .Notify(kEdit, BN_CLICKED, &CPropertyUsers::OnEdit)
      .Notify(kUserList, LBN_DBLCLK, &CPropertyUsers::OnEdit)
      .Notify(kDelete, BN_CLICKED, &CPropertyUsers::OnDelete)
      .Notify(kAllowAll, BN_CLICKED, &CPropertyUsers::OnAllowAll)
      .Notify(kApply, BN_CLICKED, &CPropertyUsers::OnApplyUsers);
}

platform::BOOL CPropertyUsers::OnInitDialog() {
  EnableDlgItem(kApply, false);
  return TRUE;
}

platform::BOOL CPropertyUsers::OnSetActive() {
  // Done on each activation, not once, because the basic page can reset the allow-all flag from
  // outside.
  FillList();
  UpdateControls();
  return TRUE;
}

void CPropertyUsers::OnHelp() { ShowServerHelp(m_context); }

void CPropertyUsers::FillList() {
  auto* list = GetDlgItemAs<QListWidget>(kUserList);
  if (!list) return;
  list->clear();
  const auto& entries = m_users.Entries();
  // Each item carries its index into Entries, as the sorted rows do not follow it: with "zoe" at 0
  // and "adam" at 1, the top row is adam and holds 1.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString(entries[i].name));
    item->setData(Qt::UserRole, static_cast<qulonglong>(i));
    list->addItem(item);  // the list sorts itself
  }
}

void CPropertyUsers::UpdateControls() {
  const bool allowAll = m_users.AllowAll();
  CheckDlgButton(kAllowAll, allowAll ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  // While everyone is allowed in, the list and its buttons are off; Apply is judged apart, so that
  // the switch itself can still be applied.
  for (const int id : {kAdd, kEdit, kDelete, kUserList}) EnableDlgItem(id, !allowAll);
  EnableDlgItem(kApply, m_users.ApplyEnabled());
}

int CPropertyUsers::SelectedEntry() const {
  auto* list = GetDlgItemAs<QListWidget>(kUserList);
  const QListWidgetItem* item = list ? list->currentItem() : nullptr;
  // Qt can keep an item current after it was deselected, so being current does not count as
  // chosen.
  if (!item || !item->isSelected()) return -1;
  return static_cast<int>(item->data(Qt::UserRole).toULongLong());
}

void CPropertyUsers::ShowRefusal(UserEditResult result) {
  platform::MessageBox(this, UserEditMessage(result), "ERROR!", platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void CPropertyUsers::OnAdd() {
  // The callback does the adding and returns its result to the dialog, so after IDOK only the view
  // is left to update.
  CUserDlg dlg({}, [this](const std::string& name, std::string& password) { return m_users.Add(name, password); }, this);
  if (dlg.DoModal() != platform::IDOK) return;
  FillList();
  UpdateControls();
}

void CPropertyUsers::OnEdit() {
  const int index = SelectedEntry();
  if (index < 0) return;
  // A copy, since the callback may change the entry while the dialog is still open.
  const std::string name = m_users.Entries()[static_cast<std::size_t>(index)].name;
  CUserDlg dlg(
      name,
      [this, index](const std::string& newName, std::string& password) {
        return m_users.Edit(static_cast<std::size_t>(index), newName, password);
      },
      this);
  if (dlg.DoModal() != platform::IDOK) return;
  FillList();
  UpdateControls();
}

void CPropertyUsers::OnDelete() {
  const int index = SelectedEntry();
  if (index < 0) return;
  if (const UserEditResult r = m_users.Delete(static_cast<std::size_t>(index)); r != UserEditResult::Ok) {
    ShowRefusal(r);
    return;
  }
  // The indexes stored in the items may no longer fit after a deletion, so the list must be
  // rebuilt before the next selection is used.
  FillList();
  UpdateControls();
}

void CPropertyUsers::OnAllowAll() {
  const bool allowAll = IsDlgButtonChecked(kAllowAll) == platform::BST_CHECKED;
  m_users.SetAllowAll(allowAll);
  m_context.SetAllowAll(allowAll);
  UpdateControls();
}

void CPropertyUsers::OnApplyUsers() {
  const UsersApplyResult applied = m_users.Apply();
  if (!applied.written) {
    platform::MessageBox(applied.message, "ERROR!", platform::MB_OK | platform::MB_ICONSTOP | platform::MB_TOPMOST | platform::MB_SETFOREGROUND);
  }
  // Tested even when the users file was not written. The rewrite takes the basic page's values as
  // they stand, including edits not yet applied there.
  if (applied.allowAllChanged) {
    // The document root block gains or loses its login lines.
    const HttpdConfResult rewritten = m_context.Rewrite(m_basic.Values());
    if (!rewritten.ok) {
      // Still to be written: the next Apply tries again.
      m_users.SetAllowAll(m_users.AllowAll());
      platform::MessageBox(this, rewritten.message, "ERROR!", platform::MB_OK | platform::MB_ICONSTOP);
    }
  }
  // Comes last, so that the Apply button also reflects a rewrite that failed and was marked for
  // another try.
  UpdateControls();
}
