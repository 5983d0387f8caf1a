/*
 * Shows the clips on disk and acts on the selected one. FillList reads them into m_items and adds
 * one list row for each, so a row number is also an index into m_items; code that changes one has
 * to change the other. SelectedRow turns the list's current row into a checked index, and
 * ShowSelection, OnView and OnDelete all go through it. A finished recording arrives as a message
 * that runs FillList again. Closing by OK or Cancel first passes open recording windows back to
 * the main window.
 */
#include "publishing/dialogs/ClipListDlg.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QWindow>

#include "common/InstallPaths.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "publishing/ClipReader.h"
#include "publishing/MessageText.h"
#include "publishing/ProductValues.h"
#include "publishing/dialogs/ClipRecordDlg.h"
#include "publishing/dialogs/DialogHelp.h"

using namespace platform;

namespace {

// The box the preview picture is fitted into, in pixels.
constexpr int kPreviewWidth = 160;
constexpr int kPreviewHeight = 120;

}  // namespace

// "Clip Dir" is read once, here, so a later change of the setting does not reach a list that is
// already open.
CClipListDlg::CClipListDlg(Wnd* mainWindow, IClipRecordHost& host, QIcon icon, int port, std::string installFolder)
    : Dialog(kTemplateId, mainWindow),
      m_mainWindow(mainWindow),
      m_host(host),
      m_icon(std::move(icon)),
      m_port(port),
      m_installFolder(std::move(installFolder)),
      m_folders(ClipFolders::Parse(ReadProductText("", "Clip Dir", ""))) {
  Map(this)
      .Notify(kClipList, LBN_SELCHANGE, &CClipListDlg::OnSelectionChange)
      .Notify(kCreate, BN_CLICKED, &CClipListDlg::OnCreate)
      .Notify(kVisit, BN_CLICKED, &CClipListDlg::OnVisit)
      .Notify(kView, BN_CLICKED, &CClipListDlg::OnView)
      .Notify(kDelete, BN_CLICKED, &CClipListDlg::OnDelete)
      .Notify(kHelp, BN_CLICKED, &CClipListDlg::OnHelp)
      .Message(WM_HELP, &CClipListDlg::OnHelpKey)
      .Message(WM_CLIP_RECORDED, &CClipListDlg::OnClipRecorded);
}

// Called with row numbers from the list while it draws. A number outside m_items gives an empty
// row, and without an image source the icons stay empty while the title is still shown.
OwnerDrawnRow CClipListDlg::ItemRow(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_items.size()) return {};
  const ClipItem& item = m_items[static_cast<std::size_t>(index)];
  const auto image = [this](bool has, int number) { return has && m_images ? m_images(number) : QIcon(); };
  return {{image(item.hasVideo, kVideoImage), image(item.hasAudio, kAudioImage)}, 41, QString::fromStdString(item.title)};
}

BOOL CClipListDlg::OnInitDialog() {
  if (auto* list = GetDlgItemAs<QListWidget>(kClipList)) {
    // The list is the delegate's parent and so deletes it; setItemDelegate alone takes no
    // ownership. Rows are looked up through ItemRow at drawing time, so the delegate needs no
    // update when m_items changes.
    list->setItemDelegate(new COwnerDrawnDelegate([this](int index) { return ItemRow(index); }, list));
  }
  FillList();
  return TRUE;
}

// Rereads the folder and starts over with the first clip selected; the earlier selection is not
// kept.
void CClipListDlg::FillList() {
  auto* list = GetDlgItemAs<QListWidget>(kClipList);
  if (!list) return;
  list->clear();
  m_items = ListClips(m_installFolder);
  for (const ClipItem& item : m_items) new QListWidgetItem(QString::fromStdString(item.title), list);
  list->setCurrentRow(m_items.empty() ? -1 : 0);
  // Called directly because setting the row may change nothing, as with an empty list, and the
  // details must still be brought up to date.
  ShowSelection();
}

// Gives -1 for no list, no current row, or a row that m_items does not have, so callers only test
// for a negative value before indexing.
int CClipListDlg::SelectedRow() const {
  const auto* list = GetDlgItemAs<QListWidget>(kClipList);
  const int row = list ? list->currentRow() : -1;
  return row >= 0 && static_cast<std::size_t>(row) < m_items.size() ? row : -1;
}

std::string CClipListDlg::ClipPath(const ClipItem& item) const {
  return InstallPaths::Join(m_installFolder, "Webcast\\Clips\\" + item.file);
}

