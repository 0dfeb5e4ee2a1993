// Editing a selection of the image view: moving it, resizing a rectangle by its grips, the grid,
// and the selection snapshots kept across layer switches and by undo.
#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils_viewgeom.h"
#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"

namespace {

void WriteInt(TStream* s, int32_t v) { s->Write(&v, 4); }
void WriteByte(TStream* s, bool v) {
  const uint8_t b = v ? 1 : 0;
  s->Write(&b, 1);
}

// Reads little chunks and remembers a short read.
struct Reader {
  TStream* s;
  bool ok = true;
  int32_t Int() {
    int32_t v = 0;
    // A short read returns 0 and clears ok for good. Callers check ok once after a batch of reads
    // rather than after each one.
    if (s->Read(&v, 4) != 4) ok = false;
    return v;
  }
  bool Byte() {
    uint8_t v = 0;
    if (s->Read(&v, 1) != 1) ok = false;
    return v != 0;
  }
  // Bytes still unread. The loader compares counts against this before allocating anything.
  int64_t Left() { return s->Size() - s->Position(); }
};

}  // namespace

// A rectangle clears the mask and sets outlineMove_, so it is shown by its outline while moving.
// Other shapes translate the mask. Both happen before the zero-offset and bounds checks.
void TRoradIrView::MoveSelection(int32_t dx, int32_t dy, bool cutBorders) {
  SelectionPolygon* p = GetSelectionPolygon();
  if (!p) return;
  outlineMove_ = p->IsRectangle();
  if (outlineMove_) {
    mask_->Clear();
  } else {
    mask_->Translate(dx, dy, cutBorders);
  }
  // A zero move stops here, without a repaint.
  if (dx == 0 && dy == 0) return;
  const int32_t w = current_->Width(), h = current_->Height();
  if (cutBorders) {
    // With cutBorders, the offset shrinks so the box stays inside the bitmap: X1 = 10, X2 = 50, w
    // = 100 and dx = -30 give dx = -10. Without it, a move that would leave the bitmap is refused
    // outright.
    dx = std::clamp(dx, -p->X1, w - p->X2);
    dy = std::clamp(dy, -p->Y1, h - p->Y2);
  } else if (p->X1 + dx < 0 || p->Y1 + dy < 0 || p->X2 + dx > w || p->Y2 + dy > h) {
    return;
  }
  p->X1 = std::clamp(p->X1 + dx, 0, w);
  p->X2 = std::clamp(p->X2 + dx, 0, w);
  p->Y1 = std::clamp(p->Y1 + dy, 0, h);
  p->Y2 = std::clamp(p->Y2 + dy, 0, h);
  for (TPoint& q : p->Points) {
    // Separator entries are left untouched so the polygon boundaries survive.
    if (q.X == SelectionSeparator) continue;
    q.X = std::clamp(q.X + dx, 0, w);
    q.Y = std::clamp(q.Y + dy, 0, h);
  }
  // The moved outline goes over a fresh copy of the frame.
  Paint();
  DrawSelection();
  if (isNavigator_) {
    Paint();
    DrawSelection();
  }
}

void TRoradIrView::MoveSelectionBy(int32_t dx, int32_t dy) {
  // The cut-borders choice comes from the iesoCutBorders bit, and EndSelect runs after every call.
  MoveSelection(dx, dy, (selectionOptions_ >> iesoCutBorders) & 1u);
  EndSelect();
}

