// The CCITT row decoders. Every read stays inside the strip's bytes (bits past its end read as
// zeros) and every write inside the row; a damaged row costs at most the bits it spans.
#include "iesrc/codecs/tifccitt.h"

#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/tifccitt_private.h"

using namespace ccitt;

namespace {

// Codes of up to 13 bits are found by their first 13 bits; the longer ones (EOL, its fill
// variants and the codes read past) are zeros ended by a 1 and are found by counting the zeros.
constexpr int kLookupBits = 13;
using TLookup = std::array<uint16_t, 1 << kLookupBits>;  // entry index | length << 8

constexpr TLookup MakeLookup(const TCodeTable& table) {
  TLookup lookup{};
  for (uint16_t& slot : lookup) slot = kNoMatch;
  for (int i = 0; i < kEOLEntry; ++i) {
    const int spare = kLookupBits - table[i].Length;
    const uint32_t from = table[i].Code << spare, to = (table[i].Code + 1) << spare;
    for (uint32_t v = from; v < to; ++v) lookup[v] = static_cast<uint16_t>(i | table[i].Length << 8);
  }
  return lookup;
}

constexpr TLookup kWhiteLookup = MakeLookup(kWhiteCodes);
constexpr TLookup kBlackLookup = MakeLookup(kBlackCodes);

struct TStrip {
  const uint8_t* Data;
  int64_t Length;  // bytes
  int64_t End;     // bits
  bool Reversed;   // fill order 2

  uint8_t Byte(int64_t index) const {
    const uint8_t b = index < Length ? Data[index] : 0;
    return Reversed ? IEReverseBits[b] : b;
  }
  // The 32 bits from `position`, first bit most significant.
  uint32_t Window(int64_t position) const {
    const int64_t index = position >> 3;
    uint64_t bits = 0;
    if (index + 5 <= Length && !Reversed) {
      const uint8_t* p = Data + index;
      bits = uint64_t{p[0]} << 32 | uint64_t{p[1]} << 24 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 8 | p[4];
    } else {
      for (int i = 0; i < 5; ++i) bits = bits << 8 | Byte(index + i);
    }
    return static_cast<uint32_t>(bits >> (8 - (position & 7)));
  }
  int Bit(int64_t position) const { return (Byte(position >> 3) >> (7 - (position & 7))) & 1; }
  // The first 1 bit from `position`, or End.
  int64_t NextOne(int64_t position) const {
    while (position < End && (position & 7) != 0) {
      if (Bit(position)) return position;
      ++position;
    }
    while (position < End && Data[position >> 3] == 0) position += 8;
    while (position < End) {
      if (Bit(position)) return position;
      ++position;
    }
    return End;
  }
};

// The entry index of the code at the window's start in the colour's table, or kNoMatch.
inline int DecodeRun(bool black, uint32_t window, int& length) {
  const int zeros = window == 0 ? 32 : __builtin_clz(window);
  if (zeros < 8) {
    const uint16_t slot = (black ? kBlackLookup : kWhiteLookup)[window >> (32 - kLookupBits)];
    length = slot >> 8;
    return slot & 0xFF;
  }
  int index = kNoMatch;
  if (zeros <= 10) index = 105 + (zeros - 8);
  else if (zeros == 11) index = kEOLEntry;
  else if (zeros < 32) index = 108 + (zeros - 12);
  length = zeros + 1;
  return index;
}

void FillWhite(uint8_t* row, int32_t width) { std::memset(row, 0xFF, static_cast<size_t>((width + 7) / 8)); }

// Clears the bits from..to-1, kept inside 0..width.
void PaintBlack(uint8_t* row, int32_t from, int32_t to, int32_t width) {
  from = std::max(from, 0);
  to = std::min(to, width);
  if (from >= to) return;
  int32_t first = from >> 3;
  const int32_t last = (to - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] &= static_cast<uint8_t>(~(head & tail));
    return;
  }
  row[first++] &= static_cast<uint8_t>(~head);
  if (last > first) std::memset(row + first, 0, static_cast<size_t>(last - first));
  row[last] &= static_cast<uint8_t>(~tail);
}

