// Writes PNG screenshots of the main window's look: the default, a small and a large size, under
// the drawn scheme and two others, and a popup drawn by the icon menu.
// Usage: consolecontrols_shots <folder> [holdMs]: with holdMs the window stays shown at its
// default size that long afterwards (for a photograph of an X server's screen).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>

#include <QMenu>
#include <QTimer>

#include "DemoWindow.h"
#include "console/controls/CaptionProgress.h"
#include "console/controls/IconMenu.h"
#include "console/controls/PreviewPane.h"
#include "console/controls/RangeSlider.h"
#include "platform/ui/Resources.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  platform::SetResourceProgram("tamrel");

  std::string scheme;
  ColorSchemeEnvironment env;
  env.readRoot = [&](const char* name) { return std::string(name) == "Colors" ? scheme : std::string(); };
  env.writeRoot = [&](const char* name, const std::string& text) {
    if (std::string(name) == "Colors") scheme = text;
    return true;
  };
  env.deleteRoot = [](const char*) {};
  env.mapFile = [&] { return (folder / "cmap.dat").string(); };
  env.bitsPerPixel = [] { return 24; };
  env.loadBitmap = [](platform::UINT id) { return platform::LoadBitmapImage(id); };
  SetColorSchemeEnvironment(env);

  DemoWindow window;
  window.show();
  const QSize sizes[] = {DefaultClientSize(window.Metrics()), QSize(200, 200), QSize(1280, 800)};
  const char* sizeNames[] = {"default", "small", "large"};
  const int schemes[] = {0, 2, 3};
  for (int index : schemes) {
    if (!SetColorScheme(index)) {
      std::fprintf(stderr, "scheme %d could not be made\n", index);
      return 1;
    }
    window.Recolour();
    for (int i = 0; i < 3; ++i) {
      window.resize(sizes[i]);
      QApplication::processEvents();
      const std::string name = "main-" + std::string(sizeNames[i]) + "-scheme" + std::to_string(index) + ".png";
      window.grab().save(QString::fromStdString((folder / name).string()));
      std::printf("%s %dx%d\n", name.c_str(), window.width(), window.height());
    }
  }
  // A tile popup as the icon menu draws it.
  const ImageList images = ImageList::FromResource(130, 16, 0xBF00BF);
  CIconMenu painter(&images, nullptr);
  QMenu menu;
  menu.addAction("&Start")->setData(32772u);
  menu.addAction("Preview Video")->setData(32830u);
  QAction* grey = menu.addAction("&Mute Audio");
  grey->setData(32843u);
  grey->setEnabled(false);
  menu.addSeparator();
  QAction* checked = menu.addAction("&Webcast Video");
  checked->setData(32791u);
  checked->setCheckable(true);
  checked->setChecked(true);
  menu.addMenu("Schedules")->addAction("Add New...")->setData(32819u);
  painter.MakeOwnerDrawn(&menu, 1);
  menu.popup(QPoint(10, 10));
  menu.setActiveAction(menu.actions()[1]);
  QApplication::processEvents();
  menu.grab().save(QString::fromStdString((folder / "menu.png").string()));
  std::printf("menu.png\n");
  menu.close();

  // The dialog controls: the range slider (a day window and one across midnight, enabled, and a
  // disabled one), the captioned progress bar and the preview pane with its overlay.
  QWidget dialog;
  dialog.resize(340, 330);
  dialog.setAutoFillBackground(true);
  CRangeSlider day, night, off;
  day.Create(QRect(10, 10, 320, 40), &dialog, 1);
  night.Create(QRect(10, 55, 320, 40), &dialog, 2);
  off.Create(QRect(10, 100, 320, 40), &dialog, 3);
  for (CRangeSlider* s : {&day, &night}) {
    s->setEnabled(false);
    s->setEnabled(true);
  }
  night.SetRange(1260, 180);
  off.setEnabled(false);
  CCaptionProgress progress(&dialog);
  progress.setGeometry(10, 145, 320, 20);
  progress.setRange(0, 100);
  progress.setValue(45);
  progress.SetCaption("00:01:12 recorded");
  CPreviewPane pane;
  pane.Create(QRect(10, 170, 200, 150), &dialog, 4);
  QImage frame(200, 150, QImage::Format_RGB32);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) frame.setPixel(x, y, qRgb(40 + x / 2, 90 + y / 3, 160));
  pane.SetFrame(frame);
  pane.SetOverlay(true);
  dialog.show();
  QApplication::processEvents();
  dialog.grab().save(QString::fromStdString((folder / "dialog-controls.png").string()));
  std::printf("dialog-controls.png\n");
  if (argc >= 3) {
    SetColorScheme(0);
    window.Recolour();
    window.resize(DefaultClientSize(window.Metrics()));
    window.move(40, 40);
    QTimer::singleShot(std::atoi(argv[2]), &app, &QApplication::quit);
    return app.exec();
  }
  return 0;
}
