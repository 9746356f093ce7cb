/*
 * Paints the program icon at 16, 32 and 48 pixels and gathers the pixmaps into one QIcon, from
 * which Qt picks the size it needs. Each pixmap starts transparent and is drawn on a 32-unit grid
 * scaled to the pixmap's size.
 */
#include "appicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // At size 16 the scale is 0.5, so the grid point (28, 26) lands on pixel (14, 13).
  painter.scale(size / 32.0, size / 32.0);

  // Three modules on a line.
  painter.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 2));
  painter.drawLine(QPointF(4, 26), QPointF(28, 26));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x43, 0xa0, 0x47));
  // Each module is 6 wide and centred on its x, spanning y 22 to 29 across the line at y 26.
  for (const qreal x : {6.0, 16.0, 26.0}) painter.drawRoundedRect(QRectF(x - 3, 22, 6, 7), 1, 1);

  // The magnifier looking at them.
  painter.setBrush(QColor(0xbb, 0xde, 0xfb, 0xc0));
  painter.setPen(QPen(QColor(0x15, 0x65, 0xc0), 3));
  painter.drawEllipse(QPointF(13, 11), 8, 8);
  painter.setPen(QPen(QColor(0x15, 0x65, 0xc0), 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(19, 17), QPointF(25, 22));
  return pixmap;
}

}  // namespace

QIcon ModfinderIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48}) icon.addPixmap(DrawIcon(size));
  return icon;
}
