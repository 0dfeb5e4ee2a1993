// The pictures of the painting tab's brush buttons, drawn in code so that they follow the icon
// size and the screen's pixel ratio.
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QRadialGradient>

#include "editor/uMain.h"

namespace {

// Every glyph is drawn on a 24 x 24 grid and scaled to the pixmap.
constexpr double kGrid = 24.0;

const QColor kGround(0x40, 0x40, 0x40);
const QColor kBlockFill(0x3A, 0x6E, 0xA5);
const QColor kBlockEdge(0x1C, 0x3F, 0x66);
const QColor kLevel(0xC0, 0x39, 0x2B);
const QColor kSign(0x1E, 0x7B, 0x34);

void Ground(QPainter& p) {
  p.setPen(QPen(kGround, 1.5, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(2, 21.25), QPointF(22, 21.25));
}

void Block(QPainter& p, double top) {
  p.setPen(QPen(kBlockEdge, 1.0));
  p.setBrush(kBlockFill);
  p.drawRect(QRectF(6.5, top, 11, 20.5 - top));
}

// A block whose flat top sits on a marked level: every cell gets the same height.
void AbsoluteGlyph(QPainter& p) {
  Ground(p);
  Block(p, 8.5);
  p.setPen(QPen(kLevel, 1.5, Qt::DashLine, Qt::FlatCap));
  p.drawLine(QPointF(1, 8.5), QPointF(23, 8.5));
}

// A lower block under a plus and a minus: the heights go up or down by an amount.
void RelativeGlyph(QPainter& p) {
  Ground(p);
  Block(p, 14.5);
  p.setPen(QPen(kSign, 2.0, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(8, 4.5), QPointF(16, 4.5));
  p.drawLine(QPointF(12, 0.5), QPointF(12, 8.5));
  p.drawLine(QPointF(8, 11), QPointF(16, 11));
}

// A soft dot: the heights are smoothed.
void BlurGlyph(QPainter& p) {
  QRadialGradient soft(QPointF(12, 12), 10.5);
  soft.setColorAt(0.0, kBlockEdge);
  soft.setColorAt(0.35, QColor(kBlockFill.red(), kBlockFill.green(), kBlockFill.blue(), 200));
  soft.setColorAt(1.0, QColor(kBlockFill.red(), kBlockFill.green(), kBlockFill.blue(), 0));
  p.setPen(Qt::NoPen);
  p.setBrush(soft);
  p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
}

QPixmap GlyphPixmap(int paintMode, int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(side / kGrid, side / kGrid);
  switch (paintMode) {
    case 0: AbsoluteGlyph(p); break;
    case 1: RelativeGlyph(p); break;
    default: BlurGlyph(p); break;
  }
  return pixmap;
}

}  // namespace

QIcon BrushGlyph(int paintMode) {
  QIcon icon;
  for (int side : {kBrushGlyphSize, 2 * kBrushGlyphSize}) icon.addPixmap(GlyphPixmap(paintMode, side));
  return icon;
}
