// DICOM colour: palette colour from plain or segmented tables, and YBR_FULL samples to RGB.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "iesrc/codecs/iedicom.h"

namespace {

// A table's 16-bit words (or bytes, for tables of 8-bit entries stored one per byte) in the
// data set's byte order.
uint16_t Word(const TDICOMContext& c, const std::vector<uint8_t>& data, int64_t i) {
  return c.LittleEndian ? static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8))
                        : static_cast<uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
}

// Expands segmented table data (discrete, linear and indirect segments) into at most `limit`
// entries. Indirect segments point at segments by their word offset and may not nest.
void ExpandSegments(const std::vector<uint16_t>& words, int64_t from, int64_t segments, bool nested,
                    int64_t limit, std::vector<uint16_t>& out) {
  int64_t at = from;
  for (int64_t done = 0; (segments < 0 || done < segments) && at + 1 < static_cast<int64_t>(words.size()); ++done) {
    if (static_cast<int64_t>(out.size()) >= limit) return;
    const int opcode = words[at];
    const int64_t length = words[at + 1];
    at += 2;
    if (opcode == 0) {
      const int64_t n = std::min<int64_t>(length, static_cast<int64_t>(words.size()) - at);
      out.insert(out.end(), words.begin() + at, words.begin() + at + n);
      at += length;
    } else if (opcode == 1) {
      // From the last entry to the segment's value in `length` steps, each rounded (halves to
      // the even neighbour); a table cannot start with one.
      if (out.empty() || at >= static_cast<int64_t>(words.size()) || length == 0) return;
      const double y0 = out.back(), y1 = words[at++];
      for (int64_t i = 1; i <= length && static_cast<int64_t>(out.size()) < limit; ++i) {
        out.push_back(static_cast<uint16_t>(std::nearbyint(y0 + (y1 - y0) * static_cast<double>(i) / static_cast<double>(length))));
      }
    } else if (opcode == 2 && !nested && !out.empty() && at + 1 < static_cast<int64_t>(words.size())) {
      const int64_t offset = words[at] | (int64_t{words[at + 1]} << 16);
      at += 2;
      ExpandSegments(words, offset, length, true, limit, out);
    } else {
      return;
    }
  }
}

// One channel's entries, as 8-bit values, for every index the bitmap can hold.
std::vector<uint8_t> ChannelTable(const TDICOMContext& c, int channel, bool sixteen) {
  const int32_t* d = c.PaletteDescriptor[channel];
  const int64_t entries = d[0] == 0 ? 65536 : d[0];
  // The first mapped value is signed for signed pixel data.
  const int64_t first = c.PixelRepresentation == 1 ? static_cast<int16_t>(d[1]) : d[1];
  const bool wide = d[2] != 8;
  std::vector<uint16_t> table;
  const std::vector<uint8_t>& plain = c.Palette[channel];
  const std::vector<uint8_t>& segmented = c.SegmentedPalette[channel];
  if (!plain.empty()) {
    // Tables of 8-bit entries come one per byte or one per word (the low byte).
    const bool packed = !wide && static_cast<int64_t>(plain.size()) == entries;
    const int64_t available = std::min<int64_t>(entries, packed ? plain.size() : plain.size() / 2);
    table.resize(static_cast<size_t>(std::max<int64_t>(available, 0)));
    for (int64_t i = 0; i < available; ++i) {
      table[i] = packed ? plain[i] : Word(c, plain, i);
    }
  } else if (!segmented.empty()) {
    std::vector<uint16_t> words;
    if (wide) {
      for (int64_t i = 0; i < static_cast<int64_t>(segmented.size()) / 2; ++i) words.push_back(Word(c, segmented, i));
    } else {
      words.assign(segmented.begin(), segmented.end());
    }
    ExpandSegments(words, 0, -1, false, entries, table);
    if (static_cast<int64_t>(table.size()) > entries) table.resize(static_cast<size_t>(entries));
  }
  const size_t indexes = sixteen ? 65536 : 256;
  std::vector<uint8_t> out(indexes, 0);
  if (table.empty()) return out;
  for (size_t pattern = 0; pattern < indexes; ++pattern) {
    // The bitmap holds whole cells.
    const int64_t index = DICOMStoredValue(c, static_cast<uint32_t>(pattern), sixteen ? 16 : 8);
    const int64_t at = std::clamp<int64_t>(index - first, 0, static_cast<int64_t>(table.size()) - 1);
    out[pattern] = static_cast<uint8_t>(wide ? table[at] >> 8 : table[at] & 0xFF);
  }
  return out;
}

// 8-bit YBR_FULL through tables of the three products, each cut toward zero.
struct TYBRTables {
  int32_t RedCr[256], GreenCb[256], GreenCr[256], BlueCb[256];
  TYBRTables() {
    for (int i = 0; i < 256; ++i) {
      RedCr[i] = static_cast<int32_t>(1.4020 * i - 0.7010 * 255);
      GreenCb[i] = static_cast<int32_t>(0.3441 * i);
      GreenCr[i] = static_cast<int32_t>(0.7141 * i - 0.5291 * 255);
      BlueCb[i] = static_cast<int32_t>(1.7720 * i - 0.8859 * 255);
    }
  }
};

// The whole sum, cut toward zero after clamping to 0 .. top.
template <class T>
void ConvertFull(T* s, int64_t pixels, double top) {
  const auto clamp = [top](double v) { return static_cast<T>(v < 0 ? 0 : v > top ? top : v); };
  for (int64_t i = 0; i < pixels; ++i, s += 3) {
    const double y = s[0], cb = s[1], cr = s[2];
    s[0] = clamp(y + 1.4020 * cr - 0.7010 * top);
    s[1] = clamp(y - 0.3441 * cb - 0.7141 * cr + 0.5291 * top);
    s[2] = clamp(y + 1.7720 * cb - 0.8859 * top);
  }
}

}  // namespace

void ApplyDICOMPalette(TDICOMContext& c) {
  TIEBitmap colours;
  if (!colours.Allocate(c.Columns, c.Rows, ie24RGB)) return DICOMFail(c, "out of memory");
  const bool sixteen = c.Bitmap->PixelFormat() == ie16g;
  const std::vector<uint8_t> red = ChannelTable(c, 0, sixteen), green = ChannelTable(c, 1, sixteen),
                             blue = ChannelTable(c, 2, sixteen);
  for (int32_t y = 0; y < c.Rows; ++y) {
    const void* in = c.Bitmap->GetScanLine(y);
    auto* out = static_cast<uint8_t*>(colours.GetScanLine(y));
    for (int32_t x = 0; x < c.Columns; ++x, out += 3) {
      const size_t index = sixteen ? static_cast<const uint16_t*>(in)[x] : static_cast<const uint8_t*>(in)[x];
      out[0] = blue[index];
      out[1] = green[index];
      out[2] = red[index];
    }
  }
  colours.MoveDataTo(c.Bitmap);
}

void ConvertDICOMYBR(uint8_t* s, int64_t pixels, bool full) {
  if (full) return ConvertFull(s, pixels, 255.0);
  static const TYBRTables t;
  const auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  for (int64_t i = 0; i < pixels; ++i, s += 3) {
    const int32_t y = s[0], cb = s[1], cr = s[2];
    s[0] = clamp(y + t.RedCr[cr]);
    s[1] = clamp(y - t.GreenCb[cb] - t.GreenCr[cr]);
    s[2] = clamp(y + t.BlueCb[cb]);
  }
}

void ConvertDICOMYBR(uint16_t* s, int64_t pixels, int32_t bits) {
  ConvertFull(s, pixels, static_cast<double>((1 << bits) - 1));
}
