// TCanvas: figures are turned into pixels here, without Qt's painter, so that every pixel
// format (palettes and 1-bit masks included) and every raster operation behaves the same way.
// Qt only supplies the outlines of wide pens (QPainterPathStroker) and the glyphs of text.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"
#include "platform/graphics/Graphics_raster.h"
#include "platform/graphics/Region.h"

using namespace graphics_detail;

namespace {

// Widths 0 and 1 both count as thin. Thin pens are walked pixel by pixel with ThinLine and a dash
// pattern, and wider pens are filled as stroked outlines.
bool ThinPen(const TPen& pen) { return pen.Width() <= 1; }

}  // namespace

// ---------------------------------------------------------------------------------------------

TCanvas::TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
TCanvas::~TCanvas() = default;

// The region is copied, so the caller's object may go away afterwards. A null pointer removes
// clipping.
void TCanvas::SetClipRegion(const TRegion* region) {
  clip_ = region ? std::make_unique<TRegion>(*region) : nullptr;
}

// A local region is enough here because SetClipRegion keeps its own copy.
void TCanvas::SetClipRect(const TRect& r) {
  const TRegion region(r);
  SetClipRegion(&region);
}

// Every drawing method opens one of these scopes first. With a clip set, it snapshots every row of
// the picture. The method then draws without regard to the clip, and the destructor puts back
// whatever lies outside it.
TCanvas::ClipScope::ClipScope(TCanvas& canvas) : canvas_(canvas) {
  const TBitmap& b = *canvas.bitmap_;
  if (!canvas.clip_ || b.Width() <= 0 || b.Height() <= 0) return;
  active_ = true;
  // The stamp lets the destructor notice that the bitmap's storage was replaced during the call,
  // since the saved rows would no longer match it.
  stamp_ = b.StorageStamp();
  saved_.resize(static_cast<size_t>(b.RowLength()) * b.Height());
  for (int y = 0; y < b.Height(); ++y)
    std::copy_n(b.ScanLine(y), b.RowLength(), saved_.data() + static_cast<size_t>(y) * b.RowLength());
}

TCanvas::ClipScope::~ClipScope() {
  TBitmap& b = *canvas_.bitmap_;
  // Nothing is restored if the clip was removed or the storage changed while the scope was open.
  if (!active_ || b.StorageStamp() != stamp_ || !canvas_.clip_) return;
  const int bits = b.BitsPerPixel();
  const int width = b.Width();
  // Puts back columns x0..x1-1 of row y.
  auto restore = [&](int y, int64_t x0, int64_t x1) {
    // Spans and gaps may reach past the picture, so the columns are clamped to 0..width first.
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, width);
    if (x0 >= x1) return;
    uint8_t* row = b.ScanLine(y);
    const uint8_t* old = saved_.data() + static_cast<size_t>(y) * b.RowLength();
    // Byte-sized pixels are copied as whole bytes; a 24-bit picture, for example, moves 3 bytes
    // per column.
    if (bits >= 8) {
      const size_t bpp = static_cast<size_t>(bits) / 8;
      std::copy(old + x0 * bpp, old + x1 * bpp, row + x0 * bpp);
      return;
    }
    for (int64_t x = x0; x < x1; ++x) {
      // Sub-byte pixels are packed from the high bits down. For 4-bit x=3: bit 12, byte 1, shift
      // 8-4-4=0, mask 0x0F. For 1-bit x=2: shift 5, mask 0x20.
      const int64_t bit = x * bits;
      const int shift = 8 - bits - static_cast<int>(bit % 8);
      const uint8_t mask = static_cast<uint8_t>(((1 << bits) - 1) << shift);
      uint8_t& d = row[bit / 8];
      d = static_cast<uint8_t>((d & ~mask) | (old[bit / 8] & mask));
    }
  };
  // This walk needs bands in increasing rows and spans from left to right, because `bi` only ever
  // moves forward as y grows.
  const std::vector<TRegion::Band>& bands = canvas_.clip_->Bands();
  size_t bi = 0;
  for (int y = 0; y < b.Height(); ++y) {
    while (bi < bands.size() && bands[bi].Bottom <= y) ++bi;
    // A row that no band covers is wholly outside the clip and is put back completely.
    if (bi == bands.size() || bands[bi].Top > y) {
      restore(y, 0, width);
      continue;
    }
    int64_t x = 0;
    // The gaps before, between and after the spans are restored. Taking the max handles
    // overlapping spans: spans [2,5) and [8,10) on a 12-wide row restore 0..2, 5..8 and 10..12.
    for (const TRegion::Span& s : bands[bi].Spans) {
      restore(y, x, s.Left);
      x = std::max<int64_t>(x, s.Right);
    }
    restore(y, x, width);
  }
}

