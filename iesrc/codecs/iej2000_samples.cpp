// JPEG 2000: which components make the picture, on which grid, and how their samples become
// ie1g or ie24RGB pixels and alpha: colour spaces grey, RGB, YCbCr (the unit's tables), e-YCC and
// CIELab, palettes and channel definitions as OpenJPEG applies them, subsampled components
// repeated over the pixels they cover.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "iesrc/codecs/iej2000.h"
#include "iesrc/codecs/iej2000_private.h"
#include "platform/rtl/Numbers.h"

namespace {

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Channel definitions as OpenJPEG applies them: a colour channel associated with another
// position trades places with it. Gives, per position afterwards, the channel that lands there.
// OpenJPEG's own opacity flags can end on the wrong component after such trades; the types are
// taken from the definitions of the channels themselves instead (ChannelType).
std::vector<size_t> ChannelOrder(const std::vector<TJP2Boxes::TChannel>& channels, size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::vector<TJP2Boxes::TChannel> info = channels;
  for (size_t i = 0; i < info.size(); ++i) {
    const uint32_t cn = info[i].Index, asoc = info[i].Association;
    if (cn >= n || asoc == 0 || asoc == 65535 || asoc - 1 >= n) continue;
    const uint32_t acn = asoc - 1;
    if (cn != acn && info[i].Type == 0) {
      std::swap(order[cn], order[acn]);
      for (size_t j = i + 1; j < info.size(); ++j) {
        if (info[j].Index == cn) {
          info[j].Index = static_cast<uint16_t>(acn);
        } else if (info[j].Index == acn) {
          info[j].Index = static_cast<uint16_t>(cn);
        }
      }
    }
  }
  return order;
}

// The type the definitions give a channel: 0 colour, 1 and 2 opacity, 65535 neither.
uint32_t ChannelType(const std::vector<TJP2Boxes::TChannel>& channels, size_t channel) {
  for (const TJP2Boxes::TChannel& c : channels) {
    if (c.Index == channel) return c.Type;
  }
  return 65535;
}

// Planes in the order OpenJPEG leaves them (`reorder`: move them there first), typed by their
// channel definitions.
void ApplyChannels(const std::vector<TJP2Boxes::TChannel>& channels, std::vector<TJ2KPlane>& planes, bool reorder) {
  const std::vector<size_t> order = ChannelOrder(channels, planes.size());
  if (reorder) {
    const std::vector<TJ2KPlane> before = planes;
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = before[order[i]];
  }
  for (size_t i = 0; i < planes.size(); ++i) planes[i].Alpha = ChannelType(channels, order[i]);
}

// ---------------------------------------------------------------------------------------------
// Colour conversions beside the YCbCr tables

// e-YCC at full precision, as the reference decoder converts it.
void EYCCToRGB(int32_t y, int32_t cb, int32_t cr, const TJ2KPlane* p, uint32_t out[3]) {
  const int32_t flip = 1 << (p[0].Precision - 1), top = static_cast<int32_t>((uint32_t{1} << p[0].Precision) - 1);
  if (!p[1].Signed) cb -= flip;
  if (!p[2].Signed) cr -= flip;
  const float fy = static_cast<float>(y), fb = static_cast<float>(cb), fr = static_cast<float>(cr);
  const int32_t v[3] = {static_cast<int32_t>(fy - 0.0000368f * fb + 1.40199f * fr + 0.5f),
                        static_cast<int32_t>(1.0003f * fy - 0.344125f * fb - 0.7141128f * fr + 0.5f),
                        static_cast<int32_t>(0.999823f * fy + 1.77204f * fb - 0.000008f * fr + 0.5f)};
  for (int i = 0; i < 3; ++i) out[i] = static_cast<uint32_t>(std::clamp(v[i], 0, top));
}

// CIELab (D50) to sRGB: the Lab samples scaled by the file's ranges and offsets (or the format's
// defaults), then through XYZ and the sRGB matrix adapted to D50 (Bradford) and the sRGB curve,
// to 16-bit values.
class TLabToRGB {
 public:
  TLabToRGB(const TJ2KPlane* p, const TJP2Boxes* boxes) {
    for (int i = 0; i < 3; ++i) scale_[i] = std::ldexp(1.0, static_cast<int>(p[i].Precision)) - 1;
    double range[3] = {100, 170, 200}, offset[3] = {0, std::ldexp(1.0, static_cast<int>(p[1].Precision) - 1),
                                                    std::ldexp(1.0, static_cast<int>(p[2].Precision) - 2) +
                                                        std::ldexp(1.0, static_cast<int>(p[2].Precision) - 3)};
    if (boxes && !boxes->LabDefaults) {
      for (int i = 0; i < 3; ++i) {
        range[i] = boxes->Lab[2 * i];
        offset[i] = boxes->Lab[2 * i + 1];
      }
    }
    for (int i = 0; i < 3; ++i) {
      min_[i] = -(range[i] * offset[i]) / scale_[i];
      span_[i] = range[i];
    }
    Matrix();
  }