// Grips 1–4 are the corners top-left, top-right, bottom-right and bottom-left; 5–8 are the left,
// right, top and bottom sides. x and y go through LayerToBitmapX/Y. The returned grip is mirrored
// when a drag crosses the opposite side, so later calls act on the same handle. An invalid call
// returns grip unchanged.
int32_t TRoradIrView::ResizeSelectionByGrip(int32_t grip, int32_t x, int32_t y, bool keepAspect) {
  SelectionPolygon* p = GetSelectionPolygon();
  if (!p || !p->IsRectangle() || grip < 1 || grip > 8) return grip;
  TIELayer* layer = layers_[currentLayer_];
  const int32_t mx = LayerToBitmapX(layer, x), my = LayerToBitmapY(layer, y);
  const int32_t w = current_->Width(), h = current_->Height();
  int32_t x1 = p->X1, y1 = p->Y1, x2 = p->X2, y2 = p->Y2;
  if (!keepAspect) {
    if (grip == 1 || grip == 4 || grip == 5) x1 = mx;
    if (grip == 2 || grip == 3 || grip == 6) x2 = mx;
    if (grip == 1 || grip == 2 || grip == 7) y1 = my;
    if (grip == 3 || grip == 4 || grip == 8) y2 = my;
    // Meeting the opposite side stops one pixel before it; crossing it flips the rectangle.
    if (x1 == x2) (grip == 2 || grip == 3 || grip == 6) ? ++x2 : --x1;
    if (y1 == y2) (grip == 3 || grip == 4 || grip == 8) ? ++y2 : --y1;
  } else {
    // r is width over height: x-driven grips derive the height as width / r. A non-positive or NaN
    // ratio leaves the rectangle as it was.
    const double r = selAspectRatio_ > 0 ? 1 / selAspectRatio_ : ms_.aspectAtPress;
    if (!(r > 0)) return grip;
    // Side grips act as corners: 5 as 1, 6 as 3; 7 and 8 as 1 and 3 driven by y.
    const int32_t g = grip == 5 ? 1 : grip == 6 ? 3 : grip;
    const bool byY = g == 7 || g == 8;
    const int32_t limit = w + h + 2;
    bool fits = false;
    // A mouse beyond the bitmap counts as at its edge.
    int32_t m = byY ? std::clamp(my, 0, h) : std::clamp(mx, 0, w);
    // Slides m one pixel at a time toward the fixed side until the derived coordinate lies within
    // 0..range, for at most w + h + 3 tries. With grip 3, x1 = y1 = 0, r = 1, h = 100 and a mouse
    // at 130, ny2 starts at 130; after 30 steps m is 100 and ny2 is 100, which fits.
    for (int32_t step = 0; step <= limit && !fits; ++step) {
      int32_t nx1 = x1, ny1 = y1, nx2 = x2, ny2 = y2;
      int32_t derived = 0, toward = 0;
      switch (g) {
        case 1: nx1 = m; derived = ny1 = y2 - Round32((x2 - nx1) / r); toward = x2 > m ? 1 : -1; break;
        case 2: nx2 = m; derived = ny1 = y2 - Round32((nx2 - x1) / r); toward = x1 > m ? 1 : -1; break;
        case 3: nx2 = m; derived = ny2 = y1 + Round32((nx2 - x1) / r); toward = x1 > m ? 1 : -1; break;
        case 4: nx1 = m; derived = ny2 = y1 + Round32((x2 - nx1) / r); toward = x2 > m ? 1 : -1; break;
        case 7: ny1 = m; derived = nx1 = x2 - Round32((y2 - ny1) * r); toward = y2 > m ? 1 : -1; break;
        default: ny2 = m; derived = nx2 = x1 + Round32((ny2 - y1) * r); toward = y1 > m ? 1 : -1; break;
      }
      // The derived value is a y for x-driven grips, so it is checked against h, and an x for
      // y-driven grips, checked against w.
      const int32_t range = byY ? w : h;
      if (derived >= 0 && derived <= range) {
        fits = true;
        x1 = nx1;
        y1 = ny1;
        x2 = nx2;
        y2 = ny2;
      } else {
        m += toward;
      }
    }
    // Nothing fits inside the bitmap: the rectangle stays.
    if (!fits) return grip;
  }
  // A flip swaps the sides and mirrors the grip: horizontally 1↔2, 3↔4 and 5↔6; vertically 1↔4,
  // 2↔3 and 7↔8.
  if (x2 < x1) {
    std::swap(x1, x2);
    static const int32_t mirrorX[9] = {0, 2, 1, 4, 3, 6, 5, 7, 8};
    grip = mirrorX[grip];
  }
  if (y2 < y1) {
    std::swap(y1, y2);
    static const int32_t mirrorY[9] = {0, 4, 3, 2, 1, 5, 6, 8, 7};
    grip = mirrorY[grip];
  }
  x1 = std::clamp(x1, 0, w);
  x2 = std::clamp(x2, 0, w);
  y1 = std::clamp(y1, 0, h);
  y2 = std::clamp(y2, 0, h);
  // A zero width or height after clamping keeps the old rectangle but still returns the possibly
  // mirrored grip.
  if (x1 == x2 || y1 == y2) return grip;
  // Rebuilt as four points clockwise from top-left, so Points[0] and Points[2] are opposite
  // corners.
  ClearPolygon(p);
  AppendSelectionPoint(p, x1, y1);
  AppendSelectionPoint(p, x2, y1);
  AppendSelectionPoint(p, x2, y2);
  AppendSelectionPoint(p, x1, y2);
  p->Visible = true;
  Paint();
  DrawSelection();
  return grip;
}

