#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QThread>

#include "platform/ui/BusPump.h"
#include "platform/ui/QueuedCall.h"
#include "platform/ui/Wnd.h"

namespace platform {
namespace {

// A bound of what MessageBoxAtExit takes off the queue, should something keep posting.
constexpr int kLeftMessagesDropped = 4096;

struct Pending {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  int result = 0;
  UINT flags = MB_OK;
};

struct BoxState {
  std::mutex mutex;
  bool closed = false;
  std::vector<std::weak_ptr<Pending>> pending;
  MessageBoxHook hook;  // GUI thread only
};

BoxState& State() {
  static BoxState state;
  return state;
}

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void Finish(const std::shared_ptr<Pending>& p, int result) {
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    if (p->done) return;
    p->done = true;
    p->result = result;
  }
  p->answered.notify_all();
}

int Unshown(const MessageBoxRequest& request) {
  std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
  return EscapeResult(request.flags);
}

// The buttons of each MB_ type, in their Windows order.
std::vector<std::pair<int, QMessageBox::StandardButton>> ButtonsOf(UINT type) {
  using B = QMessageBox::StandardButton;
  switch (type) {
    case MB_OKCANCEL: return {{IDOK, B::Ok}, {IDCANCEL, B::Cancel}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, B::Abort}, {IDRETRY, B::Retry}, {IDIGNORE, B::Ignore}};
    case MB_YESNOCANCEL: return {{IDYES, B::Yes}, {IDNO, B::No}, {IDCANCEL, B::Cancel}};
    case MB_YESNO: return {{IDYES, B::Yes}, {IDNO, B::No}};
    case MB_RETRYCANCEL: return {{IDRETRY, B::Retry}, {IDCANCEL, B::Cancel}};
    case MB_CANCELTRYCONTINUE: return {{IDCANCEL, B::Cancel}, {IDTRYAGAIN, B::NoButton}, {IDCONTINUE, B::NoButton}};
    default: return {{IDOK, B::Ok}};
  }
}

// TAMREL_MESSAGEBOX_ANSWER: a program run by a test answers every box itself: "escape" with
// EscapeResult, a number with that result. The box is written to stderr instead of shown.
bool AnswerFromEnvironment(const MessageBoxRequest& request, int* result) {
  const char* answer = std::getenv("TAMREL_MESSAGEBOX_ANSWER");
  if (!answer || !*answer) return false;
  char* end = nullptr;
  const long number = std::strtol(answer, &end, 10);
  *result = (end && *end == '\0' && number > 0 && number < 100) ? static_cast<int>(number) : EscapeResult(request.flags);
  std::fprintf(stderr, "MessageBox \"%s\": %s -> %d\n", request.caption.c_str(), request.text.c_str(), *result);
  return true;
}

// The box is at least as wide as its title bar needs, so a window manager does not cut a title
// that is longer than the text: a spacer across the box's grid carries that width into the
// box's own sizing.
void KeepTitleWidth(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  int width = MessageBoxTitleWidth(box.windowTitle().toStdString());
  if (const QScreen* screen = box.screen()) width = std::min(width, screen->availableGeometry().width() - 40);
  const QMargins margins = grid->contentsMargins();
  width -= margins.left() + margins.right();
  if (width <= 0) return;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                std::max(1, grid->columnCount()));
}

// The window a box is modal to. A box asked while a modal window of the program is up (by a
// handler that runs in that window's loop) takes the keys and the mouse from it, so it belongs
// to that window: the window manager then keeps it above it, also above one that stays on top,
// and never leaves the box that holds the input hidden behind the window that shows.
QWidget* BoxOwner(QWidget* owner) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible() || (owner && owner->window() == modal)) return owner;
  return modal;
}

// True while a shown window of the program stays on top of the others (tooltips and popups,
// which come and go with the mouse, aside).
bool ProgramWindowOnTop() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && type != Qt::ToolTip &&
           type != Qt::Popup;
  });
}

