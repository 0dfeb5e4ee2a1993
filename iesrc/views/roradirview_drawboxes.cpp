// Over and under the layers of a frame: the mask layer's alpha, the layer frames and grips, the
// dimmed outside of the current layer and the pixel grid.
#include <algorithm>
#include <cmath>
#include <vector>

#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/roradirview.h"

void TRoradIrView::MaskLayerAlpha(TIELayer* layer, TIELayer* mask) {
  TIEBitmap* lb = layer->Bitmap;
  const int32_t w = lb->Width(), h = lb->Height();
  TIEBitmap* alpha = lb->GetAlphaChannel();
  alphaAside_ = std::make_unique<TIEBitmap>();
  TIEBitmap* cache = layer->MaskAlphaCache;
  // A cached combined alpha is only reused while it still has the layer's own size; otherwise it
  // is deleted and rebuilt below.
  if (cache && (cache->Width() != w || cache->Height() != h)) {
    delete cache;
    layer->MaskAlphaCache = cache = nullptr;
  }
  // The layer's own alpha is always set aside first, in both paths, so that MaskLayerAlphaRestore
  // can bring it back after drawing.
  alpha->MoveDataTo(alphaAside_.get());
  if (cache) {
    cache->MoveDataTo(alpha);
    return;
  }
  TIEBitmap* mb = mask->Bitmap;
  // The mask is converted to 8-bit grey in place, so each mask pixel is one byte that is read
  // directly as alpha; its alpha channel is removed before the conversion.
  if (mb->PixelFormat() != ie8g) {
    if (mb->HasAlphaChannel()) mb->RemoveAlphaChannel(false, 0);
    mb->ConvertToPixelFormat(ie8g);
  }
  alpha->Allocate(w, h, ie8g);
  const int32_t mw = mb->Width(), mh = mb->Height();
  const double sx = double(mask->DisplayWidth()) / mw, sy = double(mask->DisplayHeight()) / mh;
  const double fx = double(layer->DisplayWidth()) / w, fy = double(layer->DisplayHeight()) / h;
  std::vector<int32_t> cols(size_t(std::max(w, 0))), rows(size_t(std::max(h, 0)));
  // Maps each layer column to a mask column through display space: layer pixel i lies at
  // layer->PosX + fx*i, which is (that - mask->PosX) / sx in the mask bitmap. Example: fx = 2,
  // layer PosX 10, sx = 4, mask PosX 0, i = 5 gives (10 + 10) / 4 = 5.
  for (int32_t i = 0; i < w; ++i) cols[size_t(i)] = int32_t(std::nearbyint(fx * i / sx - mask->PosX / sx + layer->PosX / sx));
  for (int32_t j = 0; j < h; ++j) rows[size_t(j)] = int32_t(std::nearbyint(fy * j / sy - mask->PosY / sy + layer->PosY / sy));
  // In outside mode, layer pixels whose display position falls outside layer 0's bitmap get
  // LayersOutsideValue (clamped to 0..255) in place of the mask sample.
  const bool outsideMode = LayersOutsideMode == 1;
  const int32_t l0w = layers_[0]->Bitmap->Width(), l0h = layers_[0]->Bitmap->Height();
  const uint8_t outsideValue = static_cast<uint8_t>(std::clamp(LayersOutsideValue, 0, 255));
  for (int32_t j = 0; j < h; ++j) {
    const auto* own = static_cast<const uint8_t*>(alphaAside_->GetScanLine(j));
    auto* out = static_cast<uint8_t*>(alpha->GetScanLine(j));
    const int32_t k = rows[size_t(j)];
    // A row that maps outside the mask bitmap gets no mask row, so every pixel in it keeps m = 0
    // and becomes fully transparent. The same holds for columns outside the mask.
    const uint8_t* mrow = k >= 0 && k < mh ? static_cast<const uint8_t*>(mb->GetScanLine(k)) : nullptr;
    const int32_t y0 = layer->PosY + int32_t(fy * j);
    const bool rowOutside = outsideMode && (y0 < 0 || y0 >= l0h);
    for (int32_t i = 0; i < w; ++i) {
      uint8_t m = 0;
      if (rowOutside) {
        m = outsideValue;
      } else if (outsideMode && (layer->PosX + int32_t(fx * i) < 0 || layer->PosX + int32_t(fx * i) >= l0w)) {
        m = outsideValue;
      } else if (mrow) {
        const int32_t c = cols[size_t(i)];
        if (c >= 0 && c < mw) m = mrow[c];
      }
      // The minimum means the mask can only lower the layer's own alpha, never raise it. Example:
      // own 200 and mask 120 give 120.
      out[i] = std::min(own[i], m);
    }
  }
  alpha->SyncFull();
}

