// The rarer TIFF compressions: ThunderScan's 4-bit runs and deltas, and SGI's LogLuv run lengths
// with the colour of their luminance and chroma.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "iesrc/codecs/tiffilt.h"

namespace {

// The top two bits of a ThunderScan byte choose what its low six bits hold.
constexpr uint8_t kThunderRun = 0x00;
constexpr uint8_t kThunderTwoBitDeltas = 0x40;
constexpr uint8_t kThunderThreeBitDeltas = 0x80;
// A delta of this code leaves its pixel out.
constexpr int kSkipTwoBits = 2;
constexpr int kSkipThreeBits = 4;
constexpr int kTwoBitDeltas[4] = {0, 1, 0, -1};
constexpr int kThreeBitDeltas[8] = {0, 1, 2, 3, 0, -3, -2, -1};

// Packs 4-bit pixels two to a byte, high nibble first, and stops at the row's end.
class TNibbleRow {
 public:
  TNibbleRow(uint8_t* row, int32_t width) : row_(row), width_(width) {}
  bool Full() const { return count_ >= width_; }
  int32_t Count() const { return count_; }
  // Leaves `n` pixels as they are.
  void Skip(int32_t n) { count_ += n; }
  void Put(int value) {
    last_ = value & 15;
    if (Full()) return;
    uint8_t& b = row_[count_ >> 1];
    b = (count_ & 1) ? static_cast<uint8_t>(b | last_) : static_cast<uint8_t>(last_ << 4);
    ++count_;
  }
  int Last() const { return last_; }

 private:
  uint8_t* row_;
  int32_t width_;
  int32_t count_ = 0;
  int last_ = 0;
};

constexpr int32_t kLogLuvPlanes = 4;

// Luminance of a 16-bit LogL value: 15 bits of log2(Y) in 256ths from 2^-64, and a sign.
double LogLToY(uint32_t p) {
  const uint32_t level = p & 0x7FFF;
  if (level == 0) return 0;
  const double y = std::exp2((level + 0.5) / 256.0 - 64.0);
  return (p & 0x8000) ? -y : y;
}

// 8 bits with gamma 2; everything at or past 1 is white.
uint8_t GammaByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(256.0 * std::sqrt(v));
}

}  // namespace

void DecodeThunderScanRow(const uint8_t* data, int64_t size, int64_t& consumed, uint8_t* row, int32_t width) {
  std::memset(row, 0, static_cast<size_t>((int64_t{width} + 1) / 2));
  TNibbleRow out(row, width);
  // Each row starts from black.
  while (!out.Full() && consumed < size) {
    const uint8_t b = data[consumed++];
    const int n = b & 0x3F;
    switch (b & 0xC0) {
      case kThunderRun: {
        // As libtiff reads these pages: a pixel that completes a byte is always set, the rest of
        // the run only when it ends before the row does (else the row ends unset).
        int k = n;
        if ((out.Count() & 1) && k > 0) {
          out.Put(out.Last());
          --k;
        }
        if (out.Count() + k < width) {
          for (; k > 0; --k) out.Put(out.Last());
        } else {
          out.Skip(k);
        }
        break;
      }
      case kThunderTwoBitDeltas:
        for (int shift : {4, 2, 0}) {
          const int code = (n >> shift) & 3;
          if (code != kSkipTwoBits) out.Put(out.Last() + kTwoBitDeltas[code]);
        }
        break;
      case kThunderThreeBitDeltas:
        for (int shift : {3, 0}) {
          const int code = (n >> shift) & 7;
          if (code != kSkipThreeBits) out.Put(out.Last() + kThreeBitDeltas[code]);
        }
        break;
      default:  // a raw pixel
        out.Put(n);
        break;
    }
  }
}

void DecodeSGILogRow(const uint8_t* data, int64_t size, int64_t& consumed, uint32_t* pixels, int32_t width,
                     int32_t bytes) {
  std::memset(pixels, 0, static_cast<size_t>(width) * sizeof(uint32_t));
  bytes = std::clamp(bytes, 1, kLogLuvPlanes);
  for (int32_t plane = 0; plane < bytes; ++plane) {
    const int shift = 8 * (bytes - 1 - plane);
    int32_t i = 0;
    while (i < width && consumed < size) {
      const uint8_t h = data[consumed++];
      if (h >= 128) {
        // A run of h - 126 copies of the next byte.
        if (consumed >= size) break;
        const uint32_t b = uint32_t{data[consumed++]} << shift;
        for (int k = h - 126; k > 0 && i < width; --k) pixels[i++] |= b;
      } else {
        // h bytes as they are.
        for (int k = h; k > 0 && i < width && consumed < size; --k) pixels[i++] |= uint32_t{data[consumed++]} << shift;
      }
    }
  }
}

void SGILogToGrey(const uint32_t* pixels, int32_t width, uint8_t* out) {
  for (int32_t i = 0; i < width; ++i) out[i] = GammaByte(LogLToY(pixels[i] & 0xFFFF));
}

void SGILogLuvToRGB(const uint32_t* pixels, int32_t width, uint8_t* out) {
  for (int32_t i = 0; i < width; ++i, out += 3) {
    const uint32_t p = pixels[i];
    const double y = LogLToY(p >> 16);
    double xyz[3] = {0, 0, 0};
    if (y > 0) {
      // u' and v' in 410ths, then the chromaticity x, y of that point.
      const double u = (((p >> 8) & 0xFF) + 0.5) / 410.0, v = ((p & 0xFF) + 0.5) / 410.0;
      const double s = 1.0 / (6 * u - 16 * v + 12);
      const double cx = 9 * u * s, cy = 4 * v * s;
      xyz[0] = cx / cy * y;
      xyz[1] = y;
      xyz[2] = (1 - cx - cy) / cy * y;
    }
    out[0] = GammaByte(2.690 * xyz[0] - 1.276 * xyz[1] - 0.414 * xyz[2]);
    out[1] = GammaByte(-1.022 * xyz[0] + 1.978 * xyz[1] + 0.044 * xyz[2]);
    out[2] = GammaByte(0.061 * xyz[0] - 0.224 * xyz[1] + 1.163 * xyz[2]);
  }
}
