/*
 * Checks typed numbers for the settings pages, sends their help requests, and runs slow work
 * without freezing the window. A failed check reports the range, moves the focus to the edit and
 * leaves the caller's variable alone, so pages can gather values in locals before storing them.
 * Slow work runs on a second thread while a local event loop serves the dialog; the worker ends
 * that loop, and the caller then joins it.
 */
#include "console/sheets/SheetSupport.h"

#include <cstdio>
#include <thread>

#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QueuedCall.h"
#include "platform/ui/StringTable.h"

namespace sheets {

bool CheckIntRange(platform::Dialog& page, int id, int min, int max, int& value) {
  platform::BOOL translated = FALSE;
  const int number = static_cast<int>(page.GetDlgItemInt(id, &translated, true));
  if (translated && number >= min && number <= max) {
    value = number;
    return true;
  }
  char text[128];
  std::snprintf(text, sizeof text, "Please enter an integer between %d and %d.", min, max);
  platform::MessageBox(&page, text, platform::LoadString(2056), platform::MB_OK | platform::MB_ICONEXCLAMATION);
  page.GotoDlgCtrl(id);
  return false;
}

void PostHelp(platform::HWND mainWindow, int topic) {
  if (mainWindow) platform::PostMessage(mainWindow, WM_TAMREL_HELP, static_cast<platform::WPARAM>(topic), 0);
}

bool RunWithProgress(platform::Wnd* owner, const std::string& text, const std::function<void()>& work,
                     const std::function<void()>& cancel) {
  QProgressDialog progress(QString::fromStdString(text), QString(), 0, 0, owner ? owner->Widget() : nullptr);
  progress.setWindowModality(Qt::ApplicationModal);
  // Shown once the work takes longer than a moment.
  QTimer::singleShot(300, &progress, [&progress] { progress.show(); });
  bool cancelled = false;
  if (cancel) {
    progress.setCancelButtonText(QStringLiteral("Cancel"));
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] {
      // The signal can come again while the work is still winding down; the flag passes on just
      // the first one.
      if (cancelled) return;
      cancelled = true;
      cancel();
    });
  } else {
    progress.setCancelButton(nullptr);
  }
  QEventLoop loop;
  QPointer<QEventLoop> guard(&loop);
  std::thread worker([&] {
    work();
    // Posted to the loop rather than called on the worker: a quit that comes before exec() has
    // started would be lost.
    platform::PostCall(&loop, [&loop] { loop.quit(); });
  });
  loop.exec();
  worker.join();
  return cancelled;
}

}  // namespace sheets