// Must follow MaskLayerAlpha. It moves the combined alpha out into a new bitmap and puts the saved
// own alpha back. The combined alpha then replaces any earlier MaskAlphaCache. Without a saved
// alpha it does nothing.
void TRoradIrView::MaskLayerAlphaRestore(TIELayer* layer) {
  if (!alphaAside_) return;
  TIEBitmap* lb = layer->Bitmap;
  TIEBitmap* alpha = lb->GetAlphaChannel();
  auto* combined = new TIEBitmap();
  alpha->MoveDataTo(combined);
  // A loupe may have resized the layer meanwhile: its own alpha then starts opaque.
  if (alphaAside_->Width() != lb->Width() || alphaAside_->Height() != lb->Height()) {
    alphaAside_->Allocate(lb->Width(), lb->Height(), ie8g);
    alphaAside_->Fill(255);
    alphaAside_->SyncFull();
  }
  alphaAside_->MoveDataTo(alpha);
  alphaAside_.reset();
  delete layer->MaskAlphaCache;
  layer->MaskAlphaCache = combined;
}

// Grips 0..3 sit on the corners, 4 and 5 at the middles of the left and right sides, and 6 and 7
// at the middles of the top and bottom sides. Grip 8 is the rotation centre. Each grip is a square
// of half-size LayerGrip.Size; with size 3, corner (10,20) gives (7,17,13,23). layers_.at throws
// on a bad index.
std::array<TRect, 9> TRoradIrView::LayerGripRects(int32_t index) {
  TIELayer* layer = layers_.at(size_t(index));
  const int32_t s = LayerGrip.Size;
  std::array<TPoint, 4> c;
  // A rotated layer takes its grips from RotatedCorners; an unrotated one takes them from
  // DrawnRect.
  if (layer->GetRotation() != 0) {
    c = layer->RotatedCorners;
  } else {
    const TRect& r = layer->DrawnRect;
    c = {TPoint{r.Left, r.Top}, TPoint{r.Right, r.Top}, TPoint{r.Right, r.Bottom}, TPoint{r.Left, r.Bottom}};
  }
  auto mid = [](TPoint a, TPoint b) { return TPoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; };
  const TPoint p[8] = {c[0], c[1], c[2], c[3], mid(c[0], c[3]), mid(c[1], c[2]), mid(c[0], c[1]), mid(c[3], c[2])};
  std::array<TRect, 9> rects;
  for (int k = 0; k < 8; ++k) rects[size_t(k)] = TRect{p[k].X - s, p[k].Y - s, p[k].X + s, p[k].Y + s};
  // The rotation centre, through the layer's own scale and position (as the mouse hits it).
  TIEBitmap* lb = layer->Bitmap;
  const int32_t cx = LayerToViewX(layer, int32_t(std::nearbyint(lb->Width() * layer->RotationCenterX)));
  const int32_t cy = LayerToViewY(layer, int32_t(std::nearbyint(lb->Height() * layer->RotationCenterY)));
  rects[8] = TRect{cx - s, cy - s, cx + s, cy + s};
  return rects;
}

void TRoradIrView::DrawLayerFrame(TIEBitmap* bitmap, int32_t index) {
  // When a handler is set, it does all of the drawing and the default frame is skipped.
  if (OnDrawLayerBox) {
    OnDrawLayerBox(static_cast<TComponent*>(this), bitmap->GetVclBitmap(), index);
    return;
  }
  TCanvas* canvas = bitmap->GetCanvas();
  if (!canvas) return;
  TIELayer* layer = layers_[size_t(index)];
  canvas->Pen()->SetStyle(psDot);
  // Drawing with pmNot inverts the pixels under the dotted line. The pen is put back to copy and
  // solid afterwards for the drawing that follows on the same canvas.
  canvas->Pen()->SetMode(pmNot);
  canvas->Pen()->SetWidth(1);
  canvas->Brush()->SetStyle(bsClear);
  if (layer->GetRotation() != 0) {
    canvas->Polygon(std::vector<TPoint>(layer->RotatedCorners.begin(), layer->RotatedCorners.end()));
  } else {
    canvas->Rectangle(layer->DrawnRect);
  }
  canvas->Pen()->SetMode(pmCopy);
  canvas->Pen()->SetStyle(psSolid);
}

void TRoradIrView::DrawLayerGrips(TIEBitmap* bitmap, int32_t index) {
  // The handler receives all nine rects, index 8 being the rotation centre. The default drawing
  // covers only the first eight, because DrawRotationCenter draws the centre.
  const std::array<TRect, 9> rects = LayerGripRects(index);
  if (OnDrawLayerGrip) {
    for (int32_t k = 0; k < 9; ++k) OnDrawLayerGrip(static_cast<TComponent*>(this), bitmap->GetVclBitmap(), index, k, rects[size_t(k)]);
    return;
  }
  TCanvas* canvas = bitmap->GetCanvas();
  if (!canvas) return;
  TIECanvas ie(canvas, true, true);
  ie.Pen()->SetStyle(psSolid);
  ie.Pen()->SetMode(pmCopy);
  ie.Pen()->SetColor(LayerGrip.PenColor);
  ie.Pen()->SetWidth(1);
  ie.Brush()->SetStyle(LayerGrip.BrushStyle);
  ie.Brush()->SetColor(LayerGrip.BrushColor);
  for (int k = 0; k < 8; ++k) {
    // Shape 0 draws square grips; any other value draws round ones.
    if (LayerGrip.Shape == 0) ie.Rectangle(rects[size_t(k)]);
    else ie.Ellipse(rects[size_t(k)]);
  }
}

