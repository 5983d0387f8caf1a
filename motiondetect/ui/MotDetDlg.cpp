/*
 * Runs the detector's main window: the profile list, the preview, the meter and the messages
 * through which the main program drives it. Bus messages, buttons and menu entries reach the
 * methods through the constructor's map or DefaultProc, and most of them end in starting, stopping
 * or showing a profile. m_displayedProfile names the profile on show and m_runningThreads holds
 * the detection threads. A thread sends frames here only while its preview window is set, which
 * depends on the displayed profile and on m_hidden. OnInitDialog has to build list, meter and
 * buttons before the first selection.
 */
#include "motiondetect/ui/MotDetDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QToolButton>

#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "common/captionbuttons/CaptionStrip.h"
#include "motiondetect/DetectorMessages.h"
#include "motiondetect/EventRecorder.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/ProfilePassword.h"
#include "motiondetect/ProfileSetupStore.h"
#include "motiondetect/ResponseKeys.h"
#include "motiondetect/ui/AboutDlg.h"
#include "motiondetect/ui/ImageButton.h"
#include "motiondetect/ui/LevelMeter.h"
#include "motiondetect/ui/LoadFormatted.h"
#include "motiondetect/ui/MainWindowRules.h"
#include "motiondetect/ui/MotDetDlgShared.h"
#include "motiondetect/ui/ProfileSetupDlg.h"
#include "platform/bus/Bus.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

using namespace platform;
using namespace motdetdlg;

namespace motdetdlg {

std::string ProfileKeyName(int id) { return "MotDet\\" + std::to_string(id); }

bool ReadDescription(int id, std::string& description) {
  const std::string key = ProfileKeyName(id);
  std::string text;
  // The caller's description is written only on success; a missing value and one of size 0 both
  // fail.
  if (g_productSettings.GetString(key.c_str(), "Description", text, nullptr) != 0) return false;
  CRegKeyEntry* entry = g_productSettings.GetSubkey(key.c_str(), false);
  if (entry == nullptr || entry->QueryValueSize("Description") == 0) return false;
  description = text;
  return true;
}

int ProtectionImage(int id) { return CheckProfilePassword(id, false) == kProfileNoPassword ? 1 : 2; }

}  // namespace motdetdlg

namespace {

// WM_SIZE's kinds.
constexpr WPARAM kSizeRestored = 0;
constexpr WPARAM kSizeMinimized = 1;

// Carries the window's size changes, minimising and restoring included, into WM_SIZE, which the
// window handles after Qt's own handling, as the default handling comes first there.
class SizeWatch : public QObject {
 public:
  // The watched widget is also the parent, so the filter is deleted with it and eventFilter can
  // recognise it through parent().
  SizeWatch(QWidget* root, HWND window) : QObject(root), m_window(window) { root->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != parent()) return false;
    if (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange) {
      auto* root = static_cast<QWidget*>(watched);
      const WPARAM kind = root->isMinimized() ? kSizeMinimized : kSizeRestored;
      const LPARAM size = MAKELONG(static_cast<WORD>(root->width()), static_cast<WORD>(root->height()));
      // Posting rather than calling lets Qt finish the event before OnSize runs.
      platform::PostMessage(m_window, WM_SIZE, kind, size);
    }
    return false;
  }

 private:
  HWND m_window;
};

// Saving and restoring the position both measure against this size, so the per mille values
// convert back on the same scale.
QSize ScreenSize() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry().size();
  return {1024, 768};
}

}  // namespace