// Brings the detail fields, the preview and the two buttons in line with the selection. Without
// one, everything is emptied and View and Delete are disabled.
void CClipListDlg::ShowSelection() {
  const int row = SelectedRow();
  auto* preview = GetDlgItemAs<QLabel>(kPreview);
  if (row < 0) {
    SetDlgItemText(kTitle, "");
    SetDlgItemText(kFile, "");
    SetDlgItemText(kSize, "");
    if (preview) preview->clear();
    EnableDlgItem(kView, false);
    EnableDlgItem(kDelete, false);
    return;
  }
  const ClipItem& item = m_items[static_cast<std::size_t>(row)];
  SetDlgItemText(kTitle, item.title);
  SetDlgItemText(kFile, item.file);
  SetDlgItemText(kSize, item.info);
  if (preview) {
    QPixmap picture;
    // Three things can leave the picture null: no frame in the clip, data that does not decode as
    // JPEG, or no usable thumbnail size. The preview is then cleared, so the previous clip's
    // picture does not stay beside this clip's title.
    if (const auto frame = ReadFirstClipFrame(ClipPath(item), ClipEndBlock::EndsSearch)) {
      const QImage image = QImage::fromData(frame->jpeg.data(), static_cast<int>(frame->jpeg.size()), "JPEG");
      int width = 0;
      int height = 0;
      // Nearest-neighbour, as the clip thumbnails have always been made.
      if (!image.isNull() && ThumbnailSize(image.width(), image.height(), kPreviewWidth, kPreviewHeight, &width, &height)) {
        picture = QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation));
      }
    }
    if (picture.isNull()) {
      preview->clear();
    } else {
      preview->setPixmap(picture);
    }
  }
  EnableDlgItem(kView, true);
  EnableDlgItem(kDelete, true);
}

void CClipListDlg::OnSelectionChange() { ShowSelection(); }

void CClipListDlg::OnCreate() {
  // The recording dialog lives on its own and deletes itself; the list keeps no pointer to it.
  auto* record = new CClipRecordDlg(m_mainWindow, GetSafeHwnd(), m_icon, m_host, m_installFolder);
  if (!record->Create(m_mainWindow)) {
    // Without a window the dialog never gets to the point where it deletes itself, so it is
    // deleted here.
    delete record;
    return;
  }
  record->ShowWindow(SW_SHOW);
  // The list is modal over the main window, and that blocks every window the main window owns;
  // while the list is open the recording dialog belongs to the list, so it takes input.
  QWindow* list = Widget() ? Widget()->windowHandle() : nullptr;
  // A widget has a window handle only once its native window exists, so this comes after
  // ShowWindow.
  QWindow* window = record->Widget() ? record->Widget()->windowHandle() : nullptr;
  if (list && window) window->setTransientParent(list);
}

// Finds the recording windows by their transient parent, since no list of them is kept. This has
// to run before the base class ends the dialog, while the list's window can still be compared.
// Without a main window they are left with no transient parent.
void CClipListDlg::ReturnRecordingDialogs() {
  QWindow* list = Widget() ? Widget()->windowHandle() : nullptr;
  if (!list) return;
  QWindow* main = m_mainWindow && m_mainWindow->Widget() ? m_mainWindow->Widget()->windowHandle() : nullptr;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->transientParent() == list) window->setTransientParent(main);
  }
}

void CClipListDlg::OnOK() {
  ReturnRecordingDialogs();
  Dialog::OnOK();
}

void CClipListDlg::OnCancel() {
  ReturnRecordingDialogs();
  Dialog::OnCancel();
}

void CClipListDlg::OnVisit() { OpenInBrowser(ClipIndexAddress(m_port)); }

void CClipListDlg::OnView() {
  const int row = SelectedRow();
  if (row < 0) return;
  // The clip's path on disk is turned into its path on the web server through the folders parsed
  // in the constructor.
  OpenInBrowser(ClipViewAddress(m_port, m_folders.WebPath(ClipPath(m_items[static_cast<std::size_t>(row)]))));
}

// Any answer but Yes leaves the clip alone. The file goes first and the row only after that
// succeeded, so a clip that could not be deleted stays listed.
void CClipListDlg::OnDelete() {
  const int row = SelectedRow();
  if (row < 0) return;
  const ClipItem item = m_items[static_cast<std::size_t>(row)];
  if (MessageBox(this, FillMessage("Are you sure you want to delete '%s'?", item.title), kDeleteCaption,
                 MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  if (!DeleteClip(m_installFolder, item.file)) {
    MessageBox(this, FillMessage("Unable to delete '%s'.", item.title), kDeleteCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  auto* list = GetDlgItemAs<QListWidget>(kClipList);
  // The entry and its row go together, which keeps the later rows matched to their clips. takeItem
  // hands over ownership of the row, hence the delete.
  m_items.erase(m_items.begin() + row);
  delete list->takeItem(row);
  // No neighbour is selected in its place, so a second press of Delete cannot remove the next
  // clip.
  list->setCurrentRow(-1);
  ShowSelection();
}

LRESULT CClipListDlg::OnClipRecorded(WPARAM, LPARAM) {
  FillList();
  return 0;
}

void CClipListDlg::OnHelp() { PostHelpTopic(m_mainWindow, kHelpTopic); }

LRESULT CClipListDlg::OnHelpKey(WPARAM, LPARAM) {
  OnHelp();
  return TRUE;
}
