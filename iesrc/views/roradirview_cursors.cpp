// The view cursors, the keys that change them, and zooming into the selection.
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <map>

#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"

namespace {

// A 32 x 32 cross with a small sign beside it, for the cursors without a Qt shape.
QCursor DrawnCursor(const QString& sign) {
  // A thick white line sits under a thin black one so the cross shows on any background. The
  // hotspot at (8, 8) is the centre of the cross, and the sign is drawn below and to its right.
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QPen(Qt::white, 3));
  painter.drawLine(8, 0, 8, 16);
  painter.drawLine(0, 8, 16, 8);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawLine(8, 0, 8, 16);
  painter.drawLine(0, 8, 16, 8);
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  painter.drawText(QRect(12, 12, 20, 20), Qt::AlignLeft | Qt::AlignTop, sign);
  painter.end();
  return QCursor(pixmap, 8, 8);
}

// The view cursors, made once (every id is loaded, used or not).
const std::map<int32_t, QCursor>& ViewCursors() {
  // The map is built once, on first use, by a lambda that initialises the static.
  static const std::map<int32_t, QCursor> cursors = [] {
    std::map<int32_t, QCursor> m;
    m[1778] = DrawnCursor("-");
    m[1779] = DrawnCursor("+");
    m[1780] = QCursor(Qt::CrossCursor);
    m[1781] = DrawnCursor("e");
    m[1782] = QCursor(Qt::OpenHandCursor);
    m[1783] = DrawnCursor("p");
    m[1784] = QCursor(Qt::CrossCursor);
    m[1785] = QCursor(Qt::CrossCursor);
    m[1786] = QCursor(Qt::SizeFDiagCursor);
    m[1787] = QCursor(Qt::SizeVerCursor);
    m[1788] = QCursor(Qt::SizeBDiagCursor);
    m[1789] = QCursor(Qt::SizeHorCursor);
    m[1790] = QCursor(Qt::SizeAllCursor);
    m[1791] = DrawnCursor("+");
    m[1792] = DrawnCursor("-");
    m[1793] = QCursor(Qt::CrossCursor);
    m[1794] = DrawnCursor("+");
    m[1795] = DrawnCursor("-");
    m[1796] = DrawnCursor("-");
    // The ids 1797 to 1810 show the numbers 1 to 14; for example, id 1799 shows 3.
    for (int32_t id = 1797; id <= 1810; ++id) m[id] = DrawnCursor(QString::number(id - 1797 + 1));
    const char* rotations[4] = {"\u21ba", "\u21bb", "\u21bb", "\u21ba"};
    // The ids 1811 to 1814 each get a rotation arrow as their sign.
    for (int32_t i = 0; i < 4; ++i) m[1811 + i] = DrawnCursor(QString::fromUtf8(rotations[i]));
    m[-11] = QCursor(Qt::WaitCursor);
    return m;
  }();
  return cursors;
}

}  // namespace

QCursor TRoradIrView::ViewCursor(int32_t id) {
  const auto& cursors = ViewCursors();
  auto it = cursors.find(id);
  // An id that is not in the map falls back to the arrow cursor.
  return it != cursors.end() ? it->second : QCursor(Qt::ArrowCursor);
}

void TRoradIrView::SetViewCursor(int32_t id) {
  // A view with neither an owner nor a parent keeps its cursor. Unlike SetCursor, this method
  // leaves userCursor_ unchanged.
  if (!hasOwner_ && !parentWidget()) return;
  currentCursor_ = id;
  viewport()->setCursor(ViewCursor(id));
}

void TRoradIrView::SetCursor(int32_t value) {
  userCursor_ = value;
  currentCursor_ = value;
  viewport()->setCursor(ViewCursor(value));
}

void TRoradIrView::KeyDownEvent(QKeyEvent* e) {
  uint32_t shift = ShiftOf(e->modifiers(), QApplication::mouseButtons());
  // For the Shift key's own press, ssShift is forced on, and on its release it is forced off, so
  // the reported state matches the key.
  if (e->key() == Qt::Key_Shift) shift |= ssShift;
  KeyDown(e->key(), shift);
}

void TRoradIrView::keyReleaseEvent(QKeyEvent* e) {
  uint32_t shift = ShiftOf(e->modifiers(), QApplication::mouseButtons());
  if (e->key() == Qt::Key_Shift) shift &= ~ssShift;
  KeyUp(e->key(), shift);
  TIEView::keyReleaseEvent(e);
}

void TRoradIrView::KeyDown(int32_t key, uint32_t shift) {
  (void)key;
  // When Shift is held and SelectionShiftAdds is set, cursor 1785 is swapped for 1791 and 1793 for
  // 1794. Any other cursor stays as it is.
  if ((shift & ssShift) && SelectionShiftAdds) {
    if (currentCursor_ == 1785) SetViewCursor(1791);
    else if (currentCursor_ == 1793) SetViewCursor(1794);
  }
}

void TRoradIrView::KeyUp(int32_t key, uint32_t shift) {
  (void)key;
  if (!(shift & ssShift) && SelectionShiftAdds) RestoreViewCursor();
}

void TRoradIrView::ZoomSelection(bool keepAspect, bool fireEvent) {
  if (!selExists_) return;
  const int32_t x1 = SelX1(), y1 = SelY1();
  // The selection corners are inclusive, so x1 = 10 and x2 = 59 give w = 50.
  const int32_t w = SelX2() + 1 - x1, h = SelY2() + 1 - y1;
  // A selection under 2 pixels wide or tall is left selected, and the zoom does not change.
  if (w < 2 || h < 2) return;
  Deselect();
  // The rectangle fills the client area that the bars of the new zoom leave.
  int32_t cw = 0, ch = 0;
  ClientExtentFor(0, 0, cw, ch);
  // Each zoom is a percent that fills the client area, so cw = 500 and w = 50 give fx = 1000.
  double fx = cw / (w / 100.0), fy = ch / (h / 100.0);
  if (keepAspect) fx = fy = std::min(fx, fy);
  bool barH = false, barV = false;
  NeededScrollBars(ZoomedSpanX(fx), ZoomedSpanY(fy), barH, barV);
  // When the first zoom needs bars, each zoom is computed again from the smaller area those bars
  // leave.
  if (barH || barV) {
    ClientExtentFor(ZoomedSpanX(fx), ZoomedSpanY(fy), cw, ch);
    fx = cw / (w / 100.0);
    fy = ch / (h / 100.0);
  }
  // The event receives the smaller of the two factors, even when the axes are zoomed separately.
  double z = std::min(fy, fx);
  if (fireEvent) FireZoomEvent(OnZoomIn, z);
  if (keepAspect) {
    SetZoom(z);
  } else {
    SetZoomX(fx);
    SetZoomY(fy);
  }
  const int32_t ex = ExtentX(), ey = ExtentY();
  // The origin centres the selection in the client area. For example, x1 = 10, zx_ = 10, ex = 500
  // and w = 50 give 100 - (500 - 500) / 2 = 100.
  SetViewOrigin(Trunc32(x1 * zx_) - (ex - Trunc32(w * zx_)) / 2, Trunc32(y1 * zy_) - (ey - Trunc32(h * zy_)) / 2);
}
