#pragma once
// Driving the main window's modal dialogs in tests: an action runs on the dialog once it is up.
#include <filesystem>
#include <functional>
#include <memory>

#include <QApplication>

#include "platform/ui/Dialog.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace modaltest {

// Runs `act` on the modal dialog once it is up (the next one, when called just before a
// command that opens a dialog inside another).
inline void OnModal(std::function<void(platform::Dialog&)> act) {
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [act, attempt] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = modal ? dynamic_cast<platform::Dialog*>(platform::Wnd::FromWidget(modal)) : nullptr;
    if (!dialog) {
      platform::uitest::Later(10, *attempt);
      return;
    }
    act(*dialog);
  };
  platform::uitest::Later(0, *attempt);
}

inline void Shot(platform::Wnd& window, const char* name) {
  const std::filesystem::path dir = "/tmp/shots/sched";
  std::filesystem::create_directories(dir);
  window.Widget()->grab().save(QString::fromStdString((dir / name).string()));
}

}  // namespace modaltest
