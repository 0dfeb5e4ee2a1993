// Drawing the objects in order: straight onto the target, or through the work layer with an alpha
// pass (transparency, soft shadow, highlight, supersampling).
#include <algorithm>
#include <vector>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iegdiplus.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/views/ievect.h"
#include "iesrc/views/ievect_draw_private.h"

using namespace vectdraw;

namespace {

// The largest work layer tried (pixels); a bigger one sends objects down the direct path.
constexpr int64_t kMaxLayerPixels = int64_t{1} << 26;

// The result is not normalised: rectangles that do not overlap give Right <= Left or Bottom <=
// Top. For example, {0,0,10,10} and {20,0,30,10} give {20,0,10,10}. Callers test the result with
// IsEmptyRect rather than reading its size.
TRect Intersected(const TRect& a, const TRect& b) {
  return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom)};
}

// Right and Bottom are exclusive, so a rectangle of zero width or height counts as empty.
bool IsEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// An empty operand is ignored. This lets TRect{0,0,0,0} stand for "nothing" without stretching the
// union back to the origin.
TRect United(const TRect& a, const TRect& b) {
  if (IsEmptyRect(a)) return b;
  if (IsEmptyRect(b)) return a;
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}

void FillLayerRect(TIEBitmap* layer, const TRect& r, TColor color) {
  if (IsEmptyRect(r)) return;
  // FillRect takes inclusive corners, hence the -1 on Right and Bottom.
  layer->FillRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1, static_cast<double>(ColorToRGB(color)));
}

// The area of the supersampled layer reduced by f in each direction: each target pixel takes the
// mean alpha of its f x f pixels and their colour weighted by that alpha, so the ground under the
// figures never bleeds into their edges.
bool ReduceLayerArea(TIEBitmap* layer, const TRect& area, int32_t f, TIEBitmap& reduced) {
  // The remainder of the division is dropped, so the area should already lie on multiples of f, as
  // DrawObjectLayered makes it. For example, f=2 and an area 10 wide and 6 high give a 5 x 3
  // result.
  const int32_t w = (area.Right - area.Left) / f, h = (area.Bottom - area.Top) / f;
  // False means nothing to composite; the caller then skips rendering onto the target.
  if (w <= 0 || h <= 0 || !reduced.Allocate(w, h, ie24RGB)) return false;
  TIEBitmap* alpha = layer->GetAlphaChannel();
  TIEBitmap* ra = reduced.GetAlphaChannel();
  const int32_t n = f * f;
  // Each output row reads f source rows, so their colour and alpha scan lines are fetched once per
  // output row.
  std::vector<const uint8_t*> rows(static_cast<size_t>(f)), alphaRows(static_cast<size_t>(f));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t k = 0; k < f; ++k) {
      rows[size_t(k)] = static_cast<const uint8_t*>(layer->GetScanLine(area.Top + y * f + k));
      alphaRows[size_t(k)] = static_cast<const uint8_t*>(alpha->GetScanLine(area.Top + y * f + k));
    }
    auto* out = static_cast<uint8_t*>(reduced.GetScanLine(y));
    auto* outAlpha = static_cast<uint8_t*>(ra->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      uint32_t sa = 0, sb = 0, sg = 0, sr = 0;
      const int32_t x0 = area.Left + x * f;
      for (int32_t k = 0; k < f; ++k)
        for (int32_t j = 0; j < f; ++j) {
          const uint32_t a = alphaRows[size_t(k)][x0 + j];
          const uint8_t* p = rows[size_t(k)] + size_t(x0 + j) * 3;
          // Each colour byte is weighted by its alpha. For f=2 the largest sum is 4*255*255 =
          // 260100, well inside uint32_t.
          sa += a, sb += p[0] * a, sg += p[1] * a, sr += p[2] * a;
        }
      uint8_t* o = out + size_t(x) * 3;
      // A block with no alpha at all is fully transparent, so its colour never shows; black stands
      // in.
      if (sa == 0) {
        o[0] = o[1] = o[2] = 0;
      } else {
        // Adding sa/2 rounds the weighted mean. For example, two pixels with alpha 255 and blue
        // 200 plus two with alpha 0 give sb=102000 and sa=510, so (102000+255)/510 = 200. The pure
        // colour survives instead of being darkened by the transparent pixels.
        o[0] = static_cast<uint8_t>((sb + sa / 2) / sa);
        o[1] = static_cast<uint8_t>((sg + sa / 2) / sa);
        o[2] = static_cast<uint8_t>((sr + sa / 2) / sa);
      }
      // The alpha is the plain mean over all f*f pixels. In the same example, (510+2)/4 = 128,
      // about half coverage.
      outAlpha[x] = static_cast<uint8_t>((sa + uint32_t(n) / 2) / uint32_t(n));
    }
  }
  ra->SetFull(false);
  return true;
}

}  // namespace

