#pragma once
// The JPEG bytes of a picture of one colour, for clip fixtures.

#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

inline std::string SolidJpeg(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes.toStdString();
}
