// Lossless JPEG (ITU-T T.81 Annex H) for DICOM pixel data: the seven predictors and restart
// intervals over the shared marker walk and Huffman tables (iedicom_jpeg.cpp).
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iedicom.h"
#include "platform/rtl/Numbers.h"

namespace {

// Written out here rather than through DICOMJPEGExtend: the compiler then keeps it inline in
// the sample loops.
int32_t Difference(TDICOMBits& bits, int category) {
  // Extends the category's extra bits into a signed difference. When the top bit is clear the
  // value is negative. For category 3, bits 010 (2) are below 4 and give 2 - 7 = -5, while bits
  // 110 give 6. Category 16 reads no bits and always means 32768.
  if (category == 0) return 0;
  if (category == 16) return 32768;
  int32_t v = static_cast<int32_t>(bits.Get(category));
  if (v < (1 << (category - 1))) v -= (1 << category) - 1;
  return v;
}

}  // namespace

// Works on the header walk's result, then decodes through one of two loops. A single component
// without restarts gets a loop specialised per predictor; the other loop handles restarts and
// interleaved components.
bool DecodeLosslessJPEG(const uint8_t* data, int64_t size, int64_t maxSamples, TDICOMLosslessImage& image) {
  if (!data || size < 32) return false;
  TDICOMJPEGHeader h;
  if (!ReadDICOMJPEGHeader(data, size, h)) return false;
  for (int i = 0; i < 4; ++i) {
    // Lossless coding has difference tables only, of at most 17 categories.
    if (h.Huffman[1][i].Defined || h.Huffman[0][i].Count > 17) return false;
  }
  // In a lossless scan Ss carries the predictor selection and Al the point transform.
  const int frameComponents = h.Components, predictor = h.Ss, transform = h.Al, precision = h.Precision;
  const int64_t width = h.Width, height = h.Height, restartInterval = h.RestartInterval;
  if (h.FrameMarker != 0xC3 || h.ScanComponents != frameComponents) return false;
  if (precision < 2 || precision > 16 || predictor < 1 || predictor > 7 || transform >= precision) return false;
  int64_t pixels = 0, samples = 0;
  if (width <= 0 || height <= 0 || !CheckedMul(width, height, &pixels) ||
      !CheckedMul(pixels, int64_t{frameComponents}, &samples) || samples > maxSamples) {
    return false;
  }
  // Every sample costs at least one bit of code.
  if (samples > 8 * (size - h.DataStart) + 64) return false;
  const TDICOMHuffman* tables = h.Huffman[0];
  int firstDefined = -1;
  // Counting down leaves firstDefined at the lowest-numbered defined table, the fallback for
  // components that name an undefined one.
  for (int i = 3; i >= 0; --i) {
    if (tables[i].Defined) firstDefined = i;
  }
  if (firstDefined < 0) return false;
  const TDICOMHuffman* use[4];
  for (int i = 0; i < frameComponents; ++i) {
    use[i] = &tables[tables[h.DCTable[i]].Defined ? h.DCTable[i] : firstDefined];
  }

  const int comps = frameComponents;
  image.Width = static_cast<int32_t>(width);
  image.Height = static_cast<int32_t>(height);
  image.Components = comps;
  image.Precision = precision;
  image.Samples.assign(static_cast<size_t>(samples), 0);
  uint16_t* out = image.Samples.data();
  // Reconstructed values before the point transform is undone, one row back and this row.
  std::vector<int32_t> previous(static_cast<size_t>(width * comps)), current(previous.size());
  // The prediction for the first sample and after each restart: for P = 12 and Pt = 0 it is 2048.
  const int32_t initial = 1 << (precision - transform - 1);
  TDICOMBits bits(data, size, h.DataStart);
  if (restartInterval == 0 && comps == 1) {
    // The common single-component picture without restarts, its predictor chosen once.
    const TDICOMHuffman& table = *use[0];
    // Taking the predictor as a generic lambda gives each of the seven cases its own loop. The
    // first row predicts from the left and the first column from above.
    const auto run = [&](auto predict) {
      int32_t* row = current.data();
      int32_t* above = previous.data();
      for (int64_t y = 0; y < height; ++y) {
        uint16_t* o = out + y * width;
        for (int64_t x = 0; x < width; ++x) {
          const int32_t p = y == 0   ? (x == 0 ? initial : row[x - 1])
                            : x == 0 ? above[0]
                                     : predict(row[x - 1], above[x], above[x - 1]);
          const int category = DecodeDICOMHuffman(bits, table);
          if (category < 0 || category > 16) return false;
          // Differences are added modulo 2^16, as the mask keeps only the low 16 bits.
          const int32_t v = (p + Difference(bits, category)) & 0xFFFF;
          row[x] = v;
          // Shifting left by the point transform restores the sample's scale.
          o[x] = static_cast<uint16_t>(v << transform);
        }
        if (bits.Exhausted()) return false;
        // Swapping the pointers makes the row just decoded the one above for the next row, without
        // copying.
        std::swap(row, above);
      }
      return true;
    };
    switch (predictor) {
      case 1: return run([](int32_t a, int32_t, int32_t) { return a; });
      case 2: return run([](int32_t, int32_t b, int32_t) { return b; });
      case 3: return run([](int32_t, int32_t, int32_t c) { return c; });
      case 4: return run([](int32_t a, int32_t b, int32_t c) { return a + b - c; });
      case 5: return run([](int32_t a, int32_t b, int32_t c) { return a + ((b - c) >> 1); });
      case 6: return run([](int32_t a, int32_t b, int32_t c) { return b + ((a - c) >> 1); });
      default: return run([](int32_t a, int32_t b, int32_t) { return (a + b) >> 1; });
    }
  }
  // Each pixel carries one sample per component, interleaved, and counts as one step of the
  // restart interval.
  int64_t restartRow = 0, untilRestart = restartInterval;
  bool first = true;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      // After restartInterval pixels a RST marker must follow. Prediction then starts over: the
      // first sample takes initial, and the rest of that row takes the sample to its left.
      if (restartInterval > 0 && untilRestart == 0) {
        if (!bits.Restart()) return false;
        untilRestart = restartInterval;
        first = true;
        restartRow = y;
      }
      for (int ci = 0; ci < comps; ++ci) {
        const int64_t i = x * comps + ci;
        int32_t prediction;
        if (first) {
          prediction = initial;
        } else if (y == restartRow) {
          prediction = current[i - comps];
        } else if (x == 0) {
          prediction = previous[i];
        } else {
          const int32_t a = current[i - comps], b = previous[i], c = previous[i - comps];
          switch (predictor) {
            case 1: prediction = a; break;
            case 2: prediction = b; break;
            case 3: prediction = c; break;
            case 4: prediction = a + b - c; break;
            case 5: prediction = a + ((b - c) >> 1); break;
            case 6: prediction = b + ((a - c) >> 1); break;
            default: prediction = (a + b) >> 1; break;
          }
        }
        const int category = DecodeDICOMHuffman(bits, *use[ci]);
        if (category < 0 || category > 16) return false;
        const int32_t v = (prediction + Difference(bits, category)) & 0xFFFF;
        current[i] = v;
        out[y * width * comps + i] = static_cast<uint16_t>(v << transform);
      }
      first = false;
      if (restartInterval > 0) --untilRestart;
    }
    // Checked once per row, so a stream that ends early fails at the end of that row.
    if (bits.Exhausted()) return false;
    std::swap(previous, current);
  }
  return true;
}
