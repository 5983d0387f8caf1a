// Recolour: the 28 theme bitmaps copied and passed through the colour map of "H=230, S*0.4,
// L*1.1", against a plain copy of the same pixels ("peer"); MapBuild: building that map from the
// bitmaps, as a start without a cache does. MainPaint: one full paint of the main window (skin
// background, trees, panel column, bottom bar) at 1280 x 800, against copying a 1280 x 800
// picture ("peer"); its background alone as "background".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QPainter>

#include "BenchQt.h"
#include "DemoWindow.h"
#include "console/controls/ColorScheme.h"
#include "console/controls/MainLayout.h"
#include "platform/ui/Resources.h"

namespace {

const std::string kScheme = "H=230, S*0.4, L*1.1";

// One offscreen application with the scheme in memory and its cache in a temporary folder.
void Setup() {
  if (!StartOffscreenApplication("tamrel")) return;
  static const std::string folder = (std::filesystem::temp_directory_path() / ("look_bench." + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  ColorSchemeEnvironment env;
  env.readRoot = [](const char* value) { return std::string(value) == "Colors" ? kScheme : std::string(); };
  env.writeRoot = [](const char*, const std::string&) { return true; };
  env.deleteRoot = [](const char*) {};
  env.mapFile = [] { return folder + "/cmap.dat"; };
  env.bitsPerPixel = [] { return 24; };
  env.loadBitmap = [](platform::UINT id) { return platform::LoadBitmapImage(id); };
  SetColorSchemeEnvironment(env);
  EnsureColorMap();
  std::atexit([] { std::filesystem::remove_all(folder); });
}

std::vector<QImage> ThemeBitmaps() {
  std::vector<QImage> bitmaps;
  for (platform::UINT id : ThemeBitmapIds()) bitmaps.push_back(platform::LoadBitmapImage(id).convertToFormat(QImage::Format_RGB32));
  return bitmaps;
}

std::int64_t Pixels(const std::vector<QImage>& bitmaps) {
  std::int64_t n = 0;
  for (const QImage& b : bitmaps) n += static_cast<std::int64_t>(b.width()) * b.height();
  return n;
}

// Copies every theme bitmap's pixels, recolouring the copies when asked.
void CopyThemeBitmaps(benchmark::State& state, bool recolour) {
  Setup();
  const std::vector<QImage> bitmaps = ThemeBitmaps();
  for (auto _ : state) {
    for (const QImage& source : bitmaps) {
      QImage copy(source.size(), source.format());
      std::memcpy(copy.bits(), source.constBits(), static_cast<std::size_t>(source.sizeInBytes()));
      if (recolour) RecolourBitmap(&copy);
      benchmark::DoNotOptimize(copy.constBits());
    }
  }
  state.SetItemsProcessed(state.iterations() * Pixels(bitmaps));
}

void BM_RecolourPeer(benchmark::State& state) { CopyThemeBitmaps(state, false); }
BENCHMARK(BM_RecolourPeer)->Name("Recolour/peer");

void BM_Recolour(benchmark::State& state) { CopyThemeBitmaps(state, true); }
BENCHMARK(BM_Recolour)->Name("Recolour/map");

void BM_MapBuild(benchmark::State& state) {
  Setup();
  const std::vector<QImage> bitmaps = ThemeBitmaps();
  const SchemeTransform transform = ParseSchemeText(kScheme);
  for (auto _ : state) benchmark::DoNotOptimize(BuildColourMap(transform, bitmaps, ThemeColours(), 24).size());
  state.SetItemsProcessed(state.iterations() * Pixels(bitmaps));
}
BENCHMARK(BM_MapBuild)->Name("Recolour/build");

void BM_PaintPeer(benchmark::State& state) {
  Setup();
  QImage source(1280, 800, QImage::Format_RGB32);
  source.fill(Qt::white);
  QImage target(1280, 800, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&target);
    p.drawImage(0, 0, source);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PaintPeer)->Name("MainPaint/peer");

void BM_PaintBackground(benchmark::State& state) {
  Setup();
  DemoWindow window;
  window.resize(1280, 800);
  const MainLayout layout = ComputeMainLayout(QSize(1280, 800), window.Metrics());
  const QImage skin = LoadSchemeBitmap(221);
  for (auto _ : state) benchmark::DoNotOptimize(RenderMainBackground(skin, layout, ToQColor(PanelColour())).constBits());
}
BENCHMARK(BM_PaintBackground)->Name("MainPaint/background");

void BM_PaintWindow(benchmark::State& state) {
  Setup();
  DemoWindow window;
  window.resize(1280, 800);
  window.show();
  QApplication::processEvents();
  QImage target(1280, 800, QImage::Format_RGB32);
  for (auto _ : state) {
    window.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PaintWindow)->Name("MainPaint/window");

}  // namespace
