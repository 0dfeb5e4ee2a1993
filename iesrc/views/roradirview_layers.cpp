// The image view's layer list: switching, adding and removing layers, flattening and rendering
// them into one bitmap, an external bitmap for the current layer, and making display sizes,
// rotations and transparent borders permanent.
#include <algorithm>
#include <cmath>

#include "iesrc/core/hyieutils_viewgeom.h"
#include "iesrc/proc/roradirproc_component.h"
#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"
#include "platform/rtl/ScopeExit.h"

void TRoradIrView::TakeCurrentLayerBitmap() {
  current_ = layers_[size_t(currentLayer_)]->Bitmap;
  legacyBitmap_ = current_ && current_->IsEncapsulated() ? current_->GetVclBitmap() : nullptr;
}

void TRoradIrView::SetCurrentLayer(int32_t n) {
  if (n < 0 || n >= LayersCount() || n == currentLayer_) return;
  const int32_t old = currentLayer_;
  layers_[size_t(old)]->Bitmap = current_;
  const bool selection = LayerSwitchHasSelection();
  if (selection) LayerSwitchPushSelection();
  while (SelectableLayersOnly && n > 0 && !layers_[size_t(n)]->Selectable) --n;
  currentLayer_ = n;
  TakeCurrentLayerBitmap();
  if (selection) LayerSwitchApplySelection(old);
  NotifyAttached();
  Update();
}

int32_t TRoradIrView::AddLayer() {
  layers_[size_t(currentLayer_)]->Bitmap = current_;
  layers_.push_back(new TIELayer(static_cast<TComponent*>(this), false, current_));
  const int32_t index = LayersCount() - 1;
  // The new layer is selectable, so the switch lands on it.
  SetCurrentLayer(index);
  FillWithBackground();
  return index;
}

void TRoradIrView::RemoveLayer(int32_t index) {
  if (LayersCount() < 2 || index < 0 || index >= LayersCount()) return;
  layers_[size_t(currentLayer_)]->Bitmap = current_;
  const int32_t wasCurrent = currentLayer_;
  // A mask belongs to the layer below it and goes with it.
  int32_t removed = 1;
  if (index + 1 < LayersCount() && layers_[size_t(index + 1)]->MaskLayer) removed = 2;
  // Layer 0 is never removed with its mask: the view keeps at least one layer.
  removed = std::min(removed, LayersCount() - 1);
  for (int32_t k = removed - 1; k >= 0; --k) {
    delete layers_[size_t(index + k)];
    layers_.erase(layers_.begin() + index + k);
  }
  if (wasCurrent >= index && wasCurrent < index + removed) {
    currentLayer_ = std::min(index, LayersCount() - 1);
  } else if (wasCurrent > index) {
    currentLayer_ = wasCurrent - removed;
  }
  TakeCurrentLayerBitmap();
  NotifyAttached();
  Update();
}

void TRoradIrView::RemoveAllLayers() {
  layers_[size_t(currentLayer_)]->Bitmap = current_;
  while (LayersCount() > 1) {
    delete layers_.back();
    layers_.pop_back();
  }
  currentLayer_ = 0;
  TakeCurrentLayerBitmap();
  TIELayer* base = layers_[0];
  base->ResetProperties();
  base->ShowBox = 0;
  base->Locked = 1;
  NotifyAttached();
  FillWithBackground();
}

void TRoradIrView::FlattenLayers() {
  layers_[size_t(currentLayer_)]->Bitmap = current_;
  TIEBitmap flat;
  flat.Allocate(current_->Width(), current_->Height(), ie24RGB);
  flat.Fill(static_cast<double>(ColorToRGB(Background())));
  RenderLayersTo(&flat);
  RemoveAllLayers();
  current_->Assign(&flat);
  Update();
}

void TRoradIrView::RenderLayersTo(TIEBitmap* bitmap) {
  if (!bitmap) return;
  layers_[size_t(currentLayer_)]->Bitmap = current_;
  TIELayer* base = layers_[0];
  int32_t right = base->PosX + base->DisplayWidth(), bottom = base->PosY + base->DisplayHeight();
  int32_t mx = 0, my = 0;
  for (TIELayer* layer : layers_) {
    if (!layer->CropToBackground) {
      right = std::max(right, layer->PosX + layer->DisplayWidth());
      bottom = std::max(bottom, layer->PosY + layer->DisplayHeight());
    }
    if (layer->PosX < 0) mx = std::max(mx, -layer->PosX);
    if (layer->PosY < 0) my = std::max(my, -layer->PosY);
  }
  const double background = static_cast<double>(ColorToRGB(Background()));
  // An empty bitmap has no pixel format to grow in: it starts as one background pixel.
  if (bitmap->IsEmpty() || bitmap->PixelFormat() == ieNull) {
    bitmap->Allocate(1, 1, ie24RGB);
    bitmap->Fill(background);
  }
  bitmap->Resize(std::max(right + mx, 1), std::max(bottom + my, 1), background, 255, 0, 0);

  // Everything the drawing reads of the view's geometry is put back afterwards.
  const double zoomX = zoomX_, zoomY = zoomY_;
  const int32_t viewX = viewX_, viewY = viewY_, offsetX = offsetX_, offsetY = offsetY_;
  const int32_t imageWidth = imageWidth_, imageHeight = imageHeight_;
  const int32_t zoomedWidth = zoomedWidth_, zoomedHeight = zoomedHeight_;
  const int32_t drawnWidth = drawnWidth_, drawnHeight = drawnHeight_;
  TScopeExit restore([&] {
    zoomX_ = zoomX;
    zoomY_ = zoomY;
    SetFactors();
    viewX_ = viewX;
    viewY_ = viewY;
    offsetX_ = offsetX;
    offsetY_ = offsetY;
    imageWidth_ = imageWidth;
    imageHeight_ = imageHeight;
    zoomedWidth_ = zoomedWidth;
    zoomedHeight_ = zoomedHeight;
    drawnWidth_ = drawnWidth;
    drawnHeight_ = drawnHeight;
    UpdateVisibleRect();
    BuildZoomTables();
    const bool invalidate = InvalidateOnUpdate;
    InvalidateOnUpdate = false;
    try {
      Update();
    } catch (...) {
    }
    InvalidateOnUpdate = invalidate;
  });
  zoomX_ = zoomY_ = 100;
  SetFactors();
  viewX_ = viewY_ = 0;
  offsetX_ = mx;
  offsetY_ = my;
  imageWidth_ = zoomedWidth_ = drawnWidth_ = base->Bitmap->Width();
  imageHeight_ = zoomedHeight_ = drawnHeight_ = base->Bitmap->Height();
  DrawBackBuffer(bitmap, false, false, nullptr);
}

