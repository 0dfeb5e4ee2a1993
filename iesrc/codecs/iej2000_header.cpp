// JPEG 2000: our own bounded parse of a code stream's headers before OpenJPEG reads any of it.
// OpenJPEG sizes its tables from the headers and trusts every length, so a few hundred bytes can
// make it spend seconds and gigabytes; here the claims are held against the bytes that carry them
// and the stream it is shown ends where the chain of tile-parts holds.
#include <algorithm>

#include "iesrc/codecs/iej2000_private.h"
#include "platform/rtl/Numbers.h"

namespace {

// Every tile has at least one tile-part: its start and data markers.
constexpr int64_t kTilePartBytes = 14;

constexpr uint16_t kSOC = 0xFF4F, kSIZ = 0xFF51, kCOD = 0xFF52, kCOC = 0xFF53, kPPM = 0xFF60, kPPT = 0xFF61,
                   kSOT = 0xFF90, kSOD = 0xFF93, kEOC = 0xFFD9;

// Markers OpenJPEG has a place for in the main header; an unknown one it skips word by word up
// to the next marker it knows, and so do we, so that both see the same segments.
enum class TPlace { Unknown, MainHeader, Elsewhere };
TPlace PlaceOf(uint16_t m) {
  switch (m) {
    case kSOT: case kCOD: case kCOC: case 0xFF5E: case 0xFF5C: case 0xFF5D: case 0xFF5F: case 0xFF55:
    case 0xFF57: case 0xFF60: case 0xFF63: case 0xFF64: case 0xFF74: case 0xFF78: case 0xFF50: case 0xFF59:
    case 0xFF75: case 0xFF77:
      return TPlace::MainHeader;
    case kSIZ: case 0xFF58: case 0xFF61: case 0xFF91:
      return TPlace::Elsewhere;
    default:
      return TPlace::Unknown;
  }
}

struct TParse {
  TJ2KSize Size;
  uint64_t TilesX = 0, TilesY = 0;
  uint32_t TileW = 0, TileH = 0;
  int64_t SizeLength = 0;
  std::string Why;
};

// SPcod / SPcoc: false when OpenJPEG would refuse the values too.
bool ReadStyle(const uint8_t* p, int64_t size, bool precincts, TJ2KCoding& c) {
  if (size < 5) return false;
  c.Levels = p[0];
  c.BlockW = p[1] + 2u;
  c.BlockH = p[2] + 2u;
  if (c.Levels > 32 || c.BlockW > 10 || c.BlockH > 10 || c.BlockW + c.BlockH > 12) return false;
  for (uint32_t r = 0; r <= c.Levels; ++r) {
    c.PrecinctW[r] = c.PrecinctH[r] = 15;
    if (!precincts) continue;
    if (size < 5 + r + 1) return false;
    c.PrecinctW[r] = p[5 + r] & 15;
    c.PrecinctH[r] = p[5 + r] >> 4;
    if (r > 0 && (c.PrecinctW[r] == 0 || c.PrecinctH[r] == 0)) return false;
  }
  return true;
}

// A COD or COC segment's body applied to `codings` (one per component).
bool ApplyCodingSegment(uint16_t marker, const uint8_t* p, int64_t size, std::vector<TJ2KCoding>& codings,
                        std::vector<bool>& fromCOC) {
  const size_t components = codings.size();
  if (marker == kCOD) {
    if (size < 5) return false;
    const uint32_t layers = J2KBigEndian16(p + 2);
    if (layers == 0) return false;
    TJ2KCoding c;
    if (!ReadStyle(p + 5, size - 5, (p[0] & 1) != 0, c)) return false;
    for (size_t i = 0; i < components; ++i) {
      if (!fromCOC[i]) codings[i] = c;
      codings[i].Layers = layers;
    }
    return true;
  }
  const int64_t indexBytes = components <= 256 ? 1 : 2;
  if (size < indexBytes + 1) return false;
  const size_t index = indexBytes == 1 ? p[0] : J2KBigEndian16(p);
  if (index >= components) return false;
  TJ2KCoding c;
  c.Layers = codings[index].Layers;
  if (!ReadStyle(p + indexBytes + 1, size - indexBytes - 1, (p[indexBytes] & 1) != 0, c)) return false;
  codings[index] = c;
  fromCOC[index] = true;
  return true;
}

struct TSegment {
  uint16_t Marker;
  int64_t Body, Size;
};

// The markers of a header from `at` up to the one that ends it (SOT for the main header, SOD for
// a tile-part's), within `limit`; the coding segments land in `coding`, and the bytes of packed
// packet headers, the only coded data a header carries, are added to `packed`. Returns the
// position of the ending marker, or -1 with `why` when the header is malformed.
int64_t WalkHeader(TJ2KBytes& in, int64_t at, int64_t limit, bool main, std::vector<TSegment>& coding,
                   int64_t& packed, std::string& why) {
  uint8_t b[4];
  const uint16_t last = main ? kSOT : kSOD;
  while (true) {
    if (at > limit - 2 || !in.At(at, b, 2)) return why = "the header ends early", -1;
    uint16_t marker = J2KBigEndian16(b);
    if (marker == last) return at;
    if (marker < 0xFF00) return why = "a marker was expected at byte " + std::to_string(at), -1;
    if (main && PlaceOf(marker) == TPlace::Unknown) {
      do {
        at += 2;
        if (at > limit - 2 || !in.At(at, b, 2)) return why = "the header ends early", -1;
        marker = J2KBigEndian16(b);
      } while (marker < 0xFF00 || PlaceOf(marker) == TPlace::Unknown);
      if (marker == last) return at;
    }
    if (main && PlaceOf(marker) != TPlace::MainHeader) {
      return why = "marker " + std::to_string(marker) + " out of place", -1;
    }
    if (!in.At(at + 2, b, 2) || J2KBigEndian16(b) < 2) return why = "a marker segment has no length", -1;
    const int64_t size = J2KBigEndian16(b) - 2;
    if (at + 4 > limit - size) return why = "a marker segment runs past the data", -1;
    if (marker == kCOD || marker == kCOC) coding.push_back({marker, at + 4, size});
    if (marker == kPPM || marker == kPPT) packed += size;
    at += 4 + size;
  }
}

// The coding segments applied in order to `codings`.
bool ApplyCoding(TJ2KBytes& in, const std::vector<TSegment>& segments, std::vector<TJ2KCoding>& codings) {
  std::vector<bool> fromCOC(codings.size(), false);
  std::vector<uint8_t> body;
  for (const TSegment& s : segments) {
    body.resize(static_cast<size_t>(s.Size));
    if (!in.At(s.Body, body.data(), s.Size) || !ApplyCodingSegment(s.Marker, body.data(), s.Size, codings, fromCOC)) {
      return false;
    }
  }
  return true;
}

bool ReadSize(TJ2KBytes& in, int64_t at, TParse& p) {
  uint8_t b[40];
  if (!in.At(at, b, 40) || J2KBigEndian16(b) != kSIZ) return p.Why = "no image size marker", false;
  const int64_t length = p.SizeLength = J2KBigEndian16(b + 2);
  const uint32_t count = J2KBigEndian16(b + 38);
  TJ2KSize& s = p.Size;
  s.X1 = J2KBigEndian32(b + 6);
  s.Y1 = J2KBigEndian32(b + 10);
  s.X0 = J2KBigEndian32(b + 14);
  s.Y0 = J2KBigEndian32(b + 18);
  p.TileW = J2KBigEndian32(b + 22);
  p.TileH = J2KBigEndian32(b + 26);
  const uint32_t tx0 = J2KBigEndian32(b + 30), ty0 = J2KBigEndian32(b + 34);
  if (count < 1 || count > 16384 || length != 38 + 3 * int64_t{count}) {
    return p.Why = "the image size marker is damaged", false;
  }
  if (s.X0 >= s.X1 || s.Y0 >= s.Y1) return p.Why = "empty picture", false;
  if (p.TileW == 0 || p.TileH == 0 || tx0 > s.X0 || ty0 > s.Y0 || uint64_t{tx0} + p.TileW <= s.X0 ||
      uint64_t{ty0} + p.TileH <= s.Y0) {
    return p.Why = "the tiles do not cover the picture", false;
  }
  p.TilesX = (uint64_t{s.X1} - tx0 + p.TileW - 1) / p.TileW;
  p.TilesY = (uint64_t{s.Y1} - ty0 + p.TileH - 1) / p.TileH;
  std::vector<uint8_t> parts(3 * size_t{count});
  if (!in.At(at + 40, parts.data(), static_cast<int64_t>(parts.size()))) return p.Why = "the header ends early", false;
  for (uint32_t i = 0; i < count; ++i) {
    TJ2KSize::TComponent c;
    c.Precision = (parts[3 * i] & 0x7Fu) + 1;
    c.Signed = (parts[3 * i] & 0x80) != 0;
    c.DX = parts[3 * i + 1];
    c.DY = parts[3 * i + 2];
    if (c.Precision > 38 || c.DX == 0 || c.DY == 0) {
      return p.Why = "component " + std::to_string(i) + " is damaged", false;
    }
    s.Components.push_back(c);
  }
  return true;
}

}  // namespace