CMotDetDlg::CMotDetDlg(HWND mainProgramWindow, CTickService* ticks)
    : Dialog(102), m_mainWnd(mainProgramWindow), m_ticks(ticks) {
  // PING_PONG and IDENTIFY share a handler, as either can name the main program's window.
  // WM_SYSCOMMAND and WM_CLOSE are not mapped here and are handled in DefaultProc.
  Map(this)
      .Message(WM_MOTDET_FINDOTHER, &CMotDetDlg::OnFindOther)
      .Message(WM_TAMREL_START_PROFILE, &CMotDetDlg::OnStartProfile)
      .Message(WM_TAMREL_STOP_PROFILE, &CMotDetDlg::OnStopProfile)
      .Message(WM_TAMREL_EDIT_PROFILE, &CMotDetDlg::OnEditProfile)
      .Message(WM_TAMREL_NEW_PROFILE, &CMotDetDlg::OnNewProfile)
      .Message(WM_TAMREL_DELETE_PROFILE, &CMotDetDlg::OnDeleteProfile)
      .Message(WM_TAMREL_UPDATE_PROFILE, &CMotDetDlg::OnUpdateProfile)
      .Message(WM_TAMREL_QUIT, &CMotDetDlg::OnQuit)
      .Message(WM_TAMREL_DISAPPEAR, &CMotDetDlg::OnDisappear)
      .Message(WM_TAMREL_WAKE, &CMotDetDlg::OnWake)
      .Message(WM_TAMREL_PING_PONG, &CMotDetDlg::OnPingPong)
      .Message(WM_TAMREL_IDENTIFY, &CMotDetDlg::OnPingPong)
      .Message(WM_TAMREL_SET_PARAM, &CMotDetDlg::OnSetParam)
      .Message(WM_MOTDET_DEFERRED, &CMotDetDlg::OnDeferred)
      .Message(WM_MOTDET_NEW_FRAME, &CMotDetDlg::OnNewFrame)
      .Message(WM_HELP, &CMotDetDlg::OnHelp)
      .Message(WM_SIZE, &CMotDetDlg::OnSize)
      .Command(1000, &CMotDetDlg::OnToggle)
      .Command(1006, &CMotDetDlg::OnEditButton)
      .Command(1062, &CMotDetDlg::OnViewLogs)
      .Command(1079, &CMotDetDlg::OnHideButton)
      .Timer(&CMotDetDlg::OnTimer);
}

CMotDetDlg::~CMotDetDlg() {
  // Threads still running end here (the program is going anyway); each is waited for a while,
  // and one that does not end is left to the process's end.
  std::vector<std::unique_ptr<CDetectionThread>> threads;
  // Running and pending threads are gathered in one list so that both kinds are ended alike.
  for (Running& running : m_runningThreads) threads.push_back(std::move(running.thread));
  if (m_pendingStart) threads.push_back(std::move(m_pendingStart));
  m_runningThreads.clear();
  // All threads are told to stop before any is waited for, so they wind down side by side. The
  // preview window goes first, so that no further frame notices are asked for by a window being
  // destroyed.
  for (auto& thread : threads) {
    thread->SetPreviewWindow(0);
    thread->PostThreadMessage(WM_DETECT_STOP);
    thread->PostThreadMessage(WM_DETECT_QUIT);
  }
  for (auto& thread : threads) {
    // The time limit applies to each thread in turn. One that outlasts it goes to Abandon, because
    // its destructor would join it and could block here.
    if (thread->IsActive() && thread->ExitEvent().Wait(kEndWaitMs) != WAIT_OBJECT_0) {
      CDetectionThread::Abandon(std::move(thread));
    }
  }
  threads.clear();  // each ended thread is joined by its destructor
  // Profiles deleted while they ran lose their keys now that their threads write no more.
  for (int id : m_deleteKeysAfterStop) DeleteProfileKeys(id);
  m_deleteKeysAfterStop.clear();
  g_serverLink.Close();
}

bool CMotDetDlg::Create() { return Dialog::Create(); }

bool CMotDetDlg::SenderAllowed() const {
  // The command handlers ask this before they act, and a refused command returns 0. The tests run
  // from the narrowest sender to the widest, and the first that matches admits the message.
  MessageSender sender;
  if (!GetMessageSender(&sender)) return true;  // called directly in this process
  if (sender.sameProcess) return true;
  if (m_mainWnd != 0 && IsMessageFromWindowProcess(m_mainWnd)) return true;
  if (g_serverLink.IsFromMainProgram()) return true;
  // Otherwise only this user's own processes (the bus lets no other user's through either).
  return sender.userId == static_cast<DWORD>(::geteuid());
}

// ---- Initialisation -----------------------------------------------------------------------------