void TRoradIrView::DrawRotationCenter(TIEBitmap* bitmap, int32_t index) {
  // Draws grip 8 as an ellipse with the grip pen and brush. There is no handler hook here.
  const TRect r = LayerGripRects(index)[8];
  TCanvas* canvas = bitmap->GetCanvas();
  if (!canvas) return;
  TIECanvas ie(canvas, true, true);
  ie.Pen()->SetStyle(psSolid);
  ie.Pen()->SetMode(pmCopy);
  ie.Pen()->SetColor(LayerGrip.PenColor);
  ie.Pen()->SetWidth(1);
  ie.Brush()->SetStyle(LayerGrip.BrushStyle);
  ie.Brush()->SetColor(LayerGrip.BrushColor);
  ie.Ellipse(r);
}

void TRoradIrView::DimOutsideLayer(TIEBitmap* bitmap, TIELayer* layer) {
  // Works only on 24-bit RGB bitmaps; any other format is left untouched.
  if (bitmap->PixelFormat() != ie24RGB) return;
  const TRect r = layer->DrawnRect;
  const int32_t bw = bitmap->Width(), bh = bitmap->Height();
  for (int32_t y = 0; y < bh; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->GetScanLine(y));
    const bool rowOutside = y < r.Top || y >= r.Bottom;
    // Starting at y & 1 and stepping by 2 makes a checkerboard: row 0 dims x = 0, 2, 4…, and row 1
    // dims x = 1, 3…. DrawnRect's right and bottom edges count as outside.
    for (int32_t x = (y & 1); x < bw; x += 2) {
      if (!rowOutside && x >= r.Left && x < r.Right) continue;
      uint8_t* p = row + size_t(x) * 3;
      p[0] = p[1] = p[2] = 97;
    }
  }
}

void TRoradIrView::DrawPixelGrid(TIEBitmap* bitmap) {
  TIELayer* layer = layers_[size_t(currentLayer_)];
  const int32_t threshold = RoradIrViewUnit().GridThreshold;
  // The grid appears only when both zooms are not below the threshold. If either zoom reaches the
  // threshold, the grid is drawn.
  if (!PixelGridVisible || !layer->Visible || (zoomX_ < threshold && zoomY_ < threshold)) return;
  if (current_->Width() == 1 && current_->Height() == 1) return;
  TCanvas* canvas = bitmap->GetCanvas();
  if (!canvas) return;
  const auto& g = layer->DrawGeometry;
  // g[0..3] are used as the destination position and size, and g[6], g[7] as the source pixel
  // counts. There are sw+1 vertical lines; with dw = 400 and sw = 4, they fall at dx + 0, 100,
  // 200, 300 and 400.
  const int32_t dx = g[0], dy = g[1], dw = g[2], dh = g[3], sw = g[6], sh = g[7];
  if (sw > 0 && sh > 0) {
    // The pen is copied from InvertPen when one exists, and its mode is set back to copy after the
    // lines.
    if (const TPen* pen = RoradIrViewUnit().InvertPen) canvas->Pen()->Assign(*pen);
    for (int32_t k = 0; k <= sw; ++k) {
      const int32_t x = dx + int32_t(std::nearbyint(double(k) * dw / sw));
      canvas->MoveTo(x, dy);
      canvas->LineTo(x, dy + dh);
    }
    for (int32_t k = 0; k <= sh; ++k) {
      const int32_t y = dy + int32_t(std::nearbyint(double(k) * dh / sh));
      canvas->MoveTo(dx, y);
      canvas->LineTo(dx + dw, y);
    }
    canvas->Pen()->SetMode(pmCopy);
  }
  // A negative coordinate means no pixel is highlighted. The box runs from the pixel's view
  // position to that of the next pixel, so it scales with the zoom.
  if (HighlightedPixel.X >= 0 && HighlightedPixel.Y >= 0) {
    TIECanvas ie(canvas, true, true);
    ie.Pen()->SetColor(255);
    ie.Pen()->SetWidth(2);
    ie.Brush()->SetStyle(bsClear);
    ie.RoundRect(BitmapToViewX(HighlightedPixel.X), BitmapToViewY(HighlightedPixel.Y),
                 BitmapToViewX(HighlightedPixel.X + 1), BitmapToViewY(HighlightedPixel.Y + 1), 5, 5);
  }
}
