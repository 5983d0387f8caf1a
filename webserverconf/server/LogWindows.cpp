/*
 * Opens, fills, refreshes and closes the log windows, keeping for each entry its path, dialog,
 * last placement and the file size last shown. Show creates a dialog and resets that size, so the
 * Refresh after it loads the text; later refreshes pass the size to ReadLogTail and leave the text
 * alone unless a change is reported. A closing window goes through OnCancel, which hands its
 * geometry to Closing before the dialog ends, so that the next OnInitDialog can put the new window
 * in the same place. Show and Clear ignore entries whose path is empty.
 */
#include "webserverconf/server/LogWindows.h"

#include <filesystem>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>

#include "common/InstallPaths.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

namespace {

constexpr int kLogText = 1002;
constexpr platform::UINT kAccessLogString = 23;
constexpr platform::UINT kErrorLogString = 24;
constexpr platform::UINT kClearLogCaption = 20;
constexpr platform::UINT kAreYouSure = 22;
constexpr platform::UINT kIcon = 128;

// The middle of the desktop, half its width and height.
QRect DefaultPlacement() {
  // Without a screen a 1024 x 768 desk stands in: the corners become (256, 192) and (768, 576).
  // QRect counts both corners as inside, so the result is 513 x 385.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desk = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  return QRect(QPoint(desk.left() + desk.width() / 4, desk.top() + desk.height() / 4),
               QPoint(desk.left() + desk.width() * 3 / 4, desk.top() + desk.height() * 3 / 4));
}

}  // namespace

// ---- CLogDlg ----------------------------------------------------------------------------------

CLogDlg::CLogDlg(CLogWindows& owner, int index) : Dialog(110), m_owner(owner), m_index(index) {
  Map(this).Message(platform::WM_CLOSE, &CLogDlg::OnClose);
}

platform::BOOL CLogDlg::OnInitDialog() {
  CLogWindows::Entry& entry = m_owner.m_entries[static_cast<std::size_t>(m_index)];
  if (QWidget* w = Widget()) {
    const int small = w->style()->pixelMetric(QStyle::PM_SmallIconSize);
    const QIcon icon = platform::LoadIcon(kIcon);
    if (!icon.isNull()) w->setWindowIcon(QIcon(icon.pixmap(small, small)));
    // The default is stored in the entry, not just used, so Placement reports it before the window
    // was ever closed.
    if (entry.rect.isNull()) entry.rect = DefaultPlacement();
    w->setGeometry(entry.rect);
  }
  SetWindowText(std::filesystem::path(entry.path).lexically_normal().string());
  return TRUE;
}

std::string CLogDlg::Text() const { return GetDlgItemText(kLogText); }

void CLogDlg::ShowText(const std::string& text, bool caretAtEnd) {
  auto* edit = GetDlgItemAs<QPlainTextEdit>(kLogText);
  if (!edit) return;
  // The logs hold what remote viewers sent (request lines, agents): always plain text, and
  // bytes that are no UTF-8 show as replacement characters.
  edit->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  // textCursor returns a copy: moving it has no effect on the edit until setTextCursor puts it
  // back.
  QTextCursor cursor = edit->textCursor();
  cursor.movePosition(caretAtEnd ? QTextCursor::End : QTextCursor::Start);
  edit->setTextCursor(cursor);
  edit->ensureCursorVisible();
}

void CLogDlg::ScrollToSelectionEnd() {
  auto* edit = GetDlgItemAs<QPlainTextEdit>(kLogText);
  if (!edit) return;
  QTextCursor cursor = edit->textCursor();
  // Setting the position also moves the anchor, so the selection is dropped and the caret stays
  // where it ended.
  cursor.setPosition(cursor.selectionEnd());
  edit->setTextCursor(cursor);
  edit->ensureCursorVisible();
}

// The close button and CloseAll arrive here and take the same way out as a cancel, so the
// placement is remembered for both.
platform::LRESULT CLogDlg::OnClose(platform::WPARAM, platform::LPARAM) {
  OnCancel();
  return 0;
}

void CLogDlg::OnCancel() {
  // geometry leaves out the window frame, just as setGeometry does, so a window does not creep
  // when it is closed and reopened. Without a widget the null rectangle makes Closing keep the
  // earlier placement.
  const QRect rect = Widget() ? Widget()->geometry() : QRect();
  m_owner.Closing(m_index, rect);
  EndDialog(platform::IDCANCEL);
}

