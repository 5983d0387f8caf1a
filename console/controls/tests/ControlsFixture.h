#pragma once
// The controls' tests: one offscreen QApplication per test process, the console's artwork as
// resources, and a colour scheme kept in memory with its cache in the test's install folder.

#include <functional>
#include <map>
#include <string>

#include <QImage>
#include <QWidget>

#include "console/controls/ColorScheme.h"

namespace controls_test {

// The scheme's root values as the scheme code sees them, with counts of the cache file's use.
struct MemoryScheme {
  std::map<std::string, std::string> values;
  std::string mapFile;
  int depth = 24;
  int bitmapLoads = 0;
};

// Installs an environment over `scheme` (values, cache file, depth) that loads the real
// artwork; the map is reset.
void UseMemoryScheme(MemoryScheme* scheme);

// The QApplication of the test process (made offscreen on first use).
void EnsureApplication();

// Runs the event loop until done() holds; false when timeoutMs passed first.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// The widget as it paints now.
QImage Grab(QWidget* widget);

}  // namespace controls_test
