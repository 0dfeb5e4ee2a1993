// Decoded TIFF rows into the bitmap's format: colour spaces converted, alpha into the mask,
// palettes looked up; JPEG strips through the JPEG reader.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/jpegfilt.h"
#include "iesrc/codecs/tiffilt.h"

namespace {

// Upper bound on samples per pixel; CanStoreTIFFLayout rejects more, and it sizes the fixed
// `kinds` array in StoreTIFFRowAs.
constexpr int32_t kMaxSamples = 64;

// Uses ConvertPixelRowProc when one is set, otherwise ConvertPixelRow, passing the layout code
// unchanged with the page's Params for `count` pixels of one row.
void Convert(uint8_t* source, int32_t layout, uint8_t* destination, const TTIFFVars& v, int32_t count) {
  (ConvertPixelRowProc ? ConvertPixelRowProc : ConvertPixelRow)(source, layout, destination, v.Params, count, 1);
}

// The most significant byte of a 16-bit sample in the file's order.
uint8_t High(const TTIFFVars& v, const uint8_t* p) { return v.LittleEndian ? p[1] : p[0]; }
// The 16-bit sample as a number, assembled in the file's byte order: bytes 0x12 0x34 give 0x3412
// when little-endian and 0x1234 otherwise.
uint16_t Word(const TTIFFVars& v, const uint8_t* p) {
  return v.LittleEndian ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// A grey sample of `bits` bits as 0..255, black at 0.
uint8_t GreyLevel(int32_t bits, uint32_t value) {
  // Exact multipliers for 4 and 2 bits reach 255 at the top value (15*17, 3*85); 7 bits doubles,
  // so 127 becomes 254. Other widths scale with truncation: 6 bits, value 31 gives 31*255/63 =
  // 125.
  switch (bits) {
    case 8: return static_cast<uint8_t>(value);
    case 4: return static_cast<uint8_t>(value * 17);
    case 2: return static_cast<uint8_t>(value * 85);
    case 7: return static_cast<uint8_t>(value * 2);
    default: {
      const uint32_t top = (1u << bits) - 1;
      return static_cast<uint8_t>(value * 255 / top);
    }
  }
}

// The alpha samples of one stored row, written into the mask a row at a time. The mask ends as
// setting each pixel would leave it: not full, its box grown to the samples above 0 (with
// `several` alpha samples to a pixel, the last one's value, and the box of any above 0).
class TAlphaRow {
 public:
  // The mask is skipped when IgnoreAlpha is set or no AlphaMask exists; then `values_` stays empty
  // and Set and Write do nothing. A zero or negative `n` also leaves `values_` empty.
  TAlphaRow(const TTIFFVars& v, int32_t n, bool several = false)
      : mask_(v.IgnoreAlpha ? nullptr : v.AlphaMask), values_(mask_ ? static_cast<size_t>(std::max(n, 0)) : 0),
        seen_(several ? values_.size() : 0) {}
  // `values_` keeps the last alpha given for a pixel, while `seen_` ORs them all, so it is nonzero
  // if any sample was above 0.
  void Set(int32_t i, uint8_t a) {
    if (!mask_) return;
    values_[static_cast<size_t>(i)] = a;
    if (!seen_.empty()) seen_[static_cast<size_t>(i)] |= a;
  }
  void Write(int32_t x, int32_t y) const;

 private:
  TIEMask* mask_;
  std::vector<uint8_t> values_, seen_;
};

void TAlphaRow::Write(int32_t x, int32_t y) const {
  if (!mask_ || values_.empty()) return;
  TIEMask& m = *mask_;
  m.SetFull(false);
  const int32_t n = static_cast<int32_t>(values_.size());
  // Masks of other depths go through SetPixel; writing the OR first lets the box take in any
  // sample above 0, and the second call leaves the last value in place.
  if (m.BitsPerPixel() != 8) {
    for (int32_t i = 0; i < n; ++i) {
      if (!seen_.empty()) m.SetPixel(x + i, y, seen_[static_cast<size_t>(i)]);
      m.SetPixel(x + i, y, values_[static_cast<size_t>(i)]);
    }
    return;
  }
  // 8-bit masks are written directly, so rows outside the mask's height, or a mask without bits,
  // are left alone.
  if (!m.Bits() || y < 0 || y >= m.Height()) return;
  // The span is clipped to the mask's width: x = -3, n = 10 and width 5 give from 0 and to 5,
  // copying values 3 to 7.
  const int32_t from = std::max(x, 0), to = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + n, m.Width()));
  if (from >= to) return;
  const int32_t count = to - from;
  std::memcpy(m.GetScanLine(y) + from, values_.data() + (from - x), static_cast<size_t>(count));
  // The box follows `seen_` when several samples fed it, otherwise the stored values; a row of
  // zeros leaves the box untouched.
  const uint8_t* a = (seen_.empty() ? values_ : seen_).data() + (from - x);
  int32_t first = 0, last = count - 1;
  while (first < count && a[first] == 0) ++first;
  if (first == count) return;
  while (a[last] == 0) --last;
  // The box only grows; X2 and Y2 are the last covered column and row, inclusive.
  m.X1 = std::min(m.X1, from + first);
  m.Y1 = std::min(m.Y1, y);
  m.X2 = std::max(m.X2, from + last);
  m.Y2 = std::max(m.Y2, y);
}