BOOL CMotDetDlg::OnInitDialog() {
  QWidget* widget = Widget();
  m_list = GetDlgItemAs<QListWidget>(1055);
  m_previewLabel = GetDlgItemAs<QLabel>(1003);
  m_client = widget ? widget->findChild<QWidget*>("client") : nullptr;
  // Without one of these parts the rest of the set-up is skipped, though the dialog itself still
  // opens.
  if (widget == nullptr || m_list == nullptr || m_previewLabel == nullptr || m_client == nullptr) return TRUE;

  // The level meter takes the template's place for it.
  if (QWidget* place = GetDlgItem(1057)) {
    m_meter = new CLevelMeter(m_client);
    m_meter->setGeometry(place->geometry());
    // The replacement takes over the control number of the template's widget, which stays hidden.
    m_meter->setProperty("ctrlId", 1057);
    place->hide();
    m_meter->show();
  }
  widget->setWindowIcon(LoadIcon(104));
  widget->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  if (auto* layout = qobject_cast<QBoxLayout*>(widget->layout())) {
    m_caption = new CaptionStrip(widget, PostSystemCommand(GetSafeHwnd()));
    m_caption->setFixedHeight(m_caption->sizeHint().height());
    layout->insertWidget(0, m_caption);
  }
  // Only the meter can get its tip now, since the three buttons do not exist yet; CreateButtons
  // calls this again.
  SetToolTips(true);

  SetUpPreview();

  m_runningThreads.clear();
  m_displayedProfile = -1;

  m_list->setViewMode(QListView::IconMode);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QObject::connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged,
                   [this](const QItemSelection& selected, const QItemSelection& deselected) {
                     OnSelectionChanged(!deselected.isEmpty(), !selected.isEmpty());
                   });
  FillProfileList();

  if (m_meter) {
    m_meter->SetPos(-1);
    // The meter paints with this range alone; the 0 to 100 it starts with leaves it without a
    // layout.
    m_meter->SetRange(kMeterRangeLow, kMeterRangeHigh);
  }
  // The images must be loaded before CreateButtons hands them to the buttons, and the menu button
  // comes last because it is placed by the toggle button's geometry.
  m_buttonImages = LoadBitmap(48);
  CreateButtons();
  CreateMenuButton();
  UpdateDisplay();

  RestorePosition();

  if (m_list->count() > 0) {
    // Selecting the first row runs OnSelectionChanged at once, which is why the buttons and the
    // meter have to exist by now. NoUpdate moves the current row without touching that selection.
    m_list->clearSelection();
    m_list->item(0)->setSelected(true);
    m_list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    m_tableFocus = true;
  }
  // With m_client as context the connection ends when that widget is destroyed.
  QObject::connect(qApp, &QApplication::focusChanged, m_client, [this](QWidget*, QWidget* now) {
    if (now != nullptr && Widget() != nullptr && Widget()->isAncestorOf(now)) m_tableFocus = false;
  });

  // Without a running main program the link cannot open; the detector works all the same, and
  // opens it when a main program appears (OnPingPong, OnSetParam).
  OpenServerLink();
  // The window starts hidden as if by the user, so a WM_TAMREL_DISAPPEAR of 0 alone does not bring
  // it up.
  HideWindow(true);
  // The watch is installed last: the size changes made during set-up would otherwise reach OnSize
  // and clear m_hiddenByUser again.
  new SizeWatch(widget, GetSafeHwnd());
  return TRUE;
}

void CMotDetDlg::SetToolTips(bool on) {
  for (int id : {1000, 1006, 1062, 1057}) {
    QWidget* control = nullptr;
    if (id == 1000) control = m_toggleButton;
    if (id == 1006) control = m_editButton;
    if (id == 1062) control = m_logsButton;
    if (id == 1057) control = m_meter;
    if (control == nullptr) continue;
    std::string text;
    // The control's number is also its string's id. Turning the tips off, or a missing string,
    // sets an empty tip.
    control->setToolTip(on && LoadString(static_cast<UINT>(id), &text) ? QString::fromStdString(text) : QString());
  }
}