void TRoradIrView::UseExternalBitmap(TIEBitmap* bitmap) {
  if (currentLayer_ < 0 || currentLayer_ >= LayersCount()) return;
  TIELayer* layer = layers_[size_t(currentLayer_)];
  layer->Bitmap = current_;
  if (!bitmap) {
    // A bitmap given earlier stays with whoever gave it; one of the layer's own would be lost.
    layer->FreeOwnedBitmap();
    layer->OwnsBitmap = 1;
    layer->Bitmap = new TIEBitmap();
    current_ = layer->Bitmap;
    legacyBitmap_ = nullptr;
    // Attached components must not keep the freed bitmap.
    NotifyAttached();
    return;
  }
  if (layer->Bitmap != bitmap) layer->FreeOwnedBitmap();
  layer->Bitmap = bitmap;
  layer->OwnsBitmap = 0;
  TakeCurrentLayerBitmap();
  NotifyAttached();
  Update();
}

void TRoradIrView::LayersFixSizes(int32_t index) {
  // The work goes to the very layer asked for, selectable or not.
  TLayerWorkScope scope(*this);
  TRoradIrProc proc(nullptr);
  proc.SetAttachedRoradIr(this);
  for (int32_t i = 0; i < LayersCount(); ++i) {
    if (index >= 0 && i != index) continue;
    TIELayer* layer = layers_[size_t(i)];
    if (layer->Width == 0 && layer->Height == 0) continue;
    SetCurrentLayer(i);
    proc.Resample(layer->DisplayWidth(), layer->DisplayHeight(), layer->UseOwnFilter ? layer->ResampleFilter : zoomFilter_);
    layer->Width = 0;
    layer->Height = 0;
  }
}

void TRoradIrView::LayersFixRotations(int32_t index) {
  // The work goes to the very layer asked for, selectable or not.
  TLayerWorkScope scope(*this);
  for (int32_t i = 0; i < LayersCount(); ++i) {
    if (index >= 0 && i != index) continue;
    TIELayer* layer = layers_[size_t(i)];
    const double angle = layer->GetRotation();
    if (angle == 0) continue;
    LayersFixSizes(i);
    SetCurrentLayer(i);
    TRoradIrProc proc(nullptr);
    proc.SetAttachedRoradIr(this);
    const int32_t w = layer->DisplayWidth(), h = layer->DisplayHeight();
    TPoint corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const int32_t oldX = layer->PosX, oldY = layer->PosY;
    layer->Bitmap->GetAlphaChannel();
    proc.Rotate(angle, LayersRotateFlags[0], LayersRotateFlags[1], -1);
    RotatePoints(corners, 3, static_cast<int32_t>(std::trunc(w * layer->RotationCenterX)), angle,
                 static_cast<int32_t>(std::trunc(h * layer->RotationCenterY)));
    int32_t minX = corners[0].X, minY = corners[0].Y;
    for (const TPoint& p : corners) {
      minX = std::min(minX, p.X);
      minY = std::min(minY, p.Y);
    }
    layer->PosX = oldX + minX;
    layer->PosY = oldY + minY;
    layer->Width = 0;
    layer->Height = 0;
    layer->SetRotation(0);
    const TRect bounds = OpaqueBounds(layer->Bitmap);
    // A wholly transparent bitmap has nothing to crop to.
    if (bounds.Right >= bounds.Left && bounds.Bottom >= bounds.Top) {
      proc.CropToRect(bounds);
      layer->PosX += bounds.Left;
      layer->PosY += bounds.Top;
    }
  }
}

void TRoradIrView::LayersFixBorders(int32_t index) {
  // The work goes to the very layer asked for, selectable or not.
  TLayerWorkScope scope(*this);
  for (int32_t i = 0; i < LayersCount(); ++i) {
    if (index >= 0 && i != index) continue;
    SetCurrentLayer(i);
    TRoradIrProc proc(nullptr);
    proc.SetAttachedRoradIr(this);
    proc.CropTransparentBorder();
  }
}
