/*
 * Lists the generated pages and opens, deletes or adds them. The list widget and m_pages are kept
 * in step: row 0 is the index entry, which has no record, and row r stands for m_pages[r - 1].
 * FillList builds both, OnDelete removes the same entry from both, and UpdateButtons derives the
 * buttons' states from the current selection after each change.
 */
#include "publishing/dialogs/WebPagesDlg.h"

#include <algorithm>

#include <QListWidget>
#include <QPalette>

#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "publishing/MessageText.h"
#include "publishing/WebPageSettings.h"
#include "publishing/dialogs/DialogHelp.h"
#include "publishing/dialogs/NewWebPageDlg.h"

using namespace platform;

namespace {

// The same name, and the same default, that the page writers use.
std::string IndexName() { return ReadWebPageSettings().indexName; }

}  // namespace

CWebPagesDlg::CWebPagesDlg(Wnd* mainWindow, int port, std::string installFolder)
    : Dialog(kTemplateId, mainWindow), m_mainWindow(mainWindow), m_port(port), m_installFolder(std::move(installFolder)) {
  Map(this)
      .Notify(kPageList, LBN_SELCHANGE, &CWebPagesDlg::OnSelectionChange)
      .Notify(kCreate, BN_CLICKED, &CWebPagesDlg::OnCreate)
      .Notify(kView, BN_CLICKED, &CWebPagesDlg::OnView)
      .Notify(kDelete, BN_CLICKED, &CWebPagesDlg::OnDelete)
      .Notify(kHelp, BN_CLICKED, &CWebPagesDlg::OnHelp)
      .Message(WM_HELP, &CWebPagesDlg::OnHelpKey);
}

BOOL CWebPagesDlg::OnInitDialog() {
  // A click moves the current row before it selects the entry, so the buttons follow the
  // selection itself too.
  if (auto* list = GetDlgItemAs<QListWidget>(kPageList)) {
    // Sent as the same command the map already handles. A click may so run UpdateButtons twice,
    // which does no harm as it works everything out afresh.
    Track(QObject::connect(list, &QListWidget::itemSelectionChanged, [this] { SendCommand(kPageList, LBN_SELCHANGE); }));
  }
  FillList();
  return TRUE;
}

void CWebPagesDlg::FillList() {
  auto* list = GetDlgItemAs<QListWidget>(kPageList);
  if (!list) return;
  list->clear();
  m_pages = ListGeneratedPages(m_installFolder, IndexName() + ".html");
  // Sorted by title, byte by byte; the index entry stands before every page.
  std::stable_sort(m_pages.begin(), m_pages.end(),
                   [](const GeneratedPage& a, const GeneratedPage& b) { return a.title < b.title; });
  // Added after the sort and kept out of m_pages, which is where the shift by one between rows and
  // records comes from. The list owns the items created with it as parent.
  auto* index = new QListWidgetItem(QString::fromLatin1(kIndexEntry), list);
  // Grey like a disabled entry, yet it can still be selected and viewed.
  index->setForeground(list->palette().brush(QPalette::Disabled, QPalette::Text));
  for (const GeneratedPage& page : m_pages) new QListWidgetItem(QString::fromStdString(page.title), list);
  UpdateButtons();
}

std::vector<std::string> CWebPagesDlg::EntryTexts() const {
  std::vector<std::string> texts;
  if (const auto* list = GetDlgItemAs<QListWidget>(kPageList)) {
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
  }
  return texts;
}

bool CWebPagesDlg::HasSelection() const {
  const auto* list = GetDlgItemAs<QListWidget>(kPageList);
  // Qt can keep a current item that is no longer selected, so both are checked.
  return list && list->currentRow() >= 0 && list->currentItem() && list->currentItem()->isSelected();
}

const GeneratedPage* CWebPagesDlg::SelectedPage() const {
  if (!HasSelection()) return nullptr;
  const int row = GetDlgItemAs<QListWidget>(kPageList)->currentRow();
  // With three pages, rows 1 to 3 give m_pages[0] to m_pages[2]; row 0, the index entry, gives
  // null.
  return row >= 1 && static_cast<std::size_t>(row) <= m_pages.size() ? &m_pages[static_cast<std::size_t>(row) - 1] : nullptr;
}

void CWebPagesDlg::UpdateButtons() {
  EnableDlgItem(kView, HasSelection());
  // The index entry enables View but not Delete, as it has no record.
  EnableDlgItem(kDelete, SelectedPage() != nullptr);
  EnableDlgItem(kCreate, m_newPage != nullptr);
}

void CWebPagesDlg::OnSelectionChange() { UpdateButtons(); }

void CWebPagesDlg::OnCreate() {
  if (m_newPage && m_newPage->DoModal() == IDOK) FillList();
}

void CWebPagesDlg::OnView() {
  if (!HasSelection()) return;
  std::string page;
  if (const GeneratedPage* selected = SelectedPage()) {
    page = selected->fileName;
  } else {
    // Read anew at each View, so a changed index name is followed without filling the list again.
    const std::string name = IndexName();
    if (name.empty()) return;
    page = name + ".html";
  }
  // The opener is started and left to run: the dialog does not wait for the browser.
  OpenInBrowser(LocalPageAddress(m_port, page));
}

void CWebPagesDlg::OnDelete() {
  const GeneratedPage* selected = SelectedPage();
  if (!selected) return;
  // A copy, because `selected` points into m_pages and messages are handled while the boxes below
  // are open.
  const GeneratedPage page = *selected;
  if (MessageBox(this, FillMessage("Are you sure you want to delete %s?", page.title), kDeleteCaption,
                 MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  if (!DeleteGeneratedPage(m_installFolder, page.fileName)) {
    // The entry stays, so the list keeps showing what is on disk.
    MessageBox(this, FillMessage("Unable to delete '%s'.", page.title), kDeleteCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  auto* list = GetDlgItemAs<QListWidget>(kPageList);
  // The row is read before takeItem, which moves the current row. takeItem also hands the item
  // over, hence the delete. Row 3, for example, goes together with m_pages[2].
  const int row = list->currentRow();
  delete list->takeItem(row);
  m_pages.erase(m_pages.begin() + (row - 1));
  // Leaves nothing current, so a second click on Delete cannot hit the page that moved up.
  list->setCurrentRow(-1);
  UpdateButtons();
}

void CWebPagesDlg::OnHelp() {
  PostHelpTopic(m_mainWindow, kHelpTopic);
}

LRESULT CWebPagesDlg::OnHelpKey(WPARAM, LPARAM) {
  OnHelp();
  return TRUE;
}
