/*
 * Draws and edits the sculpt model's points in the 2-D view. Each routine first builds a
 * ShownRegion, which clamps the caller's region to the model's used block and to the capacity, and
 * then visits the rows and columns that View Level keeps. Drawing, hit tests, rubber bands and
 * both spacing routines see only those points, while MoveSelected walks the whole clamped block.
 * Selection changes end with FixSeamsAndCount and CopyReference, and MoveSelected places points
 * relative to RefPoints, then snaps to the grid.
 */
#include "editor/uSculptedPrimN.h"

#include <algorithm>

#include "editor/uReg.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Numbers.h"

namespace {

// Light grey: all three channels are equal, so the byte order of the colour does not matter.
constexpr TColor kGridColour = 0xC0C0C0;

// The region within the model's used block, with the "View Level" that picks its shown points:
// rows r with r mod VL = 0, columns VL * i for i = first column .. last column div VL.
struct ShownRegion {
  int32_t c0, c1, r0, r1, vl;

  // Clamping keeps every index later used on Points and Selected inside 0 .. capacity - 1. A
  // region past the used block gives c1 < c0 or r1 < r0, and then nothing is visited. A View Level
  // of 0 or less is read as 1, which keeps the modulo and division below from dividing by zero.
  ShownRegion(const SculptModel& m, const PrimRegion& region)
      : c0(std::max(region.c0, 0)),
        c1(std::min({region.c1, m.Cols - 1, kSculptCapacity - 1})),
        r0(std::max(region.r0, 0)),
        r1(std::min({region.r1, m.Rows - 1, kSculptCapacity - 1})),
        vl(std::max(Settings.ViewLevel, 1)) {}

  bool RowShown(int32_t r) const { return r % vl == 0; }
  // Calls f(c) for every shown column in ascending order; f returns false to stop the row.
  template <typename F>
  void Columns(F&& f) const {
    if (c1 < c0) return;
    // Example: c0 = 0, c1 = 9, vl = 4 gives i = 0, 1, 2 and so columns 0, 4 and 8; since vl * (c1
    // div vl) <= c1, no shown column passes c1.
    for (int32_t i = c0; i <= c1 / vl; ++i)
      if (!f(vl * i)) return;
  }
  template <typename F>
  void Rows(F&& f) const {
    // Unlike Columns, the callback's result is ignored here, so every shown row is visited; r0
    // need not be a multiple of vl because each row is tested on its own.
    for (int32_t r = r0; r <= r1; ++r)
      if (RowShown(r)) f(r);
  }
};

struct ScreenPoint {
  int32_t x, y;
};

ScreenPoint ScreenOf(const SculptPoint& p) { return {ScreenCoord(p.X), ScreenCoord(p.Z)}; }

bool Near(int32_t v, int32_t centre, int32_t size) {
  // Widened to 64 bits so that centre plus or minus size cannot overflow for a point far off the
  // picture. Both ends are included, so a pointer size of 3 accepts 7 pixels across.
  return static_cast<int64_t>(centre) - size <= v && v <= static_cast<int64_t>(centre) + size;
}

// Marker corners; a stray coordinate must not overflow them.
int32_t Less(int32_t v, int32_t d) { return SaturatingSub(v, d); }
int32_t More(int32_t v, int32_t d) { return SaturatingAdd(v, d); }

double Mix(double a, double b, double t) {
  // Computed in long double; t = 0 gives a and t = 1 gives b.
  return static_cast<double>(static_cast<long double>(a) * (1.0L - t) + static_cast<long double>(b) * t);
}

// t of step k of a span, as a double; 0 for a span of one.
double SpanFraction(int32_t k, int32_t lo, int32_t hi) {
  // Example: k = 3 on the span 1 .. 5 gives 2 / 4 = 0.5.
  return hi == lo ? 0.0 : static_cast<double>(static_cast<long double>(k - lo) / (hi - lo));
}

}  // namespace

// The tests run in this order so that a multiple of four takes the first colour and never the one
// for the other even indices.
TColor IndexColour(int32_t i) {
  if (i % 4 == 0) return 0x0000FF;
  if (i % 2 == 0) return 0x009900;
  return 0x990000;
}

int32_t PrepareEditImage(TBitmap* image, TBitmap* heightBitmap) {
  // Saturating, so a huge Zoom gives the largest side instead of a wrapped, negative one; Zoom 2
  // gives 512.
  const int32_t side = SaturatingMul<int32_t>(256, Settings.Zoom);
  image->SetSize(side, side);
  TCanvas* canvas = image->Canvas();
  canvas->Pen()->SetMode(pmCopy);
  canvas->Pen()->SetStyle(psSolid);
  canvas->StretchDraw(Rect(0, 0, side, side), heightBitmap);
  // With a clear brush, the later outline markers leave the picture visible unless a marker
  // switches the brush to solid.
  canvas->Brush()->SetStyle(bsClear);
  return side;
}

