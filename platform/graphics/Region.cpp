/*
 * Implements region arithmetic on lists of bands sorted top to bottom. Combine cuts the rows at
 * every band edge of both operands, fetches each operand's spans for each slice with SpansAt,
 * merges them with CombineSpans under the operation, and Normalize then joins equal neighbouring
 * bands; FromRows builds one-row bands and normalizes the same way. Contains and Bounds rely on
 * that normal form: bands in order and disjoint, none without spans, spans sorted and disjoint.
 */
#include "platform/graphics/Region.h"

#include <algorithm>

namespace {

using Span = TRegion::Span;
using Band = TRegion::Band;

// Whether a pixel covered by the first operand (a) and the second (b) belongs to the result; a
// value outside the enum gives false.
bool Inside(bool a, bool b, TRegionOp op) {
  switch (op) {
    case rgnAnd: return a && b;
    case rgnOr: return a || b;
    case rgnXor: return a != b;
    case rgnDiff: return a && !b;
    case rgnCopy: return a;
  }
  return false;
}

// The spans of one row under op, by a sweep over both rows' edges.
std::vector<Span> CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, TRegionOp op) {
  // Every span edge of both rows cuts the row into intervals inside which membership is constant.
  // For a = [0,4) and b = [2,6) under rgnAnd the cuts are 0, 2, 4, 6: at 0 only a covers, at 2
  // both do, at 4 a has ended, so the result is [2,4).
  std::vector<int32_t> xs;
  xs.reserve(2 * (a.size() + b.size()));
  for (const Span& s : a) { xs.push_back(s.Left); xs.push_back(s.Right); }
  for (const Span& s : b) { xs.push_back(s.Left); xs.push_back(s.Right); }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Span> out;
  size_t ia = 0, ib = 0;
  for (size_t k = 0; k + 1 < xs.size(); ++k) {
    const int32_t x = xs[k];
    while (ia < a.size() && a[ia].Right <= x) ++ia;
    while (ib < b.size() && b[ib].Right <= x) ++ib;
    // The cursors only move forward, which holds because the cut points rise; a span is entered
    // when its Left is at or before the cut.
    const bool inA = ia < a.size() && a[ia].Left <= x;
    const bool inB = ib < b.size() && b[ib].Left <= x;
    if (!Inside(inA, inB, op)) continue;
    // An interval touching the previous output span extends it, so [0,2) and [2,4) come out as the
    // single span [0,4).
    if (!out.empty() && out.back().Right == x) out.back().Right = xs[k + 1];
    else out.push_back(Span{x, xs[k + 1]});
  }
  return out;
}

// Moves the caller's cursor past bands with Bottom at or above y, so y must not decrease between
// calls on one cursor. Rows lying in no band get the shared empty list.
const std::vector<Span>* SpansAt(const std::vector<Band>& bands, size_t& i, int32_t y) {
  static const std::vector<Span> kNone;
  while (i < bands.size() && bands[i].Bottom <= y) ++i;
  if (i < bands.size() && bands[i].Top <= y) return &bands[i].Spans;
  return &kNone;
}

}  // namespace

TRegion::TRegion(const TRect& r) {
  // A rectangle with no width or height leaves the band list empty.
  if (r.Right > r.Left && r.Bottom > r.Top) bands_.push_back(Band{r.Top, r.Bottom, {Span{r.Left, r.Right}}});
}

TRegion TRegion::Combine(const TRegion& a, const TRegion& b, TRegionOp op) {
  // rgnCopy ignores b entirely.
  if (op == rgnCopy) return a;
  std::vector<int32_t> ys;
  for (const Band& band : a.bands_) { ys.push_back(band.Top); ys.push_back(band.Bottom); }
  for (const Band& band : b.bands_) { ys.push_back(band.Top); ys.push_back(band.Bottom); }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  TRegion out;
  size_t ia = 0, ib = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    // ia and ib persist across slices, so each band list is walked once.
    const std::vector<Span>* sa = SpansAt(a.bands_, ia, ys[k]);
    const std::vector<Span>* sb = SpansAt(b.bands_, ib, ys[k]);
    std::vector<Span> spans = CombineSpans(*sa, *sb, op);
    // Slices without pixels are not stored, so gaps between bands stay implicit.
    if (!spans.empty()) out.bands_.push_back(Band{ys[k], ys[k + 1], std::move(spans)});
  }
  out.Normalize();
  return out;
}

TRegion TRegion::FromRows(int32_t top, const std::vector<std::vector<Span>>& rows) {
  TRegion out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int64_t y = int64_t{top} + static_cast<int64_t>(i);
    // Stops before any row whose end y + 1 would not fit in int32_t.
    if (y >= INT32_MAX) break;
    // Tidy the row: sorted, merged, no empty spans.
    std::vector<Span> row;
    for (const Span& s : rows[i]) if (s.Right > s.Left) row.push_back(s);
    std::sort(row.begin(), row.end(), [](const Span& p, const Span& q) { return p.Left < q.Left; });
    std::vector<Span> merged;
    for (const Span& s : row) {
      if (!merged.empty() && s.Left <= merged.back().Right) merged.back().Right = std::max(merged.back().Right, s.Right);
      else merged.push_back(s);
    }
    if (!merged.empty()) out.bands_.push_back(Band{static_cast<int32_t>(y), static_cast<int32_t>(y + 1), std::move(merged)});
  }
  out.Normalize();
  return out;
}

void TRegion::Normalize() {
  std::vector<Band> out;
  for (Band& b : bands_) {
    if (b.Spans.empty() || b.Bottom <= b.Top) continue;
    // Bands [0,2) and [2,5) with equal spans become [0,5); equal spans separated by a gap stay
    // separate bands.
    if (!out.empty() && out.back().Bottom == b.Top && out.back().Spans == b.Spans) out.back().Bottom = b.Bottom;
    else out.push_back(std::move(b));
  }
  bands_ = std::move(out);
}

bool TRegion::Contains(int32_t x, int32_t y) const {
  // Finds the first band whose Bottom exceeds y; with sorted, disjoint bands only that one can
  // hold row y, and its Top is checked next.
  auto band = std::upper_bound(bands_.begin(), bands_.end(), y,
                               [](int32_t v, const Band& b) { return v < b.Bottom; });
  if (band == bands_.end() || band->Top > y) return false;
  auto span = std::upper_bound(band->Spans.begin(), band->Spans.end(), x,
                               [](int32_t v, const Span& s) { return v < s.Right; });
  return span != band->Spans.end() && span->Left <= x;
}

TRect TRegion::Bounds() const {
  // An empty region must return before front() and back() are used; each stored band has at least
  // one span, which the loop relies on.
  if (bands_.empty()) return TRect{};
  TRect r{INT32_MAX, bands_.front().Top, INT32_MIN, bands_.back().Bottom};
  for (const Band& b : bands_) {
    r.Left = std::min(r.Left, b.Spans.front().Left);
    r.Right = std::max(r.Right, b.Spans.back().Right);
  }
  return r;
}

void TRegion::Offset(int32_t dx, int32_t dy) {
  for (Band& b : bands_) {
    b.Top = SaturatingAdd(b.Top, dy);
    b.Bottom = SaturatingAdd(b.Bottom, dy);
    for (Span& s : b.Spans) { s.Left = SaturatingAdd(s.Left, dx); s.Right = SaturatingAdd(s.Right, dx); }
  }
  // Normalize drops any band whose Bottom no longer exceeds its Top after the shift and rejoins
  // equal neighbours.
  Normalize();
}
