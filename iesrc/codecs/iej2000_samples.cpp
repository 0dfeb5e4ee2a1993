// JPEG 2000: the reader's sample loop: each picture column and row mapped to the samples of
// the components it uses, subsampled ones repeated over the pixels they cover, and the samples
// turned into ie1g or ie24RGB pixels and alpha.
#include <algorithm>
#include <cstring>
#include <memory>

#include "iesrc/codecs/iej2000.h"
#include "iesrc/codecs/iej2000_private.h"
#include "platform/rtl/Numbers.h"

namespace {

struct TComponentMap {
  const TJ2KPlane* Plane;
  std::vector<int32_t> Column;  // sample index of each picture column
  std::vector<size_t> Row;      // index of the first sample of each picture row's samples
  int32_t Shift;                // left shift that puts the sample's top bit at bit 31
  uint32_t Offset;              // added to signed samples first
  bool Identity;                // column x is sample x
};

// Picture column x lies at reference column (GridX + x) x StepX, which the component samples at
// that position divided by its step, less its own first column; positions before its first
// sample take that one. The picture's grid never passes the component's last sample.
TComponentMap MapOf(const TJ2KPlane& p, const TJ2KLayout& l) {
  TComponentMap m{&p,
                  std::vector<int32_t>(static_cast<size_t>(l.Width)),
                  std::vector<size_t>(static_cast<size_t>(l.Height)),
                  static_cast<int32_t>(32 - p.Precision),
                  p.Signed ? uint32_t{1} << (p.Precision - 1) : 0,
                  true};
  const auto sample = [](int64_t grid, int64_t index, uint32_t step, uint32_t dx, uint32_t first, uint32_t count) {
    int64_t at = 0;
    if (!CheckedAdd(grid, index, &at) || !CheckedMul(at, int64_t{step}, &at)) return int64_t{count} - 1;
    return std::clamp<int64_t>(at / dx - first, 0, int64_t{count} - 1);
  };
  for (int32_t x = 0; x < l.Width; ++x) {
    m.Column[x] = static_cast<int32_t>(sample(l.GridX, x, l.StepX, p.DX, p.X0, p.W));
    m.Identity = m.Identity && m.Column[x] == x;
  }
  for (int32_t y = 0; y < l.Height; ++y) {
    int64_t start = 0;
    if (!CheckedMul(sample(l.GridY, y, l.StepY, p.DY, p.Y0, p.H), int64_t{p.W}, &start)) start = 0;
    m.Row[y] = static_cast<size_t>(start);
  }
  return m;
}

inline const OPJ_INT32* RowOf(const TComponentMap& m, int32_t y) { return m.Plane->Data + m.Row[y]; }

inline uint8_t Byte(const TComponentMap& m, OPJ_INT32 s) {
  return static_cast<uint8_t>(((static_cast<uint32_t>(s) + m.Offset) << m.Shift) >> 24);
}

inline uint8_t Top8(uint32_t v, uint32_t precision) { return static_cast<uint8_t>((v << (32 - precision)) >> 24); }

class TRows {
 public:
  TRows(const std::vector<TJ2KPlane>& planes, const TJ2KLayout& layout, const TJP2Boxes* boxes)
      : layout_(layout) {
    for (int i = 0; i < (layout.Samples == 1 ? 1 : 3); ++i) {
      colour_[i] = planes[static_cast<size_t>(layout.Colour[i])];
      maps_.push_back(MapOf(planes[static_cast<size_t>(layout.Colour[i])], layout));
    }
    if (layout.Alpha >= 0) {
      alpha_ = std::make_unique<TComponentMap>(MapOf(planes[static_cast<size_t>(layout.Alpha)], layout));
    }
    fast_ = layout.Space == TJ2KSpace::RGB && maps_[0].Identity && maps_[1].Identity && maps_[2].Identity;
    if (layout.Space == TJ2KSpace::Lab) lab_ = std::make_unique<TJ2KLabToRGB>(colour_, boxes);
  }

