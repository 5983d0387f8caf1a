// Message boxes: the Windows results, boxes asked from worker threads, and the end of the loop.
#include <atomic>
#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Wnd.h"

namespace platform {
namespace {

using uitest::Later;
using uitest::RunUntil;

TEST(MessageBox, AWorkersBoxIsAnsweredOnTheGuiThread) {
  uitest::Qt();
  const DWORD gui = GetCurrentThreadId();
  std::vector<MessageBoxRequest> asked;
  std::vector<DWORD> hookThreads;
  SetMessageBoxHook([&](const MessageBoxRequest& r) {
    asked.push_back(r);
    hookThreads.push_back(GetCurrentThreadId());
    return r.text == "first" ? IDYES : IDRETRY;
  });
  std::atomic<int> first{0}, second{0};
  std::thread a([&] { first = MessageBox("first", "Tamrel", MB_YESNO | MB_ICONQUESTION); });
  std::thread b([&] { second = MessageBox("second", "Tamrel", MB_RETRYCANCEL); });
  ASSERT_TRUE(RunUntil([&] { return first != 0 && second != 0; }));
  a.join();
  b.join();
  EXPECT_EQ(first, IDYES);
  EXPECT_EQ(second, IDRETRY);
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& r : asked) EXPECT_TRUE(r.fromWorker);
  for (DWORD t : hookThreads) EXPECT_EQ(t, gui);
  // On the GUI thread the box is asked in place.
  EXPECT_EQ(MessageBox("first", "Tamrel", MB_YESNO), IDYES);
  EXPECT_FALSE(asked.back().fromWorker);
  SetMessageBoxHook(nullptr);
}

// Clicks the button of the shown box that has the given text, or sends it a key.
void AnswerShownBox(const QString& buttonText, Qt::Key key = Qt::Key_unknown) {
  Later(50, [buttonText, key] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);  // outside text is never read as markup
    if (key != Qt::Key_unknown) {
      QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(box, &event);
      return;
    }
    for (QAbstractButton* button : box->buttons()) {
      if (button->text().remove('&') == buttonText) {
        button->click();
        return;
      }
    }
    ADD_FAILURE() << "no button " << buttonText.toStdString();
  });
}

