// Lossless JPEG (ITU-T T.81 Annex H) for DICOM pixel data: markers up to SOS, Huffman tables
// with an 8-bit lookup, the seven predictors and restart intervals.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iedicom.h"

namespace {

struct THuffman {
  bool Defined = false;
  uint8_t Values[17] = {};
  // Codes of up to 8 bits: length and value by the next 8 bits; 0 length means a longer code.
  uint8_t LookLength[256] = {};
  uint8_t LookValue[256] = {};
  int32_t MinCode[17] = {}, MaxCode[18] = {}, ValuePointer[17] = {};
};

bool BuildTable(const uint8_t counts[16], const uint8_t* values, int total, THuffman& t) {
  std::memcpy(t.Values, values, static_cast<size_t>(total));
  std::fill(std::begin(t.LookLength), std::end(t.LookLength), 0);
  int32_t code = 0, k = 0;
  for (int length = 1; length <= 16; ++length) {
    const int n = counts[length - 1];
    t.ValuePointer[length] = k;
    t.MinCode[length] = code;
    for (int i = 0; i < n; ++i, ++k, ++code) {
      // More codes than the length can hold: an over-full table.
      if (code >= (1 << length)) return false;
      if (length <= 8) {
        const int first = code << (8 - length), span = 1 << (8 - length);
        for (int j = 0; j < span; ++j) {
          t.LookLength[first + j] = static_cast<uint8_t>(length);
          t.LookValue[first + j] = values[k];
        }
      }
    }
    t.MaxCode[length] = n ? code - 1 : -1;
    code <<= 1;
  }
  t.MaxCode[17] = INT32_MAX;
  t.Defined = true;
  return true;
}

class TBits {
 public:
  TBits(const uint8_t* data, int64_t size, int64_t at) : d_(data), size_(size), at_(at) {}
  void Fill() {
    while (count_ <= 24) {
      uint32_t byte = 0;
      if (!marker_ && at_ < size_) {
        byte = d_[at_];
        if (byte == 0xFF) {
          const uint8_t next = at_ + 1 < size_ ? d_[at_ + 1] : 0xD9;
          if (next == 0x00) {
            at_ += 2;
          } else {
            // A marker ends the data of this interval; zeros follow.
            marker_ = true;
            byte = 0;
          }
        } else {
          ++at_;
        }
      } else {
        ++past_;
      }
      bits_ |= byte << (24 - count_);
      count_ += 8;
    }
  }
  uint32_t Peek8() {
    if (count_ < 8) Fill();
    return bits_ >> 24;
  }
  uint32_t Get(int n) {
    if (n == 0) return 0;
    if (count_ < n) Fill();
    const uint32_t v = bits_ >> (32 - n);
    bits_ <<= n;
    count_ -= n;
    return v;
  }
  // Past the marker at a restart: true when it is RSTn.
  bool Restart() {
    bits_ = 0;
    count_ = 0;
    marker_ = false;
    while (at_ + 1 < size_ && !(d_[at_] == 0xFF && d_[at_ + 1] != 0x00 && d_[at_ + 1] != 0xFF)) ++at_;
    if (at_ + 1 >= size_ || d_[at_ + 1] < 0xD0 || d_[at_ + 1] > 0xD7) return false;
    at_ += 2;
    return true;
  }
  // Far more zero bytes than the data held: the data are short.
  bool Exhausted() const { return past_ > 8; }

 private:
  const uint8_t* d_;
  int64_t size_, at_;
  uint32_t bits_ = 0;
  int count_ = 0;
  bool marker_ = false;
  int64_t past_ = 0;
};

int Decode(TBits& bits, const THuffman& t) {
  const uint32_t look = bits.Peek8();
  if (t.LookLength[look]) {
    bits.Get(t.LookLength[look]);
    return t.LookValue[look];
  }
  int32_t code = static_cast<int32_t>(bits.Get(8));
  for (int length = 9; length <= 16; ++length) {
    code = (code << 1) | static_cast<int32_t>(bits.Get(1));
    if (t.MaxCode[length] >= 0 && code <= t.MaxCode[length] && code >= t.MinCode[length]) {
      return t.Values[t.ValuePointer[length] + code - t.MinCode[length]];
    }
  }
  return -1;
}

int32_t Difference(TBits& bits, int category) {
  if (category == 0) return 0;
  if (category == 16) return 32768;
  int32_t v = static_cast<int32_t>(bits.Get(category));
  if (v < (1 << (category - 1))) v -= (1 << category) - 1;
  return v;
}

}  // namespace