// Colour samples of associated alpha are scaled back, clamped to 255.
uint8_t Unpremultiplied(uint8_t c, uint8_t a) {
  // An alpha of 0 is treated as 1/255, so there is no division by zero. c = 100 and a = 128 give
  // 199; c = 200 and a = 100 give 510, clamped to 255.
  const double f = std::max(1.0 / 255.0, a / 255.0);
  return static_cast<uint8_t>(std::min(255.0, std::nearbyint(c / f)));
}

bool IsCCITT(uint16_t compression) { return compression >= 2 && compression <= 4; }

// YCbCr codes of a page with its own black and white levels or luma weights, as libtiff converts
// them: the levels scaled to whole numbers first (Y to 0..255, Cb and Cr to -127..127), then the
// TIFF definition's sums, rounded.
void YCbCrCodesToBGR(const TTIFFVars& v, const uint8_t* ycc, uint8_t* bgr) {
  // The output is in B, G, R order: the Cb sum lands in bgr[0] and the Cr sum in bgr[2]. With
  // ReferenceBlackWhite {0,255,128,255,128,255}, codes {100,128,128} give Y 100 and zero chroma,
  // so all three bytes are 100.
  const double* rb = v.ReferenceBlackWhite;
  const double lr = v.YCbCrCoefficients[0], lg = v.YCbCrCoefficients[1], lb = v.YCbCrCoefficients[2];
  const double y = std::trunc((ycc[0] - rb[0]) * 255.0 / (rb[1] - rb[0]));
  const double cb = std::trunc((ycc[1] - rb[2]) * 127.0 / (rb[3] - rb[2]));
  const double cr = std::trunc((ycc[2] - rb[4]) * 127.0 / (rb[5] - rb[4]));
  // Rounds half up and clamps, so sums below 0 or above 255 saturate.
  const auto byte = [](double c) { return static_cast<uint8_t>(std::clamp(std::floor(c + 0.5), 0.0, 255.0)); };
  bgr[0] = byte(y + std::floor(cb * (2 - 2 * lb) + 0.5));
  bgr[1] = byte(y + std::floor(-(lb * (2 - 2 * lb) / lg) * cb - (lr * (2 - 2 * lr) / lg) * cr + 0.5));
  bgr[2] = byte(y + std::floor(cr * (2 - 2 * lr) + 0.5));
}

