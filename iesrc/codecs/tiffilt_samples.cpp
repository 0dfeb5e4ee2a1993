// TIFF samples of the widths and kinds that the row store does not take as they lie: integers
// of 1 to 32 bits, IEEE floats, palette indexes above 8 bits. Each becomes an 8-bit sample as
// libtiff-based readers scale them (0..max to 0..255 rounded; floats 0..1), palette indexes are
// looked up, and the row goes to the store as 8-bit samples.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "iesrc/codecs/tiffilt.h"

namespace {

bool IsGrey(int32_t p) { return p == 0 || p == 1; }

// Bytes of a whole-byte sample in the file's order, as an unsigned number.
uint64_t WholeBytes(const uint8_t* p, int32_t bytes, bool littleEndian) {
  uint64_t v = 0;
  for (int32_t i = 0; i < bytes; ++i) v = v << 8 | p[littleEndian ? bytes - 1 - i : i];
  return v;
}

// Sample `index` of `bits` bits from a row packed most significant bit first.
uint32_t PackedSample(const uint8_t* row, int64_t index, int32_t bits) {
  const int64_t bit = index * bits;
  const uint8_t* p = row + (bit >> 3);
  const int32_t skip = static_cast<int32_t>(bit & 7);
  const int32_t bytes = (skip + bits + 7) / 8;
  uint64_t v = 0;
  for (int32_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
  v >>= bytes * 8 - skip - bits;
  return static_cast<uint32_t>(v & ((uint64_t{1} << bits) - 1));
}

float HalfToFloat(uint16_t h) {
  const int sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
  float f;
  if (exponent == 0) {
    f = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    f = mantissa ? NAN : INFINITY;
  } else {
    f = std::ldexp(static_cast<float>(mantissa | 1024), exponent - 25);
  }
  return sign ? -f : f;
}

uint8_t FloatLevel(double f) {
  if (!(f > 0)) return 0;  // NaN too
  if (f >= 1) return 255;
  return static_cast<uint8_t>(std::nearbyint(f * 255.0));
}

}  // namespace

bool TIFFNeedsSampleScaling(const TTIFFVars& v) {
  const int32_t p = v.Photometric, s = v.SamplesPerPixel, b = v.BitsPerSample;
  if (p == kTIFFLogL || p == kTIFFLogLuv) return false;
  if (v.SampleFormat == 3) return true;
  if (b == 8) return false;
  if (b == 16) return p == 3 || (IsGrey(p) && s != 1) || p == 6 || p == 8;
  if (b < 8) return !((IsGrey(p) || p == 3) && s == 1);
  return true;
}

bool TIFFCanScaleSamples(const TTIFFVars& v) {
  const int32_t p = v.Photometric, s = v.SamplesPerPixel, b = v.BitsPerSample;
  if (v.SampleFormat == 3) {
    if ((b != 16 && b != 32 && b != 64) || p == 3) return false;
  } else if (b < 1 || b > 32) {
    return false;
  }
  switch (p) {
    case 0: case 1: return s >= 1;
    case 2: return s >= 3;
    case 3: return s <= 2 && b <= 16;
    case 5: return s >= 4;
    // Subsampled YCbCr is read in 8 bits only.
    case 6: return s == 3 && v.YCbCrSubsampling[0] == 1 && v.YCbCrSubsampling[1] == 1;
    case 8: return s == 3;
    default: return false;
  }
}

TTIFFSampleRow::TTIFFSampleRow(const TTIFFVars& v, int32_t width) : v_(v), width_(width) {
  const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(v.SamplesPerPixel);
  levels_.assign(samples, 0);
  if (v.Photometric == 3) {
    indexes_.assign(static_cast<size_t>(width), 0);
    out_.assign(static_cast<size_t>(width) * 4, 0);
  }
  if (v.SampleFormat != 3 && v.BitsPerSample < 8) {
    // Sub-byte samples go through tables: the level of each value and, for widths that divide a
    // byte, the levels of every sample a byte holds.
    const int32_t b = v.BitsPerSample;
    const uint32_t top = (1u << b) - 1;
    for (uint32_t raw = 0; raw <= top; ++raw) level_[raw] = static_cast<uint8_t>((raw * 255 + top / 2) / top);
    if (8 % b == 0) {
      const int32_t per = 8 / b;
      byteLevels_.resize(size_t{256} * per);
      for (uint32_t byte = 0; byte < 256; ++byte) {
        for (int32_t i = 0; i < per; ++i) byteLevels_[byte * per + i] = level_[(byte >> (8 - b * (i + 1))) & top];
      }
    }
  }
}

void TTIFFSampleRow::Take(const uint8_t* row, int32_t plane) {
  if (v_.SampleFormat != 3 && v_.BitsPerSample < 8) return TakePacked(row, plane);
  const int32_t s = v_.SamplesPerPixel, b = v_.BitsPerSample;
  const int64_t count = plane < 0 ? int64_t{width_} * s : width_;
  const int64_t first = plane < 0 ? 0 : plane, step = plane < 0 ? 1 : s;
  const bool palette = v_.Photometric == 3, lab = v_.Photometric == 8;
  const bool whole = b % 8 == 0;
  const uint64_t top = b >= 64 ? ~uint64_t{0} : (uint64_t{1} << b) - 1;
  for (int64_t j = 0; j < count; ++j) {
    const int64_t at = first + j * step;
    const int32_t k = static_cast<int32_t>(at % s);
    uint8_t& level = levels_[static_cast<size_t>(at)];
    if (v_.SampleFormat == 3) {
      const uint8_t* p = row + j * (b / 8);
      const uint64_t bits = WholeBytes(p, b / 8, v_.LittleEndian);
      double f;
      if (b == 16) {
        f = HalfToFloat(static_cast<uint16_t>(bits));
      } else if (b == 32) {
        f = std::bit_cast<float>(static_cast<uint32_t>(bits));
      } else {
        f = std::bit_cast<double>(bits);
      }
      level = FloatLevel(f);
      continue;
    }
    const uint64_t raw = whole ? WholeBytes(row + j * (b / 8), b / 8, v_.LittleEndian) : PackedSample(row, j, b);
    if (palette && k == 0) {
      indexes_[static_cast<size_t>(at / s)] = static_cast<uint16_t>(std::min<uint64_t>(raw, 65535));
    } else if (lab && k > 0 && b > 8) {
      // a* and b* are signed: their top byte is the 8-bit value.
      level = static_cast<uint8_t>(raw >> (b - 8));
    } else {
      level = static_cast<uint8_t>((raw * 255 + top / 2) / top);
    }
  }
}

// Samples of 1 to 7 bits, read a byte at a time and looked up: no division per sample.
void TTIFFSampleRow::TakePacked(const uint8_t* row, int32_t plane) {
  const int32_t s = v_.SamplesPerPixel, b = v_.BitsPerSample;
  const bool palette = v_.Photometric == 3;
  const int64_t count = plane < 0 ? int64_t{width_} * s : width_;
  uint8_t* level = levels_.data();
  if (plane < 0 && !palette && !byteLevels_.empty()) {
    // Every sample in order: whole bytes copy their levels from the table.
    const int32_t per = 8 / b;
    const int64_t bytes = count / per;
    const uint8_t* table = byteLevels_.data();
    for (int64_t i = 0; i < bytes; ++i, level += per) std::memcpy(level, table + size_t{row[i]} * per, per);
    const int64_t rest = count - bytes * per;
    if (rest > 0) std::memcpy(level, table + size_t{row[bytes]} * per, static_cast<size_t>(rest));
    return;
  }
  // One plane, or palette indexes among the samples: a bit reservoir, the sample's place kept
  // by counting rather than dividing.
  const uint32_t mask = (1u << b) - 1;
  const int64_t step = plane < 0 ? 1 : s;
  int32_t k = plane < 0 ? 0 : plane;
  int64_t at = plane < 0 ? 0 : plane, pixel = 0;
  uint32_t reservoir = 0;
  int32_t held = 0;
  const uint8_t* p = row;
  for (int64_t j = 0; j < count; ++j, at += step) {
    if (held < b) {
      reservoir = reservoir << 8 | *p++;
      held += 8;
    }
    held -= b;
    const uint32_t raw = (reservoir >> held) & mask;
    if (palette && k == 0) {
      indexes_[static_cast<size_t>(pixel)] = static_cast<uint16_t>(raw);
    } else {
      level[at] = level_[raw];
    }
    if (plane < 0) {
      if (++k == s) {
        k = 0;
        ++pixel;
      }
    } else {
      ++pixel;
    }
  }
}

void TTIFFSampleRow::Store(TIEBitmap* bitmap, int32_t y, int32_t x) {
  const int32_t s = v_.SamplesPerPixel;
  if (v_.Photometric != 3) {
    StoreTIFFRowAs(v_, v_.Photometric, s, 8, bitmap, y, x, levels_.data(), width_);
    return;
  }
  // Palette colours, with the second sample as alpha when there is one.
  const int32_t stored = s == 2 ? 4 : 3;
  uint8_t* o = out_.data();
  for (int32_t i = 0; i < width_; ++i, o += stored) {
    const uint16_t index = indexes_[i];
    const TIEColorTriple c = index < v_.Palette.size() ? v_.Palette[index] : TIEColorTriple{};
    o[0] = c.r;
    o[1] = c.g;
    o[2] = c.b;
    if (s == 2) o[3] = levels_[static_cast<size_t>(i) * 2 + 1];
  }
  StoreTIFFRowAs(v_, 2, stored, 8, bitmap, y, x, out_.data(), width_);
}