// ---- CLogWindows ------------------------------------------------------------------------------

CLogWindows::CLogWindows(const std::string& serverRoot) {
  // The entries from 2 on keep an empty path.
  m_entries[0].path = InstallPaths::Join(serverRoot, platform::LoadString(kAccessLogString));
  m_entries[1].path = InstallPaths::Join(serverRoot, platform::LoadString(kErrorLogString));
}

CLogWindows::~CLogWindows() {
  for (auto& e : m_entries) e.window.reset();
}

int CLogWindows::EntryOfShowCommand(platform::UINT id) {
  // Ids 40023 to 40032 give 0 to 9, so 40025 is entry 2 and 40033 is already -1. The lower bound
  // must hold before the subtraction, which is unsigned.
  return id >= kFirstShowCommand && id < kFirstShowCommand + kEntries ? static_cast<int>(id - kFirstShowCommand) : -1;
}

int CLogWindows::EntryOfClearCommand(platform::UINT id) {
  return id >= kFirstClearCommand && id < kFirstClearCommand + kEntries ? static_cast<int>(id - kFirstClearCommand) : -1;
}

const std::string& CLogWindows::Path(int index) const {
  // Static, because the caller gets a reference that must outlive this call.
  static const std::string none;
  return Valid(index) ? m_entries[static_cast<std::size_t>(index)].path : none;
}

CLogDlg* CLogWindows::Window(int index) const {
  if (!Valid(index)) return nullptr;
  CLogDlg* w = m_entries[static_cast<std::size_t>(index)].window.get();
  // A closed dialog object stays in its entry until the next Show replaces it, so holding one is
  // not enough: it must still have a window.
  return w && w->GetSafeHwnd() ? w : nullptr;
}

bool CLogWindows::IsOpen(int index) const { return Window(index) != nullptr; }

QRect CLogWindows::Placement(int index) const { return Valid(index) ? m_entries[static_cast<std::size_t>(index)].rect : QRect(); }

void CLogWindows::Show(int index) {
  if (!Valid(index) || Path(index).empty()) return;
  Entry& entry = m_entries[static_cast<std::size_t>(index)];
  if (CLogDlg* open = Window(index)) {
    open->ShowWindow(platform::SW_RESTORE);
    open->SetForegroundWindow();
    open->ScrollToSelectionEnd();
    return;
  }
  entry.window = std::make_unique<CLogDlg>(*this, index);
  if (!entry.window->Create()) {
    entry.window.reset();
    return;
  }
  // A size left from an earlier showing could match the file and leave the new, empty window
  // without text.
  entry.lastSize = kLogSizeUnknown;
  Refresh(index);
}

void CLogWindows::Refresh(int index) {
  CLogDlg* window = Window(index);
  if (!window) return;
  Entry& entry = m_entries[static_cast<std::size_t>(index)];
  const LogTail tail = ReadLogTail(entry.path, entry.lastSize);
  if (!tail.changed) return;
  window->ShowText(tail.hasText ? tail.text : std::string(), tail.hasText);
  entry.lastSize = tail.size;
}

void CLogWindows::RefreshOpen() {
  for (int i = 0; i < kEntries; ++i) Refresh(i);
}

void CLogWindows::Clear(int index) {
  if (!Valid(index) || Path(index).empty()) return;
  const int answer = platform::MessageBox(platform::LoadString(kAreYouSure), platform::LoadString(kClearLogCaption),
                                          platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_TOPMOST |
                                              platform::MB_SETFOREGROUND);
  if (answer != platform::IDYES) return;
  // Emptied in place: the server holds the file open, and a deleted one would take its new
  // lines out of sight.
  TruncateLogFile(Path(index));
  // Shows the result without waiting for the timer; does nothing when the log has no open window.
  Refresh(index);
}

void CLogWindows::CloseAll() {
  for (int i = 0; i < kEntries; ++i) {
    if (CLogDlg* w = Window(i)) w->SendMessage(platform::WM_CLOSE);
  }
}

void CLogWindows::Closing(int index, const QRect& rect) {
  if (Valid(index) && !rect.isNull()) m_entries[static_cast<std::size_t>(index)].rect = rect;
}
