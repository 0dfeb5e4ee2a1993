// TIEMask storage, pixels, spans, polygons, translation and copying selected pixels.
#include "iesrc/core/hyieutils_mask.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

using namespace iebitmap_detail;

TIEMask::TIEMask() = default;

TIEMask::~TIEMask() { FreeBits(); }

void TIEMask::EmptyBox() {
  X1 = Y1 = 2147483647;
  X2 = Y2 = 0;
}

void TIEMask::ClipBox() {
  if (IsEmpty() || width_ <= 0 || height_ <= 0) return;
  X1 = std::clamp(X1, 0, width_ - 1);
  X2 = std::clamp(X2, 0, width_ - 1);
  Y1 = std::clamp(Y1, 0, height_ - 1);
  Y2 = std::clamp(Y2, 0, height_ - 1);
}

void TIEMask::AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel) {
  FreeBits();
  if (width > 0 && height > 0 && (bitsPerPixel == 1 || bitsPerPixel == 8)) {
    const int64_t rowLen = BitmapRowLength(width, bitsPerPixel, 32);
    bits_ = NewZeroedBlock(rowLen * height);
    width_ = width;
    height_ = height;
    bitsPerPixel_ = bitsPerPixel;
    rowLen_ = static_cast<int32_t>(rowLen);
  }
  EmptyBox();
  full_ = false;
}

void TIEMask::FreeBits() {
  bits_.reset();
  zoom_.clear();
  zoomRows_.clear();
  zoomWidth_ = zoomHeight_ = zoomRowLen_ = 0;
  width_ = height_ = bitsPerPixel_ = rowLen_ = 0;
}

void TIEMask::Resize(int32_t newWidth, int32_t newHeight) {
  const int32_t bpp = bitsPerPixel_;
  if (newWidth <= 0 || newHeight <= 0 || (bpp != 1 && bpp != 8)) return;
  const int64_t rowLen = BitmapRowLength(newWidth, bpp, 32);
  std::unique_ptr<uint8_t[]> bits = NewZeroedBlock(rowLen * newHeight);
  // Only the kept pixels are copied: padding bits of the old rows (set by Fill) would otherwise
  // turn into selected pixels of a wider mask.
  const int32_t keptWidth = std::min(width_, newWidth);
  for (int32_t y = 0; y < std::min(height_, newHeight); ++y) {
    uint8_t* target = bits.get() + (newHeight - y - 1) * rowLen;
    if (bpp == 1) {
      CopyBitRun(GetScanLine(y), target, 0, keptWidth, 0);
    } else {
      std::memcpy(target, GetScanLine(y), static_cast<size_t>(keptWidth));
    }
  }
  bits_ = std::move(bits);
  width_ = newWidth;
  height_ = newHeight;
  rowLen_ = static_cast<int32_t>(rowLen);
  if (!IsEmpty()) {
    X1 = std::min(X1, newWidth - 1);
    X2 = std::min(X2, newWidth - 1);
    Y1 = std::min(Y1, newHeight - 1);
    Y2 = std::min(Y2, newHeight - 1);
  }
}

uint8_t* TIEMask::GetScanLine(int32_t y) {
  return bits_.get() + static_cast<int64_t>(height_ - y - 1) * rowLen_;
}

int32_t TIEMask::GetPixel(int32_t x, int32_t y) {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* row = GetScanLine(y);
  if (bitsPerPixel_ == 1) return row[x >> 3] & (0x80 >> (x & 7));
  return row[x];
}

void TIEMask::SetPixel(int32_t x, int32_t y, int32_t value) {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (value != 0) {
    X1 = std::min(X1, x);
    Y1 = std::min(Y1, y);
    X2 = std::max(X2, x);
    Y2 = std::max(Y2, y);
    ClipBox();
  }
  uint8_t* row = GetScanLine(y);
  if (bitsPerPixel_ == 1) {
    if (full_ && value == 0) full_ = false;
    SetBit(row, x, value != 0);
  } else {
    if (full_ && value != 255) full_ = false;
    row[x] = static_cast<uint8_t>(value);
  }
}