// Hit test in view coordinates, returning 0 for no grip. Corners use a square of half-size Size
// and are tested first, so they win over sides. A side needs a distance under 3 pixels. Shift, or
// a rectangle still being drawn, disables grips.
int32_t TRoradIrView::SelectionGripAt(int32_t x, int32_t y, bool shift) {
  SelectionPolygon* p = GetSelectionPolygon();
  if (shift || !p || !p->Visible || !p->Sizeable || !p->IsRectangle() || rectDrawing_) return 0;
  TIELayer* layer = layers_[currentLayer_];
  TPoint v[4];
  for (int i = 0; i < 4; ++i) v[i] = TPoint{LayerToViewX(layer, p->Points[i].X), LayerToViewY(layer, p->Points[i].Y)};
  const int32_t s = SelectionGrip.Size;
  for (int i = 0; i < 4; ++i) {
    if (std::abs(x - v[i].X) <= s && std::abs(y - v[i].Y) <= s) return i + 1;
  }
  // Each row holds two corner indices and the side grip between them: left 5, right 6, top 7,
  // bottom 8.
  const int sides[4][3] = {{0, 3, 5}, {1, 2, 6}, {0, 1, 7}, {3, 2, 8}};
  for (const auto& side : sides) {
    const TPoint a = v[side[0]], b = v[side[1]];
    if (PointSegmentDistance(x, y, a.X, a.Y, b.X, b.Y) < 3) return side[2];
  }
  return 0;
}

void TRoradIrView::DrawSelectionGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t d = SelectionGridDensity;
  // Density d splits the box into d × d cells with d − 1 lines each way; a density of 1 or less
  // draws nothing. The product is formed in 64 bits. For x1 = 0, x2 = 90 and d = 3, the lines fall
  // at 30 and 60.
  if (d <= 1) return;
  TCanvas* canvas = FrontBitmap()->Canvas();
  canvas->Pen()->SetColor(0xA0A0A0);
  canvas->Pen()->SetMode(pmCopy);
  canvas->Pen()->SetStyle(psSolid);
  for (int32_t c = 1; c < d; ++c) {
    const int32_t yy = y1 + static_cast<int32_t>(static_cast<int64_t>(c) * (y2 - y1) / d);
    const int32_t xx = x1 + static_cast<int32_t>(static_cast<int64_t>(c) * (x2 - x1) / d);
    canvas->MoveTo(x1, yy);
    canvas->LineTo(x2, yy);
    canvas->MoveTo(xx, y1);
    canvas->LineTo(xx, y2);
  }
}

// --- Snapshots

void TRoradIrView::SaveSelectionToStream(TStream* stream) {
  // Writes the mask size, point count and points, the polygon bounds, selExists_, the layer
  // position, the mask depth, the mask box, the full flag and then the raw bits. The loader reads
  // them in this order. Without a polygon, zero points and zero bounds are written.
  SelectionPolygon* p = GetSelectionPolygon();
  TIELayer* layer = layers_[currentLayer_];
  WriteInt(stream, mask_->Width());
  WriteInt(stream, mask_->Height());
  const int32_t n = p ? p->Count() : 0;
  WriteInt(stream, n);
  for (int32_t i = 0; i < n; ++i) {
    WriteInt(stream, p->Points[i].X);
    WriteInt(stream, p->Points[i].Y);
  }
  for (int32_t v : {p ? p->X1 : 0, p ? p->Y1 : 0, p ? p->X2 : 0, p ? p->Y2 : 0}) WriteInt(stream, v);
  WriteByte(stream, selExists_);
  WriteInt(stream, layer->PosX);
  WriteInt(stream, layer->PosY);
  WriteInt(stream, mask_->BitsPerPixel());
  for (int32_t v : {mask_->X1, mask_->Y1, mask_->X2, mask_->Y2}) WriteInt(stream, v);
  WriteByte(stream, mask_->Full());
  if (mask_->Bits()) stream->Write(mask_->Bits(), static_cast<int64_t>(mask_->RowLen()) * mask_->Height());
}

