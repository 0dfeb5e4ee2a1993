// Composition of a frame: the background, every visible layer (mask, filter, rotation, loupe,
// crop), the outside-of-image modes, then frames, grips and overlays.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "iesrc/core/hyieutils_viewgeom.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/views/roradirview.h"

namespace {

int32_t TruncD(double v) {
  // The value is clamped to the int32 range, and NaN fails the first test, so it gives INT32_MIN.
  // Otherwise the value is truncated toward zero, so -1.9 gives -1.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Puts back a rotated layer's fields and its bitmap however the draw ends.
struct LayerFieldsGuard {
  // The fields are captured at construction and written back in the destructor, so an early return
  // or an exception in DrawLayer still leaves the layer as it was.
  explicit LayerFieldsGuard(TIELayer* l)
      : layer(l), width(l->Width), height(l->Height), posX(l->PosX), posY(l->PosY), bitmap(l->Bitmap) {}
  ~LayerFieldsGuard() {
    layer->Width = width;
    layer->Height = height;
    layer->PosX = posX;
    layer->PosY = posY;
    layer->Bitmap = bitmap;
  }
  TIELayer* layer;
  int32_t width, height, posX, posY;
  TIEBitmap* bitmap;
};

}  // namespace

void TRoradIrView::SyncLayers() {
  // Layer 0 gives the image size. When LayersSameSize is set and there are several layers, the
  // largest width and height win, and smaller bitmaps are resized and filled with the background.
  // For example, layers of 100x80 and 120x60 both become 120x80.
  if (legacyBitmapOn_ && current_->IsEncapsulated()) current_->UpdateFromTBitmap();
  layers_[currentLayer_]->Bitmap = current_;
  imageWidth_ = layers_[0]->Bitmap->Width();
  imageHeight_ = layers_[0]->Bitmap->Height();
  if (LayersSameSize && layers_.size() > 1) {
    for (TIELayer* layer : layers_) {
      imageWidth_ = std::max(imageWidth_, layer->Bitmap->Width());
      imageHeight_ = std::max(imageHeight_, layer->Bitmap->Height());
    }
    for (TIELayer* layer : layers_) {
      TIEBitmap* b = layer->Bitmap;
      if (b->Width() != imageWidth_ || b->Height() != imageHeight_) {
        b->Resize(imageWidth_, imageHeight_, static_cast<double>(ColorToRGB(Background())), 0, 0, 0);
      }
    }
  }
}

void TRoradIrView::DrawBackBuffer(TIEBitmap* bitmap, bool boxes, bool background, const TRect* clip) {
  SyncLayers();
  UpdateVisibleRect();
  BuildZoomTables();
  // A zero-sized current image draws nothing at all, not even the background.
  if (current_->Width() == 0 || current_->Height() == 0) return;
  if (current_->HasAlphaChannel()) {
    TIEBitmap* alpha = current_->GetAlphaChannel();
    if (alpha->Width() != current_->Width() || alpha->Height() != current_->Height()) return;
  }
  const int32_t bw = bitmap->Width(), bh = bitmap->Height();
  TRect drawClip{0, 0, bw, bh};
  if (clip) {
    // The clip is intersected with the bitmap's bounds.
    drawClip = TRect{std::max(clip->Left, 0), std::max(clip->Top, 0), std::min(clip->Right, bw), std::min(clip->Bottom, bh)};
  }
  bool drawn = false;
  const int32_t count = LayersCount();
  for (int32_t i = 0; i < count; ++i) {
    TIELayer* layer = layers_[size_t(i)];
    if (!layer->Visible || destWidth_ == 0 || destHeight_ == 0) continue;
    // A layer is skipped only when both of its sides are under minLayerSize_.
    if (layer->Bitmap->Width() < minLayerSize_ && layer->Bitmap->Height() < minLayerSize_) continue;
    // An alpha channel of another size than its layer cannot be drawn from.
    if (layer->Bitmap->HasAlphaChannel()) {
      TIEBitmap* a = layer->Bitmap->GetAlphaChannel();
      if (a->Width() != layer->Bitmap->Width() || a->Height() != layer->Bitmap->Height()) continue;
    }

    TIELayer* mask = nullptr;
    std::unique_ptr<TIELayer> tempMask;
    // The next layer serves as the mask only when it is a mask layer, this layer is not one, and
    // this layer is unrotated. Otherwise, in outside mode 1, every layer above 0 gets a temporary
    // opaque mask at its own place.
    if (i + 1 < count && layers_[size_t(i) + 1]->MaskLayer && !layer->MaskLayer && layer->GetRotation() == 0) {
      mask = layers_[size_t(i) + 1];
    } else if (i > 0 && LayersOutsideMode == 1) {
      tempMask = std::make_unique<TIELayer>(static_cast<TComponent*>(this), false, nullptr);
      tempMask->Bitmap->Allocate(layer->Bitmap->Width(), layer->Bitmap->Height(), ie8g);
      tempMask->Bitmap->Fill(255);
      tempMask->PosX = layer->PosX;
      tempMask->PosY = layer->PosY;
      tempMask->Width = layer->Width;
      tempMask->Height = layer->Height;
      mask = tempMask.get();
    }
    // An empty mask bitmap masks nothing.
    if (mask && (mask->Bitmap->Width() == 0 || mask->Bitmap->Height() == 0)) mask = nullptr;
    // MaskLayerAlpha changes the layer's alpha, and MaskLayerAlphaRestore undoes it on both the
    // normal path and the exception path.
    if (mask) MaskLayerAlpha(layer, mask);
    try {
      // The background is drawn only before the first drawn layer.
      if (!drawn && background) DrawViewBackgroundInto(bitmap, layer, clip);

      TResampleFilter filter = rfNone;
      // At 100 % with no explicit layer size, no filter is used. A positive noFilterCounter_ turns
      // filtering off everywhere.
      if (noFilterCounter_ < 1 && (layer->Width != 0 || layer->Height != 0 || zoomX_ != 100 || zoomY_ != 100)) {
        filter = layer->UseOwnFilter ? layer->ResampleFilter : zoomFilter_;
      }
      DrawLayer(bitmap, i, filter, !drawn, drawClip);
      drawn = true;

      if (boxes) {
        if (layer->ShowBox) {
          if (i == currentLayer_) {
            const TIEMouseInteract mi = mouseInteract_;
            // The frame, grips and rotation centre follow the interaction bits, and grips are
            // never drawn for a locked layer. Other layers get a frame only when LayersBoxAll is
            // set.
            if (mi & ((1u << miMoveLayers) | (1u << miResizeLayers))) DrawLayerFrame(bitmap, i);
            if ((mi & (1u << miResizeLayers)) && !layer->Locked) DrawLayerGrips(bitmap, i);
            if (mi & (1u << miRotateLayers)) DrawRotationCenter(bitmap, i);
          } else if (LayersBoxAll) {
            DrawLayerFrame(bitmap, i);
          }
        }
        if (i == currentLayer_ && layer->DimOutside) DimOutsideLayer(bitmap, layer);
      }
    } catch (...) {
      if (mask) MaskLayerAlphaRestore(layer);
      throw;
    }
    if (mask) MaskLayerAlphaRestore(layer);
  }

  // Outside layer 0's drawn rectangle, mode 2 sets pixels with even x + y to 128, and mode 3 adds
  // LayersOutsideValue with clamping, so 200 + 80 gives 255. Both modes apply to 24-bit RGB
  // targets only.
  if ((LayersOutsideMode == 2 || LayersOutsideMode == 3) && bitmap->PixelFormat() == ie24RGB) {
    const TRect r = layers_[0]->DrawnRect;
    const int32_t add = LayersOutsideValue;
    for (int32_t y = 0; y < bh; ++y) {
      auto* row = static_cast<uint8_t*>(bitmap->GetScanLine(y));
      const bool rowOutside = y < r.Top || y >= r.Bottom;
      for (int32_t x = 0; x < bw; ++x) {
        if (!rowOutside && x >= r.Left && x < r.Right) continue;
        uint8_t* p = row + size_t(x) * 3;
        if (LayersOutsideMode == 2) {
          if (((x + y) & 1) == 0) p[0] = p[1] = p[2] = 128;
        } else {
          for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(p[c] + add, 0, 255));
        }
      }
    }
  }
  // When no layer was drawn, the background is still painted on its own.
  if (!drawn && background) DrawViewBackgroundInto(bitmap, nullptr, clip);
  if (boxes) {
    DrawSelectionOverlays(bitmap);
    DrawPixelGrid(bitmap);
  }
}

