// Sequential DCT JPEG with Huffman coding (ITU-T T.81 Annex F) for the DICOM pixel data the JPEG
// adapter's library cannot decode: 12-bit samples. One scan holding every component, all
// sampled alike; the inverse DCT in double precision, rounded once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/iedicom.h"
#include "platform/rtl/Numbers.h"

namespace {

// Natural position of the k-th coefficient in zigzag order.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// cos((2x + 1) u pi / 16) scaled by C(u) / 2, by x then u.
struct TCosines {
  double At[8][8];
  TCosines() {
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) {
        const double scale = u == 0 ? std::sqrt(0.5) / 2 : 0.5;
        At[x][u] = scale * std::cos((2 * x + 1) * u * M_PI / 16);
      }
    }
  }
};

// The 8 x 8 samples of one block: inverse DCT, level shift, clamped to the precision.
void InverseDCT(const int32_t coefficients[64], int32_t precision, uint16_t out[64]) {
  static const TCosines cosines;
  const auto& c = cosines.At;
  double rows[64];
  for (int v = 0; v < 8; ++v) {
    const int32_t* f = coefficients + 8 * v;
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int u = 0; u < 8; ++u) sum += c[x][u] * f[u];
      rows[8 * v + x] = sum;
    }
  }
  const double shift = 1 << (precision - 1), top = (1 << precision) - 1;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v) sum += c[y][v] * rows[8 * v + x];
      out[8 * y + x] = static_cast<uint16_t>(std::clamp(std::floor(sum + 0.5) + shift, 0.0, top));
    }
  }
}

class TDecoder {
 public:
  TDecoder(const TDICOMJPEGHeader& h, const uint8_t* data, int64_t size, TDICOMLosslessImage& image)
      : h_(h), bits_(data, size, h.DataStart), image_(image) {}
  bool Run(std::string& why);

 private:
  bool Block(int component, int32_t& predictor, uint16_t out[64]);

  const TDICOMJPEGHeader& h_;
  TDICOMBits bits_;
  TDICOMLosslessImage& image_;
};

bool TDecoder::Block(int component, int32_t& predictor, uint16_t out[64]) {
  const TDICOMHuffman& dc = h_.Huffman[0][h_.DCTable[component]];
  const TDICOMHuffman& ac = h_.Huffman[1][h_.ACTable[component]];
  const uint16_t* quant = h_.Quant[h_.QuantTable[component]];
  int32_t coefficients[64] = {};
  const int category = DecodeDICOMHuffman(bits_, dc);
  if (category < 0 || category > 15) return false;
  // Damaged data must not carry the prediction past what a coefficient can hold.
  predictor = std::clamp(predictor + DICOMJPEGExtend(bits_, category), -32768, 32767);
  coefficients[0] = predictor * quant[0];
  for (int k = 1; k < 64; ++k) {
    const int rs = DecodeDICOMHuffman(bits_, ac);
    if (rs < 0) return false;
    const int run = rs >> 4, size = rs & 15;
    if (size == 0) {
      if (run != 15) break;  // end of block
      k += 15;
      continue;
    }
    k += run;
    if (k > 63) return false;
    coefficients[kZigzag[k]] = DICOMJPEGExtend(bits_, size) * quant[k];
  }
  InverseDCT(coefficients, h_.Precision, out);
  return true;
}

