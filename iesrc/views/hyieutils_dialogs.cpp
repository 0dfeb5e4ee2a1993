// The palette dialog: swatches of a palette, one picked by pointing and clicking.
#include "iesrc/views/hyieutils_dialogs.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QPushButton>

#include "iesrc/proc/roradirproc.h"

namespace {

constexpr int32_t kSwatch = 16;
constexpr int32_t kColumns = 32;

QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

TRoradIrPaletteDialog::TRoradIrPaletteDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("RoradIrPaletteDialog");
  setWindowTitle("Palette");
  // The client area: all 32 columns (513 pixels) show whatever the frame.
  setFixedSize(520, 199);
  setMouseTracking(true);
  CancelButton = new QPushButton("&Cancel", this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->setGeometry(4, 136, 75, 25);
  CancelButton->setAutoDefault(false);
  // Escape rejects through QDialog's own key handling, as the button does.
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TRoradIrPaletteDialog::SetPalette(const TIEColorTriple* palette, int32_t count) {
  palette_ = palette;
  count_ = palette ? std::max(count, 0) : 0;
  update();
}

bool TRoradIrPaletteDialog::Execute() { return exec() == QDialog::Accepted; }

void TRoradIrPaletteDialog::FormPaint() { update(); }

void TRoradIrPaletteDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int32_t i = 0; i < count_; ++i) {
    const int32_t x = kSwatch * (i % kColumns) + 1, y = kSwatch * (i / kColumns) + 1;
    // A rectangle (x, y)-(x + 15, y + 15) exclusive: a one-pixel outline around a 13-pixel fill.
    painter.fillRect(QRect(x, y, 15, 15), i == selected_ ? Qt::black : Qt::white);
    painter.fillRect(QRect(x + 1, y + 1, 13, 13), ToQColor(TripleToColor(palette_[i])));
  }
}

void TRoradIrPaletteDialog::FormMouseMove(int32_t x, int32_t y) {
  // Truncating division, as the swatch grid is laid out from pixel 1.
  const int64_t column = (int64_t{x} - 1) / kSwatch, row = (int64_t{y} - 1) / kSwatch;
  // The right margin and anything left of the grid belong to no swatch (a column of 32 would be
  // the first swatch of the next row).
  if (column < 0 || column >= kColumns) return;
  const int64_t index = column + kColumns * row;
  if (index < 0 || index >= count_ || index == selected_) return;
  selected_ = static_cast<int32_t>(index);
  FormPaint();
}

void TRoradIrPaletteDialog::FormClick() {
  if (selected_ < 0 || selected_ >= count_) return;
  color_ = TripleToColor(palette_[selected_]);
  accept();
}

void TRoradIrPaletteDialog::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  FormMouseMove(p.x(), p.y());
}

void TRoradIrPaletteDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) FormClick();
}

void TRoradIrPaletteDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}