namespace {

// Composes a figure's mask: pen cells in the pen colour, brush cells and (with a solid brush)
// dash gaps in the brush colour, all through the pen mode.
void Compose(TBitmap& b, const Mask& m, const TPen& pen, const TBrush& brush) {
  // Brush cells go through the pen mode too. Dash gaps are painted only under a solid brush, and
  // hatched brushes paint only the cells where HatchBit is set.
  if (m.Empty()) return;
  Writer w(b);
  // Colours are converted to the picture's native values once, not per cell.
  const uint32_t penValue = w.Native(pen.Color());
  const uint32_t brushValue = w.Native(brush.Color());
  const TPenMode mode = pen.Mode();
  const TBrushStyle bs = brush.Style();
  for (int y = m.Top(); y < m.Bottom(); ++y) {
    for (int x = m.Left(); x < m.Right(); ++x) {
      switch (m.Get(x, y)) {
        case kPen: w.Put(x, y, mode, penValue); break;
        case kPenGap:
          if (bs == bsSolid) w.Put(x, y, mode, brushValue);
          break;
        case kBrush:
          if (HatchBit(bs, x, y)) w.Put(x, y, mode, brushValue);
          break;
        default: break;
      }
    }
  }
}

// Where a wide pen's path runs for pixel (x, y): through the pixel's centre for odd widths, through
// its top-left corner for even ones, so that the pen covers exactly `width` pixels across and a
// dot is symmetric (width 8 at (10, 10) covers columns and rows 6..13).
PtF PenPoint(int64_t x, int64_t y, int width) {
  const double shift = (width & 1) ? 0.5 : 0.0;
  return PtF{static_cast<double>(x) + shift, static_cast<double>(y) + shift};
}

// Bounding box of polygons, in whole pixels.
void PolyBounds(const std::vector<Poly>& polys, int64_t& l, int64_t& t, int64_t& r, int64_t& b) {
  // Far-off vertices are clamped to ±1e12 so that the casts to int64 stay in range.
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const Poly& p : polys) {
    for (const PtF& v : p) {
      minX = std::min(minX, v.x); maxX = std::max(maxX, v.x);
      minY = std::min(minY, v.y); maxY = std::max(maxY, v.y);
    }
  }
  l = static_cast<int64_t>(std::max(-1e12, std::floor(minX)));
  t = static_cast<int64_t>(std::max(-1e12, std::floor(minY)));
  // Right and bottom are exclusive, hence the +1 past the ceiling: maxX 13.5 gives r = 15.
  r = static_cast<int64_t>(std::min(1e12, std::ceil(maxX))) + 1;
  b = static_cast<int64_t>(std::min(1e12, std::ceil(maxY))) + 1;
}

}  // namespace