  void Convert(int32_t l, int32_t a, int32_t b, uint32_t out[3]) const {
    const double L = min_[0] + l * span_[0] / scale_[0], A = min_[1] + a * span_[1] / scale_[1],
                 B = min_[2] + b * span_[2] / scale_[2];
    const double fy = (L + 16) / 116, fx = fy + A / 500, fz = fy - B / 200;
    const double xyz[3] = {kD50[0] * Finv(fx), kD50[1] * Finv(fy), kD50[2] * Finv(fz)};
    for (int i = 0; i < 3; ++i) {
      double v = toRGB_[i][0] * xyz[0] + toRGB_[i][1] * xyz[1] + toRGB_[i][2] * xyz[2];
      v = std::clamp(v, 0.0, 1.0);
      v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      out[i] = static_cast<uint32_t>(std::clamp(std::floor(v * 65535 + 0.5), 0.0, 65535.0));
    }
  }

 private:
  static constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

  static double Finv(double t) {
    constexpr double d = 6.0 / 29;
    return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29);
  }

  using M3 = double[3][3];
  static void Multiply(const M3 a, const M3 b, M3 out) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
  }
  static void Invert(const M3 m, M3 out) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
        out[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
      }
    }
  }

  // The sRGB primaries and D65 white, adapted to the D50 white of the Lab space.
  void Matrix() {
    const double xy[4][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
    M3 primaries, inverse;
    for (int j = 0; j < 3; ++j) {
      primaries[0][j] = xy[j][0] / xy[j][1];
      primaries[1][j] = 1;
      primaries[2][j] = (1 - xy[j][0] - xy[j][1]) / xy[j][1];
    }
    const double white[3] = {xy[3][0] / xy[3][1], 1, (1 - xy[3][0] - xy[3][1]) / xy[3][1]};
    Invert(primaries, inverse);
    M3 rgbToXYZ;
    for (int j = 0; j < 3; ++j) {
      const double s = inverse[j][0] * white[0] + inverse[j][1] * white[1] + inverse[j][2] * white[2];
      for (int i = 0; i < 3; ++i) rgbToXYZ[i][j] = primaries[i][j] * s;
    }
    const M3 bradford = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    M3 bradfordInverse, scale = {}, t1, adapt, adapted;
    Invert(bradford, bradfordInverse);
    for (int i = 0; i < 3; ++i) {
      const double from = bradford[i][0] * white[0] + bradford[i][1] * white[1] + bradford[i][2] * white[2];
      const double to = bradford[i][0] * kD50[0] + bradford[i][1] * kD50[1] + bradford[i][2] * kD50[2];
      scale[i][i] = to / from;
    }
    Multiply(bradfordInverse, scale, t1);
    Multiply(t1, bradford, adapt);
    Multiply(adapt, rgbToXYZ, adapted);
    Invert(adapted, toRGB_);
  }

  double scale_[3], min_[3], span_[3];
  M3 toRGB_;
};

// ---------------------------------------------------------------------------------------------
// Sample loop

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
  TComponentMap m{&p, std::vector<int32_t>(static_cast<size_t>(l.Width)), std::vector<size_t>(static_cast<size_t>(l.Height)),
                  static_cast<int32_t>(32 - p.Precision), p.Signed ? uint32_t{1} << (p.Precision - 1) : 0, true};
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
    if (layout.Alpha >= 0) alpha_ = std::make_unique<TComponentMap>(MapOf(planes[static_cast<size_t>(layout.Alpha)], layout));
    fast_ = layout.Space == TJ2KSpace::RGB && maps_[0].Identity && maps_[1].Identity && maps_[2].Identity;
    if (layout.Space == TJ2KSpace::Lab) lab_ = std::make_unique<TLabToRGB>(colour_, boxes);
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
          EYCCToRGB(s0, s1, s2, colour_, v);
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
  std::unique_ptr<TLabToRGB> lab_;
  bool fast_ = false;
};

}  // namespace

std::vector<TJ2KPlane> J2KPlannedPlanes(const TJ2KCodeStream& code, const TJP2Boxes* boxes) {
  const TJ2KSize& s = code.Size;
  std::vector<TJ2KPlane> planes;
  for (const TJ2KSize::TComponent& c : s.Components) {
    TJ2KPlane p;
    p.DX = c.DX;
    p.DY = c.DY;
    p.X0 = static_cast<uint32_t>(CeilDiv(s.X0, c.DX));
    p.Y0 = static_cast<uint32_t>(CeilDiv(s.Y0, c.DY));
    p.W = static_cast<uint32_t>(CeilDiv(s.X1, c.DX) - p.X0);
    p.H = static_cast<uint32_t>(CeilDiv(s.Y1, c.DY) - p.Y0);
    p.Precision = c.Precision;
    p.Signed = c.Signed;
    planes.push_back(p);
  }
  if (!boxes) return planes;
  // OpenJPEG applies a palette only together with its component mapping.
  if (boxes->HasPalette && !boxes->Mapping.empty()) {
    std::vector<TJ2KPlane> mapped;
    for (const TJP2Boxes::TMapping& m : boxes->Mapping) {
      if (m.Component >= planes.size() || m.Type > 1 || (m.Type == 1 && m.Column >= boxes->PaletteDepth.size())) {
        return planes;
      }
      TJ2KPlane p = planes[m.Component];
      if (m.Type == 1) {
        p.Precision = (boxes->PaletteDepth[m.Column] & 0x7Fu) + 1;
        p.Signed = (boxes->PaletteDepth[m.Column] & 0x80) != 0;
      }
      mapped.push_back(p);
    }
    planes = std::move(mapped);
  }
  if (boxes->HasChannels) ApplyChannels(boxes->Channels, planes, true);
  return planes;
}