int32_t TIEMask::FillSpan(int32_t value, int32_t x1, int32_t x2, int32_t y) {
  if (!bits_) return 0;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  if (x2 < x1) return 0;
  uint8_t* row = GetScanLine(y);
  if (bitsPerPixel_ == 1) {
    if (full_ && value != 1) full_ = false;
    for (int32_t x = x1; x <= x2; ++x) SetBit(row, x, value == 1);
  } else {
    if (full_ && value != 255) full_ = false;
    std::memset(row + x1, static_cast<uint8_t>(value), static_cast<size_t>(x2 - x1 + 1));
  }
  return x2 - x1 + 1;
}

void TIEMask::Fill(int32_t value) {
  if (bits_) std::memset(bits_.get(), static_cast<uint8_t>(value), static_cast<size_t>(rowLen_) * height_);
  full_ = value == 255;
}

void TIEMask::Clear() {
  Fill(0);
  EmptyBox();
}

void TIEMask::SyncRect() {
  EmptyBox();
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      if (GetPixel(x, y)) {
        X1 = std::min(X1, x);
        Y1 = std::min(Y1, y);
        X2 = std::max(X2, x);
        Y2 = std::max(Y2, y);
      }
    }
  }
  ClipBox();
}

void TIEMask::SyncFull() {
  if (bitsPerPixel_ != 1 && bitsPerPixel_ != 8) {
    full_ = true;
    return;
  }
  bool full = true;
  for (int32_t y = 0; full && y < height_; ++y) {
    const uint8_t* row = GetScanLine(y);
    if (bitsPerPixel_ == 1) {
      // Whole bytes first; the padding bits of the last byte do not count.
      const int32_t whole = width_ / 8;
      full = std::all_of(row, row + whole, [](uint8_t b) { return b == 255; });
      for (int32_t x = whole * 8; full && x < width_; ++x) full = GetBit(row, x);
    } else {
      full = std::all_of(row, row + width_, [](uint8_t b) { return b == 255; });
    }
  }
  full_ = full;
}

// ---------------------------------------------------------------------------------------------
// Polygons

void TIEMask::FillPolygons(int32_t value, const TPoint* points, int32_t count) {
  int32_t start = 0;
  for (int32_t i = 0; i <= count; ++i) {
    if (i == count || points[i].X == IEPolygonSeparator) {
      if (i > start) FillPolygon(value, points + start, i - start);
      start = i + 1;
    }
  }
  SyncFull();
}

namespace {

// In 64 bits: differences of points anywhere in the 32-bit range, and the error term that
// counts twice them.
struct Edge {
  int64_t X;
  int64_t UpperY;  // exclusive
  int64_t DX;
  int64_t DY;
  int64_t E;
};

// Sorted by x, ties by slope (products of two such differences need more than 64 bits).
bool EdgeBefore(const Edge& a, const Edge& b) {
  if (a.X != b.X) return a.X < b.X;
  return static_cast<__int128>(a.DX) * b.DY < static_cast<__int128>(b.DX) * a.DY;
}

// The edge after `steps` steps of FillPolygon's row stepping, in one go, so that rows far above
// the mask need no walking. Each step adds 2*r to the error term (r = dx - q*dy, of dx's sign)
// and each correction takes 2*dy off it, keeping its size within dy: the count of corrections
// follows from the sum.
Edge Advanced(Edge e, int64_t steps) {
  const int64_t q = e.DX / e.DY, r = e.DX - q * e.DY;
  const __int128 gathered = 2 * static_cast<__int128>(steps) * (r < 0 ? -r : r);
  const __int128 twoDY = 2 * static_cast<__int128>(e.DY);
  // Corrections: the least c with gathered - 2*dy*c <= dy.
  const __int128 over = gathered - e.DY;
  const __int128 c = over <= 0 ? 0 : (over + twoDY - 1) / twoDY;
  const int64_t left = static_cast<int64_t>(gathered - twoDY * c);
  e.X += steps * q + (r < 0 ? -static_cast<int64_t>(c) : static_cast<int64_t>(c));
  e.E = r < 0 ? -left : left;
  return e;
}

}  // namespace