void CMotDetDlg::FillProfileList() {
  QPixmap images = LoadBitmap(106);
  QPixmap states = LoadBitmap(125);
  // The strips are kept as properties of the list, from where SetItemImage cuts the icons.
  m_list->setProperty("runImages", images);
  m_list->setProperty("stateImages", states);
  std::vector<std::string> names;
  g_productSettings.EnumSubkeys("MotDet", names);
  for (const std::string& name : names) {
    if (name.size() > 39) continue;
    // A name that does not begin with a number gives 0 and is skipped, as is a profile without a
    // description.
    const int id = std::atoi(name.c_str());
    std::string description;
    if (id == 0 || !ReadDescription(id, description)) continue;
    auto* item = new QListWidgetItem(QString::fromStdString(description));
    item->setData(kRoleId, id);
    item->setData(kRoleState, ProtectionImage(id));
    // Inserting at the top puts the key read last first in the list.
    m_list->insertItem(0, item);
    SetItemImage(item, kImageStopped);
    if (g_productSettings.GetDwordDefault(ProfileKeyName(id).c_str(), "Autostart", 0) != 0) {
      // The start is only queued here, because the buttons, the display and the server link are
      // still to be made.
      PostDeferred(static_cast<WPARAM>(id), StartLocalOp, false);
    }
  }
}

void CMotDetDlg::SetItemImage(QListWidgetItem* item, int image) {
  if (item == nullptr) return;
  // The image number is stored even when the strip is too short for it; the icon then stays as it
  // was.
  item->setData(kRoleImage, image);
  const QPixmap images = m_list->property("runImages").value<QPixmap>();
  if (!images.isNull() && (image + 1) * 16 <= images.width()) item->setIcon(QIcon(images.copy(image * 16, 0, 16, 16)));
}

void CMotDetDlg::CreateButtons() {
  struct ButtonPlace {
    int templateId;
    UINT caption;
    int image;
    UINT id;
    QPointer<CImageButton>* button;
  };
  const ButtonPlace places[] = {{1080, 2050, 0, 1000, &m_toggleButton},
                                {1081, 2062, 1, 1006, &m_editButton},
                                {1082, 2061, 2, 1062, &m_logsButton}};
  const QFontMetrics metrics(m_client->font());
  int templateRight = 0;
  int right = 0;
  // This first pass only measures, so all buttons get the width of the longest caption. A missing
  // placeholder returns before any button has been made.
  for (const ButtonPlace& button : places) {
    QWidget* place = GetDlgItem(button.templateId);
    if (place == nullptr) return;
    templateRight = std::max(templateRight, place->geometry().right() + 1);
    // The caption starts right of the image, at 24 pixels.
    QString caption = QString::fromStdString(LoadString(button.caption));
    // The ampersand marks the shortcut and takes no room, so it is left out of the width; 6 pixels
    // remain free after the text.
    right = std::max(right, place->geometry().left() + 24 + metrics.horizontalAdvance(QString(caption).remove('&')) + 6);
  }
  right = std::max(right, templateRight);
  // If the captions need 130 where the template ends at 110, grow is 20: the buttons end at 130,
  // and the client area, control 1079 and the least preview width all follow by 20.
  const int grow = right - templateRight;
  for (const ButtonPlace& button : places) {
    QWidget* place = GetDlgItem(button.templateId);
    QRect rect = place->geometry();
    // QRect's right edge is the last pixel inside, hence the - 1 here and the + 1 when measuring.
    rect.setRight(right - 1);
    auto* made = new CImageButton(m_client, m_buttonImages, button.image, QString::fromStdString(LoadString(button.caption)));
    made->setGeometry(rect);
    made->setProperty("ctrlId", static_cast<int>(button.id));
    const UINT id = button.id;
    // A click is passed on as a command, so it reaches the handler that the constructor mapped for
    // this id.
    Track(QObject::connect(made, &QPushButton::clicked, [this, id] { SendCommand(id, BN_CLICKED); }));
    made->show();
    *button.button = made;
  }
  if (grow > 0) {
    if (QWidget* ok = GetDlgItem(1079)) ok->move(ok->x() + grow, ok->y());
    m_client->setFixedSize(m_client->width() + grow, m_client->height());
    m_minPreviewWidth += grow;
  }
  SetToolTips(true);
}