void DrawEditView(const SculptModel& m, TBitmap* image, TBitmap* heightBitmap, const PrimRegion& region) {
  const int32_t side = PrepareEditImage(image, heightBitmap);
  TCanvas* canvas = image->Canvas();
  TPen* pen = canvas->Pen();
  TBrush* brush = canvas->Brush();
  const ShownRegion shown(m, region);

  if (Settings.Grid > 0) {
    pen->SetColor(kGridColour);
    const int64_t step = static_cast<int64_t>(Settings.Grid) * Settings.Zoom;
    // Lines sit at (Grid - 1) * Zoom and then every Grid * Zoom, counted in 64 bits so the step
    // cannot overflow. Example: Grid 8 with Zoom 2 on a 512 side draws at 14, 30, 46 and so on up
    // to 510.
    for (int64_t g = static_cast<int64_t>(Settings.Grid - 1) * Settings.Zoom; g < side; g += step) {
      const int32_t v = static_cast<int32_t>(g);
      canvas->MoveTo(v, 0);
      canvas->LineTo(v, side);
      canvas->MoveTo(0, v);
      canvas->LineTo(side, v);
    }
  }

  // One polyline per shown row, in that row's colour. The first shown column only moves the pen,
  // so neighbouring rows are not joined.
  shown.Rows([&](int32_t r) {
    pen->SetColor(IndexColour(r));
    bool first = true;
    shown.Columns([&](int32_t c) {
      const ScreenPoint s = ScreenOf(m.Points[c][r]);
      if (first)
        canvas->MoveTo(s.x, s.y);
      else
        canvas->LineTo(s.x, s.y);
      first = false;
      return true;
    });
  });

  // Then one polyline per shown column, in its own colour. This callback must return true to go on
  // to the next column.
  shown.Columns([&](int32_t c) {
    pen->SetColor(IndexColour(c));
    bool first = true;
    shown.Rows([&](int32_t r) {
      const ScreenPoint s = ScreenOf(m.Points[c][r]);
      if (first)
        canvas->MoveTo(s.x, s.y);
      else
        canvas->LineTo(s.x, s.y);
      first = false;
    });
    return true;
  });

  const int32_t size = Settings.PointerSize;
  // Markers are drawn last so they sit over the lines. A selected point is filled with its row's
  // colour and any other point is an outline. Even row with even column gives a square and the
  // rest get circles, each PointerSize to every side, using saturating corners.
  shown.Rows([&](int32_t r) {
    const TColor colour = IndexColour(r);
    pen->SetColor(colour);
    shown.Columns([&](int32_t c) {
      if (m.Selected[c][r] != 0) {
        brush->SetStyle(bsSolid);
        brush->SetColor(colour);
      } else {
        brush->SetStyle(bsClear);
      }
      const ScreenPoint s = ScreenOf(m.Points[c][r]);
      const TRect box = Rect(Less(s.x, size), Less(s.y, size), More(s.x, size), More(s.y, size));
      if (c % 2 == 0 && r % 2 == 0)
        canvas->Rectangle(box);
      else
        canvas->Ellipse(box);
      return true;
    });
  });
}

bool HitTestPoint(SculptModel& m, int32_t x, int32_t y, const PrimRegion& region, bool shift) {
  // -2 marks a hit on a point that was selected already: the selection is kept for a group drag.
  int32_t hitRow = -1, hitCol = -1;
  bool hit = false;
  const ShownRegion shown(m, region);
  const int32_t size = Settings.PointerSize;
  shown.Rows([&](int32_t r) {
    shown.Columns([&](int32_t c) {
      const ScreenPoint s = ScreenOf(m.Points[c][r]);
      // Returning false ends this row's columns but not the rows, so each shown row can give one
      // hit, and a later row's hit overwrites hitRow and hitCol.
      if (!Near(x, s.x, size) || !Near(y, s.y, size)) return true;
      if (m.Selected[c][r] != 0) {
        hitRow = hitCol = -2;
      } else {
        hitRow = r;
        hitCol = c;
      }
      // A hit point is selected whether or not it was selected before.
      m.Selected[c][r] = 1;
      hit = true;
      return false;
    });
  });
  // Without Shift, every shown point except the last hit is deselected; with no hit, hitRow stays
  // -1 and the whole shown selection is cleared. A last hit that was already selected (-2) clears
  // nothing.
  if (!shift && hitRow != -2) {
    shown.Rows([&](int32_t r) {
      shown.Columns([&](int32_t c) {
        if (r != hitRow || c != hitCol) m.Selected[c][r] = 0;
        return true;
      });
    });
  }
  // Runs even without a hit, because the clearing above may have changed the selection.
  FixSeamsAndCount(m);
  CopyReference(m);
  return hit;
}

void SelectInRect(SculptModel& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool shift,
                  const PrimRegion& region) {
  if (!shift) ClearSelection(m);
  // The corners are sorted, so a band dragged in any direction selects the same points.
  const int32_t left = std::min(x1, x2), right = std::max(x1, x2);
  const int32_t top = std::min(y1, y2), bottom = std::max(y1, y2);
  const ShownRegion shown(m, region);
  shown.Rows([&](int32_t r) {
    shown.Columns([&](int32_t c) {
      const ScreenPoint s = ScreenOf(m.Points[c][r]);
      if (left <= s.x && s.x <= right && top <= s.y && s.y <= bottom) m.Selected[c][r] = 1;
      return true;
    });
  });
  FixSeamsAndCount(m);
  CopyReference(m);
}

