/*
 * Lets the control tests run without a display or stored settings. UseMemoryScheme makes the
 * QApplication first, then routes the scheme code's reads and writes to the caller's MemoryScheme,
 * while bitmaps still come from the resources and are counted.
 */
#include "ControlsFixture.h"

#include <chrono>
#include <cstdlib>

#include <QApplication>

#include "platform/ui/BusPump.h"
#include "platform/ui/Resources.h"

namespace controls_test {

void EnsureApplication() {
  if (QApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps referring to argc and argv, so they must outlive this call.
  static int argc = 1;
  static char name[] = "consolecontrols_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
  QApplication::setQuitOnLastWindowClosed(false);
  platform::InstallBusPump();  // messages posted to a window's handle reach it
  platform::SetResourceProgram("tamrel");
}

void UseMemoryScheme(MemoryScheme* scheme) {
  EnsureApplication();
  ColorSchemeEnvironment env;
  // The callbacks keep the bare pointer, so the scheme must outlive every use of this environment.
  env.readRoot = [scheme](const char* name) {
    const auto it = scheme->values.find(name);
    return it == scheme->values.end() ? std::string() : it->second;
  };
  env.writeRoot = [scheme](const char* name, const std::string& text) {
    scheme->values[name] = text;
    return true;
  };
  env.deleteRoot = [scheme](const char* name) { scheme->values.erase(name); };
  env.mapFile = [scheme] { return scheme->mapFile; };
  env.bitsPerPixel = [scheme] { return scheme->depth; };
  env.loadBitmap = [scheme](platform::UINT id) {
    ++scheme->bitmapLoads;
    return platform::LoadBitmapImage(id);
  };
  SetColorSchemeEnvironment(std::move(env));
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    // Checked after done(), so a condition that already holds succeeds even with a timeout of 0.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// One fixed format, because QImages of different formats never compare equal.
QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace controls_test
