// The records of a Windows metafile walked within its bytes before libwmf reads them. libwmf
// trusts the counts a record carries, the header's largest record and the bitmaps' sizes; here
// every claim is held against the bytes that carry it, and the copy libwmf gets is rebuilt
// record by record with a header that tells the truth.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics/Metafile_private.h"

namespace graphics_detail {

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string Hex(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

// Fewest parameter words of the records that libwmf reads at fixed places.
struct MinimumWords {
  uint16_t Function;
  uint8_t Words;
};
constexpr MinimumWords kMinimumWords[] = {
    {0x0103, 1},  {0x0102, 1},  {0x0201, 2},  {0x0209, 2},  {0x0104, 1},  {0x0106, 1},  {0x0107, 1},
    {0x012E, 1},  {0x0108, 1},  {0x020A, 2},  {0x0231, 2},  {0x0105, 1},  {0x0127, 1},  {0x012D, 1},
    {0x01F0, 1},  {0x0234, 1},  {0x012C, 1},  {0x020B, 2},  {0x020C, 2},  {0x020D, 2},  {0x020E, 2},
    {0x020F, 2},  {0x0211, 2},  {0x0410, 4},  {0x0412, 4},  {0x0220, 2},  {0x0415, 4},  {0x0416, 4},
    {0x0213, 2},  {0x0214, 2},  {0x041B, 4},  {0x0418, 4},  {0x061C, 6},  {0x0817, 8},  {0x081A, 8},
    {0x0830, 8},  {0x041F, 4},  {0x0419, 4},  {0x0548, 5},  {0x061D, 6},  {0x0228, 2},  {0x0429, 4},
    {0x012A, 1},  {0x012B, 1},  {0x02FA, 5},  {0x02FC, 4},  {0x02FB, 9},  {0x0139, 1},  {0x0324, 1},
    {0x0325, 1},  {0x0538, 1},  {0x0521, 1},  {0x0A32, 4},  {0x0626, 2},  {0x00F7, 2},  {0x0037, 2},
    {0x0436, 2},  {0x0F43, 11}, {0x0B41, 10}, {0x0940, 8},  {0x0D33, 9},  {0x0142, 2},  {0x0922, 8},
    {0x0B23, 10},  {0x01F9, 5},  {0x06FF, 10},
};

// Where a record's object index must name a slot of the object table.
struct ObjectIndexes {
  uint16_t Function;
  uint8_t Count;
};
constexpr ObjectIndexes kObjectIndexes[] = {
    {0x012D, 1}, {0x01F0, 1}, {0x0234, 1}, {0x012C, 1}, {0x0228, 2}, {0x0429, 2}, {0x012A, 1}, {0x012B, 1},
};

// A pattern in the older device-dependent form: a 10-byte header, then height rows of
// widthBytes bytes.
std::string CheckBitmap16(const uint8_t* p, size_t size, BitmapBudget& budget) {
  if (size < 10) return "has a bitmap header cut short";
  const int64_t width = static_cast<int16_t>(U16(p + 2)), height = static_cast<int16_t>(U16(p + 4));
  const int64_t widthBytes = static_cast<int16_t>(U16(p + 6));
  const int planes = p[8], bits = p[9];
  if (width <= 0 || height <= 0 || widthBytes <= 0 || planes != 1 || (bits != 1 && bits != 4 && bits != 8 &&
                                                                        bits != 16 && bits != 24 && bits != 32)) {
    return "has a bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
           std::to_string(bits) + " bits in " + std::to_string(planes) + " planes";
  }
  if (widthBytes * 8 < width * bits || widthBytes * height > static_cast<int64_t>(size - 10)) {
    return "claims a " + std::to_string(width) + " x " + std::to_string(height) + " bitmap in " +
           std::to_string(widthBytes * height) + " bytes where " + std::to_string(size - 10) + " remain";
  }
  return budget.Take(width * height);
}

// True when the bytes start with the size of a device-independent bitmap header of any version.
bool IsDibHeader(const uint8_t* p, size_t size) {
  if (size < 4) return false;
  const uint32_t header = U32(p);
  return header == 12 || header == 16 || header == 40 || header == 52 || header == 56 || header == 64 ||
         header == 108 || header == 124;
}

// A bitmap of at most 8 bits per pixel whose header gives a colour count of 0 (or more than its
// pixels can name) has one colour per pixel value; libwmf takes the count as it stands and reads
// the table as rows (a one-bit pattern came out inverted, two rows down). The copy states the
// count. `dib` is a checked packed bitmap.
void StateColourCount(uint8_t* dib) {
  if (U32(dib) < 40) return;
  const uint32_t bits = U16(dib + 14), compression = U32(dib + 16), colours = U32(dib + 32);
  if (bits > 8 || (compression != 0 && compression != 1 && compression != 2)) return;
  const uint32_t most = 1u << bits;
  if (colours != 0 && colours <= most) return;
  Set32(dib + 32, most);
}

// libwmf writes a metafile's strings into its SVG as they are. So that no string can end an
// element or open one, the two characters that could are marked here with bytes that text never
// holds (kWmfTextLess, kWmfTextAmpersand), which the SVG then gets back as entities; other
// control bytes are drawn as spaces.
void MarkText(uint8_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '<') {
      text[i] = kWmfTextLess;
    } else if (text[i] == '&') {
      text[i] = kWmfTextAmpersand;
    } else if (text[i] < 0x20 && text[i] != 0) {
      text[i] = ' ';
    }
  }
}