void TIEMask::FillPolygon(int32_t value, const TPoint* points, int32_t count) {
  if (count < 1 || !points) return;
  if (value != 0) {
    for (int32_t i = 0; i < count; ++i) {
      X1 = std::min(X1, points[i].X);
      Y1 = std::min(Y1, points[i].Y);
      // Right and bottom edges are exclusive.
      if (points[i].X > X2) X2 = points[i].X - 1;
      if (points[i].Y > Y2) Y2 = points[i].Y - 1;
    }
    ClipBox();
  }
  int32_t minY = points[0].Y, maxY = points[0].Y;
  std::vector<Edge> edges;
  for (int32_t i = 0; i < count; ++i) {
    const TPoint p = points[i], q = points[(i + 1) % count];
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
    if (p.Y == q.Y) continue;
    const TPoint lo = p.Y < q.Y ? p : q, hi = p.Y < q.Y ? q : p;
    edges.push_back(Edge{lo.X, hi.Y, int64_t{hi.X} - lo.X, int64_t{hi.Y} - lo.Y, 0});
  }
  std::vector<int32_t> lowerY;
  for (int32_t i = 0; i < count; ++i) {
    const TPoint p = points[i], q = points[(i + 1) % count];
    if (p.Y != q.Y) lowerY.push_back(std::min(p.Y, q.Y));
  }
  std::vector<Edge> active;
  bool wrote = false;
  // Rows past the mask's last one need no stepping: nothing is written there. Rows above its
  // first one are not walked either: the edges that reach past them start out as the stepping
  // leaves them after row -1.
  const int64_t lastY = std::min<int64_t>(maxY, int64_t{height_} - 1);
  int64_t firstY = minY;
  if (minY < 0) {
    firstY = 0;
    for (size_t k = 0; k < edges.size(); ++k) {
      if (lowerY[k] <= -1 && edges[k].UpperY > -1) active.push_back(Advanced(edges[k], -1 - int64_t{lowerY[k]}));
    }
  }
  for (int64_t y = firstY; y <= lastY; ++y) {
    active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge& e) { return e.UpperY == y; }),
                 active.end());
    for (Edge& e : active) {
      const int64_t q = e.DX / e.DY;
      e.E = 2 * e.DX + e.E - 2 * q * e.DY;
      e.X += q;
      if (e.E > e.DY || e.E < -e.DY) {
        if (e.DX > 0) {
          e.X += 1;
          e.E -= 2 * e.DY;
        } else {
          e.X -= 1;
          e.E += 2 * e.DY;
        }
      }
    }
    for (size_t k = 0; k < edges.size(); ++k) {
      if (lowerY[k] == y) active.push_back(edges[k]);
    }
    // Crossing edges of a self-intersecting outline may have swapped places.
    std::stable_sort(active.begin(), active.end(), EdgeBefore);
    // Rows outside the mask are skipped, not pressed onto its first or last row.
    if (y < 0) continue;
    for (size_t k = 0; k + 1 < active.size(); k += 2) {
      if (active[k].X <= active[k + 1].X - 1) {
        // FillSpan clamps into the mask, so saturated ends give the same span.
        const int32_t x1 = SaturatingCast<int32_t>(active[k].X), x2 = SaturatingCast<int32_t>(active[k + 1].X - 1);
        if (FillSpan(value, x1, x2, static_cast<int32_t>(y)) > 0) wrote = true;
      }
    }
  }
  if (!wrote) EmptyBox();
}

// ---------------------------------------------------------------------------------------------
// Translation

