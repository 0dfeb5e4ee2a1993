#pragma once
// What the image view's topic files share.
#include <QtCore/Qt>

#include <cmath>
#include <cstdint>

#include "iesrc/views/roradirview.h"

// Toward zero and to the nearest (halves to even), saturated to the 32-bit range; NaN gives the
// lowest value.
inline int32_t Trunc32(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

inline int32_t Round32(double v) { return Trunc32(std::nearbyint(v)); }

// The shift state of a Qt event as the view's handlers take it.
inline uint32_t ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  uint32_t s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  return s;
}

// Work that walks the layers one by one, each made current even when it is not selectable: the
// current layer and SelectableLayersOnly come back when the scope ends, also on an exception.
class TLayerWorkScope {
 public:
  explicit TLayerWorkScope(TRoradIrView& view)
      : view_(view), old_(view.CurrentLayer()), selectableOnly_(view.SelectableLayersOnly) {
    view.SelectableLayersOnly = false;
  }
  ~TLayerWorkScope() {
    try {
      view_.SetCurrentLayer(old_);
    } catch (...) {
    }
    view_.SelectableLayersOnly = selectableOnly_;
  }
  TLayerWorkScope(const TLayerWorkScope&) = delete;
  TLayerWorkScope& operator=(const TLayerWorkScope&) = delete;

 private:
  TRoradIrView& view_;
  int32_t old_;
  bool selectableOnly_;
};