// A face name goes into an attribute: the characters that could end it become underscores.
void MarkFaceName(uint8_t* name, size_t length) {
  for (size_t i = 0; i < length && name[i] != 0; ++i) {
    if (name[i] < 0x20 || name[i] == '"' || name[i] == '<' || name[i] == '>' || name[i] == '&' || name[i] == ';') {
      name[i] = '_';
    }
  }
}

struct Record {
  const uint8_t* At;
  uint32_t Words;  // parameter words
  uint16_t Function;
  uint16_t Word(uint32_t i) const { return U16(At + 6 + 2 * size_t{i}); }
  const uint8_t* Params() const { return At + 6; }
  size_t ParamBytes() const { return size_t{Words} * 2; }
};

// Checks one record; appends what libwmf is to read of it.
std::string CheckRecord(const Record& r, uint16_t objects, BitmapBudget& budget, std::vector<uint8_t>& out) {
  const uint16_t f = r.Function;
  for (const MinimumWords& m : kMinimumWords) {
    if (m.Function == f && r.Words < m.Words) {
      return "has " + std::to_string(r.Words) + " parameter words, fewer than its " + std::to_string(m.Words);
    }
  }
  for (const ObjectIndexes& o : kObjectIndexes) {
    if (o.Function != f) continue;
    for (uint32_t i = 0; i < o.Count; ++i) {
      if (r.Word(i) >= objects) {
        return "names object " + std::to_string(r.Word(i)) + " of a table of " + std::to_string(objects);
      }
    }
  }
  const uint64_t words = r.Words;
  const auto need = [&](uint64_t wanted, const char* what) -> std::string {
    if (wanted <= words) return {};
    return "claims " + std::string(what) + " of " + std::to_string(wanted) + " words in " + std::to_string(words);
  };
  std::string why;
  const size_t start = out.size();
  out.insert(out.end(), r.At, r.At + 6 + r.ParamBytes());
  // A packed bitmap at `offset` in the parameters, checked, its colour count told in the copy.
  const auto packed = [&](size_t offset) {
    std::string bad = CheckPackedDib(r.Params() + offset, r.ParamBytes() - offset, budget);
    if (bad.empty()) StateColourCount(out.data() + start + 6 + offset);
    return bad;
  };
  switch (f) {
    case 0x0324:  // POLYGON
    case 0x0325:  // POLYLINE
      why = need(1 + uint64_t{r.Word(0)} * 2, "points");
      break;
    case 0x0538: {  // POLYPOLYGON
      const uint32_t polygons = r.Word(0);
      if ((why = need(1 + uint64_t{polygons}, "polygon counts")).empty()) {
        uint64_t points = 0;
        for (uint32_t i = 0; i < polygons; ++i) points += r.Word(1 + i);
        why = need(1 + uint64_t{polygons} + 2 * points, "points");
      }
      break;
    }
    case 0x0521:  // TEXTOUT
      if ((why = need(1 + (uint64_t{r.Word(0)} + 1) / 2 + 2, "text")).empty()) {
        MarkText(out.data() + start + 6 + 2, r.Word(0));
      }
      break;
    case 0x0A32: {  // EXTTEXTOUT: y, x, count, options, [rectangle], text, [advances]
      const uint64_t count = r.Word(2);
      const uint64_t text = 4 + ((r.Word(3) & 0x0006) != 0 ? 4 : 0) + (count + 1) / 2;
      if (!(why = need(text, "text")).empty()) break;
      MarkText(out.data() + start + 6 + 2 * (text - (count + 1) / 2), count);
      // Advances, when there are any, for every character: missing ones are 0.
      if (words > text && words < text + count) {
        out.resize(out.size() + 2 * static_cast<size_t>(text + count - words), 0);
      }
      break;
    }
    case 0x02FB: {  // CREATEFONTINDIRECT: 18 bytes, then a face name of at most 32 bytes
      const size_t face = 18, faceEnd = std::min<size_t>(r.ParamBytes(), face + 32);
      const uint8_t* p = r.Params();
      MarkFaceName(out.data() + start + 6 + face, faceEnd - face);
      if (std::find(p + face, p + faceEnd, 0) == p + faceEnd) {
        // The name ends within its 32 bytes, whatever the record holds.
        out.resize(start + 6 + face + 32, 0);
        out.back() = 0;
      } else if (r.ParamBytes() < face + 32) {
        out.resize(start + 6 + face + 32, 0);
      }
      break;
    }
    case 0x0626:  // ESCAPE: function, byte count, data
      why = need(2 + (uint64_t{r.Word(1)} + 1) / 2, "escape data");
      break;
    case 0x00F7:  // CREATEPALETTE: version, count, entries
    case 0x0037:  // SETPALENTRIES: start, count, entries
    case 0x0436:  // ANIMATEPALETTE
      why = need(2 + 2 * uint64_t{r.Word(1)}, "palette entries");
      break;
    case 0x06FF: {  // CREATEREGION: 10 words, then scans of count, top, bottom, count values, count
      const uint32_t scans = r.Word(5);
      uint64_t at = 10;
      for (uint32_t i = 0; i < scans && why.empty(); ++i) {
        if ((why = need(at + 1, "scans")).empty()) {
          at += 4 + uint64_t{r.Word(static_cast<uint32_t>(at))};
          why = need(at, "scans");
        }
      }
      break;
    }
    case 0x0F43:  // STRETCHDIB
      why = packed(22);
      break;
    case 0x0B41:  // DIBSTRETCHBLT; 11 words without a bitmap
      if (words != 11) why = packed(20);
      break;
    case 0x0940:  // DIBBITBLT; 9 words without a bitmap
      if (words != 9) why = packed(16);
      break;
    case 0x0D33:  // SETDIBTODEV
      why = packed(18);
      break;
    case 0x0142:  // DIBCREATEPATTERNBRUSH: style, usage, then a bitmap
      // Writers give a device-independent bitmap whatever the style, BS_PATTERN too; the older
      // form, which starts with a type of 0 and a width, can never read as a header size.
      why = r.Word(0) == 3 && !IsDibHeader(r.Params() + 4, r.ParamBytes() - 4)
                ? CheckBitmap16(r.Params() + 4, r.ParamBytes() - 4, budget)
                : packed(4);
      break;
    case 0x0922:  // BITBLT of the older form; 9 words without a bitmap
      if (words != 9) why = CheckBitmap16(r.Params() + 16, r.ParamBytes() - 16, budget);
      break;
    case 0x0B23:  // STRETCHBLT of the older form; 11 words without a bitmap
      if (words != 11) why = CheckBitmap16(r.Params() + 20, r.ParamBytes() - 20, budget);
      break;
    case 0x01F9:  // CREATEPATTERNBRUSH: a bitmap header, 18 reserved bytes, then the rows
      if (r.ParamBytes() < 28) {
        why = "is cut short";
      } else {
        std::vector<uint8_t> joined(r.Params(), r.Params() + 10);
        joined.insert(joined.end(), r.Params() + 28, r.Params() + r.ParamBytes());
        why = CheckBitmap16(joined.data(), joined.size(), budget);
      }
      break;
    default:
      break;
  }
  if (out.size() != start + 6 + r.ParamBytes()) Set32(out.data() + start, static_cast<uint32_t>((out.size() - start) / 2));
  return why;
}

}  // namespace