// Thin lines are drawn directly through a Writer. Wide ones are stroked into a mask and composed,
// so dash gaps and pen modes follow the same rules as in the other figures.
void TCanvas::LineTo(int x, int y) {
  ClipScope clip(*this);
  const TPoint from = penPos_;
  // The pen moves before any early return, so a psClear pen still moves it.
  penPos_ = TPoint{x, y};
  if (pen_.Style() == psClear) return;
  TBitmap& b = *bitmap_;
  if (ThinPen(pen_)) {
    Writer w(b);
    const uint32_t penValue = w.Native(pen_.Color());
    const uint32_t gapValue = w.Native(brush_.Color());
    const bool opaque = brush_.Style() == bsSolid;
    const TPenMode mode = pen_.Mode();
    const TPenStyle style = pen_.Style();
    ThinLine(from.X, from.Y, x, y, b.Width(), b.Height(), [&](int64_t px, int64_t py, int64_t i) {
      if (StyleOn(style, i)) w.Put(px, py, mode, penValue);
      else if (opaque) w.Put(px, py, mode, gapValue);
    });
  } else {
    // The stroke is an open path, so no closing segment is added between the two ends.
    const std::vector<Poly> polys =
        StrokeOutline({PenPoint(from.X, from.Y, pen_.Width()), PenPoint(x, y, pen_.Width())}, false, pen_.Width());
    int64_t l, t, r, bt;
    PolyBounds(polys, l, t, r, bt);
    Mask m(b, l, t, r, bt);
    FillPolygons(m, polys, true, kPen);
    Compose(b, m, pen_, brush_);
  }
  b.Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  ClipScope clip(*this);
  // Fewer than two points draws nothing and leaves the pen position alone.
  if (points.size() < 2 || pen_.Style() == psClear) return;
  TBitmap& b = *bitmap_;
  if (ThinPen(pen_)) {
    Writer w(b);
    const uint32_t penValue = w.Native(pen_.Color());
    const uint32_t gapValue = w.Native(brush_.Color());
    const bool opaque = brush_.Style() == bsSolid;
    const TPenMode mode = pen_.Mode();
    const TPenStyle style = pen_.Style();
    int64_t counter = 0;  // the dash pattern runs on from one segment to the next
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      const TPoint p = points[k], q = points[k + 1];
      ThinLine(p.X, p.Y, q.X, q.Y, b.Width(), b.Height(), [&](int64_t px, int64_t py, int64_t i) {
        if (StyleOn(style, counter + i)) w.Put(px, py, mode, penValue);
        else if (opaque) w.Put(px, py, mode, gapValue);
      });
      // The pattern advances by the larger of |dx| and |dy|: a segment from (0,0) to (5,2) moves
      // it on by 5.
      counter += std::max(std::llabs(static_cast<int64_t>(q.X) - p.X), std::llabs(static_cast<int64_t>(q.Y) - p.Y));
    }
  } else {
    std::vector<PtF> centres;
    for (const TPoint& p : points) centres.push_back(PenPoint(p.X, p.Y, pen_.Width()));
    // All points form one open path, so the stroker produces the joins between segments.
    const std::vector<Poly> polys = StrokeOutline(centres, false, pen_.Width());
    int64_t l, t, r, bt;
    PolyBounds(polys, l, t, r, bt);
    Mask m(b, l, t, r, bt);
    FillPolygons(m, polys, true, kPen);
    Compose(b, m, pen_, brush_);
  }
  b.Changed();
}

namespace {

// The outline of a closed figure through `corners` into the mask: one-pixel lines with the
// dash pattern running round, or a wide stroke.
void OutlineClosed(Mask& m, const TBitmap& b, const TPen& pen, const std::vector<TPoint>& corners) {
  // The outline is marked in the mask, not written to pixels. Compose then decides the colours, so
  // the fill and the outline go through one pass of the pen mode.
  if (pen.Style() == psClear) return;
  if (ThinPen(pen)) {
    int64_t counter = 0;
    const size_t n = corners.size();
    for (size_t k = 0; k < n; ++k) {
      // The index wraps round, so the last corner joins the first.
      const TPoint p = corners[k], q = corners[(k + 1) % n];
      ThinLine(p.X, p.Y, q.X, q.Y, b.Width(), b.Height(), [&](int64_t px, int64_t py, int64_t i) {
        m.Set(px, py, StyleOn(pen.Style(), counter + i) ? kPen : kPenGap);
      });
      counter += std::max(std::llabs(static_cast<int64_t>(q.X) - p.X), std::llabs(static_cast<int64_t>(q.Y) - p.Y));
    }
    // A figure of one pixel has no line to walk.
    if (counter == 0 && n > 0) m.Set(corners[0].X, corners[0].Y, kPen);
  } else {
    std::vector<PtF> centres;
    for (const TPoint& p : corners) centres.push_back(PenPoint(p.X, p.Y, pen.Width()));
    // The stroke is closed, so the joint at the first corner is formed too.
    FillPolygons(m, StrokeOutline(centres, true, pen.Width()), true, kPen);
  }
}

}  // namespace

void TCanvas::Polygon(const std::vector<TPoint>& points, TPolyFillMode mode) {
  ClipScope clip(*this);
  if (points.size() < 2) return;  // the system draws nothing for fewer than two points
  TBitmap& b = *bitmap_;
  // The box is kept in int64 so that growing it by the pen margin cannot overflow int.
  int64_t l = points[0].X, t = points[0].Y, r = l, bt = t;
  for (const TPoint& p : points) {
    l = std::min<int64_t>(l, p.X); r = std::max<int64_t>(r, p.X);
    t = std::min<int64_t>(t, p.Y); bt = std::max<int64_t>(bt, p.Y);
  }
  // A wide pen reaches about half its width past the vertices, plus 2 pixels of slack; width 5
  // grows the box by 4.
  const int64_t grow = pen_.Style() == psClear ? 1 : pen_.Width() / 2 + 2;
  Mask m(b, l - grow, t - grow, r + grow, bt + grow);
  // Two points form a line only, with no area to fill. Winding or alternate filling follows
  // `mode`.
  if (brush_.Style() != bsClear && points.size() >= 3) {
    Poly poly;
    for (const TPoint& p : points) poly.push_back(PtF{static_cast<double>(p.X), static_cast<double>(p.Y)});
    FillPolygons(m, {poly}, mode == pfmWinding, kBrush);
  }
  // The outline comes after the fill, so its marks are the last ones set on shared cells.
  OutlineClosed(m, b, pen_, points);
  Compose(b, m, pen_, brush_);
  b.Changed();
}

