// The client area the scroll bars leave: which bars a zoomed picture needs, and how many view
// pixels the picture covers. Deciding the bars from the area with no bar, rather than from the
// area of the moment, keeps a bar from outliving the zoom that needed it.
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>

#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"

namespace {

// As the zoom tables count: above 100 % view pixel v shows column Trunc(v x 100 / zoom), up to
// 100 % column b lies at view pixel Trunc(b x zoom / 100).
int32_t ZoomedSpan(int32_t size, double zoom) {
  if (size <= 0 || !(zoom > 0)) return 0;
  if (zoom > 100) {
    const double iz = 100 / zoom;
    int64_t v = std::max<int64_t>(static_cast<int64_t>(size * (zoom / 100)) - 2, 0);
    // A few steps at most: each view pixel advances the column by less than one.
    while (v < INT32_MAX && static_cast<int64_t>(v * iz) < size) ++v;
    return static_cast<int32_t>(v);
  }
  return Trunc32((size - 1) * (zoom / 100)) + 1;
}

// The room a bar takes from the client area when shown.
int32_t BarRoom(QScrollBar* bar, bool horizontal) {
  const QSize hint = bar->sizeHint();
  const int32_t overlap = bar->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar);
  return std::max(0, (horizontal ? hint.height() : hint.width()) - overlap);
}

}  // namespace

int32_t TRoradIrView::ZoomedSpanX(double zoomX) const { return ZoomedSpan(imageWidth_, zoomX); }

int32_t TRoradIrView::ZoomedSpanY(double zoomY) const { return ZoomedSpan(imageHeight_, zoomY); }

void TRoradIrView::BareClientExtent(int32_t& width, int32_t& height) {
  if (OffScreenPaint) {
    width = this->width();
    height = this->height();
  } else if (HasParentWindow()) {
    const QRect r = contentsRect().marginsRemoved(viewportMargins());
    width = std::max(0, r.width());
    height = std::max(0, r.height());
  } else {
    width = height = 50;
  }
}

void TRoradIrView::NeededScrollBars(int32_t zoomedWidth, int32_t zoomedHeight, bool& horizontal, bool& vertical) {
  horizontal = vertical = false;
  if (OffScreenPaint || !HasParentWindow()) return;
  const bool allowH = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
  const bool allowV = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
  int32_t w = 0, h = 0;
  BareClientExtent(w, h);
  const int32_t roomV = allowV ? BarRoom(verticalScrollBar(), false) : 0;
  const int32_t roomH = allowH ? BarRoom(horizontalScrollBar(), true) : 0;
  horizontal = allowH && (KeepScrollBars || zoomedWidth > w);
  vertical = allowV && (KeepScrollBars || zoomedHeight > h);
  // Each bar takes room from the other axis, which may then need its bar too.
  for (int pass = 0; pass < 2; ++pass) {
    if (vertical && !horizontal) horizontal = allowH && zoomedWidth > w - roomV;
    if (horizontal && !vertical) vertical = allowV && zoomedHeight > h - roomH;
  }
}

void TRoradIrView::ClientExtentFor(int32_t zoomedWidth, int32_t zoomedHeight, int32_t& width, int32_t& height) {
  BareClientExtent(width, height);
  bool horizontal = false, vertical = false;
  NeededScrollBars(zoomedWidth, zoomedHeight, horizontal, vertical);
  if (vertical) width = std::max(0, width - BarRoom(verticalScrollBar(), false));
  if (horizontal) height = std::max(0, height - BarRoom(horizontalScrollBar(), true));
}