std::vector<TJ2KPlane> J2KDecodedPlanes(const opj_image_t* image, const TJP2Boxes* boxes) {
  std::vector<TJ2KPlane> planes;
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    TJ2KPlane p;
    p.DX = c.dx;
    p.DY = c.dy;
    p.X0 = c.x0;
    p.Y0 = c.y0;
    p.W = c.w;
    p.H = c.h;
    p.Precision = c.prec;
    p.Signed = c.sgnd != 0;
    p.Data = c.data;
    planes.push_back(p);
  }
  if (boxes && boxes->HasChannels) ApplyChannels(boxes->Channels, planes, false);
  return planes;
}

bool J2KChooseLayout(const std::vector<TJ2KPlane>& planes, const TJP2Boxes* boxes, const TJ2KSize& size,
                     TJ2KLayout& layout, std::string& why) {
  std::vector<int32_t> colour;
  int32_t alpha = -1;
  const int32_t n = static_cast<int32_t>(planes.size());
  if (boxes && boxes->HasChannels) {
    for (int32_t i = 0; i < n; ++i) {
      if (planes[i].Alpha == 0) colour.push_back(i);
      if ((planes[i].Alpha == 1 || planes[i].Alpha == 2) && alpha < 0) alpha = i;
    }
  } else {
    // Without channel definitions the second of two components, and the fourth of four, is
    // opacity, as the reference decoder writes them.
    for (int32_t i = 0; i < n; ++i) colour.push_back(i);
    if (n == 2) alpha = 1;
    if (n == 4) alpha = 3;
    if (alpha >= 0) colour.resize(static_cast<size_t>(alpha));
  }
  if (colour.empty()) return why = "no colour component", false;
  // The first colour specification's enumerated space, as OpenJPEG takes it.
  const uint32_t enumerated = boxes && boxes->HasColour && boxes->Method == 1 ? boxes->EnumCS : 0;
  TJ2KSpace s = TJ2KSpace::RGB;
  switch (enumerated) {
    case 12: return why = "CMYK pictures are not read", false;
    case 14: s = TJ2KSpace::Lab; break;
    case 17: s = TJ2KSpace::Grey; break;
    case 18: s = TJ2KSpace::YCbCr; break;
    case 24: s = TJ2KSpace::EYCC; break;
    default: break;
  }
  // Three components with subsampled chroma are YCC to the reference decoder, whatever else the
  // file says, unless it names a YCC or Lab space itself.
  if ((s == TJ2KSpace::RGB || s == TJ2KSpace::Grey) && n == 3 && planes[0].DX == planes[0].DY && planes[1].DX != 1) {
    s = TJ2KSpace::YCbCr;
  }
  if (colour.size() < 3) s = TJ2KSpace::Grey;
  layout.Space = s;
  layout.Samples = s == TJ2KSpace::Grey ? 1 : 3;
  for (int32_t i = 0; i < layout.Samples; ++i) layout.Colour[i] = colour[static_cast<size_t>(i)];
  layout.Alpha = alpha;
  // The picture lies on the finest grid of the components it uses.
  layout.StepX = layout.StepY = UINT32_MAX;
  for (int32_t i = 0; i <= layout.Samples; ++i) {
    const int32_t index = i < layout.Samples ? layout.Colour[i] : alpha;
    if (index < 0) continue;
    const TJ2KPlane& p = planes[static_cast<size_t>(index)];
    if (p.Precision < 1 || p.Precision > 31) return why = "component precision " + std::to_string(p.Precision), false;
    if (p.DX == 0 || p.DY == 0 || p.W == 0 || p.H == 0) return why = "a component does not cover the picture", false;
    layout.StepX = std::min(layout.StepX, p.DX);
    layout.StepY = std::min(layout.StepY, p.DY);
  }
  layout.GridX = CeilDiv(size.X0, layout.StepX);
  layout.GridY = CeilDiv(size.Y0, layout.StepY);
  const int64_t width = CeilDiv(size.X1, layout.StepX) - layout.GridX, height = CeilDiv(size.Y1, layout.StepY) - layout.GridY;
  if (width > INT32_MAX || height > INT32_MAX) return why = "the picture is too large", false;
  layout.Width = static_cast<int32_t>(width);
  layout.Height = static_cast<int32_t>(height);
  layout.Bits = static_cast<int32_t>(planes[static_cast<size_t>(layout.Colour[0])].Precision);
  return true;
}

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