// The first position from p whose pixel is white (or black) on a decoded line; the width when
// none.
int32_t FindPixel(const uint8_t* line, int32_t p, bool white, int32_t width) {
  p = std::max(p, 0);
  while (p < width) {
    uint8_t b = white ? line[p >> 3] : static_cast<uint8_t>(~line[p >> 3]);
    b &= static_cast<uint8_t>(0xFF >> (p & 7));
    if (b != 0) return std::min((p & ~7) + __builtin_clz(b) - 24, width);
    p = (p & ~7) + 8;
  }
  return width;
}

int64_t DecodeRow1D(uint8_t* row, const TStrip& strip, int64_t position, int32_t width) {
  FillWhite(row, width);
  int64_t start = position;
  int32_t a0 = 0;
  bool black = false, makeUp = false;
  while (a0 < width || makeUp) {
    // The data running out leaves the rest of the row white.
    if (position >= strip.End) break;
    int length = 0;
    const int index = DecodeRun(black, strip.Window(position), length);
    if (index == kNoMatch) {
      ++position;
      ++start;
      continue;
    }
    const TCode& code = (black ? kBlackCodes : kWhiteCodes)[index];
    if (code.Run == -3) {
      if (position != start) {
        // Left for the next row, which starts at it.
        if (black) PaintBlack(row, a0, width, width);
        break;
      }
      position += length;
      continue;
    }
    position += length;
    if (code.Run == -1) continue;
    if (black) PaintBlack(row, a0, a0 + code.Run, width);
    a0 = std::min(a0 + code.Run, width + 2560);
    makeUp = index >= kMakeUp;
    if (!makeUp) black = !black;
  }
  return position;
}

// Make-up codes and one terminating code of the colour; -1 for an EOL, a code read past, a
// damaged code or the data's end.
int32_t ReadRun(const TStrip& strip, int64_t& position, bool black) {
  int32_t total = 0;
  for (;;) {
    if (position >= strip.End) return -1;
    int length = 0;
    const int index = DecodeRun(black, strip.Window(position), length);
    if (index == kNoMatch) return -1;
    position += length;
    const TCode& code = (black ? kBlackCodes : kWhiteCodes)[index];
    if (code.Run < 0) return -1;
    total = std::min(total + code.Run, 1 << 24);
    if (index < kMakeUp) return total;
  }
}

// The two-dimensional mode at the window's start (its index in the mode table) and its length.
int DecodeMode(uint32_t window, int& length) {
  const int zeros = window == 0 ? 32 : __builtin_clz(window);
  switch (zeros) {
    case 0: length = 1; return 6;
    case 1: length = 3; return (window >> 29) & 1 ? 7 : 5;
    case 2: length = 3; return 2;
    case 3: length = 4; return 1;
    case 4: length = 6; return (window >> 26) & 1 ? 8 : 4;
    case 5: length = 7; return (window >> 25) & 1 ? 9 : 3;
    case 6:
      if ((window >> 22) == 0xF) { length = 10; return 10; }
      break;
    case 8:
      if ((window >> 20) == 0xF) { length = 12; return 11; }
      break;
    case 11: length = 12; return 12;
    default: break;
  }
  length = 12;
  return 0;
}