void CMotDetDlg::CreateMenuButton() {
  // The window manager's system menu cannot take entries of ours: a menu button carries them.
  m_menuButton = new QToolButton(m_client);
  m_menuButton->setText(QStringLiteral("Menu"));
  m_menuButton->setPopupMode(QToolButton::InstantPopup);
  m_menuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* menu = new QMenu(m_menuButton);
  QString minimize = QString::fromStdString(LoadString(2026));
  // The entries post WM_SYSCOMMAND instead of calling methods, so DefaultProc handles them after
  // the menu's action has returned.
  menu->addAction(minimize, [this] { PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); });
  menu->addSeparator();
  menu->addAction(QString::fromStdString(LoadString(2027)), [this] { PostMessage(WM_SYSCOMMAND, kCommandAbout, 0); });
  menu->addAction(QString::fromStdString(LoadString(2028)), [this] { PostMessage(WM_SYSCOMMAND, kCommandShutdown, 0); });
  m_menuButton->setMenu(menu);
  if (m_toggleButton) {
    const QRect first = m_toggleButton->geometry();
    // The button fills the space above the toggle button and ends 8 pixels short of it: with the
    // meter at 11 and the toggle at 40 it starts at 7 and is 25 high.
    m_menuButton->setGeometry(first.left(), m_meter ? m_meter->y() - 4 : 7, first.width(), first.top() - 8 - (m_meter ? m_meter->y() - 4 : 7));
  }
  m_menuButton->show();
}

// ---- Display -----------------------------------------------------------------------------------

void CMotDetDlg::UpdateDisplay() {
  // -1 stands for a selection just lost and 0 for none found; in both cases there is no profile to
  // toggle or edit.
  const bool shown = m_displayedProfile != -1 && m_displayedProfile != 0;
  if (m_toggleButton) m_toggleButton->setEnabled(shown);
  if (m_editButton) m_editButton->setEnabled(shown);
  if (!shown) {
    ClearPreview();
    if (m_meter) m_meter->SetPos(0);
  }
  QListWidgetItem* item = FindItem(m_displayedProfile);
  SetWindowText(item ? LoadFormatted(2059, item->text().toStdString()) : LoadString(2047));
  if (m_caption) m_caption->update();
  const int index = FindRunning(m_displayedProfile);
  if (index >= 0) {
    CDetectionThread& thread = *m_runningThreads[static_cast<std::size_t>(index)].thread;
    // A hidden window passes 0, so the thread does not send frames that OnNewFrame would have no
    // use for.
    thread.SetPreviewWindow(m_hidden ? 0 : GetSafeHwnd());
    if (m_meter) m_meter->SetPos(thread.GetState());
  } else if (m_meter) {
    m_meter->SetPos(0);
  }
}

void CMotDetDlg::ShowSelection() {
  // While another task keeps the window busy, the selection is queued and marked as waiting; the
  // bit is cleared when a later call gets through.
  if (IsBusy(kSelectionWaiting)) {
    PostDeferred(0, ShowSelectionOp, true);
    m_busy |= kSelectionWaiting;
    return;
  }
  m_busy &= ~kSelectionWaiting;
  const int old = FindRunning(m_displayedProfile);
  if (old >= 0) m_runningThreads[static_cast<std::size_t>(old)].thread->SetPreviewWindow(0);
  m_displayedProfile = 0;
  // Several rows can be selected, but only the first of them is displayed.
  for (int row = 0; row < m_list->count(); ++row) {
    if (m_list->item(row)->isSelected()) {
      m_displayedProfile = m_list->item(row)->data(kRoleId).toInt();
      break;
    }
  }
  UpdateDisplay();
  if (Widget() && Widget()->isMinimized()) {
    Widget()->showNormal();
    SetHidden(false);
  }
  if (!m_hidden && IsWindowVisible()) SetForegroundWindow();
  const int displayed = FindRunning(m_displayedProfile);
  const bool keep = !m_runningThreads.empty() &&
                    (displayed < 0 || m_runningThreads[static_cast<std::size_t>(displayed)].thread->GetState() == 2);
  if (!keep) ClearPreview();
}