// Whether the marker segments before a JPEG's scan (or its end) hold Adobe's APP14 marker.
template <typename Bytes>
bool HasAdobeMarker(const Bytes& bytes) {
  // The data must start with FF D8. Each segment's two-byte big-endian length counts itself, so
  // the walk advances 2 + length. Fill bytes of FF are skipped, and the walk stops at a byte other
  // than FF, at a scan or end marker, or at a length below 2.
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  if (n < 2 || p[0] != 0xFF || p[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 4 <= n && p[i] == 0xFF) {
    const uint8_t marker = p[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;
    const size_t length = size_t{p[i + 2]} << 8 | p[i + 3];
    if (length < 2) return false;
    // APP14 (0xEE) counts only when its payload begins with the five bytes "Adobe" and they lie
    // inside the data.
    if (marker == 0xEE && length >= 7 && i + 9 <= n && std::memcmp(p + i + 4, "Adobe", 5) == 0) return true;
    i += 2 + length;
  }
  return false;
}

}  // namespace

// Decides whether StoreTIFFRowAs, or the sample-scaling path, can take this page into `format`.
// LogL/LogLuv pages need an SGILog compression and chunky planes. Layouts that need scaling defer
// wholly to TIFFCanScaleSamples, so the table below covers only rows stored as they lie.
bool CanStoreTIFFLayout(const TTIFFVars& v, TIEPixelFormat format) {
  const int32_t p = v.Photometric, s = v.SamplesPerPixel, b = v.BitsPerSample;
  if (s > kMaxSamples) return false;
  if (p == kTIFFLogL || p == kTIFFLogLuv) {
    return (v.Compression == 34676 || v.Compression == 34677) && v.PlanarConfig != 2;
  }
  if (format == ie1g) return s == 1 && b == 1 && v.SampleFormat != 3;
  if (TIFFNeedsSampleScaling(v)) return TIFFCanScaleSamples(v);
  if (v.PlanarConfig == 2 && s > 1 && b != 8 && b != 16) return false;
  switch (p) {
    case 0: case 1: return (s == 1 && (b <= 8 || b == 16)) || (s == 2 && b == 8);
    // RGB with one 16-bit sample is the 5-5-5 packed pixel that StoreTIFFRowAs unpacks.
    case 2: return (s >= 3 && (b == 8 || b == 16)) || (s == 1 && b == 16);
    case 3: return (s == 1 && b <= 8) || (s == 2 && b == 8);
    case 5: return s >= 4 && (b == 8 || b == 16);
    case 6: case 8: return s == 3 && b == 8;
    default: return false;
  }
}

bool StoreTIFFRow(const TTIFFVars& v, TIEBitmap* bitmap, int32_t y, int32_t x, uint8_t* row, int32_t width) {
  return StoreTIFFRowAs(v, v.Photometric, v.SamplesPerPixel, v.BitsPerSample, bitmap, y, x, row, width);
}

// `p`, `s` and `b` may differ from the page's own; the sample path passes 8 bits, and for palettes
// photometric 2 with 3 or 4 samples. Rows outside the bitmap return true and write nothing; false
// means the layout has no branch here.
bool StoreTIFFRowAs(const TTIFFVars& v, int32_t p, int32_t s, int32_t b, TIEBitmap* bitmap, int32_t y, int32_t x,
                    uint8_t* row, int32_t width) {
  if (y < 0 || y >= bitmap->Height() || x >= bitmap->Width()) return true;
  // Pixels past the bitmap's right edge are dropped.
  const int32_t n = std::min(width, bitmap->Width() - x);
  const TIEPixelFormat format = bitmap->PixelFormat();
  auto* out = static_cast<uint8_t*>(bitmap->GetScanLine(y));

  // Whole bytes are copied from byte x/8 with no bit shift; n = 10 copies 2 bytes. Photometric 0
  // is inverted unless the page is CCITT, and photometric 1 is inverted only when it is.
  if (format == ie1g) {
    const bool invert = (p == 0 && !IsCCITT(v.Compression)) || (p == 1 && IsCCITT(v.Compression));
    uint8_t* d = out + x / 8;
    const int32_t bytes = (n + 7) / 8;
    for (int32_t i = 0; i < bytes; ++i) d[i] = invert ? static_cast<uint8_t>(~row[i]) : row[i];
    return true;
  }
  if (p == 3) {
    TAlphaRow alpha(v, s == 2 ? n : 0);
    for (int32_t i = 0; i < n; ++i) {
      // The index is each pixel's first sample; with two samples the second is alpha.
      const uint8_t index = row[int64_t{i} * s];
      if (format == ie8p) {
        out[x + i] = index;
      } else {
        // An index past the palette's end gives a default-constructed colour.
        const TIEColorTriple c = index < v.Palette.size() ? v.Palette[index] : TIEColorTriple{};
        std::memcpy(out + 3 * (int64_t{x} + i), &c, 3);
      }
      if (s == 2) alpha.Set(i, row[int64_t{i} * 2 + 1]);
    }
    alpha.Write(x, y);
    return true;
  }
  if (p == 0 || p == 1) {
    // Alpha is collected only for two-sample 8-bit-or-less rows; the 16-bit branch reads `row` as
    // one word per pixel.
    TAlphaRow alpha(v, s == 2 && b != 16 ? n : 0);
    for (int32_t i = 0; i < n; ++i) {
      if (b == 16) {
        const uint16_t w = Word(v, row + 2 * i);
        if (format == ie16g) {
          const uint16_t g = p == 1 ? w : static_cast<uint16_t>(~w);
          std::memcpy(out + 2 * (int64_t{x} + i), &g, 2);
          continue;
        }
        // Pages whose Software tag begins with the string compared here keep bits 4..11 rather
        // than the top byte: w = 0x0FF0 gives 0xFF with shift 4 but 0x0F with shift 8.
        const int shift = v.Software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
        const uint8_t g = static_cast<uint8_t>((p == 1 ? w : 65535 - w) >> shift);
        std::memset(out + 3 * (int64_t{x} + i), g, 3);
        continue;
      }
      // Unpremultiplying comes before the inversion for photometric 0, since the stored grey is
      // the one that was multiplied.
      uint8_t g = GreyLevel(b, row[int64_t{i} * s]);
      if (s == 2) {
        const uint8_t a = row[int64_t{i} * 2 + 1];
        // Associated alpha: the grey was multiplied by it.
        if (!v.ExtraSamples.empty() && v.ExtraSamples[0] == 1) g = Unpremultiplied(g, a);
        alpha.Set(i, a);
      }
      if (p == 0) g = static_cast<uint8_t>(255 - g);
      if (format == ie8g) {
        out[x + i] = g;
      } else {
        std::memset(out + 3 * (int64_t{x} + i), g, 3);
      }
    }
    alpha.Write(x, y);
    return true;
  }
  // Five bits per colour, the lowest five going to the first byte written: w = 0x7FFF gives 248 in
  // each of the three.
  if (p == 2 && s == 1) {
    for (int32_t i = 0; i < n; ++i) {
      const uint16_t w = Word(v, row + 2 * i);
      uint8_t* d = out + 3 * (int64_t{x} + i);
      d[0] = static_cast<uint8_t>((w & 31) * 8);
      d[1] = static_cast<uint8_t>(((w >> 5) & 31) * 8);
      d[2] = static_cast<uint8_t>(((w >> 10) & 31) * 8);
    }
    return true;
  }
  if (p == 2 && s == 3 && b == 8) {
    uint8_t* d = out + 3 * int64_t{x};
    for (int32_t i = 0; i < n; ++i, d += 3, row += 3) {
      d[0] = row[2];
      d[1] = row[1];
      d[2] = row[0];
    }
    return true;
  }
  // Extra samples past the third take their kind from ExtraSamples; where it has no entry, the one
  // extra sample of a four-sample pixel is unassociated alpha (2) and others are 0. The mask is
  // left out for ieRGB48 output.
  if (p == 2) {
    if (s > kMaxSamples) return false;
    const int32_t bytes = b / 8;
    // Without ExtraSamples a fourth sample is alpha.
    int32_t kinds[kMaxSamples] = {};
    int32_t alphas = 0;
    for (int32_t e = 3; e < s; ++e) {
      kinds[e] = e - 3 < static_cast<int32_t>(v.ExtraSamples.size()) ? v.ExtraSamples[e - 3] : (s == 4 ? 2 : 0);
      if (kinds[e] == 1 || kinds[e] == 2) ++alphas;
    }
    TAlphaRow alpha(v, alphas > 0 && format != ieRGB48 ? n : 0, alphas > 1);
    // kinds[3] is 2 both when ExtraSamples says so and when it is empty.
    if (bytes == 1 && s == 4 && kinds[3] == 2 && format == ie24RGB) {
      // The common RGBA page: one unassociated alpha sample after the colours.
      uint8_t* d = out + 3 * int64_t{x};
      for (int32_t i = 0; i < n; ++i, d += 3, row += 4) {
        d[0] = row[2];
        d[1] = row[1];
        d[2] = row[0];
        alpha.Set(i, row[3]);
      }
      alpha.Write(x, y);
      return true;
    }
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* px = row + int64_t{i} * s * bytes;
      // 48-bit output keeps the three colours as host-order words; extra samples are not read.
      if (format == ieRGB48) {
        uint16_t w[3] = {Word(v, px), Word(v, px + 2), Word(v, px + 4)};
        std::memcpy(out + 6 * (int64_t{x} + i), w, 6);
        continue;
      }
      uint8_t c[3];
      for (int k = 0; k < 3; ++k) c[k] = bytes == 1 ? px[k] : High(v, px + 2 * k);
      // Each associated alpha divides all three colours in turn, and every alpha sample is passed
      // to the mask.
      for (int32_t e = 3; e < s; ++e) {
        const int32_t kind = kinds[e];
        const uint8_t a = bytes == 1 ? px[e] : High(v, px + 2 * e);
        if (kind == 1) {
          for (uint8_t& k : c) k = Unpremultiplied(k, a);
        }
        if (kind == 1 || kind == 2) alpha.Set(i, a);
      }
      uint8_t* d = out + 3 * (int64_t{x} + i);
      d[0] = c[2];
      d[1] = c[1];
      d[2] = c[0];
    }
    alpha.Write(x, y);
    return true;
  }
  // Samples are inverted to 255 minus the value (the high byte for 16 bits), then stored as they
  // are for ieCMYK or converted with layout 2.
  if (p == 5) {
    const int32_t bytes = b / 8;
    std::vector<uint8_t> ink(static_cast<size_t>(n) * 4);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* px = row + int64_t{i} * s * bytes;
      for (int k = 0; k < 4; ++k) ink[4 * int64_t{i} + k] = static_cast<uint8_t>(255 - (bytes == 1 ? px[k] : High(v, px + 2 * k)));
    }
    if (format == ieCMYK) {
      std::memcpy(out + 4 * int64_t{x}, ink.data(), ink.size());
    } else {
      Convert(ink.data(), 2, out + 3 * int64_t{x}, v, n);
    }
    return true;
  }
  // Pages marked YCbCrTagged use their own reference levels and coefficients per pixel; other
  // YCbCr and Lab rows go through Convert with layouts 8 and 4.
  if (p == 6 && v.YCbCrTagged) {
    for (int32_t i = 0; i < n; ++i) YCbCrCodesToBGR(v, row + 3 * int64_t{i}, out + 3 * (int64_t{x} + i));
    return true;
  }
  if (p == 6 || p == 8) {
    Convert(row, p == 6 ? 8 : 4, out + 3 * int64_t{x}, v, n);
    return true;
  }
  return false;
}