bool J2KCheckCodeStream(TStream* stream, int64_t start, int64_t end, TJ2KCodeStream& code, TIEProgressRec& progress) {
  TJ2KBytes in(stream, end);
  const auto fail = [&progress](const std::string& why) {
    IEFail(progress, "j2k: " + why);
    return false;
  };
  TParse p;
  uint8_t b[12];
  const int64_t bytes = in.End() - start;
  if (!in.At(start, b, 2) || J2KBigEndian16(b) != kSOC) return fail("no code stream start");
  if (!ReadSize(in, start + 2, p)) return fail(p.Why);
  const TJ2KSize& s = p.Size;
  const size_t components = s.Components.size();

  // OpenJPEG decodes every component in full. The picture lies on the finest step across and the
  // finest down of the components it uses; taken from two components they make more pixels than
  // either has samples, and then the pixels count. The steps of all components bound any choice.
  int64_t samples = 0;
  uint32_t stepX = UINT32_MAX, stepY = UINT32_MAX;
  for (const TJ2KSize::TComponent& c : s.Components) {
    samples = SaturatingAdd(samples, SaturatingMul(J2KSpan(s.X0, s.X1, c.DX), J2KSpan(s.Y0, s.Y1, c.DY)));
    stepX = std::min(stepX, c.DX);
    stepY = std::min(stepY, c.DY);
  }
  samples = std::max(samples, SaturatingMul(J2KSpan(s.X0, s.X1, stepX), J2KSpan(s.Y0, s.Y1, stepY)));
  if (!IECheckImageSize("j2k", int64_t{s.X1} - s.X0, int64_t{s.Y1} - s.Y0, J2KMinimumBytes(samples), bytes, progress)) {
    return false;
  }

  uint64_t tiles = 0;
  if (!CheckedMul(p.TilesX, p.TilesY, &tiles) || tiles > 65535) return fail("the header claims more than 65535 tiles");
  if (static_cast<int64_t>(tiles) > bytes / kTilePartBytes) {
    return fail("the header claims " + std::to_string(tiles) + " tiles from " + std::to_string(bytes) + " bytes");
  }
  const int64_t budget = J2KTableBudget(samples);
  const int64_t parameters = J2KParameterTables(static_cast<int64_t>(tiles), static_cast<int64_t>(components));
  if (parameters > budget) {
    return fail("the header's " + std::to_string(tiles) + " tiles of " + std::to_string(components) +
                " components need " + std::to_string(parameters >> 20) + " MB of decoder tables");
  }

  std::string why;
  std::vector<TSegment> segments;
  // The bytes that carry coded data: packets and packed packet headers.
  int64_t coded = 0;
  const int64_t first = WalkHeader(in, start + 4 + p.SizeLength, in.End(), true, segments, coded, why);
  if (first < 0) return fail(why);
  std::vector<TJ2KCoding> main(components);
  if (!ApplyCoding(in, segments, main)) return fail("the coding style is damaged");
  TJ2KTileTables tileTables(s, p.TileW, p.TileH);
  tileTables.Add(main);
  // A tile's own coding comes with its first tile-part; OpenJPEG takes one per tile.
  std::vector<bool> seen(tiles, false);

  // The chain of tile-parts. OpenJPEG is shown the stream up to where the chain breaks; a
  // tile-part longer than the data left is the last one of a cut stream and reads to the end.
  code.Size = s;
  code.Start = start;
  code.End = in.End();
  code.PatchAt = -1;
  code.Cut = true;
  for (int64_t at = first;;) {
    if (!in.At(at, b, 2)) {
      code.End = at;
      break;
    }
    if (J2KBigEndian16(b) == kEOC) {
      code.End = at + 2;
      code.Cut = false;
      break;
    }
    if (J2KBigEndian16(b) != kSOT || !in.At(at, b, 12) || J2KBigEndian16(b + 2) != 10) {
      code.End = at;
      break;
    }
    const int64_t length = J2KBigEndian32(b + 6);
    int64_t partEnd = at + length;
    if (length == 0 || length > in.End() - at) {
      if (length != 0) code.PatchAt = at + 6;
      partEnd = in.End();
    } else if (length < 14) {
      code.End = at;
      break;
    }
    segments.clear();
    const int64_t sod = WalkHeader(in, at + 12, partEnd, false, segments, coded, why);
    if (sod < 0) {
      code.End = at;
      code.PatchAt = -1;
      break;
    }
    coded += partEnd - (sod + 2);
    const uint32_t index = J2KBigEndian16(b + 4);
    if (!segments.empty() && index < tiles && !seen[index]) {
      std::vector<TJ2KCoding> tile = main;
      if (!ApplyCoding(in, segments, tile)) return fail("a tile's coding style is damaged");
      tileTables.Add(tile);
    }
    if (index < tiles) seen[index] = true;
    if (partEnd == in.End()) {
      code.End = partEnd;
      // A tile-part to the end of the data holds the end marker as its last two bytes.
      code.Cut = code.PatchAt >= 0 || !in.At(partEnd - 2, b, 2) || J2KBigEndian16(b) != kEOC;
      break;
    }
    at = partEnd;
  }

  // Comments and the other segments justify no samples: the claim again, against the coded bytes.
  if (coded < J2KMinimumBytes(samples)) {
    return fail("the header claims " + std::to_string(s.X1 - s.X0) + " x " + std::to_string(s.Y1 - s.Y0) +
                " pixels from " + std::to_string(coded) + " bytes of coded data");
  }
  const int64_t tables = SaturatingAdd(parameters, tileTables.Bytes());
  if (tables > budget) {
    return fail("the coding of " + std::to_string(s.X1 - s.X0) + " x " + std::to_string(s.Y1 - s.Y0) +
                " pixels needs " + std::to_string(tables >> 20) + " MB of decoder tables");
  }
  return true;
}