void CMotDetDlg::OnSelectionChanged(bool lost, bool gained) {
  // Moving from one profile to another reports both a loss and a gain, so the display is emptied
  // first and then takes the new profile.
  if (lost) {
    m_displayedProfile = -1;
    UpdateDisplay();
  }
  if (gained) ShowSelection();
}

// ---- Hiding, showing, position -------------------------------------------------------------------

void CMotDetDlg::HideWindow(bool byUser) {
  ShowWindow(SW_HIDE);
  SetHidden(true);
  // The flag is set but not cleared here, so hiding by the main program keeps an earlier hiding by
  // the user on record.
  if (byUser) m_hiddenByUser = true;
}

void CMotDetDlg::ShowAgain() {
  ShowWindow(SW_SHOW);
  SetHidden(false);
  m_hiddenByUser = false;
}

// A hidden window ignores new frames, so no thread is told to send them: each notice would wake
// this thread for nothing. Shown again, the displayed profile's thread sends them once more.
void CMotDetDlg::SetHidden(bool hidden) {
  m_hidden = hidden;
  const int displayed = FindRunning(m_displayedProfile);
  for (std::size_t i = 0; i < m_runningThreads.size(); ++i) {
    CDetectionThread& thread = *m_runningThreads[i].thread;
    // Hiding silences every thread, while showing wakes only the displayed one, and not if it is
    // already stopping.
    if (hidden) {
      thread.SetPreviewWindow(0);
    } else if (static_cast<int>(i) == displayed && !thread.m_stopping) {
      thread.SetPreviewWindow(GetSafeHwnd());
    }
  }
  if (hidden && m_pendingStart) m_pendingStart->SetPreviewWindow(0);
}

void CMotDetDlg::OnHideButton() { HideWindow(true); }

void CMotDetDlg::RestorePosition() {
  CRegKeyEntry* key = g_productSettings.GetSubkey("MotDet", false);
  DWORD x = 0;
  DWORD y = 0;
  // Both values are needed; if either is missing the window stays where it was placed.
  if (key == nullptr || key->QueryDword("LastX", &x, 0) != 0 || key->QueryDword("LastY", &y, 0) != 0) return;
  const QSize screen = ScreenSize();
  QWidget* widget = Widget();
  if (widget == nullptr) return;
  // The saved point is the client area's corner, but move() places the frame. With a frame 8 wide
  // at the left and 30 high at the top, 500, 300 becomes a move to 492, 270.
  const QPoint frameOffset = widget->geometry().topLeft() - widget->frameGeometry().topLeft();
  widget->move(PositionFromPerMille(x, screen.width()) - frameOffset.x(), PositionFromPerMille(y, screen.height()) - frameOffset.y());
}

void CMotDetDlg::SavePosition() {
  QWidget* widget = Widget();
  if (widget == nullptr) return;
  const QSize screen = ScreenSize();
  const QPoint origin = widget->geometry().topLeft();
  // A window beyond the right or bottom of the screen does not replace the last usable position,
  // which is saved again instead.
  if (origin.x() < screen.width() && origin.y() < screen.height()) {
    m_posX = origin.x();
    m_posY = origin.y();
  }
  CRegKeyEntry* key = g_productSettings.GetSubkey("MotDet", true);
  if (key == nullptr) return;
  key->SetDword("LastX", PositionToPerMille(m_posX, screen.width()));
  key->SetDword("LastY", PositionToPerMille(m_posY, screen.height()));
}

// ---- Window messages -------------------------------------------------------------------------------