int64_t DecodeRow2D(uint8_t* row, const TStrip& strip, bool eolHandling, int64_t position,
                    uint8_t* reference, int32_t width) {
  FillWhite(row, width);
  const int64_t start = position;
  int32_t a0 = -1;
  bool black = false;
  while (a0 < width && position < strip.End) {
    const int64_t modeStart = position;
    int length = 0;
    int mode = DecodeMode(strip.Window(position), length);
    position += length;
    if (eolHandling && mode == 0) {
      position = strip.NextOne(modeStart);
      if (position >= strip.End) break;
      ++position;
      mode = 12;
    }
    const int32_t from = std::max(a0, 0);
    if (mode == 1 || (mode >= 3 && mode <= 9)) {
      // b1: the first change on the reference line past a0 to the colour opposite a0's.
      const int32_t same = a0 < 0 && !black ? -1 : FindPixel(reference, a0, !black, width);
      const int32_t b1 = FindPixel(reference, same, black, width);
      if (mode == 1) {
        const int32_t b2 = FindPixel(reference, b1, !black, width);
        if (black) PaintBlack(row, from, b2, width);
        a0 = b2;
      } else {
        const int32_t a1 = std::clamp(b1 + (mode - 6), from, width);
        if (black) PaintBlack(row, from, a1, width);
        a0 = a1;
        black = !black;
      }
    } else if (mode == 2) {
      int32_t run1 = ReadRun(strip, position, black);
      int32_t run2 = ReadRun(strip, position, !black);
      if (run1 < 0 || run2 < 0) continue;
      run1 = std::min(run1, width - from);
      const int32_t a1 = from + run1;
      run2 = std::min(run2, width - a1);
      if (black) PaintBlack(row, from, a1, width);
      else PaintBlack(row, a1, a1 + run2, width);
      a0 = a1 + run2;
    } else if (mode == 10 || mode == 11) {
      // Uncompressed mode: its pixels are passed over, not painted.
      a0 = from;
      while (position < strip.End && a0 < width) {
        const int64_t one = strip.NextOne(position);
        if (one >= strip.End) {
          position = one;
          break;
        }
        const int32_t h = static_cast<int32_t>(std::min<int64_t>(one - position + 1, 12));
        position = one + 1;
        if (h <= 5) {
          a0 += h;
        } else if (h == 6) {
          a0 += 5;
        } else {
          if (position < strip.End) black = strip.Bit(position++) == 0;
          a0 += std::min(h, 11) - 7;
          break;
        }
      }
      a0 = std::min(a0, width);
    } else if (mode == 12) {
      if (modeStart == start) {
        if (position >= strip.End) break;
        // The tag bit: 1 starts a one-dimensional row.
        if (strip.Bit(position++)) {
          position = DecodeRow1D(row, strip, position, width);
          break;
        }
        continue;
      }
      // An EOL inside the row ends it and is left for the next row.
      if (black) PaintBlack(row, from, width, width);
      position = modeStart;
      break;
    }
  }
  std::memcpy(reference, row, static_cast<size_t>((width + 7) / 8));
  return position;
}

TStrip MakeStrip(const uint8_t* data, int64_t length, int32_t fillOrder) {
  length = std::max<int64_t>(length, 0);
  return TStrip{data, length, length * 8, fillOrder == 2};
}

}  // namespace

int64_t DecodeMHRow(uint8_t* row, const uint8_t* data, int64_t length, int32_t fillOrder,
                    int32_t width) {
  if (width <= 0) return 0;
  const int64_t end = DecodeRow1D(row, MakeStrip(data, length, fillOrder), 0, width);
  return (end + 7) / 8;
}

int64_t DecodeT4Row1D(uint8_t* row, const uint8_t* data, int64_t length, int32_t fillOrder,
                      int64_t bitPosition, int32_t width) {
  if (width <= 0) return bitPosition;
  return DecodeRow1D(row, MakeStrip(data, length, fillOrder), std::max<int64_t>(bitPosition, 0), width);
}

int64_t DecodeT4Row2D(uint8_t* row, const uint8_t* data, int64_t length, bool eolHandling,
                      int32_t fillOrder, int64_t bitPosition, uint8_t* referenceLine, int32_t width) {
  if (width <= 0) return bitPosition;
  return DecodeRow2D(row, MakeStrip(data, length, fillOrder), eolHandling,
                     std::max<int64_t>(bitPosition, 0), referenceLine, width);
}

void InitCCITTTables() {}
void FreeCCITTTables() {}