// Decodes one strip or tile into a temporary bitmap and copies the part that fits at (x, y).
// `quiet` shares the abort flag and error text but not the progress callback, which is used only
// when `ownProgress` is set. A decoding exception is rethrown only when the page has no
// JPEGTables; with tables, the block is skipped.
void StoreTIFFJPEG(const TTIFFVars& v, TIEBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t rows,
                   const uint8_t* data, int64_t size, TIEProgressRec& progress, bool ownProgress) {
  TStringStream stream(size > 0 ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size))
                                : std::string());
  TStringStream tablesStream(std::string(v.JPEGTables.begin(), v.JPEGTables.end()));
  const bool tables = !v.JPEGTables.empty();
  TIEBitmap strip;
  TIOParamsVals params(nullptr);
  TIEProgressRec quiet;
  quiet.AbortFlag = progress.AbortFlag;
  quiet.ErrorText = progress.ErrorText;
  // CMYK strips hold ink amounts (libtiff writes and reads them so). Under an Adobe marker they
  // follow Adobe's inverted convention, as this library's own older pages do.
  const bool ink = v.Photometric == 5 && !HasAdobeMarker(stream.DataString()) && !HasAdobeMarker(v.JPEGTables);
  try {
    ReadJPEGStream(&stream, tables ? &tablesStream : nullptr, &strip, false, -1, false, false, ink, false,
                   tables && v.Photometric == 2, false, ownProgress ? progress : quiet, params);
  } catch (const Exception&) {
    if (!tables) throw;
    return;
  }
  // Only a 24-bit RGB result is copied; other formats and empty results leave the bitmap as it
  // was.
  if (IEAborted(progress) || strip.Width() == 0 || strip.PixelFormat() != ie24RGB) return;
  if (tables && v.Photometric == 2 && params.JPEG_ColorSpace == 2) {
    // YCbCr samples kept as they are arrive first sample in blue; libtiff hands the first out as red.
    for (int32_t r = 0; r < strip.Height(); ++r) {
      auto* p = static_cast<uint8_t*>(strip.GetScanLine(r));
      for (int32_t i = 0; i < strip.Width(); ++i, p += 3) std::swap(p[0], p[2]);
    }
  }
  // Clipped three ways: width 100, strip width 96, bitmap width 200 and x 150 give w = 50.
  const int32_t w = std::min({width, strip.Width(), bitmap->Width() - x});
  const int32_t h = std::min({rows, strip.Height(), bitmap->Height() - y});
  if (w > 0 && h > 0) strip.CopyRectTo(bitmap, 0, 0, x, y, w, h);
}