// Returns the cached layer when the size matches. It returns null for a non-positive size, for
// more than kMaxLayerPixels pixels (8192 x 8192 is exactly the limit), or when allocation fails.
// Null makes the callers draw directly.
TIEBitmap* TRoradIrVect::WorkLayer(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxLayerPixels) return nullptr;
  if (workLayer_ && workLayer_->Width() == width && workLayer_->Height() == height) return workLayer_.get();
  // The old layer is released before the new one is allocated, so both never exist at once; on any
  // later failure workLayer_ stays empty.
  workLayer_.reset();
  auto layer = std::make_unique<TIEBitmap>();
  layer->SetLocation(ieTBitmap);
  if (!layer->Allocate(width, height, ie24RGB) || !layer->GetVclBitmap()) return nullptr;
  TIEBitmap* alpha = layer->GetAlphaChannel();
  // The alpha is drawn on with a canvas: an 8-bit TBitmap whose colours are the grey ramp.
  if (!alpha || !alpha->SetLocation(ieTBitmap) || !alpha->GetVclBitmap()) return nullptr;
  workLayer_ = std::move(layer);
  // The fresh layer's contents are unknown, so all of it is marked dirty and the first layered
  // object clears it completely.
  layerDirty_ = TRect{0, 0, width, height};
  return workLayer_.get();
}

void TRoradIrVect::DrawObjects(TIEBitmap* target, bool unzoomed, int32_t handle, bool antialias,
                               TBitmap* targetVcl) {
  if (SuspendObjectDrawing || !target || target->IsEmpty()) return;
  if (!targetVcl) targetVcl = target->GetVclBitmap();
  if (!targetVcl) return;
  const bool zoomed = !unzoomed;
  // Fast drawing needs both the instance flag and FastDragDrawing.
  const bool fast = fastDrawing_ && FastDragDrawing;
  // Supersampling runs only when there are objects and GDI+ is not active.
  const bool supersampled = supersample_ && ObjectsCount() > 0 && !GdiPlusActive();
  // Without antialias a supersampled object still goes through the layer, but at scale 1.
  const int32_t f = supersampled && antialias ? 2 : 1;
  auto drawOne = [&](int32_t h) {
    TVectObject* o = GetObject(h);
    if (!o) return;
    // When supersampling is on, every object is layered; otherwise only objects with a shadow, a
    // highlight or see-through text are, and fast drawing skips the layer for them entirely.
    bool layered = supersampled;
    if (!supersampled && !fast) {
      const bool shadow = o->Shadow && o->Shadow->Enabled;
      const bool seeThroughText = (o->Kind == vokText || o->Kind == vokMemo) && o->Transparency < 255;
      layered = shadow || o->Highlight || seeThroughText;
    }
    // DrawObjectLayered returns false only when no work layer could be had; the object is then
    // drawn straight onto the target.
    if (layered && DrawObjectLayered(*o, h, target, targetVcl, zoomed, f, supersampled, antialias)) return;
    DrawObject(*o, h, false, 1, nullptr, zoomed, zoomed, targetVcl);
  };
  // -3 draws every object in index order, so later objects cover earlier ones.
  if (handle == -3) {
    for (int32_t i = 0; i < ObjectsCount(); ++i) drawOne(GetObjFromIndex(i));
  } else {
    drawOne(handle);
  }
  target->FreeRowCache();
}