// Right and bottom are exclusive. Without a pen the filled area loses one more pixel on each:
// (0,0,10,10) fills 0..8 with no pen, and with a pen the outline is drawn on rows and columns 0
// and 9.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  ClipScope clip(*this);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const bool pen = pen_.Style() != psClear;
  int64_t r = x2, bt = y2;
  if (!pen) { --r; --bt; }
  // Rectangle(0,0,1,1) with a pen passes here, and its four equal corners become one pen pixel in
  // OutlineClosed.
  if (r <= x1 || bt <= y1) return;
  TBitmap& b = *bitmap_;
  const int64_t grow = pen ? pen_.Width() / 2 + 2 : 0;
  Mask m(b, x1 - grow, y1 - grow, r + grow, bt + grow);
  if (brush_.Style() != bsClear) {
    // Only rows inside the mask are filled.
    const int64_t ya = std::max<int64_t>(y1, m.Top()), yb = std::min<int64_t>(bt, m.Bottom());
    for (int64_t y = ya; y < yb; ++y) m.SetRun(static_cast<int>(y), x1, r, kBrush);
  }
  if (pen) {
    // The outline runs on the last pixels inside, r-1 and bt-1.
    const int rr = static_cast<int>(r - 1), bb = static_cast<int>(bt - 1);
    OutlineClosed(m, b, pen_, {{x1, y1}, {rr, y1}, {rr, bb}, {x1, bb}});
  }
  Compose(b, m, pen_, brush_);
  b.Changed();
}

// The edge rules are those of Rectangle. A pixel is inside when its centre lies within the ellipse
// inscribed in x1..r, y1..bt.
void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  ClipScope clip(*this);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const bool pen = pen_.Style() != psClear;
  int64_t r = x2, bt = y2;
  if (!pen) { --r; --bt; }
  if (r <= x1 || bt <= y1) return;
  TBitmap& b = *bitmap_;
  const bool thin = ThinPen(pen_);
  // Thin outlines lie on pixels already inside the box, so only wide pens need a margin.
  const int64_t grow = pen && !thin ? pen_.Width() / 2 + 2 : 0;
  Mask m(b, x1 - grow, y1 - grow, r + grow, bt + grow);
  // Pixel centres inside the ellipse inscribed in x1..r, y1..bt; all terms are exact in doubles.
  const double cx = (static_cast<double>(x1) + r) / 2, cy = (static_cast<double>(y1) + bt) / 2;
  const double rx = (r - static_cast<double>(x1)) / 2, ry = (bt - static_cast<double>(y1)) / 2;
  auto inside = [&](int64_t x, int64_t y) {
    if (x < x1 || x >= r || y < y1 || y >= bt) return false;
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
  };
  const int64_t ya = std::max<int64_t>(y1, m.Top()), yb = std::min<int64_t>(bt, m.Bottom());
  const int64_t xa = std::max<int64_t>(x1, m.Left()), xb = std::min<int64_t>(r, m.Right());
  for (int64_t y = ya; y < yb; ++y) {
    for (int64_t x = xa; x < xb; ++x) {
      if (!inside(x, y)) continue;
      // The thin outline consists of the inside pixels that have an outside neighbour to the left,
      // right, above or below.
      if (pen && thin && (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1))) {
        m.Set(x, y, kPen);
      } else if (brush_.Style() != bsClear) {
        m.Set(x, y, kBrush);
      }
    }
  }
  // The wide stroke follows the centres of the edge pixels, starting at x1+0.5 with a diameter of
  // r-x1-1.
  if (pen && !thin) {
    FillPolygons(m,
                 StrokeEllipse(x1 + 0.5, y1 + 0.5, static_cast<double>(r - x1 - 1),
                               static_cast<double>(bt - y1 - 1), pen_.Width()),
                 true, kPen);
  }
  Compose(b, m, pen_, brush_);
  b.Changed();
}

