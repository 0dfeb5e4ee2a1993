// JPEG 2000: the JP2 file's boxes that decide how the code stream's components become a picture,
// walked by our own bounded reader before OpenJPEG reads any of them.
#include <algorithm>

#include "iesrc/codecs/iej2000_private.h"

namespace {

struct TBox {
  uint32_t Type = 0;
  int64_t Body = 0;  // first byte after the box header
  int64_t End = 0;
};

// The box at `at`, inside [at, limit); false when its length does not fit.
bool BoxAt(TJ2KBytes& in, int64_t at, int64_t limit, TBox& box) {
  uint8_t b[16];
  if (at > limit - 8 || !in.At(at, b, 8)) return false;
  uint64_t length = J2KBigEndian32(b);
  int64_t header = 8;
  if (length == 1) {
    if (at > limit - 16 || !in.At(at + 8, b + 8, 8)) return false;
    length = (uint64_t{J2KBigEndian32(b + 8)} << 32) | J2KBigEndian32(b + 12);
    header = 16;
  } else if (length == 0) {
    length = static_cast<uint64_t>(limit - at);
  }
  if (length < static_cast<uint64_t>(header) || length > static_cast<uint64_t>(limit - at)) return false;
  box.Type = J2KBigEndian32(b + 4);
  box.Body = at + header;
  box.End = at + static_cast<int64_t>(length);
  return true;
}

constexpr uint32_t Tag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// The boxes of the header box that decide how components become a picture. Malformed ones are
// left out here; OpenJPEG reports them when it reads the same boxes.
void ReadHeaderBox(TJ2KBytes& in, const TBox& header, TJP2Boxes& boxes) {
  TBox box;
  for (int64_t at = header.Body; BoxAt(in, at, header.End, box); at = box.End) {
    const int64_t size = box.End - box.Body;
    if (box.Type == Tag("colr") && !boxes.HasColour && size >= 3) {
      uint8_t b[3 + 4 + 28] = {};
      if (!in.At(box.Body, b, std::min<int64_t>(size, sizeof b))) continue;
      boxes.HasColour = true;
      boxes.Method = b[0];
      if (b[0] == 1 && size >= 7) {
        boxes.EnumCS = J2KBigEndian32(b + 3);
        if (boxes.EnumCS == 14 && size == 35) {
          boxes.LabDefaults = false;
          for (int i = 0; i < 7; ++i) boxes.Lab[i] = J2KBigEndian32(b + 7 + 4 * i);
        }
      }
    } else if (box.Type == Tag("pclr") && !boxes.HasPalette && size >= 3) {
      uint8_t b[3];
      if (!in.At(box.Body, b, 3)) continue;
      const int32_t columns = b[2];
      if (columns < 1 || size < 3 + columns) continue;
      boxes.PaletteDepth.resize(static_cast<size_t>(columns));
      if (!in.At(box.Body + 3, boxes.PaletteDepth.data(), columns)) continue;
      boxes.HasPalette = true;
      boxes.PaletteEntries = J2KBigEndian16(b);
    } else if (box.Type == Tag("cmap") && boxes.Mapping.empty()) {
      for (int64_t p = box.Body; p + 4 <= box.End; p += 4) {
        uint8_t b[4];
        if (!in.At(p, b, 4)) break;
        boxes.Mapping.push_back({J2KBigEndian16(b), b[2], b[3]});
      }
    } else if (box.Type == Tag("cdef") && !boxes.HasChannels && size >= 2) {
      uint8_t b[6];
      if (!in.At(box.Body, b, 2)) continue;
      const int64_t n = J2KBigEndian16(b);
      if (n < 1 || size < 2 + 6 * n) continue;
      boxes.HasChannels = true;
      for (int64_t i = 0; i < n; ++i) {
        if (!in.At(box.Body + 2 + 6 * i, b, 6)) break;
        boxes.Channels.push_back({J2KBigEndian16(b), J2KBigEndian16(b + 2), J2KBigEndian16(b + 4)});
      }
    }
  }
}

}  // namespace

bool J2KReadBoxes(TStream* stream, int64_t start, TJP2Boxes& boxes, int64_t& codeStart, int64_t& codeEnd,
                  std::string& why) {
  TJ2KBytes in(stream, stream->Size());
  bool header = false;
  TBox box;
  for (int64_t at = start; BoxAt(in, at, in.End(), box); at = box.End) {
    if (box.Type == Tag("jp2h") && !header) {
      header = true;
      ReadHeaderBox(in, box, boxes);
    } else if (box.Type == Tag("jp2c")) {
      codeStart = box.Body;
      codeEnd = box.End;
      return true;
    }
  }
  why = "a JP2 box runs past the data, or there is no code stream";
  return false;
}
