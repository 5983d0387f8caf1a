#pragma once
// The child role "Painter" for tests that capture a private X server's screen: a frameless
// window whose white square moves across a dark field at 25 frames/s, so that the screen always
// has something new to show. Its arguments are the window's width and height (1024 x 768 when
// none are given). Included once per test executable that starts it.
#include <string>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "TestSupport.h"

TAMREL_CHILD(Painter) {
  static int argc = 1;
  static char name[] = "painter";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  struct Field : QWidget {
    int step = 0;
    QRect Square() const { return QRect(40 + (step * 12) % 560, 120 + (step * 5) % 300, 80, 80); }
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.fillRect(rect(), QColor(20, 40, 90));
      p.fillRect(Square(), Qt::white);
      p.fillRect(QRect(0, height() - 60, width(), 60), QColor(200, 120, 30));
    }
  } field;
  field.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
  field.setGeometry(0, 0, args.size() >= 2 ? std::stoi(args[0]) : 1024, args.size() >= 2 ? std::stoi(args[1]) : 768);
  field.show();
  QTimer timer;
  // Only where the square was and where it goes is painted again: a whole screen 25 times a
  // second would cost the X server and this process more than the programs under test.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const QRect was = field.Square();
    ++field.step;
    field.update(was.united(field.Square()));
  });
  timer.start(40);
  return app.exec();
}