// GUI thread. atExit: the box is shown although a quit was taken.
int ShowBox(const MessageBoxRequest& request, QWidget* requestedOwner, bool atExit = false) {
  if (State().hook) return State().hook(request);
  if (int answered = 0; AnswerFromEnvironment(request, &answered)) return answered;
  if (QuitReceived() && !atExit) return EscapeResult(request.flags);
  QWidget* owner = BoxOwner(requestedOwner);
  // On the heap: a window that goes away while its box shows (an end that closes every window)
  // takes the box with it.
  const QPointer<QMessageBox> shown = new QMessageBox(owner);
  QMessageBox& box = *shown;
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(request.text));
  box.setWindowTitle(QString::fromStdString(request.caption));
  switch (request.flags & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  std::vector<std::pair<QAbstractButton*, int>> buttons;
  for (const auto& [id, standard] : ButtonsOf(request.flags & MB_TYPEMASK)) {
    QPushButton* button = standard != QMessageBox::NoButton
                              ? box.addButton(standard)
                              : box.addButton(id == IDTRYAGAIN ? QStringLiteral("&Try Again") : QStringLiteral("&Continue"),
                                              QMessageBox::AcceptRole);
    buttons.emplace_back(button, id);
  }
  const std::size_t defaultIndex = (request.flags & MB_DEFMASK) >> 8;
  if (defaultIndex < buttons.size()) box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultIndex].first));
  for (const auto& [button, id] : buttons) {
    if (id == EscapeResult(request.flags)) box.setEscapeButton(button);
  }
  // While a window of the program stays on top (its start-up's splash screen, a question that
  // stays on top), the box does as well: it takes the keys and the mouse, and is never hidden
  // behind that window.
  if ((request.flags & MB_TOPMOST) || ProgramWindowOnTop()) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  KeepTitleWidth(box);
  box.exec();
  if (!shown) return EscapeResult(request.flags);
  int result = EscapeResult(request.flags);
  for (const auto& [button, id] : buttons) {
    if (box.clickedButton() == button) result = id;
  }
  delete shown.data();
  return result;
}

int Ask(MessageBoxRequest request, Wnd* owner) {
  if (OnGuiThread()) return ShowBox(request, owner ? owner->Widget() : nullptr);
  request.fromWorker = true;
  QCoreApplication* app = QCoreApplication::instance();
  auto pending = std::make_shared<Pending>();
  pending->flags = request.flags;
  {
    BoxState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.closed || !app) return Unshown(request);
    std::erase_if(s.pending, [](const std::weak_ptr<Pending>& p) { return p.expired(); });
    s.pending.push_back(pending);
  }
  PostCall(
      app,
      [pending, request] {
        {
          std::lock_guard<std::mutex> lock(pending->mutex);
          if (pending->done) return;  // answered by CloseMessageBoxes meanwhile
        }
        Finish(pending, ShowBox(request, nullptr));
      });
  std::unique_lock<std::mutex> lock(pending->mutex);
  // Ends with the user's answer, or with CloseMessageBoxes when the application's loop ends.
  pending->answered.wait(lock, [&] { return pending->done; });
  return pending->result;
}

}  // namespace

int MessageBoxTitleWidth(const std::string& caption) {
  // Title bars are set in a bold face of the window font; beside the title they hold the
  // window's icon and three buttons, each about as wide as the bar is high.
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const QFontMetrics metrics(font);
  const int bar = metrics.height() + 8;
  return metrics.horizontalAdvance(QString::fromStdString(caption)) + 4 * bar + 16;
}

int EscapeResult(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
  }
}

int MessageBox(const std::string& text, const std::string& caption, UINT flags) {
  return Ask(MessageBoxRequest{text, caption, flags, false}, nullptr);
}

int MessageBox(Wnd* owner, const std::string& text, const std::string& caption, UINT flags) {
  return Ask(MessageBoxRequest{text, caption, flags, false}, owner);
}

int MessageBoxAtExit(const std::string& text, const std::string& caption, UINT flags) {
  const MessageBoxRequest request{text, caption, flags, false};
  if (!OnGuiThread()) return Unshown(request);
  // What is still queued belongs to the end under way, whose windows are gone: a quit among it
  // (the main window's destruction posts one) would close this box at once.
  MSG left;
  for (int taken = 0; taken < kLeftMessagesDropped && PeekMessage(&left, 0, 0, 0, PM_REMOVE); ++taken) {
  }
  return ShowBox(request, nullptr, true);
}

void SetMessageBoxHook(MessageBoxHook hook) { State().hook = std::move(hook); }

bool PromptsAnsweredWithoutUser() {
  const char* answer = std::getenv("TAMREL_MESSAGEBOX_ANSWER");
  return static_cast<bool>(State().hook) || (answer && *answer);
}

void CloseMessageBoxes() {
  std::vector<std::shared_ptr<Pending>> waiting;
  {
    BoxState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.closed = true;
    for (auto& weak : s.pending) {
      if (auto p = weak.lock()) waiting.push_back(std::move(p));
    }
    s.pending.clear();
  }
  // Each waiter gets the answer of a box closed without a choice.
  for (auto& p : waiting) Finish(p, EscapeResult(p->flags));
}

void ResumeMessageBoxes() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().closed = false;
}

}  // namespace platform