void ReadOldJPEGTIFF(const TIFFDirectoryReader& r, TTIFFVars& v, TIEBitmap* bitmap, TIEProgressRec& progress) {
  TIOParamsVals params(nullptr);
  TIEProgressRec quiet;
  quiet.AbortFlag = progress.AbortFlag;
  quiet.ErrorText = progress.ErrorText;
  const auto copy = [&](std::string& out, int64_t offset, int64_t count) {
    // Offsets are relative to r.Base; the count is cut to the bytes the source still holds, and a
    // failed read drops what this call appended.
    count = std::min(count, r.Size - (offset + r.Base));
    if (count <= 0) return;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(count));
    if (!r.ReadAt(offset, out.data() + at, count)) out.resize(at);
  };
  // With StripByteCounts, each strip becomes its own JPEG stream: the interchange bytes when
  // present, then for later strips the leading segment of strip 0, then the strip's bytes.
  if (!v.StripByteCounts.empty()) {
    const size_t strips = v.StripOffsets.size();
    const int32_t perStrip = static_cast<int32_t>(v.RowsPerStrip);
    for (size_t s = 0; s < strips && !IEAborted(progress); ++s) {
      std::string data;
      if (v.JPEGInterchangeFormatLength > 0) copy(data, v.JPEGInterchangeFormat, v.JPEGInterchangeFormatLength);
      if (s > 0) {
        // The marker segment that opens strip 0 (its tables) goes before each later strip.
        uint8_t two[2];
        // The two bytes at offset + 2 are read as a big-endian length and copied with the two
        // bytes before them: 00 43 copies 69 bytes.
        if (r.ReadAt(v.StripOffsets[0] + 2, two, 2)) copy(data, v.StripOffsets[0], (two[0] << 8 | two[1]) + 2);
      }
      if (s < v.StripByteCounts.size()) copy(data, v.StripOffsets[s], v.StripByteCounts[s]);
      TStringStream stream(std::move(data));
      TIEBitmap strip;
      // The decode is limited to RowsPerStrip rows; only a single-strip page reports progress
      // through the caller's record.
      const int32_t rows = ReadJPEGStream(&stream, nullptr, &strip, false, perStrip, false, false, false, false,
                                          false, false, strips == 1 ? progress : quiet, params);
      // A strip that yielded more than half its rows (9 of 16) calls IESetAbortFlag with false
      // before the abort check below, so its rows are still placed.
      if (rows > perStrip / 2) IESetAbortFlag(progress.AbortFlag, false);
      if (IEAborted(progress) || strip.Width() == 0 || strip.PixelFormat() != ie24RGB) continue;
      const int64_t y = int64_t{perStrip} * static_cast<int64_t>(s);
      // Strips are placed at perStrip * s; the first one starting below the bitmap ends the loop.
      if (y >= bitmap->Height()) break;
      const int32_t w = std::min(strip.Width(), bitmap->Width());
      const int32_t h = std::min<int64_t>(strip.Height(), bitmap->Height() - y);
      strip.CopyRectTo(bitmap, 0, 0, 0, static_cast<int32_t>(y), w, h);
      // Percent done before this strip's count is added: strip 3 of 8 reports 37.
      if (progress.ProgressProc) progress.ProgressProc(progress.Sender, static_cast<int32_t>(s * 100 / strips));
    }
    return;
  }
  // Without StripByteCounts, the page is one JPEG stream starting at JPEGInterchangeFormat, or at
  // the first strip when that is 0. Its length is measured from the stream and must fit in the
  // source before the whole stream is decoded straight into the bitmap.
  int64_t start = v.JPEGInterchangeFormat;
  if (start == 0 && !v.StripOffsets.empty()) start = v.StripOffsets[0];
  if (start < 0 || start + r.Base >= r.Size) return IEFail(progress, "tiff old-style JPEG data is missing");
  r.Stream->SetPosition(start + r.Base);
  const int64_t length = GetJPEGDataLength(r.Stream);
  if (length < 0 || length > r.Size - (start + r.Base)) return IEFail(progress, "tiff old-style JPEG data is cut");
  std::string data;
  copy(data, start, length);
  TStringStream stream(std::move(data));
  ReadJPEGStream(&stream, nullptr, bitmap, false, -1, false, false, false, false, false, false, progress, params);
}
