#pragma once
// Helpers of the framework tests: an offscreen QApplication with the bus pump, and running the
// Qt loop until a condition holds.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/ui/BusPump.h"
#include "platform/ui/TrayIcon.h"

namespace platform::uitest {

// Ends the QApplication after the last test, while Qt's own globals still live.
class QtEnvironment : public ::testing::Environment {
 public:
  explicit QtEnvironment(std::unique_ptr<QApplication>* app) : m_app(app) {}
  void TearDown() override {
    RemoveBusPump();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app->reset();
  }

 private:
  std::unique_ptr<QApplication>* m_app;
};

// The process's QApplication (offscreen), made on first use, with the bus pump installed. The
// offscreen platform has no notification area; one is stood in (a test delivers the icon's
// clicks with DeliverActivation), and a test of a desktop without one takes it away.
inline QApplication& Qt() {
  static std::unique_ptr<QApplication> app;
  if (!app) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallBusPump();
    TrayIcon::SetSystemTrayAvailableForTesting(1);
    ::testing::AddGlobalTestEnvironment(new QtEnvironment(&app));
  }
  return *app;
}

// Runs the Qt loop (the bus pump included) until done() holds; false when timeoutMs passed first.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  Qt();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Calls fn from inside the next round of whatever loop runs (a modal dialog's, a menu's).
inline void Later(int delayMs, std::function<void()> fn) { QTimer::singleShot(delayMs, std::move(fn)); }

}  // namespace platform::uitest