LRESULT CMotDetDlg::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSCOMMAND) {
    if (wParam == kCommandAbout) {
      ShowAbout();
      return 0;
    }
    if (wParam == kCommandShutdown) {
      Shutdown();
      return 0;
    }
    // The system uses the low four bits of the command itself, so 0xF061 also counts as SC_CLOSE.
    // The caption's close hides the window, whereas WM_CLOSE below ends the detector.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
      HideWindow(true);
      return 0;
    }
  }
  if (message == WM_CLOSE) {
    const LRESULT result = Dialog::DefaultProc(message, wParam, lParam);
    Shutdown();
    return result;
  }
  return Dialog::DefaultProc(message, wParam, lParam);
}

void CMotDetDlg::ShowAbout() {
  CAboutDlg about(this);
  // DoModal runs its own event loop, so messages still arrive here meanwhile; the flag marks that
  // time for other methods.
  m_modalOpen = true;
  about.DoModal();
  m_modalOpen = false;
}

void CMotDetDlg::OnOK() {
  // The base handler is not called, so Enter does not close the window.
  if (m_tableFocus && !m_list->selectedItems().isEmpty()) ToggleDisplayedProfile();
}

LRESULT CMotDetDlg::OnSize(WPARAM, LPARAM) {
  // Any change of size, minimising and restoring included, means the user may see the window
  // again: a later WM_TAMREL_DISAPPEAR(0) shows it.
  m_hiddenByUser = false;
  return 0;
}

LRESULT CMotDetDlg::OnHelp(WPARAM, LPARAM) {
  const HWND main = g_serverLink.GetMainWindow();
  if (main != 0) platform::PostMessage(main, WM_TAMREL_HELP, kHelpMainWindow, 0);
  return TRUE;
}

void CMotDetDlg::OnToggle() { ToggleDisplayedProfile(); }
void CMotDetDlg::OnEditButton() { EditProfile(-1); }

void CMotDetDlg::OnViewLogs() { OpenInBrowser(ViewLogsUrl(m_webPort)); }

void CMotDetDlg::ToggleDisplayedProfile() {
  // The password is asked for before stopping as well as before starting.
  if (PasswordRefuses(m_displayedProfile)) return;
  if (FindRunning(m_displayedProfile) >= 0) {
    StopProfile(m_displayedProfile, true);
  } else if (!m_pendingStart) {
    StartProfile(m_displayedProfile, 0);
  }
}

// ---- The main program's commands ---------------------------------------------------------------------

LRESULT CMotDetDlg::OnFindOther(WPARAM, LPARAM) { return static_cast<LRESULT>(WM_MOTDET_FINDOTHER.Get()); }

LRESULT CMotDetDlg::OnStartProfile(WPARAM wParam, LPARAM lParam) {
  if (!SenderAllowed()) return 0;
  const int id = static_cast<int>(lParam);
  int index = -1;
  for (std::size_t i = 0; i < m_runningThreads.size(); ++i) {
    if (m_runningThreads[i].thread->GetProfileId() == id) index = static_cast<int>(i);
  }
  // A thread still listed but in state 0 does not count as running, and the request goes on to
  // StartRemote.
  const bool runs = index >= 0 && m_runningThreads[static_cast<std::size_t>(index)].thread->GetState() != 0;
  // The window is shown before the outcome is known, so it appears even when the start fails.
  if (wParam == 0) ShowAgain();
  // A start already under way counts as running: it is shown once it completes.
  if (!runs && m_pendingStart && m_pendingStart->GetProfileId() == id) return 1;
  if (runs) {
    if (QListWidgetItem* item = FindItem(id)) {
      SelectOnly(item);
      // Called directly because selecting a row that is already the only one selected raises no
      // change signal.
      ShowSelection();
    }
    return 1;
  }
  return StartRemote(id) ? 1 : 0;
}

LRESULT CMotDetDlg::OnStopProfile(WPARAM, LPARAM id) {
  if (SenderAllowed()) StopRemote(static_cast<int>(id));
  return 0;
}

LRESULT CMotDetDlg::OnEditProfile(WPARAM, LPARAM id) {
  if (SenderAllowed()) EditProfile(static_cast<int>(id));
  return 0;
}

LRESULT CMotDetDlg::OnNewProfile(WPARAM flags, LPARAM preset) {
  if (SenderAllowed()) NewProfile(flags, preset);
  return 0;
}

