/*
 * Draws the program's pictures with QPainter, so no image files are needed. PictureCanvas makes a
 * transparent pixmap sized for the device pixel ratio, and BulbPicture paints on it in 16 logical
 * units. ProductPicture paints a 64-unit design scaled to the requested size, and ProgramIcon
 * gathers that picture at several sizes into one icon.
 */
#include "common/artwork.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

QPixmap PictureCanvas(int size) {
  // Before a QGuiApplication exists, qGuiApp is null and the ratio falls back to 1.
  const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
  // The size is rounded up, so a 16-pixel canvas at ratio 1.25 becomes 20 device pixels.
  QPixmap picture(static_cast<int>(std::ceil(size * ratio)), static_cast<int>(std::ceil(size * ratio)));
  // With the ratio set, painters keep drawing in logical units, so 16 still spans the whole
  // canvas.
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  return picture;
}

QPixmap BulbPicture() {
  QPixmap picture = PictureCanvas(16);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 90, 0), 1));
  p.setBrush(QColor(255, 230, 60));
  // The .5 offsets put the 1-pixel outlines on pixel centres, so they stay crisp.
  p.drawEllipse(QRectF(3.5, 0.5, 9, 9));
  p.setBrush(QColor(160, 160, 160));
  p.drawRect(QRectF(5.5, 9.5, 5, 4));
  p.drawLine(QPointF(5.5, 11.5), QPointF(10.5, 11.5));
  p.setPen(QPen(QColor(80, 80, 80), 1));
  p.drawLine(QPointF(7, 14.5), QPointF(9, 14.5));
  p.setPen(QPen(QColor(255, 255, 220), 1.2));
  // Arc angles are in sixteenths of a degree: the arc starts at 90 degrees and sweeps 90, giving a
  // highlight on the globe's upper-left quarter.
  p.drawArc(QRectF(5, 2, 4, 4), 90 * 16, 90 * 16);
  return picture;
}

QPixmap ProductPicture(int size) {
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // All the coordinates below belong to a 64 x 64 design and are scaled to `size`.
  p.scale(size / 64.0, size / 64.0);

  // The globe.
  QRadialGradient sea(QPointF(26, 24), 34);
  sea.setColorAt(0, QColor(110, 190, 255));
  sea.setColorAt(1, QColor(20, 80, 170));
  p.setPen(QPen(QColor(10, 50, 110), 1.5));
  p.setBrush(sea);
  p.drawEllipse(QRectF(6, 6, 44, 44));
  p.setPen(QPen(QColor(200, 230, 255, 170), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(17, 6, 22, 44));
  p.drawLine(QPointF(6, 28), QPointF(50, 28));
  p.drawLine(QPointF(10, 17), QPointF(46, 17));
  p.drawLine(QPointF(10, 39), QPointF(46, 39));

  // The echo: waves leaving a probe point towards the lower right.
  p.setPen(QPen(QColor(40, 200, 60), 3, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 3; ++i) {
    const double r = 7 + 6 * i;
    // The arcs have radii 7, 13 and 19 around (40, 40). Each starts at -5 degrees and sweeps 80
    // degrees clockwise, towards the lower right.
    p.drawArc(QRectF(40 - r, 40 - r, 2 * r, 2 * r), -5 * 16, -80 * 16);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 40, 40));
  p.drawEllipse(QPointF(40, 40), 4, 4);
  return picture;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is drawn separately, so small icons are not a shrunken large one.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(ProductPicture(size));
  return icon;
}