std::string PrepareWmf(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  const size_t headerAt = size >= 4 && U32(data) == 0x9AC6CDD7u ? 22 : 0;
  if (size < headerAt + 18) return "WMF header is cut short";
  const uint8_t* header = data + headerAt;
  const uint16_t objects = U16(header + 10);
  out.assign(data, header + 18);
  BitmapBudget budget;
  size_t at = headerAt + 18;
  uint32_t largest = 3;
  bool ended = false;
  for (uint64_t index = 1; at < size && !ended; ++index) {
    // Bytes after the last whole record that cannot hold another one are not part of it.
    if (size - at < 6) break;
    Record r{data + at, 0, U16(data + at + 4)};
    const uint32_t total = U32(data + at);
    const std::string where = "WMF record " + std::to_string(index) + " (function " + Hex(r.Function) + ") ";
    if (total < 3 || total > (size - at) / 2) {
      return where + "claims " + std::to_string(total) + " words where " + std::to_string((size - at) / 2) + " remain";
    }
    r.Words = total - 3;
    if (r.Function == 0) {
      ended = true;
    } else {
      const size_t before = out.size();
      const std::string why = CheckRecord(r, objects, budget, out);
      if (!why.empty()) return where + why;
      largest = std::max(largest, static_cast<uint32_t>((out.size() - before) / 2));
    }
    at += size_t{total} * 2;
  }
  Put16(out, 3);
  Put16(out, 0);
  Put16(out, 0);
  uint8_t* h = out.data() + headerAt;
  Set32(h + 6, static_cast<uint32_t>((out.size() - headerAt) / 2));
  h[12] = static_cast<uint8_t>(largest);
  h[13] = static_cast<uint8_t>(largest >> 8);
  h[14] = static_cast<uint8_t>(largest >> 16);
  h[15] = static_cast<uint8_t>(largest >> 24);
  return {};
}

}  // namespace graphics_detail
