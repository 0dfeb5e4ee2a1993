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

// LogLuv 24-bit chroma: a 14-bit index into the cells of the (u', v') plane that hold colours,
// counted row by row from the lowest v'. Each row: the u' where its first cell starts, and its
// number of cells; cells are squares of kUVCell.
struct TUVRow {
  double UStart;
  int32_t Cells;
};
constexpr double kUVCell = 0.0035, kUVFirstV = 0.016940;
constexpr TUVRow kUVRows[] = {
    {0.247663, 4}, {0.243779, 6}, {0.241684, 7}, {0.237874, 9}, {0.235906, 10},
    {0.232153, 12}, {0.228352, 14}, {0.226259, 15}, {0.222371, 17}, {0.220410, 18},
    {0.214710, 21}, {0.212714, 22}, {0.210721, 23}, {0.204976, 26}, {0.202986, 27},
    {0.199245, 29}, {0.195525, 31}, {0.193560, 32}, {0.189878, 34}, {0.186216, 36},
    {0.186216, 36}, {0.182592, 38}, {0.179003, 40}, {0.175466, 42}, {0.172001, 44},
    {0.172001, 44}, {0.168612, 46}, {0.168612, 46}, {0.163575, 49}, {0.158642, 52},
    {0.158642, 52}, {0.158642, 52}, {0.153815, 55}, {0.153815, 55}, {0.149097, 58},
    {0.149097, 58}, {0.142746, 62}, {0.142746, 62}, {0.142746, 62}, {0.138270, 65},
    {0.138270, 65}, {0.138270, 65}, {0.132166, 69}, {0.132166, 69}, {0.126204, 73},
    {0.126204, 73}, {0.126204, 73}, {0.120381, 77}, {0.120381, 77}, {0.120381, 77},
    {0.120381, 77}, {0.112962, 82}, {0.112962, 82}, {0.112962, 82}, {0.107450, 86},
    {0.107450, 86}, {0.107450, 86}, {0.107450, 86}, {0.100343, 91}, {0.100343, 91},
    {0.100343, 91}, {0.095126, 95}, {0.095126, 95}, {0.095126, 95}, {0.095126, 95},
    {0.088276, 100}, {0.088276, 100}, {0.088276, 100}, {0.088276, 100}, {0.081523, 105},
    {0.081523, 105}, {0.081523, 105}, {0.081523, 105}, {0.074861, 110}, {0.074861, 110},
    {0.074861, 110}, {0.074861, 110}, {0.068290, 115}, {0.068290, 115}, {0.068290, 115},
    {0.068290, 115}, {0.063573, 119}, {0.063573, 119}, {0.063573, 119}, {0.063573, 119},
    {0.057219, 124}, {0.057219, 124}, {0.057219, 124}, {0.057219, 124}, {0.050985, 129},
    {0.050985, 129}, {0.050985, 129}, {0.050985, 129}, {0.050985, 129}, {0.044859, 134},
    {0.044859, 134}, {0.044859, 134}, {0.044859, 134}, {0.040571, 138}, {0.040571, 138},
    {0.040571, 138}, {0.040571, 138}, {0.036339, 142}, {0.036339, 142}, {0.036339, 142},
    {0.036339, 142}, {0.032139, 146}, {0.032139, 146}, {0.032139, 146}, {0.032139, 146},
    {0.027947, 150}, {0.027947, 150}, {0.027947, 150}, {0.023739, 154}, {0.023739, 154},
    {0.023739, 154}, {0.023739, 154}, {0.019504, 158}, {0.019504, 158}, {0.019504, 158},
    {0.016976, 161}, {0.016976, 161}, {0.016976, 161}, {0.016976, 161}, {0.012639, 165},
    {0.012639, 165}, {0.012639, 165}, {0.009991, 168}, {0.009991, 168}, {0.009991, 168},
    {0.009016, 170}, {0.009016, 170}, {0.009016, 170}, {0.006217, 173}, {0.006217, 173},
    {0.005097, 175}, {0.005097, 175}, {0.005097, 175}, {0.003909, 177}, {0.003909, 177},
    {0.002340, 177}, {0.002389, 170}, {0.001068, 164}, {0.001653, 157}, {0.000717, 150},
    {0.001614, 143}, {0.000270, 136}, {0.000484, 129}, {0.001103, 123}, {0.001242, 115},
    {0.001188, 109}, {0.001011, 103}, {0.000709, 97}, {0.000301, 89}, {0.002416, 82},
    {0.003251, 76}, {0.003246, 69}, {0.004141, 62}, {0.005963, 55}, {0.008839, 47},
    {0.010490, 40}, {0.016994, 31}, {0.023659, 21},
};
constexpr int32_t kUVRowCount = static_cast<int32_t>(sizeof kUVRows / sizeof kUVRows[0]);