void MoveSelected(SculptModel& m, int32_t dx, int32_t dy, const PrimRegion& region) {
  // Every point of the region, shown or not.
  const ShownRegion area(m, region);
  bool moved = false;
  for (int32_t r = area.r0; r <= area.r1; ++r)
    for (int32_t c = area.c0; c <= area.c1; ++c) {
      if (m.Selected[c][r] == 0) continue;
      const SculptPoint& q = m.RefPoints[c][r];
      // Offsets are totals from RefPoints, not steps from Points, so repeating the same dx and dy
      // gives the same place. Example: dx = 127, dy = 254 puts X 1 above and Z 2 below the
      // reference.
      m.Points[c][r].X = static_cast<double>(static_cast<long double>(q.X) + dx / 127.0L);
      m.Points[c][r].Z = static_cast<double>(static_cast<long double>(q.Z) - dy / 127.0L);
      moved = true;
    }
  // Snapping a snapped point leaves it where it is, so one pass after the moves gives what a pass
  // after every moved point would.
  if (moved && Settings.Grid > 0) GridSnap(m);
}

bool EqualIntervals(SculptModel& m, const PrimRegion& region) {
  const ShownRegion shown(m, region);
  // The bounds start at opposite extremes so the first selected point sets all four. x0, x1, z0
  // and z1 hold the coordinate of the point that set each bound.
  int32_t cmin = INT32_MAX, cmax = INT32_MIN, rmin = INT32_MAX, rmax = INT32_MIN, count = 0;
  double x0 = 0, x1 = 0, z0 = 0, z1 = 0;
  shown.Rows([&](int32_t r) {
    shown.Columns([&](int32_t c) {
      if (m.Selected[c][r] == 0) return true;
      const SculptPoint& p = m.Points[c][r];
      // Only a strictly further column or row replaces a bound: the first point found keeps it.
      if (c < cmin) {
        cmin = c;
        x0 = p.X;
      }
      if (c > cmax) {
        cmax = c;
        x1 = p.X;
      }
      if (r < rmin) {
        rmin = r;
        z0 = p.Z;
      }
      if (r > rmax) {
        rmax = r;
        z1 = p.Z;
      }
      ++count;
      return true;
    });
  });
  // With fewer than three selected points nothing moves.
  if (count < 3) return false;
  // Each selected point is placed by its own column and row. Example: cmin = 0, cmax = 8, x0 =
  // -0.5, x1 = 0.5 puts column 4 at X = 0; if all selected points share one column, the fraction
  // is 0 and each gets x0.
  shown.Rows([&](int32_t r) {
    const double tz = SpanFraction(r, rmin, rmax);
    shown.Columns([&](int32_t c) {
      if (m.Selected[c][r] == 0) return true;
      const double tx = SpanFraction(c, cmin, cmax);
      m.Points[c][r].X = Mix(x0, x1, tx);
      m.Points[c][r].Z = Mix(z0, z1, tz);
      return true;
    });
  });
  return true;
}

bool EqualColumns(SculptModel& m, const PrimRegion& region) {
  const ShownRegion shown(m, region);
  bool changed = false;
  shown.Rows([&](int32_t r) {
    // d and e become the row's first and last selected shown columns, and k counts the selected
    // points.
    int32_t d = -1, e = -1, k = 0;
    shown.Columns([&](int32_t c) {
      if (m.Selected[c][r] == 0) return true;
      if (d < 0) d = c;
      e = c;
      ++k;
      return true;
    });
    // Rows with fewer than three selected points are skipped, since their ends alone fix them.
    if (k - 1 <= 1) return;
    const int32_t n = k - 1;
    // Copies of the ends are taken because the loop below writes over Points, both ends included.
    const SculptPoint pd = m.Points[d][r], pe = m.Points[e][r];
    int32_t f = 0;
    shown.Columns([&](int32_t c) {
      if (m.Selected[c][r] == 0) return true;
      // The f-th selected point gets ((n - f) * pd + f * pe) / n. Example: k = 4, n = 3: f = 0
      // gives pd, f = 1 a third of the way along and f = 3 gives pe. Y is kept.
      const long double wd = n - f, we = f;
      m.Points[c][r].X = static_cast<double>((wd * pd.X + we * pe.X) / n);
      m.Points[c][r].Z = static_cast<double>((wd * pd.Z + we * pe.Z) / n);
      ++f;
      return true;
    });
    // Set once any row had three selected points, even if they were already evenly spaced.
    changed = true;
  });
  return changed;
}

void SettleRegionEdit(SculptModel& m, void (*relief)(SculptModel&)) {
  // The relief sees clamped points, and seams and the count are brought up to date after it.
  ClampModel(m);
  relief(m);
  FixSeamsAndCount(m);
}
