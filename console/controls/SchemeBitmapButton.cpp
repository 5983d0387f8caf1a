/*
 * Loads four state bitmaps through the colour scheme, keeps their ids so that Reload can repeat
 * the load, and paints the one that fits the button's state.
 */
#include "console/controls/SchemeBitmapButton.h"

#include <QPainter>

CSchemeBitmapButton::CSchemeBitmapButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
}

bool CSchemeBitmapButton::LoadBitmaps(platform::UINT normal, platform::UINT selected, platform::UINT focused,
                                      platform::UINT disabled) {
  // The ids are stored with the zeros already replaced, so a reload gives the same four bitmaps.
  m_ids = {normal, selected ? selected : normal, focused ? focused : normal, disabled ? disabled : normal};
  for (std::size_t i = 0; i < m_bitmaps.size(); ++i) m_bitmaps[i] = LoadSchemeBitmap(m_ids[i]);
  m_loaded = true;
  RegisterForScheme();
  update();
  return !m_bitmaps[0].isNull();
}

bool CSchemeBitmapButton::Reload() {
  if (!m_loaded) return false;
  const auto ids = m_ids;
  return LoadBitmaps(ids[0], ids[1], ids[2], ids[3]);
}

QSize CSchemeBitmapButton::BitmapSize() const { return m_bitmaps[0].isNull() ? QSize() : m_bitmaps[0].size(); }

QSize CSchemeBitmapButton::sizeHint() const {
  const QSize size = BitmapSize();
  return size.isEmpty() ? QSize(16, 15) : size;
}

void CSchemeBitmapButton::paintEvent(QPaintEvent*) {
  // Disabled outranks pressed, and pressed outranks focused.
  std::size_t state = 0;
  if (!isEnabled()) {
    state = 3;
  } else if (isDown()) {
    state = 1;
  } else if (hasFocus()) {
    state = 2;
  }
  // A state whose bitmap did not load falls back to the normal one.
  const QImage& image = m_bitmaps[state].isNull() ? m_bitmaps[0] : m_bitmaps[state];
  if (image.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, image);
}