void TRoradIrView::DrawLayer(TIEBitmap* bitmap, int32_t index, TResampleFilter filter, bool firstDrawn,
                             const TRect& clip) {
  TIELayer* layer = layers_[size_t(index)];
  // The direct path is used when LayersSameSize is set, or when a single layer has no position and
  // no size of its own.
  const bool layerPath = !(LayersSameSize || (layers_.size() == 1 && layer->Width == 0 && layer->Height == 0 &&
                                              layer->PosX == 0 && layer->PosY == 0));
  const bool useAlpha = enableAlphaChannel_;
  const bool solidFirst = backgroundStyle_ == iebsSolid && firstDrawn;
  if (!layerPath) {
    TIEBitmap* lb = layer->Bitmap;
    // The maps come from the zoom tables, so every drawn column is the one the conversions give.
    colMap_.assign(size_t(offsetX_) + size_t(destWidth_), 0);
    rowMap_.assign(size_t(offsetY_) + size_t(destHeight_), 0);
    const int32_t lastX = std::max(lb->Width() - 1, 0), lastY = std::max(lb->Height() - 1, 0);
    for (int32_t c = 0; c < destWidth_; ++c) colMap_[size_t(offsetX_ + c)] = std::clamp(ViewToBitmapX(offsetX_ + c), 0, lastX);
    for (int32_t r = 0; r < destHeight_; ++r) rowMap_[size_t(offsetY_ + r)] = std::clamp(ViewToBitmapY(offsetY_ + r), 0, lastY);
    lb->RenderToTIEBitmapEx(bitmap, nullptr, &colMap_, &rowMap_, &clip, offsetX_, offsetY_, destWidth_, destHeight_,
                            firstBitmapX_, firstBitmapY_, std::max(visibleBitmapWidth_, 1),
                            std::max(visibleBitmapHeight_, 1), useAlpha, solidFirst, layer->Transparency, filter, false,
                            layer->BlendOperation);
    layer->DrawnRect = TRect{offsetX_, offsetY_, offsetX_ + destWidth_, offsetY_ + destHeight_};
    // The geometry starts where the first shown column does, left of (above) the client area when
    // the origin falls inside it, so that what maps bitmap pixels through it finds whole columns.
    const int32_t shiftX = ColumnShiftX(), shiftY = ColumnShiftY();
    layer->DrawGeometry = {offsetX_ - shiftX, offsetY_ - shiftY, destWidth_ + shiftX, destHeight_ + shiftY,
                           firstBitmapX_, firstBitmapY_, visibleBitmapWidth_, visibleBitmapHeight_};
    return;
  }

  LayerFieldsGuard guard(layer);
  std::unique_ptr<TIEBitmap> resized, rotated;
  // The layer is resampled to its display size and then rotated. Its alpha is rotated separately
  // with a background of 0, so the uncovered corners come out transparent. Both results are
  // swapped into the layer, and the guard puts the originals back.
  if (layer->GetRotation() != 0) {
    const int32_t w = layer->DisplayWidth(), h = layer->DisplayHeight();
    if (w < 1 || h < 1) return;
    resized = std::make_unique<TIEBitmap>();
    resized->Allocate(w, h, layer->Bitmap->PixelFormat());
    ResampleBitmap(layer->Bitmap, resized.get(), rfNone, nullptr);
    resized->GetAlphaChannel();
    rotated = std::make_unique<TIEBitmap>();
    RotateInto(resized.get(), rotated.get(), Background(), nullptr, layer->GetRotation());
    auto rotatedAlpha = std::make_unique<TIEBitmap>();
    RotateInto(resized->GetAlphaChannel(), rotatedAlpha.get(), 0, nullptr, layer->GetRotation());
    rotatedAlpha->SyncFull();
    rotated->SetAlphaChannel(rotatedAlpha.release());
    layer->Bitmap = rotated.get();
    layer->Width = rotated->Width();
    layer->Height = rotated->Height();
    std::array<TPoint, 4> corners{TPoint{0, 0}, TPoint{w, 0}, TPoint{w, h}, TPoint{0, h}};
    // The corners turn about the rotation centre, given as a fraction of w and h. The smallest
    // corner then shifts PosX and PosY, so the rotated box starts at its top-left.
    RotatePoints(corners, 3, TruncD(w * layer->RotationCenterX), layer->GetRotation(), TruncD(h * layer->RotationCenterY));
    int32_t minX = corners[0].X, minY = corners[0].Y;
    for (const TPoint& p : corners) {
      minX = std::min(minX, p.X);
      minY = std::min(minY, p.Y);
    }
    layer->PosX = guard.posX + minX;
    layer->PosY = guard.posY + minY;
    for (size_t k = 0; k < 4; ++k) {
      layer->RotatedCorners[k] = TPoint{TruncD((corners[k].X + guard.posX) * zx_) + offsetX_ - viewX_,
                                        TruncD((corners[k].Y + guard.posY) * zy_) + offsetY_ - viewY_};
    }
  }
  // The loupe is drawn only for layers above 0 with a LoupeRate of at least 1.
  if (index > 0 && layer->LoupeEnabled && layer->LoupeRate >= 1) DrawLoupe(bitmap, layer, filter);

  TIEBitmap* lb = layer->Bitmap;
  // The view pixel is moved by at most one step, so that it converts back to bx. If
  // ViewToBitmapX(v) gives bx - 1, then v + 1 is used.
  auto nudgeX = [this](int32_t bx) {
    int32_t v = BitmapToViewX(bx);
    const int32_t back = ViewToBitmapX(v);
    if (back < bx) ++v;
    else if (back > bx) --v;
    return v;
  };
  auto nudgeY = [this](int32_t by) {
    int32_t v = BitmapToViewY(by);
    const int32_t back = ViewToBitmapY(v);
    if (back < by) ++v;
    else if (back > by) --v;
    return v;
  };
  const int32_t dispW = layer->DisplayWidth(), dispH = layer->DisplayHeight();
  int32_t x = nudgeX(layer->PosX), y = nudgeY(layer->PosY);
  int32_t w = nudgeX(layer->PosX + dispW) - x, h = nudgeY(layer->PosY + dispH) - y;
  int32_t sx = 0, sy = 0, sw = lb->Width(), sh = lb->Height();
  layer->DrawnRect = TRect{x, y, x + w, y + h};
  // The parts left of or above layer 0 are cut from the source in proportion. For example, a
  // bitmap 200 wide shown 100 wide at PosX -10 gives sx = 20. Past layer 0's right or bottom edge,
  // both the view size and the source size are cut back.
  if (layer->CropToBackground && dispW > 0 && dispH > 0) {
    const TRect drawn = layer->DrawnRect;
    if (ViewToBitmapX(x) < 0) {
      sx = TruncD(double(lb->Width()) / dispW * -layer->PosX);
      sw -= sx;
      x = BitmapToViewX(0);
      w = BitmapToViewX(layer->PosX + dispW) - x;
    }
    if (ViewToBitmapY(y) < 0) {
      sy = TruncD(double(lb->Height()) / dispH * -layer->PosY);
      sh -= sy;
      y = BitmapToViewY(0);
      h = BitmapToViewY(layer->PosY + dispH) - y;
    }
    const int32_t l0w = layers_[0]->Bitmap->Width(), l0h = layers_[0]->Bitmap->Height();
    if (l0w < ViewToBitmapX(x + w) && drawn.Right > drawn.Left) {
      w = BitmapToViewX(l0w) - x;
      sw = TruncD(double(lb->Width()) / (drawn.Right - drawn.Left) * w);
    }
    if (l0h < ViewToBitmapY(y + h) && drawn.Bottom > drawn.Top) {
      h = BitmapToViewY(l0h) - y;
      sh = TruncD(double(lb->Height()) / (drawn.Bottom - drawn.Top) * h);
    }
  }
  // Nothing renders unless all sizes are positive, but DrawGeometry is stored in every case.
  if (w > 0 && h > 0 && sw > 0 && sh > 0) {
    lb->RenderToTIEBitmapEx(bitmap, nullptr, nullptr, nullptr, &clip, x, y, w, h, sx, sy, sw, sh, useAlpha, solidFirst,
                            layer->Transparency, filter, true, layer->BlendOperation);
  }
  layer->DrawGeometry = {x, y, w, h, sx, sy, sw, sh};
}

