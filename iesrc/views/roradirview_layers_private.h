#pragma once
// Work that walks the layers one by one, each made current even when it is not selectable: the
// current layer and SelectableLayersOnly come back when the scope ends, also on an exception.
#include <cstdint>

#include "iesrc/views/roradirview.h"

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