bool DecodeLosslessJPEG(const uint8_t* data, int64_t size, int64_t maxSamples, TDICOMLosslessImage& image) {
  if (!data || size < 32 || data[0] != 0xFF || data[1] != 0xD8) return false;
  THuffman tables[4];
  int componentIds[4] = {}, scanTables[4] = {};
  int frameComponents = 0, scanComponents = 0, predictor = 0, transform = 0, precision = 0;
  int64_t width = 0, height = 0, restartInterval = 0;
  bool lossless = false;
  int64_t at = 2;
  for (;;) {
    while (at < size && data[at] != 0xFF) ++at;
    while (at < size && data[at] == 0xFF) ++at;
    if (at + 2 >= size) return false;
    const uint8_t marker = data[at++];
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (marker == 0xD9) return false;
    const int64_t length = (data[at] << 8) | data[at + 1];
    if (length < 2 || at + length > size) return false;
    const uint8_t* m = data + at + 2;
    const int64_t n = length - 2;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (n < 6) return false;
      lossless = marker == 0xC3;
      precision = m[0];
      height = (m[1] << 8) | m[2];
      width = (m[3] << 8) | m[4];
      frameComponents = m[5];
      if (frameComponents < 1 || frameComponents > 4 || n < 6 + 3 * frameComponents) return false;
      for (int i = 0; i < frameComponents; ++i) componentIds[i] = m[6 + 3 * i];
    } else if (marker == 0xC4) {
      int64_t p = 0;
      while (p < n) {
        if (p + 17 > n) return false;
        const int id = m[p] & 15;
        if ((m[p] >> 4) != 0 || id > 3) return false;
        int total = 0;
        for (int i = 0; i < 16; ++i) total += m[p + 1 + i];
        if (total > 17 || p + 17 + total > n) return false;
        if (!BuildTable(m + p + 1, m + p + 17, total, tables[id])) return false;
        p += 17 + total;
      }
    } else if (marker == 0xDD) {
      if (n < 2) return false;
      restartInterval = (m[0] << 8) | m[1];
    } else if (marker == 0xDA) {
      if (n < 1) return false;
      scanComponents = m[0];
      if (scanComponents < 1 || scanComponents > 4 || n < 1 + 2 * scanComponents + 3) return false;
      for (int i = 0; i < scanComponents; ++i) {
        if (m[1 + 2 * i] != componentIds[i]) return false;
        scanTables[i] = (m[2 + 2 * i] >> 4) & 3;
      }
      predictor = m[1 + 2 * scanComponents];
      transform = m[3 + 2 * scanComponents] & 15;
      at += length;
      break;
    }
    at += length;
  }
  if (!lossless || scanComponents != frameComponents) return false;
  if (precision < 2 || precision > 16 || predictor < 1 || predictor > 7 || transform >= precision) return false;
  if (width <= 0 || height <= 0 || width * height * frameComponents > maxSamples) return false;
  int firstDefined = -1;
  for (int i = 3; i >= 0; --i) {
    if (tables[i].Defined) firstDefined = i;
  }
  if (firstDefined < 0) return false;
  const THuffman* use[4];
  for (int i = 0; i < scanComponents; ++i) {
    use[i] = &tables[tables[scanTables[i]].Defined ? scanTables[i] : firstDefined];
  }

  const int comps = frameComponents;
  image.Width = static_cast<int32_t>(width);
  image.Height = static_cast<int32_t>(height);
  image.Components = comps;
  image.Precision = precision;
  image.Samples.assign(static_cast<size_t>(width * height * comps), 0);
  uint16_t* out = image.Samples.data();
  // Reconstructed values before the point transform is undone, one row back and this row.
  std::vector<int32_t> previous(static_cast<size_t>(width * comps)), current(previous.size());
  const int32_t initial = 1 << (precision - transform - 1);
  TBits bits(data, size, at);
  if (restartInterval == 0 && comps == 1) {
    // The common single-component picture without restarts, its predictor chosen once.
    const THuffman& table = *use[0];
    const auto run = [&](auto predict) {
      int32_t* row = current.data();
      int32_t* above = previous.data();
      for (int64_t y = 0; y < height; ++y) {
        uint16_t* o = out + y * width;
        for (int64_t x = 0; x < width; ++x) {
          const int32_t p = y == 0   ? (x == 0 ? initial : row[x - 1])
                            : x == 0 ? above[0]
                                     : predict(row[x - 1], above[x], above[x - 1]);
          const int category = Decode(bits, table);
          if (category < 0 || category > 16) return false;
          const int32_t v = (p + Difference(bits, category)) & 0xFFFF;
          row[x] = v;
          o[x] = static_cast<uint16_t>(v << transform);
        }
        if (bits.Exhausted()) return false;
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
  int64_t restartRow = 0, untilRestart = restartInterval;
  bool first = true;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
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
        const int category = Decode(bits, *use[ci]);
        if (category < 0 || category > 16) return false;
        const int32_t v = (prediction + Difference(bits, category)) & 0xFFFF;
        current[i] = v;
        out[y * width * comps + i] = static_cast<uint16_t>(v << transform);
      }
      first = false;
      if (restartInterval > 0) --untilRestart;
    }
    if (bits.Exhausted()) return false;
    std::swap(previous, current);
  }
  return true;
}