// Every count and size is checked against the remaining bytes before allocation. Any failure
// returns false with the view untouched. mode 2 re-bases the mask between layer positions, mode 1
// shifts an overflowing mask back inside, and any other mode just resizes.
bool TRoradIrView::LoadSelectionFromStream(TStream* stream, int32_t mode) {
  Reader in{stream};
  const int32_t mw = in.Int(), mh = in.Int(), n = in.Int();
  if (!in.ok || mw < 0 || mh < 0 || n < 0 || int64_t{n} * 8 > in.Left()) return false;
  std::vector<TPoint> points(static_cast<size_t>(n));
  for (TPoint& q : points) {
    q.X = in.Int();
    q.Y = in.Int();
  }
  int32_t bounds[4];
  for (int32_t& v : bounds) v = in.Int();
  const bool exists = in.Byte();
  const int32_t posX = in.Int(), posY = in.Int(), bpp = in.Int();
  int32_t box[4];
  for (int32_t& v : box) v = in.Int();
  const bool full = in.Byte();
  if (!in.ok || (bpp != 1 && bpp != 8)) return false;
  // Rows are padded to 32 bits: mw = 10 gives 4 bytes at 1 bpp and 12 bytes at 8 bpp.
  const int64_t rowLen = ((int64_t{mw} * bpp + 31) / 32) * 4;
  if (rowLen * mh > in.Left()) return false;
  auto mask = std::make_unique<TIEMask>();
  mask->AllocateBits(mw, mh, bpp);
  if (mw > 0 && mh > 0) {
    for (int32_t i = 0; i < mh; ++i) {
      // The first row in the stream fills the last scan line.
      if (stream->Read(mask->GetScanLine(mh - 1 - i), rowLen) != rowLen) return false;
    }
  }
  mask->X1 = box[0];
  mask->Y1 = box[1];
  mask->X2 = box[2];
  mask->Y2 = box[3];
  mask->SetFull(full);

  // Past validation nothing can fail, and all changes happen between SuspendUpdate and
  // ResumeUpdate.
  SuspendUpdate();
  mask_ = std::move(mask);
  SelectionPolygon* p = GetSelectionPolygon();
  if (p) {
    p->Points = std::move(points);
    p->Points.reserve(static_cast<size_t>(n) + 64);
    p->X1 = bounds[0];
    p->Y1 = bounds[1];
    p->X2 = bounds[2];
    p->Y2 = bounds[3];
  }
  selExists_ = exists;
  TIELayer* layer = layers_[currentLayer_];
  const int32_t cw = current_->Width(), ch = current_->Height();
  // For a layer switch, the polygon is dropped. The mask grows to hold both offsets, moves by the
  // saved layer position and then back by the current one, and is cut to the current bitmap. A
  // saved PosX of 20 and a current PosX of 50 give a net shift of −30.
  if (mode == 2) {
    if (p) ClearPolygon(p);
    mask_->Resize(cw + std::max(0, posX) + mw, ch + std::max(0, posY) + mh);
    int32_t dx = posX, dy = posY;
    mask_->Translate(dx, dy, true);
    dx = -layer->PosX;
    dy = -layer->PosY;
    mask_->Translate(dx, dy, true);
    mask_->Resize(cw, ch);
    mask_->SyncRect();
    mask_->SyncFull();
  } else if (cw != mw || ch != mh) {
    if (mask_->IsEmpty()) {
      mask_->Resize(cw, ch);
    } else {
      if (mode == 1) {
        // When the box runs past the new width, it shifts left until X2 is cw − 1, but not past X1
        // = 0. X1 = 30, X2 = 120 and cw = 100 give dx = max(−21, −30) = −21.
        int32_t dx = mask_->X2 >= cw ? std::max(cw - 1 - mask_->X2, -mask_->X1) : 0;
        int32_t dy = mask_->Y2 >= ch ? std::max(ch - 1 - mask_->Y2, -mask_->Y1) : 0;
        if (dx != 0 || dy != 0) mask_->Translate(dx, dy, true);
      }
      mask_->Resize(cw, ch);
      mask_->SyncRect();
      mask_->SyncFull();
    }
  }
  // An empty result deselects; otherwise the saved exists flag is overridden to true.
  if (mask_->IsEmpty()) {
    Deselect();
  } else {
    selExists_ = true;
  }
  if (p) p->Visible = true;
  ResumeUpdate();
  return true;
}

void TRoradIrView::PushSelection() {
  // Snapshots form a stack, and the last one pushed is the one PopSelection reads.
  auto stream = std::make_unique<TMemoryStream>();
  SaveSelectionToStream(stream.get());
  snapshots_.push_back(std::move(stream));
}

bool TRoradIrView::PopSelection(bool remove, int32_t mode) {
  if (snapshots_.empty()) return false;
  TMemoryStream* stream = snapshots_.back().get();
  // The snapshot is read from its start. With remove false it stays for reuse; with remove true it
  // is dropped even if loading failed.
  stream->SetPosition(0);
  const bool ok = LoadSelectionFromStream(stream, mode);
  if (remove) snapshots_.pop_back();
  return ok;
}

bool TRoradIrView::LayerSwitchHasSelection() { return selExists_; }

void TRoradIrView::LayerSwitchPushSelection() { PushSelection(); }

// Applies the snapshot with layer re-basing and removes it; the layer argument is not used.
void TRoradIrView::LayerSwitchApplySelection(int32_t) { PopSelection(true, 2); }