void TIEMask::Translate(int32_t& dx, int32_t& dy, bool clip) {
  if (!bits_) return;
  if (IsEmpty()) SyncRect();
  if (IsEmpty()) return;
  // The box and its displacement in 64 bits, as the displacement may be anywhere in the 32-bit
  // range. What is left of the box afterwards lands inside the mask.
  int64_t x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
  if (clip) {
    x1 = std::max<int64_t>(x1, -int64_t{dx});
    y1 = std::max<int64_t>(y1, -int64_t{dy});
    x2 = std::min<int64_t>(x2, int64_t{width_} - dx - 1);
    y2 = std::min<int64_t>(y2, int64_t{height_} - dy - 1);
  } else {
    dx = static_cast<int32_t>(std::clamp<int64_t>(dx, -x1, width_ - 1 - x2));
    dy = static_cast<int32_t>(std::clamp<int64_t>(dy, -y1, height_ - 1 - y2));
  }
  if (dx == 0 && dy == 0) return;
  const size_t size = static_cast<size_t>(rowLen_) * height_;
  if (x2 < x1 || y2 < y1) {
    // Everything moved out of the mask.
    std::memset(bits_.get(), 0, size);
    EmptyBox();
    full_ = false;
    return;
  }
  X1 = static_cast<int32_t>(x1);
  Y1 = static_cast<int32_t>(y1);
  X2 = static_cast<int32_t>(x2);
  Y2 = static_cast<int32_t>(y2);
  const int32_t bw = X2 - X1 + 1, bh = Y2 - Y1 + 1;
  if (bitsPerPixel_ == 1) {
    const int64_t scratchRow = (bw + 7) / 8;
    std::vector<uint8_t> scratch(static_cast<size_t>(scratchRow * bh), 0);
    for (int32_t j = 0; j < bh; ++j) CopyBitRun(GetScanLine(Y1 + j), &scratch[static_cast<size_t>(j * scratchRow)], X1, bw, 0);
    std::memset(bits_.get(), 0, size);
    for (int32_t j = 0; j < bh; ++j) {
      CopyBitRun(&scratch[static_cast<size_t>(j * scratchRow)], GetScanLine(Y1 + j + dy), 0, bw, X1 + dx);
    }
  } else {
    std::vector<uint8_t> copy(bits_.get(), bits_.get() + size);
    std::memset(bits_.get(), 0, size);
    for (int32_t y = Y1; y <= Y2; ++y) {
      const uint8_t* s = copy.data() + static_cast<int64_t>(height_ - y - 1) * rowLen_;
      if (y + dy < 0 || y + dy >= height_) continue;
      uint8_t* t = GetScanLine(y + dy);
      for (int32_t x = X1; x <= X2; ++x) {
        if (x + dx >= 0 && x + dx < width_) t[x + dx] = s[x];
      }
    }
  }
  full_ = false;
  X1 = std::clamp(X1 + dx, 0, width_ - 1);
  X2 = std::clamp(X2 + dx, 0, width_ - 1);
  Y1 = std::clamp(Y1 + dy, 0, height_ - 1);
  Y2 = std::clamp(Y2 + dy, 0, height_ - 1);
}

// ---------------------------------------------------------------------------------------------
// Copying selected pixels

