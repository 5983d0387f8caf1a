/*
 * Keeps a picture behind the controls of a window by watching the window's events through an event
 * filter.
 */
#include "console/controls/SkinBackground.h"

#include <QEvent>
#include <QPainter>

CSkinBackground::CSkinBackground(QWidget* window) : QWidget(window) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setGeometry(window->rect());
  lower();
  window->installEventFilter(this);
  show();
}

void CSkinBackground::SetBackground(QImage image) {
  m_background = std::move(image);
  update();
}

bool CSkinBackground::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      // Geometry and stacking are settled before the callback, so a new picture set from it is
      // painted at the new size.
      lower();
      if (onWindowResized) onWindowResized(parentWidget()->size());
    } else if (event->type() == QEvent::ChildAdded) {
      lower();  // controls made later stay above the background
    }
  }
  // The events are only observed; the window still handles them itself.
  return QWidget::eventFilter(watched, event);
}

void CSkinBackground::paintEvent(QPaintEvent*) {
  if (m_background.isNull()) return;
  QPainter(this).drawImage(0, 0, m_background);
}
