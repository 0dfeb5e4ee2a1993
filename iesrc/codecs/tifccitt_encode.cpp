// The CCITT row encoders: runs through the code tables, T.4 two-dimensional coding against the
// reference line, and the bits of an unfinished byte carried from row to row.
#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/tifccitt.h"
#include "iesrc/codecs/tifccitt_private.h"

using namespace ccitt;

namespace {

constexpr uint32_t kEOL = 1;  // 000000000001
constexpr int kEOLLength = 12;

// Collects bits most significant first (fill order 1); fill order 2 is made when bytes leave.
class TBitSink {
 public:
  TBitSink(int32_t width, int32_t pendingCount, uint8_t pendingByte, bool reversed) : reversed_(reversed) {
    // The worst row (a change at every pixel, each behind its longest code) with EOL, tag and
    // the carried bits still fits; the vector grows should a row ever need more.
    bytes_.reserve(static_cast<size_t>((int64_t{width} * 12 + 7) / 8 + 8));
    pendingCount = std::clamp(pendingCount, 0, 7);
    if (pendingCount > 0) {
      const uint8_t carried = reversed ? IEReverseBits[pendingByte] : pendingByte;
      Put(carried >> (8 - pendingCount), pendingCount);
    }
  }
  void Put(uint32_t code, int length) {
    accumulator_ = accumulator_ << length | (code & ((uint64_t{1} << length) - 1));
    count_ += length;
    while (count_ >= 8) {
      count_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(accumulator_ >> count_));
    }
  }
  void PutRun(bool black, int32_t run) {
    const TCodeTable& table = black ? kBlackCodes : kWhiteCodes;
    while (run >= 64) {
      // Above 2560 the longest make-up code repeats.
      const int index = run > 2560 ? 103 : kMakeUp - 1 + run / 64;
      Put(table[index].Code, table[index].Length);
      run -= table[index].Run;
    }
    Put(table[run].Code, table[run].Length);
  }
  // Pads the unfinished byte with zero bits.
  void PadToByte() {
    if (count_ > 0) Put(0, 8 - count_);
  }
  // Writes the whole bytes; the rest becomes the pending bits.
  void Flush(TStream* stream, bool& aborting, int32_t& pendingCount, uint8_t& pendingByte) {
    if (reversed_)
      for (uint8_t& b : bytes_) b = IEReverseBits[b];
    if (!bytes_.empty()) WriteToStreamChecked(stream, aborting, bytes_.data(), static_cast<int64_t>(bytes_.size()));
    bytes_.clear();
    pendingCount = count_;
    const uint8_t rest = count_ > 0 ? static_cast<uint8_t>(accumulator_ << (8 - count_)) : 0;
    pendingByte = reversed_ ? IEReverseBits[rest] : rest;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t accumulator_ = 0;
  int count_ = 0;
  bool reversed_;
};

inline int Pixel(const uint8_t* line, int32_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1; }

// The first position from p whose pixel is not `colour` (1 black); the width when none.
int32_t FindDifferent(const uint8_t* line, int32_t p, int colour, int32_t width) {
  while (p < width) {
    uint8_t b = colour ? static_cast<uint8_t>(~line[p >> 3]) : line[p >> 3];
    b &= static_cast<uint8_t>(0xFF >> (p & 7));
    if (b != 0) return std::min((p & ~7) + __builtin_clz(b) - 24, width);
    p = (p & ~7) + 8;
  }
  return width;
}

void EncodeRow1D(TBitSink& sink, const uint8_t* row, int32_t width) {
  int colour = 0;
  int32_t position = 0;
  // A row that begins black starts with a white run of 0.
  while (position < width) {
    const int32_t end = FindDifferent(row, position, colour, width);
    sink.PutRun(colour != 0, end - position);
    position = end;
    colour ^= 1;
  }
}

void EncodeRow2D(TBitSink& sink, const uint8_t* row, const uint8_t* reference, int32_t width) {
  static constexpr uint8_t kVerticalCode[7] = {0x03, 0x03, 0x03, 0x1, 0x2, 0x02, 0x02};
  static constexpr uint8_t kVerticalLength[7] = {7, 6, 3, 1, 3, 6, 7};
  int32_t a0 = 0;
  int32_t a1 = Pixel(row, 0) ? 0 : FindDifferent(row, 0, 0, width);
  int32_t b1 = Pixel(reference, 0) ? 0 : FindDifferent(reference, 0, 0, width);
  for (;;) {
    const int32_t b2 = b1 < width ? FindDifferent(reference, b1, Pixel(reference, b1), width) : width;
    if (b2 < a1) {
      sink.Put(0x1, 4);  // pass
      a0 = b2;
    } else if (const int32_t d = b1 - a1; d < -3 || d > 3) {
      const int32_t a2 = a1 < width ? FindDifferent(row, a1, Pixel(row, a1), width) : width;
      sink.Put(0x1, 3);  // horizontal
      const bool firstBlack = !(a0 + a1 == 0 || Pixel(row, a0) == 0);
      sink.PutRun(firstBlack, a1 - a0);
      sink.PutRun(!firstBlack, a2 - a1);
      a0 = a2;
    } else {
      sink.Put(kVerticalCode[d + 3], kVerticalLength[d + 3]);
      a0 = a1;
    }
    if (a0 >= width) break;
    const int colour = Pixel(row, a0);
    a1 = FindDifferent(row, a0, colour, width);
    b1 = FindDifferent(reference, a0, colour ^ 1, width);
    b1 = FindDifferent(reference, b1, colour, width);
  }
}

void Remember(std::vector<uint8_t>& reference, const uint8_t* row, int32_t width) {
  reference.assign(static_cast<size_t>((int64_t{width} + 31) / 32 * 4), 0);
  std::memcpy(reference.data(), row, static_cast<size_t>((width + 7) / 8));
}

void Release(std::vector<uint8_t>& reference) {
  reference.clear();
  reference.shrink_to_fit();
}

}  // namespace