void TIEMask::CopySelectedPixels(TIEBitmap* destination, TIEBitmap* source, bool destinationBoxSized,
                                 bool sourceBoxSized, bool copyAlpha) {
  if (!destination || !source || !bits_ || IsEmpty()) return;
  const int32_t sw = source->Width(), sh = source->Height();
  const int32_t dw = destination->Width(), dh = destination->Height();
  int32_t x2 = X2, y2 = Y2;
  if (sourceBoxSized) {
    x2 = X1 + std::min({X2 - X1, sw - 1, dw - 1});
    y2 = Y1 + std::min({Y2 - Y1, sh - 1, dh - 1});
  }
  if (x2 < X1 || y2 < Y1) return;
  const TIEPixelFormat sf = source->PixelFormat(), df = destination->PixelFormat();
  const bool same = sf == df;
  // Alpha channels are read and written only inside their own size (one kept by AssignImage may
  // differ from its image's); source pixels beyond the channel count as opaque.
  TIEBitmap* sourceAlpha = source->HasAlphaChannel() ? source->GetAlphaChannel() : nullptr;
  TIEBitmap* destinationAlpha = copyAlpha ? destination->GetAlphaChannel() : nullptr;
  const int32_t saw = sourceAlpha ? sourceAlpha->Width() : 0, sah = sourceAlpha ? sourceAlpha->Height() : 0;
  const int32_t daw = destinationAlpha ? destinationAlpha->Width() : dw;
  const int32_t dah = destinationAlpha ? destinationAlpha->Height() : dh;
  for (int32_t y = Y1; y <= y2; ++y) {
    const int32_t syy = sourceBoxSized ? y - Y1 : y, dyy = destinationBoxSized ? y - Y1 : y;
    // Sizes may differ: pixels outside either image are skipped.
    if (syy < 0 || syy >= sh || dyy < 0 || dyy >= dh) continue;
    for (int32_t x = X1; x <= x2; ++x) {
      const int32_t sx = sourceBoxSized ? x - X1 : x, dx = destinationBoxSized ? x - X1 : x;
      if (sx < 0 || sx >= sw || dx < 0 || dx >= dw) continue;
      const int32_t m = GetPixel(x, y);
      if (bitsPerPixel_ == 1) {
        if (m && same) {
          switch (sf) {
            case ie24RGB: destination->SetPixel24(dx, dyy, source->GetPixel24(sx, syy)); break;
            case ie8g: case ie8p: destination->SetPixel8(dx, dyy, source->GetPixel8(sx, syy)); break;
            case ie1g: {
              const bool bit = source->GetPixelBit(sx, syy);
              SetBit(static_cast<uint8_t*>(destination->GetScanLine(dyy)), dx, bit);
              break;
            }
            case ie16g: destination->SetPixel16(dx, dyy, source->GetPixel16(sx, syy)); break;
            case ie32f: destination->SetPixelFloat(dx, dyy, source->GetPixelFloat(sx, syy)); break;
            case ieCMYK: destination->SetPixel32(dx, dyy, source->GetPixel32(sx, syy)); break;
            case ieRGB48: {
              uint16_t rgb[3];
              source->GetPixel48(sx, syy, rgb);
              destination->SetPixel48(dx, dyy, rgb);
              break;
            }
            case ieCIELab: destination->SetPixel24(dx, dyy, source->GetPixel24(sx, syy)); break;
            default: break;
          }
        }
      } else if (same) {
        if (sf == ie24RGB) {
          const TIEColorTriple s = source->GetPixel24(sx, syy);
          TIEColorTriple d = destination->GetPixel24(dx, dyy);
          // d + floor((s - d) * m / 256), computed with an arithmetic shift.
          d.b = static_cast<uint8_t>(d.b + (((s.b - d.b) * m * 1024) >> 18));
          d.g = static_cast<uint8_t>(d.g + (((s.g - d.g) * m * 1024) >> 18));
          d.r = static_cast<uint8_t>(d.r + (((s.r - d.r) * m * 1024) >> 18));
          destination->SetPixel24(dx, dyy, d);
        } else if (sf == ie8g || sf == ie8p) {
          const int32_t s = source->GetPixel8(sx, syy), d = destination->GetPixel8(dx, dyy);
          destination->SetPixel8(dx, dyy, static_cast<uint8_t>(d + (((s - d) * m) >> 8)));
        } else if (sf == ie1g && m != 0) {
          const bool bit = source->GetPixelBit(sx, syy);
          SetBit(static_cast<uint8_t*>(destination->GetScanLine(dyy)), dx, bit);
        }
      }
      if (copyAlpha && dx < daw && dyy < dah) {
        const int32_t sa = (sourceAlpha && sx < saw && syy < sah) ? sourceAlpha->GetPixel8(sx, syy) : 255;
        const int32_t a = m == 0 ? 0 : std::min(sa, bitsPerPixel_ == 1 ? 255 : m);
        destination->SetAlpha(dx, dyy, static_cast<uint8_t>(a));
      }
    }
  }
}
