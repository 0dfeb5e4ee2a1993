// The records of an enhanced metafile walked within its bytes before libemf2svg reads them:
// libemf2svg trusts every size, count, offset and object index a record carries, so each is held
// here against the record that carries it; and it writes strings into its SVG unescaped, so they
// are marked in the copy it reads.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Metafile_private.h"

namespace graphics_detail {

namespace {

uint32_t U32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Smallest size in bytes of each record type (1 to 122), as its fixed fields need; 0 where a
// type has none to check.
constexpr uint16_t kMinimumSize[123] = {
    0,   88,  28,  28,  28,  28,  28,  32,  32,  16,   // 0-9
    16,  16,  16,  16,  20,  20,  12,  12,  12,  12,   // 10-19
    12,  12,  12,  32,  12,  12,  16,  16,  8,   24,   // 20-29
    24,  24,  24,  8,   12,  32,  36,  12,  28,  24,   // 30-39
    12,  28,  24,  24,  32,  40,  40,  40,  12,  16,   // 40-49
    20,  16,  8,   24,  16,  40,  28,  12,  12,  8,    // 50-59
    8,   8,   24,  24,  24,  8,   8,   12,  8,   0,    // 60-69
    12,  32,  40,  28,  28,  16,  100, 108, 128, 140,  // 70-79
    76,  80,  104, 76,  76,  28,  28,  28,  28,  28,   // 80-89
    32,  32,  28,  32,  32,  52,  40,  40,  12,  340,  // 90-99
    12,  12,  12,  28,  48,  16,  16,  0,   36,  16,   // 100-109
    20,  24,  20,  20,  108, 12,  108, 0,   36,  20,   // 110-119
    20,  24,  608,                                     // 120-122
};

// A string of a record, found while checking it: libemf2svg writes strings into its SVG as they
// are, face names into attributes and text into CDATA sections, so each is marked before it
// goes there (MarkStrings).
struct StringAt {
  size_t At;  // in the metafile
  uint32_t Chars;
  bool Wide;
  bool FaceName;
};

struct Rec {
  const uint8_t* At;
  uint32_t Size;
  uint32_t Type;
  size_t Offset;  // of the record in the metafile
  std::vector<StringAt>* Strings;
  uint32_t Get(uint32_t offset) const { return U32(At + offset); }
  // True when `count` items of `itemBytes` from `offset` lie inside the record.
  bool Holds(uint64_t offset, uint64_t count, uint64_t itemBytes) const {
    return offset <= Size && count <= (Size - offset) / std::max<uint64_t>(itemBytes, 1);
  }
};

std::string Claims(const char* what, uint64_t count, uint32_t size) {
  return "claims " + std::to_string(count) + " " + what + " in " + std::to_string(size) + " bytes";
}

// A region's data: a 32-byte header, then its rectangles.
std::string CheckRegion(const Rec& r, uint32_t at, uint32_t bytes) {
  if (bytes == 0) return {};
  if (!r.Holds(at, bytes, 1) || bytes < 32) return Claims("bytes of region", bytes, r.Size);
  const uint32_t rects = r.Get(at + 8);
  if (uint64_t{rects} * 16 > bytes - 32) return Claims("region rectangles", rects, bytes);
  return {};
}

// A bitmap given by the offsets and sizes of its header and its rows; none when both are 0.
std::string CheckBitmap(const Rec& r, uint32_t fields, BitmapBudget& budget) {
  const uint32_t offInfo = r.Get(fields), infoBytes = r.Get(fields + 4);
  const uint32_t offBits = r.Get(fields + 8), bitsBytes = r.Get(fields + 12);
  if (infoBytes == 0 && bitsBytes == 0) return {};
  if (offInfo < 8 || !r.Holds(offInfo, infoBytes, 1) || !r.Holds(offBits, bitsBytes, 1)) {
    return "places its bitmap outside its " + std::to_string(r.Size) + " bytes";
  }
  return CheckDib(r.At + offInfo, infoBytes, bitsBytes, budget, nullptr);
}

// Text of `chars` characters of `charBytes` each at `offString`, with advances at `offDx`.
std::string CheckText(const Rec& r, uint32_t emrText, bool wide) {
  const uint32_t chars = r.Get(emrText + 8), offString = r.Get(emrText + 12);
  const uint32_t options = r.Get(emrText + 16), offDx = r.Get(emrText + 36);
  if (chars == 0) return {};
  if (!r.Holds(offString, chars, wide ? 2 : 1)) return Claims("characters", chars, r.Size);
  if (offDx != 0 && !r.Holds(offDx, chars, (options & 0x2000) != 0 ? 8 : 4)) {
    return Claims("character advances", chars, r.Size);
  }
  r.Strings->push_back({r.Offset + offString, chars, wide, false});
  return {};
}

// An object index that a record creates or uses: below the header's handle count; a stock
// object (high bit) where `stock` allows one.
std::string CheckHandle(uint32_t index, uint32_t handles, bool stock) {
  if (stock && (index & 0x80000000u) != 0) {
    if ((index & 0x7FFFFFFFu) <= 0x13) return {};
  } else if (index != 0 && index < handles) {
    return {};
  }
  return "names object " + std::to_string(index) + " of a table of " + std::to_string(handles);
}

std::string CheckRecord(const Rec& r, uint32_t handles, BitmapBudget& budget) {
  const uint32_t s = r.Size;
  switch (r.Type) {
    case 2: case 3: case 4: case 5: case 6:  // polybeziers, polygons, polylines
      return r.Holds(28, r.Get(24), 8) ? std::string() : Claims("points", r.Get(24), s);
    case 85: case 86: case 87: case 88: case 89:
      return r.Holds(28, r.Get(24), 4) ? std::string() : Claims("points", r.Get(24), s);
    case 7: case 8: case 90: case 91: {  // polypolylines and polypolygons
      const uint32_t parts = r.Get(24), points = r.Get(28);
      const uint64_t pointBytes = r.Type < 90 ? 8 : 4;
      if (!r.Holds(32, parts, 4)) return Claims("polygons", parts, s);
      if (!r.Holds(32 + uint64_t{parts} * 4, points, pointBytes)) return Claims("points", points, s);
      uint64_t counted = 0;
      for (uint32_t i = 0; i < parts; ++i) counted += r.Get(32 + 4 * i);
      return counted <= points ? std::string() : Claims("points in its polygons", counted, s);
    }
    case 56:  // POLYDRAW: points, then one type byte each
      return r.Holds(28, r.Get(24), 9) ? std::string() : Claims("points", r.Get(24), s);
    case 92:
      return r.Holds(28, r.Get(24), 5) ? std::string() : Claims("points", r.Get(24), s);
    case 14:  // EOF: palette entries
      return r.Get(8) == 0 || r.Holds(r.Get(12), r.Get(8), 4) ? std::string() : Claims("palette entries", r.Get(8), s);
    case 49:  // CREATEPALETTE
      if (!r.Holds(16, U16(r.At + 14), 4)) return Claims("palette entries", U16(r.At + 14), s);
      return CheckHandle(r.Get(8), handles, false);
    case 50:  // SETPALETTEENTRIES
      if (!r.Holds(20, r.Get(16), 4)) return Claims("palette entries", r.Get(16), s);
      return CheckHandle(r.Get(8), handles, false);
    case 51: case 100: case 101: case 111:  // palette and colour-space objects in use
      return CheckHandle(r.Get(8), handles, false);
    case 37: case 40: case 48:  // SELECTOBJECT, DELETEOBJECT, SELECTPALETTE
      return CheckHandle(r.Get(8), handles, true);
    case 82:  // EXTCREATEFONTINDIRECTW: a face name of 32 characters at 40
      r.Strings->push_back({r.Offset + 40, 32, true, true});
      return CheckHandle(r.Get(8), handles, false);
    case 38: case 39: case 99: case 122:  // objects made from fixed fields
      return CheckHandle(r.Get(8), handles, false);
    case 93: case 94: {  // pattern brushes
      const std::string why = CheckHandle(r.Get(8), handles, false);
      return why.empty() ? CheckBitmap(r, 16, budget) : why;
    }
    case 95: {  // EXTCREATEPEN: style entries after the fixed fields, an optional pattern
      if (!r.Holds(52, r.Get(48), 4)) return Claims("style entries", r.Get(48), s);
      const std::string why = CheckHandle(r.Get(8), handles, false);
      return why.empty() ? CheckBitmap(r, 12, budget) : why;
    }
    case 70: case 102:  // GDICOMMENT, GLSRECORD
      return r.Holds(12, r.Get(8), 1) ? std::string() : Claims("bytes of data", r.Get(8), s);
    case 103:
      return r.Holds(28, r.Get(24), 1) ? std::string() : Claims("bytes of data", r.Get(24), s);
    case 105: case 106:  // escapes
      return r.Holds(16, r.Get(12), 1) ? std::string() : Claims("bytes of data", r.Get(12), s);
    case 110:
      return r.Holds(20, uint64_t{r.Get(12)} + r.Get(16), 1) ? std::string() : Claims("bytes of data", r.Get(16), s);
    case 112: case 113:  // SETICMPROFILE
      return r.Holds(20, uint64_t{r.Get(12)} + r.Get(16), 1) ? std::string() : Claims("bytes of profile", r.Get(16), s);
    case 121:
      return r.Holds(24, uint64_t{r.Get(16)} + r.Get(20), 1) ? std::string() : Claims("bytes of profile", r.Get(20), s);
    case 119:  // SETLINKEDUFIS
      return r.Holds(12, r.Get(8), 8) ? std::string() : Claims("linked fonts", r.Get(8), s);
    case 71: {  // FILLRGN
      const std::string why = CheckHandle(r.Get(28), handles, true);
      return why.empty() ? CheckRegion(r, 32, r.Get(24)) : why;
    }
    case 72: {  // FRAMERGN
      const std::string why = CheckHandle(r.Get(28), handles, true);
      return why.empty() ? CheckRegion(r, 40, r.Get(24)) : why;
    }
    case 73: case 74:  // INVERTRGN, PAINTRGN
      return CheckRegion(r, 28, r.Get(24));
    case 75:  // EXTSELECTCLIPRGN
      return CheckRegion(r, 16, r.Get(8));
    case 76: case 77: case 114: case 116:  // blits with an optional source bitmap
      return CheckBitmap(r, 84, budget);
    case 78: {  // MASKBLT: source and mask
      const std::string why = CheckBitmap(r, 84, budget);
      return why.empty() ? CheckBitmap(r, 112, budget) : why;
    }
    case 79: {  // PLGBLT
      const std::string why = CheckBitmap(r, 96, budget);
      return why.empty() ? CheckBitmap(r, 124, budget) : why;
    }
    case 80: case 81:  // SETDIBITSTODEVICE, STRETCHDIBITS
      return CheckBitmap(r, 48, budget);
    case 83: case 84:  // EXTTEXTOUTA, EXTTEXTOUTW
      return CheckText(r, 36, r.Type == 84);
    case 96: case 97: {  // POLYTEXTOUTA, POLYTEXTOUTW: one text record each
      const uint32_t strings = r.Get(36);
      if (!r.Holds(40, strings, 40)) return Claims("strings", strings, s);
      for (uint32_t i = 0; i < strings; ++i) {
        const std::string why = CheckText(r, 40 + 40 * i, r.Type == 97);
        if (!why.empty()) return why;
      }
      return {};
    }
    case 108: {  // SMALLTEXTOUT: a rectangle unless told not, then the characters
      const uint32_t chars = r.Get(16), options = r.Get(20);
      const uint32_t at = (options & 0x100) != 0 ? 36 : 52;
      const bool wide = (options & 0x200) == 0;
      if (!r.Holds(at, chars, wide ? 2 : 1)) return Claims("characters", chars, s);
      r.Strings->push_back({r.Offset + at, chars, wide, false});
      return {};
    }
    case 118: {  // GRADIENTFILL: vertices, then triangles or rectangles of vertex indexes
      const uint32_t vertices = r.Get(24), shapes = r.Get(28), mode = r.Get(32);
      const uint32_t corners = mode == 2 ? 3 : 2;
      if (!r.Holds(36, vertices, 16)) return Claims("vertices", vertices, s);
      const uint64_t at = 36 + uint64_t{vertices} * 16;
      if (!r.Holds(at, shapes, corners * 4)) return Claims("shapes", shapes, s);
      for (uint64_t i = 0; i < uint64_t{shapes} * corners; ++i) {
        if (r.Get(static_cast<uint32_t>(at + 4 * i)) >= vertices) return "names a vertex past its " + std::to_string(vertices);
      }
      return {};
    }
    default:
      return {};
  }
}

// In text, "]]>" would end its CDATA section: its ">" becomes a single right angle quotation
// mark (a space in 8-bit text); control characters become spaces. In a face name, the
// characters that could end its attribute become underscores.
void MarkStrings(uint8_t* data, size_t size, const std::vector<StringAt>& strings) {
  for (const StringAt& s : strings) {
    const size_t unit = s.Wide ? 2 : 1;
    if (s.At > size || s.Chars > (size - s.At) / unit) continue;
    uint8_t* p = data + s.At;
    const auto get = [&](size_t i) -> uint32_t { return s.Wide ? U16(p + 2 * i) : p[i]; };
    const auto set = [&](size_t i, uint32_t c) {
      if (s.Wide) {
        p[2 * i] = static_cast<uint8_t>(c);
        p[2 * i + 1] = static_cast<uint8_t>(c >> 8);
      } else {
        p[i] = static_cast<uint8_t>(c);
      }
    };
    for (size_t i = 0; i < s.Chars; ++i) {
      const uint32_t c = get(i);
      if (s.FaceName) {
        if (c == 0) break;
        if (c < 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&') set(i, '_');
      } else if (c > 0 && c < 0x20) {
        set(i, ' ');
      } else if (c == '>' && i >= 2 && get(i - 1) == ']' && get(i - 2) == ']') {
        set(i, s.Wide ? 0x203A : ' ');
      }
    }
  }
}

// True when the header holds its optional fields up to byte `end`.
bool HasHeaderExtension(const uint8_t* header, uint32_t headerSize, uint32_t end) {
  if (headerSize < end) return false;
  // Writers put the description right after the fields they know: one at 88 or 100 means the
  // header has no fields from there on, and its text would be read as them.
  const uint32_t chars = U32(header + 60), offDescription = U32(header + 64);
  return chars == 0 || offDescription == 0 || offDescription >= end;
}

}  // namespace

std::string PrepareEmf(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (size < 88 || U32(data) != 1) return "EMF header is cut short";
  const uint32_t headerSize = U32(data + 4);
  if (headerSize < 88 || headerSize > size || headerSize % 4 != 0) {
    return "EMF header claims " + std::to_string(headerSize) + " bytes of " + std::to_string(size);
  }
  const Rec header{data, headerSize, 1, 0, nullptr};
  const uint32_t handles = U16(data + 56);
  if (!header.Holds(U32(data + 64), U32(data + 60), 2) && U32(data + 60) != 0) {
    return "EMF header " + Claims("description characters", U32(data + 60), headerSize);
  }
  if (HasHeaderExtension(data, headerSize, 100) && U32(data + 88) != 0 &&
      !header.Holds(U32(data + 92), U32(data + 88), 1)) {
    return "EMF header " + Claims("bytes of pixel format", U32(data + 88), headerSize);
  }
  BitmapBudget budget;
  std::vector<StringAt> strings;
  size_t at = headerSize;
  uint32_t records = 1;
  for (bool ended = false; !ended && size - at >= 8;) {
    const Rec r{data + at, U32(data + at + 4), U32(data + at), at, &strings};
    const std::string where = "EMF record " + std::to_string(records + 1) + " (type " + std::to_string(r.Type) + ") ";
    if (r.Size < 8 || r.Size % 4 != 0 || r.Size > size - at) {
      return where + "claims " + std::to_string(r.Size) + " bytes where " + std::to_string(size - at) + " remain";
    }
    if (r.Type == 1) return where + "is a second header";
    if (r.Type < 123 && r.Size < kMinimumSize[r.Type]) {
      return where + "has " + std::to_string(r.Size) + " bytes, fewer than its " +
             std::to_string(kMinimumSize[r.Type]);
    }
    const std::string why = CheckRecord(r, handles, budget);
    if (!why.empty()) return where + why;
    ended = r.Type == 14;
    at += r.Size;
    ++records;
  }
  // The copy ends with the records walked, and its header says so. GDI starts every playing
  // with window and viewport extents of 1 x 1, which libemf2svg leaves at 0 until a record sets
  // them (a metafile that sets only its window then draws everything at one point): they are
  // set first.
  static constexpr uint8_t kExtents[] = {9, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                         11, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  out.assign(data, data + headerSize);
  out.insert(out.end(), kExtents, kExtents + sizeof kExtents);
  out.insert(out.end(), data + headerSize, data + at);
  for (StringAt& string : strings) string.At += sizeof kExtents;
  MarkStrings(out.data(), out.size(), strings);
  Set32(out.data() + 48, static_cast<uint32_t>(out.size()));
  Set32(out.data() + 52, records + 2);
  return {};
}

}  // namespace graphics_detail
