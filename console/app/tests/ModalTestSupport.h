#pragma once
// Driving the main window's modal dialogs in tests: an action runs on the dialog once it is up.
#include <filesystem>
#include <functional>
#include <utility>

#include <QApplication>

#include "platform/ui/Dialog.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace modaltest {

// Runs `act` on the modal dialog once it is up (the next one, when called just before a
// command that opens a dialog inside another). Each try that finds none schedules a copy of
// itself: a function that held itself (a shared_ptr in its own capture) would never be freed.
struct ModalAttempt {
  std::function<void(platform::Dialog&)> act;
  void operator()() const {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = modal ? dynamic_cast<platform::Dialog*>(platform::Wnd::FromWidget(modal)) : nullptr;
    if (!dialog) {
      platform::uitest::Later(10, *this);
      return;
    }
    act(*dialog);
  }
};

inline void OnModal(std::function<void(platform::Dialog&)> act) { platform::uitest::Later(0, ModalAttempt{std::move(act)}); }

inline void Shot(platform::Wnd& window, const char* name) {
  const std::filesystem::path dir = "/tmp/shots/sched";
  std::filesystem::create_directories(dir);
  window.Widget()->grab().save(QString::fromStdString((dir / name).string()));
}

}  // namespace modaltest