void TRoradIrView::DrawLoupe(TIEBitmap* bitmap, TIELayer* layer, TResampleFilter filter) {
  TIEBitmap* lb = layer->Bitmap;
  const int32_t dw = layer->DisplayWidth(), dh = layer->DisplayHeight();
  if (dw < 1 || dh < 1) return;
  // While a grip drag resizes the layer its bitmap keeps its size.
  const bool resizing = ms_.layerGrip != 0 && ms_.layerGrip != ieRotationCenter;
  // The bitmap follows the display size, except during a grip drag other than the rotation centre.
  if (!resizing && (lb->Width() != dw || lb->Height() != dh)) {
    // The alpha channel follows the new size (the shape below fills it).
    lb->Allocate(dw, dh, lb->PixelFormat());
    lb->Fill(0);
    if (lb->HasAlphaChannel()) lb->GetAlphaChannel()->Allocate(dw, dh, ie8g);
  }
  const int32_t lw = lb->Width(), lh = lb->Height();
  // The source area spans LoupeRate times fewer view pixels than the layer, centred on the layer.
  // For example, lw = 200, a rate of 4 and zx_ = 1 give sw = 50.
  const int32_t sw = TruncD(lw / (layer->LoupeRate / zx_)), sh = TruncD(lh / (layer->LoupeRate / zy_));
  const int32_t cx = BitmapToViewX(layer->PosX) + TruncD(lw * zx_ / 2);
  const int32_t cy = BitmapToViewY(layer->PosY) + TruncD(lh * zy_ / 2);
  const int32_t left = cx - sw / 2, top = cy - sh / 2, right = left + sw, bottom = top + sh;
  // Source 1 copies from the view bitmap as already drawn. Otherwise, layer 0's bitmap is
  // rendered, but only when the area lies inside it; if not, the loupe keeps its previous pixels.
  if (layer->LoupeSource == 1) {
    lb->SetLocation(ieTBitmap);
    TCanvas* dest = lb->GetCanvas();
    TCanvas* source = bitmap->GetCanvas();
    if (dest && source) dest->CopyRect(TRect{0, 0, lw, lh}, source, TRect{left, top, right, bottom});
  } else {
    lb->ConvertToPixelFormat(ie24RGB);
    TIEBitmap* base = layers_[0]->Bitmap;
    const int32_t bl = ViewToBitmapX(left), bt = ViewToBitmapY(top);
    const int32_t br = ViewToBitmapX(right), bb = ViewToBitmapY(bottom);
    const int32_t aw = br - bl + 1, ah = bb - bt + 1;
    if (bl >= 0 && bt >= 0 && aw < base->Width() && ah < base->Height() && br < base->Width() &&
        bb < base->Height()) {
      lb->Fill(0);
      base->RenderToTIEBitmapEx(lb, nullptr, nullptr, nullptr, nullptr, 0, 0, lw, lh, bl, bt, aw, ah, false, false, 255,
                                filter, true, 0);
    }
  }
  TIEBitmap* alpha = lb->GetAlphaChannel();
  // Shape 0 leaves the whole loupe opaque; any other shape shows only a white ellipse drawn on a
  // transparent alpha.
  if (layer->LoupeShape == 0) {
    alpha->Fill(255);
  } else {
    alpha->Fill(0);
    alpha->SetLocation(ieTBitmap);
    if (TCanvas* c = alpha->GetCanvas()) {
      c->Pen()->SetStyle(psSolid);
      c->Pen()->SetMode(pmCopy);
      c->Pen()->SetColor(clWhite);
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clWhite);
      c->Ellipse(0, 0, lw - 1, lh - 1);
    }
  }
  alpha->SyncFull();
}