LRESULT CMotDetDlg::OnDeleteProfile(WPARAM, LPARAM id) {
  if (!SenderAllowed()) return 0;
  return DeleteProfile(static_cast<int>(id)) ? 1 : 0;
}

LRESULT CMotDetDlg::OnUpdateProfile(WPARAM, LPARAM lParam) {
  if (!SenderAllowed()) return 0;
  const int id = static_cast<int>(lParam);
  std::string description;
  if (!ReadDescription(id, description)) return 0;
  if (QListWidgetItem* item = FindItem(id)) {
    item->setText(QString::fromStdString(description));
    // The new name may belong elsewhere in the order. The reply is 1 even for a profile the list
    // does not hold.
    SortProfiles();
  }
  return 1;
}

LRESULT CMotDetDlg::OnQuit(WPARAM wParam, LPARAM) {
  if (wParam == 0 || !SenderAllowed()) return 0;
  Shutdown();
  return 0;
}

LRESULT CMotDetDlg::OnDisappear(WPARAM flag, LPARAM) {
  if (!SenderAllowed()) return 0;
  if (flag != 0) {
    HideWindow(false);
  } else {
    // A window the user hid stays hidden when the main program asks for it again.
    if (!m_hiddenByUser) ShowWindow(SW_SHOW);
    SetHidden(false);
  }
  return 0;
}

LRESULT CMotDetDlg::OnWake(WPARAM, LPARAM) {
  if (!SenderAllowed()) return 0;
  // Unlike OnDisappear, waking shows the window even if the user hid it, and forgets that hiding.
  ShowWindow(SW_HIDE);
  ShowWindow(SW_MINIMIZE);
  ShowWindow(SW_SHOWNORMAL);
  SetForegroundWindow();
  SetHidden(false);
  m_hiddenByUser = false;
  return 0;
}

void CMotDetDlg::OpenServerLink() {
  // May be called repeatedly: an open link is left alone, and a failed attempt is simply made
  // again at the next call.
  if (g_serverLink.IsOpen()) return;
  g_serverLink.Open(GetSafeHwnd(), MakeIdentifyWord(ModuleKind::MotionDetector), 1, kServerLinkWindowClient, 0, false);
}

LRESULT CMotDetDlg::OnPingPong(WPARAM, LPARAM lParam) {
  const HWND window = static_cast<HWND>(lParam);
  // Only the window's own process may name it as the main program: no one else can redirect the
  // detector's reports.
  if (window == 0 || !IsWindow(window) || !IsMessageFromWindowProcess(window)) return 0;
  // A detector started before the main program has no link yet: it takes it now, so that it
  // follows this main program and ends with it.
  OpenServerLink();
  // Answering only a window that is new ends the exchange, as the reply's own IDENTIFY could
  // otherwise be answered back and forth.
  if (window == m_mainWnd) return 0;
  m_mainWnd = window;
  platform::PostMessage(window, WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::MotionDetector),
                        static_cast<LPARAM>(GetSafeHwnd()));
  if (m_pendingStart) m_pendingStart->SetStatusWindow(window);
  for (Running& running : m_runningThreads) {
    running.thread->SetStatusWindow(window);
    // A new main program has not seen the earlier starts, so each running profile is reported to
    // it again.
    platform::PostMessage(window, WM_TAMREL_SET_STATUS, MakeStatusWord(StatusState::Running, StatusKind::MotionProfile),
                          static_cast<LPARAM>(running.thread->GetProfileId()));
  }
  return 0;
}

LRESULT CMotDetDlg::OnSetParam(WPARAM code, LPARAM value) {
  if (!SenderAllowed()) return 0;
  // The main program answers the announcement with its port once its link is up; a link that
  // could not open at its PING_PONG opens now.
  if (m_mainWnd != 0 && IsMessageFromWindowProcess(m_mainWnd)) OpenServerLink();
  // Code 257 carries the web server's port, which OnViewLogs uses; values outside 1 to 65535 leave
  // the old port in place.
  if (code == 257 && static_cast<int>(value) > 0 && static_cast<int>(value) <= 65535) m_webPort = static_cast<int>(value);
  return 0;
}
