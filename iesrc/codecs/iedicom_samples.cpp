// A decoded DICOM frame into the bitmap: the stored value of each pixel cell (high bit, bits
// stored, sign), grey as ie1g, ie8g or ie16g followed by the grey steps or the palette, and
// RGB or YBR as ie24RGB or ieRGB48.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iedicom.h"

namespace {

bool IsYBR(const std::string& photometric) {
  return photometric == "YBR_FULL" || photometric == "YBR_FULL_422" || photometric == "YBR_ICT";
}

// The bits stored and the lowest of them within a cell of `bits`: the high bit when it lies
// within the cell and above the bits stored, else the bits stored from bit 0.
void StoredBits(const TDICOMContext& c, int32_t bits, int32_t& stored, int32_t& low) {
  const int32_t cell = c.BitsAllocated >= 1 && c.BitsAllocated <= bits ? c.BitsAllocated : bits;
  stored = c.BitsStored >= 1 && c.BitsStored <= cell ? c.BitsStored : cell;
  const int32_t high = c.HighBit >= stored - 1 && c.HighBit < cell ? c.HighBit : stored - 1;
  low = high + 1 - stored;
}

int32_t LowBit(const TDICOMContext& c) {
  int32_t stored = 0, low = 0;
  StoredBits(c, c.BitsAllocated, stored, low);
  return low;
}

bool Allocate(TDICOMContext& c, TIEPixelFormat format) {
  if (!c.Bitmap->Allocate(c.Columns, c.Rows, format)) return DICOMFail(c, "out of memory"), false;
  return true;
}

// One channel of pixel p.
template <class T>
uint32_t Cell(const TDICOMSamples<T>& s, int64_t pixels, int64_t p, int k) {
  if (s.Subsampled) return k == 0 ? s.Data[4 * (p / 2) + (p & 1)] : s.Data[4 * (p / 2) + 1 + k];
  return s.Planar ? s.Data[k * pixels + p] : s.Data[3 * p + k];
}

template <class T>
void PutGrey(TDICOMContext& c, const TDICOMSamples<T>& s, bool window) {
  const int64_t w = c.Columns;
  const bool palette = DICOMPhotometric(c) == "PALETTE COLOR";
  const int32_t low = LowBit(c), stored = c.BitsStored;
  if (c.BitsAllocated == 1) {
    if (!Allocate(c, ie1g)) return;
    const bool invert = DICOMPhotometric(c) == "MONOCHROME1";
    for (int32_t y = 0; y < c.Rows; ++y) {
      auto* row = static_cast<uint8_t*>(c.Bitmap->GetScanLine(y));
      std::memset(row, 0, static_cast<size_t>((w + 7) / 8));
      for (int64_t x = 0; x < w; ++x) {
        if ((((s.Data[y * w + x] >> low) & 1) != 0) != invert) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
    return;
  }
  const bool sixteen = c.BitsAllocated > 8;
  if (!Allocate(c, sixteen ? ie16g : ie8g)) return;
  // Uncompressed grey of up to 8 bits is shifted to the top instead of windowed: its stored
  // bits are taken apart here. Other cells go to the bitmap whole, as the window and the palette
  // take them apart through their tables.
  if (!sixteen && !window && !palette) {
    const uint32_t storedMask = (1u << stored) - 1;
    const int up = 8 - stored;
    for (int32_t y = 0; y < c.Rows; ++y) {
      const T* in = s.Data + y * w;
      auto* row = static_cast<uint8_t*>(c.Bitmap->GetScanLine(y));
      if (low == 0 && up == 0 && sizeof(T) == 1) {
        std::memcpy(row, in, static_cast<size_t>(w));
      } else {
        for (int64_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(((in[x] >> low) & storedMask) << up);
      }
    }
    return FinishDICOMGrey(c, window);
  }
  for (int32_t y = 0; y < c.Rows; ++y) {
    const T* in = s.Data + y * w;
    void* row = c.Bitmap->GetScanLine(y);
    if (s.Low) {
      const uint8_t* bottom = s.Low + y * w;
      auto* out = static_cast<uint16_t*>(row);
      for (int64_t x = 0; x < w; ++x) out[x] = static_cast<uint16_t>((in[x] << 8) | bottom[x]);
    } else if (sizeof(T) == (sixteen ? 2u : 1u)) {
      std::memcpy(row, in, static_cast<size_t>(w) * sizeof(T));
    } else if (sixteen) {
      auto* out = static_cast<uint16_t*>(row);
      for (int64_t x = 0; x < w; ++x) out[x] = in[x];
    } else {
      // Cells wider than the bits allocated: their low byte is the cell.
      auto* out = static_cast<uint8_t*>(row);
      for (int64_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(in[x]);
    }
  }
  FinishDICOMGrey(c, window);
}

template <class T>
void PutColour(TDICOMContext& c, const TDICOMSamples<T>& s) {
  const int64_t w = c.Columns, pixels = w * c.Rows;
  const std::string photometric = DICOMPhotometric(c);
  const bool eight = c.BitsAllocated <= 8, ybr = IsYBR(photometric);
  if (!Allocate(c, eight ? ie24RGB : ieRGB48)) return;
  const int32_t low = LowBit(c), stored = c.BitsStored;
  const uint32_t mask = (1u << stored) - 1;
  if (eight && !ybr && low == 0 && !s.Subsampled) {
    // RGB of up to 8 bits, the common case.
    const int shift = 8 - stored;
    for (int32_t y = 0; y < c.Rows; ++y) {
      auto* row = static_cast<uint8_t*>(c.Bitmap->GetScanLine(y));
      const T* r = s.Planar ? s.Data + y * w : s.Data + 3 * y * w;
      const T* g = s.Planar ? r + pixels : r + 1;
      const T* b = s.Planar ? g + pixels : r + 2;
      const int64_t step = s.Planar ? 1 : 3;
      for (int64_t x = 0; x < w; ++x, row += 3) {
        row[0] = static_cast<uint8_t>((b[x * step] & mask) << shift);
        row[1] = static_cast<uint8_t>((g[x * step] & mask) << shift);
        row[2] = static_cast<uint8_t>((r[x * step] & mask) << shift);
      }
    }
    return;
  }
  // Row by row: the stored values, YBR converted at their own depth, then to the bitmap's.
  std::vector<uint16_t> values(static_cast<size_t>(3 * w));
  std::vector<uint8_t> bytes(static_cast<size_t>(3 * w));
  const bool tables = ybr && stored == 8 && photometric != "YBR_FULL_422";
  for (int32_t y = 0; y < c.Rows; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) values[3 * x + k] = static_cast<uint16_t>((Cell(s, pixels, y * w + x, k) >> low) & mask);
    }
    if (tables) {
      for (int64_t i = 0; i < 3 * w; ++i) bytes[i] = static_cast<uint8_t>(values[i]);
      ConvertDICOMYBR(bytes.data(), w, false);
      for (int64_t i = 0; i < 3 * w; ++i) values[i] = bytes[i];
    } else if (ybr) {
      ConvertDICOMYBR(values.data(), w, stored);
    }
    void* row = c.Bitmap->GetScanLine(y);
    for (int64_t x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t v = values[3 * x + k];
        if (eight) {
          static_cast<uint8_t*>(row)[3 * x + 2 - k] = static_cast<uint8_t>(v << (8 - stored));
        } else {
          // Deeper samples are scaled to the full 16 bits.
          static_cast<uint16_t*>(row)[3 * x + k] = static_cast<uint16_t>(v * 65535u / mask);
        }
      }
    }
  }
}

template <class T>
void Put(TDICOMContext& c, const TDICOMSamples<T>& s, bool window) {
  if (c.SamplesPerPixel == 1) return PutGrey(c, s, window);
  PutColour(c, s);
}

}  // namespace

bool DICOMSamplesReadable(TDICOMContext& c) {
  const std::string photometric = DICOMPhotometric(c);
  if (c.BitsAllocated < 1 || c.BitsAllocated > 16 || c.BitsStored < 1 || c.BitsStored > c.BitsAllocated) {
    return DICOMFail(c, "samples of " + std::to_string(c.BitsStored) + " bits stored in " + std::to_string(c.BitsAllocated) +
                            " are not read"), false;
  }
  if (c.SamplesPerPixel != 1 && c.SamplesPerPixel != 3) {
    return DICOMFail(c, std::to_string(c.SamplesPerPixel) + " samples per pixel are not read"), false;
  }
  if (c.SamplesPerPixel == 3) {
    if (photometric == "YBR_RCT" || photometric.rfind("YBR_PARTIAL", 0) == 0) {
      return DICOMFail(c, "photometric interpretation " + photometric + " is not read"), false;
    }
    if (c.BitsAllocated == 1) return DICOMFail(c, "colour samples of 1 bit are not read"), false;
  }
  return true;
}

std::string DICOMPhotometric(const TDICOMContext& c) {
  std::string text = c.Photometric;
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

std::string DICOMDescription(const TDICOMContext& c) {
  return std::to_string(c.Columns) + " x " + std::to_string(c.Rows) + " x " + std::to_string(c.SamplesPerPixel) +
         " samples of " + std::to_string(c.BitsAllocated) + " bits";
}

void FinishDICOMGrey(TDICOMContext& c, bool window) {
  if (c.SamplesPerPixel == 1 && DICOMPhotometric(c) == "PALETTE COLOR") return ApplyDICOMPalette(c);
  if (c.Bitmap->PixelFormat() == ie16g) {
    ApplyDICOMWindow16(c, c.Bitmap);
    return InvertMonochrome1Rows16(c, c.Bitmap);
  }
  if (window) ApplyDICOMWindow8(c, c.Bitmap);
  InvertMonochrome1Rows8(c, c.Bitmap);
}

int32_t DICOMStoredValue(const TDICOMContext& c, uint32_t cell, int32_t bits) {
  int32_t stored = 0, low = 0;
  StoredBits(c, bits, stored, low);
  const uint32_t v = (cell >> low) & ((1u << stored) - 1);
  if (c.PixelRepresentation == 1 && (v >> (stored - 1)) & 1) return static_cast<int32_t>(v) - (1 << stored);
  return static_cast<int32_t>(v);
}

void PutDICOMSamples(TDICOMContext& c, const TDICOMSamples<uint8_t>& samples, bool window) { Put(c, samples, window); }
void PutDICOMSamples(TDICOMContext& c, const TDICOMSamples<uint16_t>& samples, bool window) { Put(c, samples, window); }