// The pen mode is ignored here: brush pixels are always copied, and only where the brush's hatch
// bit is set.
void TCanvas::FillRect(const TRect& rc) {
  ClipScope clip(*this);
  if (brush_.Style() == bsClear) return;
  TBitmap& b = *bitmap_;
  const int x0 = std::max(rc.Left, 0), x1 = std::min(rc.Right, b.Width());
  const int y0 = std::max(rc.Top, 0), y1 = std::min(rc.Bottom, b.Height());
  if (x0 >= x1 || y0 >= y1) return;
  Writer w(b);
  const uint32_t v = w.Native(brush_.Color());
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (HatchBit(brush_.Style(), x, y)) w.Put(x, y, pmCopy, v);
    }
  }
  b.Changed();
}

// The frame is one pixel wide, drawn in the brush colour on rows Top and Bottom-1 and on columns
// Left and Right-1.
void TCanvas::FrameRect(const TRect& rc) {
  ClipScope clip(*this);
  if (brush_.Style() == bsClear || rc.Right <= rc.Left || rc.Bottom <= rc.Top) return;
  TBitmap& b = *bitmap_;
  Writer w(b);
  const uint32_t v = w.Native(brush_.Color());
  // Only the columns and rows on the picture are walked.
  const int xa = std::max(rc.Left, 0), xb = std::min(rc.Right, b.Width());
  for (int x = xa; x < xb; ++x) {
    w.Put(x, rc.Top, pmCopy, v);
    w.Put(x, static_cast<int64_t>(rc.Bottom) - 1, pmCopy, v);
  }
  const int ya = std::max(rc.Top, 0), yb = std::min(rc.Bottom, b.Height());
  for (int y = ya; y < yb; ++y) {
    w.Put(rc.Left, y, pmCopy, v);
    w.Put(static_cast<int64_t>(rc.Right) - 1, y, pmCopy, v);
  }
  b.Changed();
}

// ---------------------------------------------------------------------------------------------
// Pictures and pixels

void TCanvas::Draw(int x, int y, const TGraphic* graphic) {
  ClipScope clip(*this);
  if (graphic == nullptr || graphic->Empty()) return;
  // Columns and rows past the end of the int range are on no bitmap: leave that part of the
  // picture out rather than squeeze the whole into a shorter rectangle.
  const int w = static_cast<int>(std::min<int64_t>(graphic->Width(), int64_t{INT_MAX} - x));
  const int h = static_cast<int>(std::min<int64_t>(graphic->Height(), int64_t{INT_MAX} - y));
  if (w <= 0 || h <= 0) return;
  // Source and destination are the same size, so the picture is copied one to one at (x, y).
  graphic->DrawOn(*this, Rect(0, 0, w, h), Bounds(x, y, w, h));
}

void TCanvas::StretchDraw(const TRect& dest, const TGraphic* graphic) {
  ClipScope clip(*this);
  if (graphic == nullptr || graphic->Empty()) return;
  // When HalftoneStretch reports that it has drawn the picture, nothing more is done.
  if (HalftoneStretch(graphic, Rect(0, 0, graphic->Width(), graphic->Height()), dest)) return;
  graphic->DrawOn(*this, Rect(0, 0, graphic->Width(), graphic->Height()), dest);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source) {
  ClipScope clip(*this);
  if (canvas == nullptr) return;
  const TBitmap* from = canvas->Bitmap();
  if (HalftoneStretch(from, source, dest)) return;
  // With the same bitmap on both sides, the source is read from a copy, so writes into an
  // overlapping destination cannot change pixels that have yet to be read.
  if (from == bitmap_) {
    TBitmap copy;
    copy.Assign(*from);
    StretchBitmap(copy, source, *bitmap_, dest);
  } else {
    StretchBitmap(*from, source, *bitmap_, dest);
  }
  bitmap_->Changed();
}

// Reading a pixel opens no clip scope, because nothing is written.
TColor TCanvas::Pixels(int x, int y) const { return bitmap_->PixelColor(x, y); }

void TCanvas::SetPixels(int x, int y, TColor color) {
  ClipScope clip(*this);
  TBitmap& b = *bitmap_;
  // Points off the picture are ignored. The colour is copied whatever the pen mode is.
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return;
  Writer w(b);
  w.Put(x, y, pmCopy, w.Native(color));
  b.Changed();
}