void EncodeMHRow(const uint8_t* row, int32_t width, TStream* stream, int32_t fillOrder, bool& aborting) {
  if (width <= 0) return;
  TBitSink sink(width, 0, 0, fillOrder == 2);
  EncodeRow1D(sink, row, width);
  sink.PadToByte();
  int32_t count = 0;
  uint8_t rest = 0;
  sink.Flush(stream, aborting, count, rest);
}

void EncodeT4Row1D(const uint8_t* row, int32_t width, TStream* stream, int32_t fillOrder, bool& aborting,
                   int32_t& pendingCount, uint8_t& pendingByte) {
  TBitSink sink(width, pendingCount, pendingByte, fillOrder == 2);
  if (row == nullptr) {
    sink.PadToByte();
  } else if (width > 0) {
    // An EOL before every row, as readers of Group 3 one-dimensional data expect.
    sink.Put(kEOL, kEOLLength);
    EncodeRow1D(sink, row, width);
  }
  sink.Flush(stream, aborting, pendingCount, pendingByte);
}

void EncodeT4Row2D(const uint8_t* row, int32_t width, TStream* stream, int32_t fillOrder, bool& aborting,
                   std::vector<uint8_t>& referenceLine, int32_t& pendingCount, uint8_t& pendingByte) {
  TBitSink sink(width, pendingCount, pendingByte, fillOrder == 2);
  if (row == nullptr) {
    sink.Put(kEOL, kEOLLength);
    sink.PadToByte();
    Release(referenceLine);
  } else if (width > 0) {
    if (referenceLine.empty()) {
      sink.Put(kEOL << 1 | 1, kEOLLength + 1);
      EncodeRow1D(sink, row, width);
    } else {
      sink.Put(kEOL << 1, kEOLLength + 1);
      EncodeRow2D(sink, row, referenceLine.data(), width);
    }
    Remember(referenceLine, row, width);
  }
  sink.Flush(stream, aborting, pendingCount, pendingByte);
}

void EncodeT6Row(const uint8_t* row, int32_t width, TStream* stream, int32_t fillOrder, bool& aborting,
                 std::vector<uint8_t>& referenceLine, int32_t& pendingCount, uint8_t& pendingByte) {
  TBitSink sink(width, pendingCount, pendingByte, fillOrder == 2);
  if (row == nullptr) {
    sink.Put(kEOL, kEOLLength);
    sink.Put(kEOL, kEOLLength);
    sink.PadToByte();
    Release(referenceLine);
  } else if (width > 0) {
    if (referenceLine.empty()) referenceLine.assign(static_cast<size_t>((int64_t{width} + 31) / 32 * 4), 0);
    EncodeRow2D(sink, row, referenceLine.data(), width);
    Remember(referenceLine, row, width);
  }
  sink.Flush(stream, aborting, pendingCount, pendingByte);
}