// Steps in order: clear the layer where earlier objects drew, draw the colour pass, clear the
// alpha, draw the same figures in grey as the alpha pass, add the shadow, then composite the
// touched area onto the target (reduced by f when supersampled). layerDirty_ carries between calls
// which layer pixels need clearing.
bool TRoradIrVect::DrawObjectLayered(TVectObject& o, int32_t handle, TIEBitmap* target, TBitmap* targetVcl,
                                     bool zoomed, int32_t f, bool supersampled, bool fill) {
  // SatMul saturates, so a huge target exceeds the pixel limit and WorkLayer returns null instead
  // of overflowing.
  TIEBitmap* layer = WorkLayer(SatMul(target->Width(), f), SatMul(target->Height(), f));
  if (!layer) return false;
  TBitmap* layerVcl = layer->GetVclBitmap();
  TIEBitmap* alpha = layer->GetAlphaChannel();
  TBitmap* alphaVcl = alpha->GetVclBitmap();
  const TRect full{0, 0, layer->Width(), layer->Height()};
  auto vx = [&](int32_t v) { return zoomed ? BitmapToViewX(v) : v; };
  auto vy = [&](int32_t v) { return zoomed ? BitmapToViewY(v) : v; };
  // Target pixels of the box; the figures of the shape kinds stay near it.
  const TRect box{std::min(vx(o.X1), vx(SatAdd(o.X2, 1))), std::min(vy(o.Y1), vy(SatAdd(o.Y2, 1))),
                  std::max(vx(o.X1), vx(SatAdd(o.X2, 1))), std::max(vy(o.Y1), vy(SatAdd(o.Y2, 1)))};
  // The box in layer pixels. For example, box {10,20,30,40} with f=2 becomes {20,40,60,80}.
  const TRect layerBox{SatMul(box.Left, f), SatMul(box.Top, f), SatMul(box.Right, f), SatMul(box.Bottom, f)};
  if (zoomed) {
    // Off the view's image area nothing is drawn: leave the layer alone too.
    const TRect visible{SatMul(OffsetX(), f), SatMul(OffsetY(), f), SatMul(SatAdd(OffsetX(), DestWidth()), f),
                        SatMul(SatAdd(OffsetY(), DestHeight()), f)};
    // The object is drawn into the layer only. Returning true means nothing reaches the target and
    // the direct draw is not taken either.
    if (IsEmptyRect(Intersected(Inflated(layerBox, f), visible))) {
      DrawObject(o, handle, false, f, layer, zoomed, zoomed, layerVcl);
      return true;
    }
  }
  // Kinds not listed below (text, memo, and so on) may draw anywhere, so their estimate is the
  // whole layer.
  TRect estimate = full;
  // The zoom scale is at least 1, times f. For example, ZoomX 250 and f=2 give 2.5 * 2 = 5.
  const double z = std::max(zoomed ? std::max(ZoomX(), ZoomY()) / 100.0 : 1.0, 1.0) * f;
  switch (o.Kind) {
    case vokLine:
    case vokBox:
    case vokEllipse:
    case vokArc:
    case vokPicture:
    case vokPolyline: {
      const int32_t extent = o.Kind == vokLine ? std::max({o.PenWidth, o.ShapeWidth, o.ShapeLength}) : o.PenWidth;
      // For example, PenWidth 3 at z=5 gives (3+2)*5 + 2 = 27 layer pixels around the box.
      const int32_t reach = TruncD((std::max(extent, 1) + 2) * z) + 2;
      estimate = Intersected(Inflated(layerBox, reach), full);
      break;
    }
    default:
      break;
  }
  // What earlier objects left, and where this one will draw (apart: a union could be most of the layer).
  const TRect previous = Intersected(layerDirty_, full);
  // Both areas are set to the pen colour before the colour pass. This is skipped when
  // supersampling without antialias.
  if (!supersampled || fill) {
    FillLayerRect(layer, previous, o.PenColor);
    FillLayerRect(layer, estimate, o.PenColor);
    // The layer was written through FillRect rather than its canvas, so the canvas side is told
    // the pixels changed.
    layerVcl->PixelsChanged();
  }
  // A highlighted box gets the target's current pixels under it in the layer, scaled up by f when
  // supersampling, so it is drawn over what is really there.
  if (o.Highlight && o.Kind == vokBox) {
    const TRect b = Intersected(box, TRect{0, 0, target->Width(), target->Height()});
    if (!IsEmptyRect(b)) {
      if (f == 1) {
        target->CopyRectTo(layer, b.Left, b.Top, b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
      } else {
        target->RenderToTIEBitmapEx(layer, nullptr, nullptr, nullptr, nullptr, b.Left * f, b.Top * f,
                                    (b.Right - b.Left) * f, (b.Bottom - b.Top) * f, b.Left, b.Top,
                                    b.Right - b.Left, b.Bottom - b.Top, false, false, 255, rfNone, true, 0);
      }
      layerVcl->PixelsChanged();
    }
  }
  // Colour pass: DrawObject records o.DrawnRect and o.DrawnPenWidth, which bound what it drew.
  const bool drawn = DrawObject(o, handle, false, f, layer, zoomed, zoomed, layerVcl);
  TRect area;
  if (drawn) {
    area = Intersected(Inflated(o.DrawnRect, o.DrawnPenWidth), full);
    // The area grows outwards to multiples of f. For example, with f=2, {3,5,8,9} becomes
    // {2,4,8,10}; Right and Bottom are capped at the layer edge.
    if (f > 1) {
      // Whole target pixels, so the reduction lands on the grid.
      area.Left -= area.Left % f;
      area.Top -= area.Top % f;
      area.Right = std::min(area.Right + (f - area.Right % f) % f, full.Right);
      area.Bottom = std::min(area.Bottom + (f - area.Bottom % f) % f, full.Bottom);
    }
  }
  // The next call clears this estimate and drawn area as "previous".
  layerDirty_ = United(estimate, drawn ? area : TRect{0, 0, 0, 0});
  // Nothing was drawn, so there is nothing to composite; true still stops the direct draw.
  if (!drawn || IsEmptyRect(area)) return true;

  // The alpha pass: the same figures in the grey of the transparency.
  const TRect clears[3] = {estimate, previous, area};
  for (int32_t i = 0; i < 3; ++i) {
    const TRect& r = clears[i];
    // The estimate is cleared first. A later rectangle lying wholly inside it is skipped as
    // already clear.
    if (IsEmptyRect(r) || (i > 0 && Intersected(r, estimate) == r)) continue;
    alpha->FillRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1, 0);
  }
  // The transparency, clamped to 0..255, becomes the grey level, which the alpha pass writes as
  // opacity.
  const TColor grey = RGB(std::clamp(o.Transparency, 0, 255), std::clamp(o.Transparency, 0, 255),
                          std::clamp(o.Transparency, 0, 255));
  const TColor pen = o.PenColor, brush = o.BrushColor, label = o.LabelBrushColor, border = o.MemoBorderColor;
  const TRect drawnRect = o.DrawnRect;
  const int32_t counted = drawnCount_;
  // The alpha pass draws every coloured part in that grey. The real colours, DrawnRect and
  // drawnCount_ are saved here and restored right after, so the second draw neither changes the
  // object nor counts it twice.
  o.PenColor = o.BrushColor = o.LabelBrushColor = o.MemoBorderColor = grey;
  alphaVcl->PixelsChanged();
  DrawObject(o, handle, true, f, layer, zoomed, zoomed, alphaVcl);
  o.PenColor = pen, o.BrushColor = brush, o.LabelBrushColor = label, o.MemoBorderColor = border;
  o.DrawnRect = drawnRect;
  drawnCount_ = counted;
  alpha->SetFull(false);

  if (o.Shadow && o.Shadow->Enabled) {
    const auto& c = o.Shadow->ShadowColor;
    const uint32_t color = uint32_t{c[0]} | (uint32_t{c[1]} << 8) | (uint32_t{c[2]} << 16);
    // The shadow's offset and radius are scaled by f. The returned m is how far the shadow reaches
    // past the area on each side.
    const int32_t m = AddSoftShadowToAlpha(layer, SatMul(o.Shadow->OffsetX, f), SatMul(o.Shadow->OffsetY, f),
                                           area.Left, area.Top, area.Right - 1, area.Bottom - 1, color,
                                           o.Shadow->Intensity, o.Shadow->Radius * f);
    // Width and height are taken before Left and Top move. For example, area {10,10,50,30} with
    // m=6 gives width 52 and height 32, then {4,4,56,36}.
    const int32_t width = std::min(SatAdd(area.Right - area.Left, SatMul(m, 2)), full.Right);
    const int32_t height = std::min(SatAdd(area.Bottom - area.Top, SatMul(m, 2)), full.Bottom);
    area.Left = std::max(area.Left - m, 0);
    area.Top = std::max(area.Top - m, 0);
    area.Right = std::min(SatAdd(area.Left, width), full.Right);
    area.Bottom = std::min(SatAdd(area.Top, height), full.Bottom);
    // Unlike the earlier alignment, Right and Bottom round inwards here, so the reduction never
    // reads past the area.
    if (f > 1) {
      area.Left -= area.Left % f;
      area.Top -= area.Top % f;
      area.Right -= area.Right % f;
      area.Bottom -= area.Bottom % f;
    }
    layerDirty_ = United(layerDirty_, area);
  }
  layerVcl->PixelsChanged();
  const int32_t sw = area.Right - area.Left, sh = area.Bottom - area.Top;
  if (sw <= 0 || sh <= 0) return true;
  // At scale 1 the layer is rendered one-to-one onto the target, using its alpha.
  if (f == 1) {
    layer->RenderToTIEBitmapEx(target, nullptr, nullptr, nullptr, nullptr, area.Left, area.Top, sw, sh, area.Left,
                               area.Top, sw, sh, true, false, 255, rfNone, true, 0);
  } else {
    TIEBitmap reduced;
    // When supersampling, the reduced area lands at area/f on the target; a failed reduction
    // composites nothing.
    if (ReduceLayerArea(layer, area, f, reduced))
      reduced.RenderToTIEBitmapEx(target, nullptr, nullptr, nullptr, nullptr, area.Left / f, area.Top / f,
                                  reduced.Width(), reduced.Height(), 0, 0, reduced.Width(), reduced.Height(), true,
                                  false, 255, rfNone, true, 0);
  }
  targetVcl->PixelsChanged();
  return true;
}