// The first index of each row.
struct TUVIndex {
  int32_t First[kUVRowCount + 1] = {};
  constexpr TUVIndex() {
    for (int32_t i = 0; i < kUVRowCount; ++i) First[i + 1] = First[i] + kUVRows[i].Cells;
  }
};
constexpr TUVIndex kUVIndex;

// The centre of chroma cell `code`; an index past the last cell is the equal-energy white.
void UVOfCell(int32_t code, double& u, double& v) {
  if (code < 0 || code >= kUVIndex.First[kUVRowCount]) {
    u = 4.0 / 19.0;
    v = 9.0 / 19.0;
    return;
  }
  const int32_t row = static_cast<int32_t>(std::upper_bound(kUVIndex.First, kUVIndex.First + kUVRowCount + 1, code) -
                                           kUVIndex.First) - 1;
  u = kUVRows[row].UStart + (code - kUVIndex.First[row] + 0.5) * kUVCell;
  v = kUVFirstV + (row + 0.5) * kUVCell;
}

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

bool DecodeThunderScanRow(const uint8_t* data, int64_t size, int64_t& consumed, uint8_t* row, int32_t width) {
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
  return out.Count() == width;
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

namespace {

// Luminance and chromaticity (u', v') to 8-bit red, green, blue.
void LuvToRGB(double y, double u, double v, uint8_t* out) {
  double xyz[3] = {0, 0, 0};
  if (y > 0) {
    const double s = 1.0 / (6 * u - 16 * v + 12);
    const double cx = 9 * u * s, cy = 4 * v * s;
    // In single precision, as libtiff hands them over.
    xyz[0] = static_cast<float>(cx / cy * y);
    xyz[1] = static_cast<float>(y);
    xyz[2] = static_cast<float>((1 - cx - cy) / cy * y);
  }
  out[0] = GammaByte(2.690 * xyz[0] - 1.276 * xyz[1] - 0.414 * xyz[2]);
  out[1] = GammaByte(-1.022 * xyz[0] + 1.978 * xyz[1] + 0.044 * xyz[2]);
  out[2] = GammaByte(0.061 * xyz[0] - 0.224 * xyz[1] + 1.163 * xyz[2]);
}

}  // namespace

void SGILogLuvToRGB(const uint32_t* pixels, int32_t width, uint8_t* out) {
  for (int32_t i = 0; i < width; ++i, out += 3) {
    const uint32_t p = pixels[i];
    // u' and v' in 410ths.
    LuvToRGB(LogLToY(p >> 16), (((p >> 8) & 0xFF) + 0.5) / 410.0, ((p & 0xFF) + 0.5) / 410.0, out);
  }
}

void DecodeSGILog24Row(const uint8_t* data, int64_t size, int64_t& consumed, uint32_t* pixels, int32_t width) {
  std::memset(pixels, 0, static_cast<size_t>(width) * sizeof(uint32_t));
  for (int32_t i = 0; i < width && size - consumed >= 3; ++i, consumed += 3) {
    const uint8_t* p = data + consumed;
    pixels[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
}

void SGILogLuv24ToRGB(const uint32_t* pixels, int32_t width, uint8_t* out) {
  for (int32_t i = 0; i < width; ++i, out += 3) {
    // 10 bits of log2(Y) in 64ths from 2^-12, then the chroma cell.
    const uint32_t level = (pixels[i] >> 14) & 0x3FF;
    const double y = level == 0 ? 0 : std::exp2((level + 0.5) / 64.0 - 12.0);
    double u = 0, v = 0;
    UVOfCell(static_cast<int32_t>(pixels[i] & 0x3FFF), u, v);
    LuvToRGB(y, u, v, out);
  }
}