  void Fill(int32_t y, uint8_t* row, bool oneBit) const {
    const int32_t w = layout_.Width;
    const OPJ_INT32* r0 = RowOf(maps_[0], y);
    const TComponentMap& m0 = maps_[0];
    if (oneBit) {
      std::memset(row, 0, static_cast<size_t>(w + 7) / 8);
      for (int32_t x = 0; x < w; ++x) {
        if (Byte(m0, r0[m0.Column[x]]) != 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      return;
    }
    if (layout_.Samples == 1) {
      for (int32_t x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = Byte(m0, r0[m0.Column[x]]);
      return;
    }
    const OPJ_INT32* r1 = RowOf(maps_[1], y);
    const OPJ_INT32* r2 = RowOf(maps_[2], y);
    const TComponentMap &m1 = maps_[1], &m2 = maps_[2];
    if (fast_) {
      // Full-resolution RGB, the common case: no column lookups.
      for (int32_t x = 0; x < w; ++x) {
        row[3 * x] = Byte(m2, r2[x]);
        row[3 * x + 1] = Byte(m1, r1[x]);
        row[3 * x + 2] = Byte(m0, r0[x]);
      }
      return;
    }
    const TIEYCbCrTables& t = YCbCrTables();
    for (int32_t x = 0; x < w; ++x) {
      const OPJ_INT32 s0 = r0[m0.Column[x]], s1 = r1[m1.Column[x]], s2 = r2[m2.Column[x]];
      uint8_t* px = row + 3 * x;
      switch (layout_.Space) {
        case TJ2KSpace::YCbCr: {
          const int32_t a = Byte(m0, s0), b = Byte(m1, s1), c = Byte(m2, s2);
          px[0] = static_cast<uint8_t>(std::clamp(a + t.CbB[b], 0, 255));
          px[1] = static_cast<uint8_t>(std::clamp(a + t.CbG[b] + t.CrG[c], 0, 255));
          px[2] = static_cast<uint8_t>(std::clamp(a + t.CrR[c], 0, 255));
          break;
        }
        case TJ2KSpace::EYCC: {
          uint32_t v[3];
          J2KEYCCToRGB(s0, s1, s2, colour_, v);
          for (int i = 0; i < 3; ++i) px[2 - i] = Top8(v[i], colour_[0].Precision);
          break;
        }
        case TJ2KSpace::Lab: {
          uint32_t v[3];
          lab_->Convert(s0, s1, s2, v);
          for (int i = 0; i < 3; ++i) px[2 - i] = static_cast<uint8_t>(v[i] >> 8);
          break;
        }
        default:
          px[0] = Byte(m2, s2);
          px[1] = Byte(m1, s1);
          px[2] = Byte(m0, s0);
      }
    }
  }

  void FillAlpha(int32_t y, uint8_t* row) const {
    const TComponentMap& m = *alpha_;
    const OPJ_INT32* r = RowOf(m, y);
    for (int32_t x = 0; x < layout_.Width; ++x) row[x] = Byte(m, r[m.Column[x]]);
  }

 private:
  const TJ2KLayout& layout_;
  TJ2KPlane colour_[3];
  std::vector<TComponentMap> maps_;
  std::unique_ptr<TComponentMap> alpha_;
  std::unique_ptr<TJ2KLabToRGB> lab_;
  bool fast_ = false;
};

}  // namespace

void J2KConvert(const std::vector<TJ2KPlane>& planes, const TJ2KLayout& layout, const TJP2Boxes* boxes,
                TIEBitmap* bitmap, TIEProgressRec& progress) {
  const TRows rows(planes, layout, boxes);
  const bool oneBit = bitmap->PixelFormat() == ie1g;
  TIEBitmap* alpha = layout.Alpha >= 0 ? bitmap->GetAlphaChannel() : nullptr;
  const double step = 100.0 / layout.Height;
  TIEAccessModeGuard mode(bitmap, iedWrite);
  TIEAccessModeGuard alphaMode(alpha, iedWrite);
  for (int32_t y = 0; y < layout.Height; ++y) {
    rows.Fill(y, static_cast<uint8_t*>(bitmap->GetScanLine(y)), oneBit);
    if (alpha) rows.FillAlpha(y, static_cast<uint8_t*>(alpha->GetScanLine(y)));
    if (progress.ProgressProc) progress.ProgressProc(progress.Sender, static_cast<int32_t>(Trunc(y * step)));
    if (IEAborted(progress)) break;
  }
  if (alpha) alpha->SyncFull();
}