bool TDecoder::Run(std::string& why) {
  const int comps = h_.Components;
  const int64_t width = h_.Width, height = h_.Height;
  // One component is coded block by block whatever its factors; several go by MCUs of H x V
  // blocks each, all sampled alike.
  const int across = comps == 1 ? 1 : h_.H[0], down = comps == 1 ? 1 : h_.V[0];
  const int64_t mcusAcross = (width + 8 * across - 1) / (8 * across), mcusDown = (height + 8 * down - 1) / (8 * down);
  image_.Width = h_.Width;
  image_.Height = h_.Height;
  image_.Components = comps;
  image_.Precision = h_.Precision;
  image_.Samples.assign(static_cast<size_t>(width * height * comps), 0);  // checked by the caller
  int32_t predictors[4] = {};
  int64_t untilRestart = h_.RestartInterval;
  uint16_t block[64];
  for (int64_t my = 0; my < mcusDown; ++my) {
    for (int64_t mx = 0; mx < mcusAcross; ++mx) {
      if (h_.RestartInterval > 0) {
        if (untilRestart == 0) {
          if (!bits_.Restart()) return why = "a restart marker is missing", false;
          std::fill(std::begin(predictors), std::end(predictors), 0);
          untilRestart = h_.RestartInterval;
        }
        --untilRestart;
      }
      for (int ci = 0; ci < comps; ++ci) {
        for (int v = 0; v < down; ++v) {
          for (int u = 0; u < across; ++u) {
            if (!Block(ci, predictors[ci], block)) return why = "the entropy-coded data are damaged", false;
            // Blocks that pad the last MCUs past the picture are decoded and dropped.
            const int64_t top = 8 * (my * down + v), left = 8 * (mx * across + u);
            const int64_t rows = std::min<int64_t>(8, height - top), cols = std::min<int64_t>(8, width - left);
            for (int64_t y = 0; y < rows; ++y) {
              uint16_t* o = image_.Samples.data() + ((top + y) * width + left) * comps + ci;
              for (int64_t x = 0; x < cols; ++x) o[x * comps] = block[8 * y + x];
            }
          }
        }
      }
    }
    if (bits_.Exhausted()) return why = "the entropy-coded data end early", false;
  }
  return true;
}

}  // namespace

bool DecodeSequentialJPEG(const uint8_t* data, int64_t size, int64_t maxSamples, TDICOMLosslessImage& image,
                          std::string& why) {
  TDICOMJPEGHeader h;
  if (!ReadDICOMJPEGHeader(data, size, h)) return why = "the jpeg markers are damaged", false;
  const int marker = h.FrameMarker;
  if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) return why = "progressive jpeg is not decoded", false;
  if (marker >= 0xC9) return why = "arithmetic-coded jpeg is not decoded", false;
  if (marker != 0xC0 && marker != 0xC1) return why = "jpeg process of frame marker " + std::to_string(marker) + " is not decoded", false;
  if (h.Precision != 8 && h.Precision != 12) return why = "jpeg of " + std::to_string(h.Precision) + "-bit precision", false;
  const int comps = h.Components;
  if (h.ScanComponents != comps) return why = "jpeg with a scan per component is not decoded", false;
  for (int i = 0; i < comps; ++i) {
    if (h.H[i] < 1 || h.H[i] > 4 || h.V[i] < 1 || h.V[i] > 4) return why = "jpeg sampling factors out of range", false;
    if (h.H[i] != h.H[0] || h.V[i] != h.V[0]) return why = "subsampled jpeg components are not decoded here", false;
  }
  for (int i = 0; i < comps; ++i) {
    if (h.QuantTable[i] > 3 || !h.QuantDefined[h.QuantTable[i]] || !h.Huffman[0][h.DCTable[i]].Defined ||
        !h.Huffman[1][h.ACTable[i]].Defined) {
      return why = "jpeg component " + std::to_string(i) + " names a table that is not defined", false;
    }
  }
  const int64_t width = h.Width, height = h.Height;
  int64_t pixels = 0, samples = 0, blocks = 0;
  if (width <= 0 || height <= 0 || !CheckedMul(width, height, &pixels) || !CheckedMul(pixels, int64_t{comps}, &samples) ||
      samples > maxSamples || !CheckedMul((width + 7) / 8 * ((height + 7) / 8), int64_t{comps}, &blocks)) {
    return why = "jpeg frame of " + std::to_string(width) + " x " + std::to_string(height) + " does not fit", false;
  }
  // A block costs at least two bits (its DC category and the end of block).
  if (blocks > 4 * (size - h.DataStart) + 64) {
    return why = "jpeg frame of " + std::to_string(width) + " x " + std::to_string(height) + " from " +
                 std::to_string(size) + " bytes", false;
  }
  TDecoder decoder(h, data, size, image);
  return decoder.Run(why);
}