TEST(MessageBox, ShownBoxesGiveTheWindowsIds) {
  uitest::Qt();
  AnswerShownBox("No");
  EXPECT_EQ(MessageBox("Do you want to save your setup configuration?", "WARNING", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
  AnswerShownBox("Try Again");
  EXPECT_EQ(MessageBox("<b>not bold</b>", "x", MB_CANCELTRYCONTINUE), IDTRYAGAIN);
  AnswerShownBox("", Qt::Key_Escape);
  EXPECT_EQ(MessageBox("closed", "x", MB_OKCANCEL), IDCANCEL);
  AnswerShownBox("", Qt::Key_Escape);
  EXPECT_EQ(MessageBox("closed", "x", MB_OK | MB_ICONSTOP), IDOK);
}

// A caption longer than the text: the box is as wide as its title bar needs; a box with a short
// caption keeps the width of its text.
TEST(MessageBox, ABoxIsAsWideAsItsTitle) {
  uitest::Qt();
  struct Case {
    const char* text;
    const char* caption;
  };
  const Case cases[] = {
      {"Delete motion logs as well?", "Delete Motion Detection Profile"},
      {"Restart the web server", "Configuration changed"},
      {"A long text that is wider than its caption, as most texts are", "Tamrel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    int width = 0;
    int textWidth = 0;
    Later(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      width = box->width();
      textWidth = box->fontMetrics().horizontalAdvance(QString::fromLatin1(c.text));
      if (const char* dir = std::getenv("TAMREL_SHOT_DIR"); dir && *dir) {
        box->grab().save(QString::fromLatin1(dir) + "/box-" + QString::fromLatin1(c.caption).replace(' ', '-') + ".png");
      }
      box->reject();
    });
    MessageBox(c.text, c.caption, MB_YESNO | MB_ICONQUESTION);
    EXPECT_GE(width, MessageBoxTitleWidth(c.caption));
    EXPECT_GE(width, textWidth);
  }
}

// A box asked while a modal window is up (a handler running in that window's loop) belongs to
// that window, whichever window it was asked for, so the window manager keeps it above it: above
// a window that stays on top it stays on top too.
TEST(MessageBox, ABoxAskedOverAModalWindowBelongsToIt) {
  uitest::Qt();
  Wnd main;
  ASSERT_TRUE(main.CreateEx("TamrelTestMain", "Tamrel"));
  QDialog question(main.Widget());
  question.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  question.setModal(true);
  question.show();
  ASSERT_TRUE(RunUntil([&] { return QApplication::activeModalWidget() == &question; }));
  QWidget* owner = nullptr;
  bool onTop = false;
  Later(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    owner = box->parentWidget();
    onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    box->reject();
  });
  MessageBox(&main, "Unable to start Motion Detection", "Start Module Error", MB_OK | MB_ICONEXCLAMATION);
  EXPECT_EQ(owner, &question);
  EXPECT_TRUE(onTop);
  question.hide();

  // The window goes away while its box shows (an end that closes every window): the box goes
  // with it, answered as closed without a choice.
  auto* leaving = new QDialog(main.Widget());
  leaving->setModal(true);
  leaving->show();
  ASSERT_TRUE(RunUntil([&] { return QApplication::activeModalWidget() == leaving; }));
  Later(0, [&] { delete leaving; });
  EXPECT_EQ(MessageBox(&main, "Unable to start Motion Detection", "Start Module Error", MB_YESNO), IDNO);
}

TEST(MessageBox, WhenTheLoopHasEndedWorkersAreAnsweredAtOnce) {
  uitest::Qt();
  std::atomic<bool> asking{false};
  std::atomic<int> result{0};
  std::thread worker([&] {
    asking = true;
    result = MessageBox("question", "x", MB_YESNO);
  });
  while (!asking) std::this_thread::yield();
  // The GUI thread never looks at the box: the application's end answers it.
  CloseMessageBoxes();
  worker.join();
  EXPECT_EQ(result, IDNO);
  std::thread late([&] { result = MessageBox("late", "x", MB_ABORTRETRYIGNORE); });
  late.join();  // a later worker gets its answer without a loop
  EXPECT_EQ(result, IDABORT);
  // The box queued before the end does not come up any more.
  bool idle = false;
  Later(100, [&] { idle = true; });
  EXPECT_TRUE(RunUntil([&] { return idle; }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ResumeMessageBoxes();
}

TEST(MessageBox, AProgramRunByATestAnswersFromItsEnvironment) {
  uitest::Qt();
  ::setenv("TAMREL_MESSAGEBOX_ANSWER", "6", 1);
  EXPECT_EQ(MessageBox("Restart the web server", "Configuration changed", MB_YESNO | MB_ICONQUESTION), IDYES);
  ::setenv("TAMREL_MESSAGEBOX_ANSWER", "escape", 1);
  EXPECT_EQ(MessageBox("Are you sure?", "Clear Log File", MB_YESNO), IDNO);
  std::atomic<int> fromWorker{0};
  std::thread worker([&] { fromWorker = MessageBox("REGISTRY FAULT!", "Quorvex Configuration", MB_OK); });
  ASSERT_TRUE(RunUntil([&] { return fromWorker != 0; }));
  worker.join();
  EXPECT_EQ(fromWorker, IDOK);
  ::unsetenv("TAMREL_MESSAGEBOX_ANSWER");
}

TEST(MessageBox, EscapeResults) {
  EXPECT_EQ(EscapeResult(MB_OK), IDOK);
  EXPECT_EQ(EscapeResult(MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
  EXPECT_EQ(EscapeResult(MB_YESNO), IDNO);
  EXPECT_EQ(EscapeResult(MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(EscapeResult(MB_ABORTRETRYIGNORE), IDABORT);
  EXPECT_EQ(EscapeResult(MB_RETRYCANCEL), IDCANCEL);
}

}  // namespace
}  // namespace platform
