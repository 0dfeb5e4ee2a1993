// Window handles, the primary mouse button and scroll bars. Qt's scroll bar knows a range of
// positions and a page step; the views think in the system's model of a range the page lies in
// (the highest position is max - page + 1), so the bar keeps that model in two properties.
#include <algorithm>

#include <QtGui/QGuiApplication>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

#include "iesrc/views/hyieutils_dialogs.h"

QWidget* GetParentWindowHandle(QObject* component) {
  for (QObject* o = component; o; o = o->parent()) {
    auto* widget = qobject_cast<QWidget*>(o);
    if (widget && widget->internalWinId() != 0) return widget;
  }
  return nullptr;
}

bool IsPrimaryMouseButtonDown() {
  // The window system swaps the buttons before Qt sees them: the primary one is Qt's left.
  return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

QScrollBar* ScrollBarOf(QWidget* window, int32_t bar) {
  if (!window) return nullptr;
  if (bar == SB_CTL) return qobject_cast<QScrollBar*>(window);
  if (bar != SB_HORZ && bar != SB_VERT) return nullptr;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(window)) {
    return bar == SB_HORZ ? area->horizontalScrollBar() : area->verticalScrollBar();
  }
  const Qt::Orientation wanted = bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical;
  for (QScrollBar* child : window->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly)) {
    if (child->orientation() == wanted) return child;
  }
  return nullptr;
}

namespace {

constexpr const char* kSystemMax = "ieScrollMax";
constexpr const char* kSystemPage = "ieScrollPage";

// The bars `bar` names: one, or both for SB_BOTH.
QList<QScrollBar*> BarsOf(QWidget* window, int32_t bar) {
  QList<QScrollBar*> bars;
  for (int32_t b : {SB_HORZ, SB_VERT, SB_CTL}) {
    if (bar == b || (bar == SB_BOTH && b != SB_CTL)) {
      if (QScrollBar* s = ScrollBarOf(window, b)) bars.append(s);
    }
  }
  return bars;
}

}  // namespace

int32_t SetScrollInfoEx(QWidget* window, int32_t bar, const TScrollInfo& info, bool /*redraw*/, bool /*flat*/) {
  QScrollBar* s = ScrollBarOf(window, bar);
  if (!s) return 0;
  const QVariant storedMax = s->property(kSystemMax), storedPage = s->property(kSystemPage);
  int64_t page = storedPage.isValid() ? storedPage.toLongLong() : 0;
  int64_t minimum = s->minimum();
  int64_t maximum = storedMax.isValid() ? storedMax.toLongLong() : s->maximum() + std::max<int64_t>(page - 1, 0);
  if (info.fMask & SIF_RANGE) {
    minimum = info.nMin;
    maximum = info.nMax;
  }
  if (info.fMask & SIF_PAGE) page = info.nPage;
  // The page never exceeds the range.
  page = std::clamp<int64_t>(page, 0, std::max<int64_t>(maximum - minimum + 1, 0));
  const int64_t top = std::max(minimum, maximum - std::max<int64_t>(page - 1, 0));
  s->setRange(static_cast<int>(minimum), static_cast<int>(top));
  if (info.fMask & SIF_PAGE) s->setPageStep(static_cast<int>(page));
  if (info.fMask & SIF_POS) s->setValue(info.nPos);
  s->setProperty(kSystemMax, QVariant::fromValue<qlonglong>(maximum));
  s->setProperty(kSystemPage, QVariant::fromValue<qlonglong>(page));
  return s->value();
}

void SetScrollRangeEx(QWidget* window, int32_t bar, int32_t minimum, int32_t maximum, bool redraw, bool flat) {
  TScrollInfo info;
  info.fMask = SIF_RANGE;
  info.nMin = minimum;
  info.nMax = maximum;
  SetScrollInfoEx(window, bar, info, redraw, flat);
}

void SetScrollPosEx(QWidget* window, int32_t bar, int32_t position, bool redraw, bool flat) {
  TScrollInfo info;
  info.fMask = SIF_POS;
  info.nPos = position;
  SetScrollInfoEx(window, bar, info, redraw, flat);
}

void SetScrollPageEx(QWidget* window, int32_t bar, int32_t page, bool redraw, bool flat) {
  TScrollInfo info;
  info.fMask = SIF_PAGE;
  info.nPage = static_cast<uint32_t>(page);
  SetScrollInfoEx(window, bar, info, redraw, flat);
}

bool EnableScrollBarEx(QWidget* window, int32_t bar, uint32_t arrows, bool /*flat*/) {
  const QList<QScrollBar*> bars = BarsOf(window, bar);
  for (QScrollBar* s : bars) s->setEnabled(arrows != ESB_DISABLE_BOTH);
  return !bars.isEmpty();
}

bool ShowScrollBarEx(QWidget* window, int32_t bar, bool show, bool /*flat*/) {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(window); area && bar != SB_CTL) {
    // A scroll area shows its bars by policy; hiding the bar alone would not last.
    const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (bar == SB_HORZ || bar == SB_BOTH) area->setHorizontalScrollBarPolicy(policy);
    if (bar == SB_VERT || bar == SB_BOTH) area->setVerticalScrollBarPolicy(policy);
    return bar == SB_HORZ || bar == SB_VERT || bar == SB_BOTH;
  }
  const QList<QScrollBar*> bars = BarsOf(window, bar);
  for (QScrollBar* s : bars) s->setVisible(show);
  return !bars.isEmpty();
}
