#pragma once
// Pictures of the dialogs as the user sees them, kept in $TAMREL_SHOT_DIR when that is set.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QPixmap>
#include <QWidget>

inline void KeepShot(QWidget* widget, const std::string& name) {
  const char* dir = std::getenv("TAMREL_SHOT_DIR");
  if (!dir || !*dir || !widget) return;
  std::filesystem::create_directories(dir);
  widget->grab().save(QString::fromStdString((std::filesystem::path(dir) / (name + ".png")).string()));
}
