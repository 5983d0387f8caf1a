#pragma once
// An owner-drawn button painted from four state bitmaps (normal, selected, focused, disabled),
// all passed through the colour scheme and loaded again when the scheme changes: the logo and
// caption buttons of the main window. GUI thread.

#include <array>

#include <QAbstractButton>
#include <QImage>

#include "console/controls/ColorScheme.h"

class CSchemeBitmapButton : public QAbstractButton, public SchemeReloadable {
 public:
  explicit CSchemeBitmapButton(QWidget* parent = nullptr);

  // Loads the four state bitmaps (0 means the same id as the first), recolours them and
  // registers the button. False when the first bitmap is missing.
  bool LoadBitmaps(platform::UINT normal, platform::UINT selected = 0, platform::UINT focused = 0,
                   platform::UINT disabled = 0);
  // Loads them again with the stored ids; false when nothing was loaded.
  bool Reload() override;
  // The size of the normal bitmap; an empty size without one.
  QSize BitmapSize() const;
  bool IsLoaded() const { return m_loaded; }
  platform::UINT BitmapId(int state) const { return m_ids[static_cast<std::size_t>(state)]; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<QImage, 4> m_bitmaps;
  std::array<platform::UINT, 4> m_ids{};
  bool m_loaded = false;
};
