// JPEG 2000: our own bounded parse of a JP2 file's boxes and of a code stream's headers, before
// OpenJPEG reads any of it. OpenJPEG sizes its tables from the headers and trusts every length,
// so a few hundred bytes can make it spend seconds and gigabytes; here the claims are held
// against the bytes that carry them.
#include <algorithm>
#include <array>

#include "iesrc/codecs/iej2000_private.h"
#include "platform/rtl/Numbers.h"

namespace {

uint32_t BE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Reads `count` bytes at an absolute position, never past `end`; a stream that gives less than
// its size says makes the read fail, nothing else.
class TBytes {
 public:
  TBytes(TStream* stream, int64_t end) : reader_(stream, Quiet(quiet_, aborted_)), end_(std::min(end, reader_.Size())) {}
  bool At(int64_t position, void* buffer, int64_t count) {
    if (position < 0 || count < 0 || position > end_ - count) return false;
    reader_.Seek(position);
    return reader_.Read(buffer, count);
  }
  int64_t End() const { return end_; }

 private:
  static TIEProgressRec& Quiet(TIEProgressRec& progress, bool& aborted) {
    progress.AbortFlag = &aborted;
    return progress;
  }

  bool aborted_ = false;
  TIEProgressRec quiet_;
  TIEBoundedReader reader_;
  int64_t end_;
};

// ---------------------------------------------------------------------------------------------
// JP2 boxes

struct TBox {
  uint32_t Type = 0;
  int64_t Body = 0;  // first byte after the box header
  int64_t End = 0;
};

// The box at `at`, inside [at, limit); false when its length does not fit.
bool BoxAt(TBytes& in, int64_t at, int64_t limit, TBox& box) {
  uint8_t b[16];
  if (at > limit - 8 || !in.At(at, b, 8)) return false;
  uint64_t length = BE32(b);
  int64_t header = 8;
  if (length == 1) {
    if (at > limit - 16 || !in.At(at + 8, b + 8, 8)) return false;
    length = (uint64_t{BE32(b + 8)} << 32) | BE32(b + 12);
    header = 16;
  } else if (length == 0) {
    length = static_cast<uint64_t>(limit - at);
  }
  if (length < static_cast<uint64_t>(header) || length > static_cast<uint64_t>(limit - at)) return false;
  box.Type = BE32(b + 4);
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
void ReadHeaderBox(TBytes& in, const TBox& header, TJP2Boxes& boxes) {
  TBox box;
  for (int64_t at = header.Body; BoxAt(in, at, header.End, box); at = box.End) {
    const int64_t size = box.End - box.Body;
    if (box.Type == Tag("colr") && !boxes.HasColour && size >= 3) {
      uint8_t b[3 + 4 + 28] = {};
      if (!in.At(box.Body, b, std::min<int64_t>(size, sizeof b))) continue;
      boxes.HasColour = true;
      boxes.Method = b[0];
      if (b[0] == 1 && size >= 7) {
        boxes.EnumCS = BE32(b + 3);
        if (boxes.EnumCS == 14 && size == 35) {
          boxes.LabDefaults = false;
          for (int i = 0; i < 7; ++i) boxes.Lab[i] = BE32(b + 7 + 4 * i);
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
      boxes.PaletteEntries = BE16(b);
    } else if (box.Type == Tag("cmap") && boxes.Mapping.empty()) {
      for (int64_t p = box.Body; p + 4 <= box.End; p += 4) {
        uint8_t b[4];
        if (!in.At(p, b, 4)) break;
        boxes.Mapping.push_back({BE16(b), b[2], b[3]});
      }
    } else if (box.Type == Tag("cdef") && !boxes.HasChannels && size >= 2) {
      uint8_t b[6];
      if (!in.At(box.Body, b, 2)) continue;
      const int64_t n = BE16(b);
      if (n < 1 || size < 2 + 6 * n) continue;
      boxes.HasChannels = true;
      for (int64_t i = 0; i < n; ++i) {
        if (!in.At(box.Body + 2 + 6 * i, b, 6)) break;
        boxes.Channels.push_back({BE16(b), BE16(b + 2), BE16(b + 4)});
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Code stream markers

constexpr uint16_t kSOC = 0xFF4F, kSIZ = 0xFF51, kCOD = 0xFF52, kCOC = 0xFF53, kSOT = 0xFF90, kSOD = 0xFF93,
                   kEOC = 0xFFD9;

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

// How one component is coded: decomposition levels, code-block size and precinct sizes (as
// exponents), and the layers of its coding style.
struct TCoding {
  uint32_t Levels = 0;
  uint32_t BlockW = 6, BlockH = 6;
  std::array<uint8_t, 33> PrecinctW{}, PrecinctH{};
  uint32_t Layers = 1;
};

struct TParse {
  TJ2KSize Size;
  uint64_t TilesX = 0, TilesY = 0;
  uint32_t TileW = 0, TileH = 0;
  int64_t SizeLength = 0;
  std::string Why;
};

// SPcod / SPcoc: false when OpenJPEG would refuse the values too.
bool ReadStyle(const uint8_t* p, int64_t size, bool precincts, TCoding& c) {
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
bool ApplyCodingSegment(uint16_t marker, const uint8_t* p, int64_t size, std::vector<TCoding>& codings,
                        std::vector<bool>& fromCOC) {
  const size_t components = codings.size();
  if (marker == kCOD) {
    if (size < 5) return false;
    const uint32_t layers = BE16(p + 2);
    if (layers == 0) return false;
    TCoding c;
    if (!ReadStyle(p + 5, size - 5, (p[0] & 1) != 0, c)) return false;
    for (size_t i = 0; i < components; ++i) {
      if (!fromCOC[i]) codings[i] = c;
      codings[i].Layers = layers;
    }
    return true;
  }
  const int64_t indexBytes = components <= 256 ? 1 : 2;
  if (size < indexBytes + 1) return false;
  const size_t index = indexBytes == 1 ? p[0] : BE16(p);
  if (index >= components) return false;
  TCoding c;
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
// a tile-part's), within `limit`; the coding segments land in `coding`. Returns the position of
// the ending marker, or -1 with `why` when the header is malformed.
int64_t WalkHeader(TBytes& in, int64_t at, int64_t limit, bool main, std::vector<TSegment>& coding,
                   std::string& why) {
  uint8_t b[4];
  const uint16_t last = main ? kSOT : kSOD;
  while (true) {
    if (at > limit - 2 || !in.At(at, b, 2)) return why = "the header ends early", -1;
    uint16_t marker = BE16(b);
    if (marker == last) return at;
    if (marker < 0xFF00) return why = "a marker was expected at byte " + std::to_string(at), -1;
    if (main && PlaceOf(marker) == TPlace::Unknown) {
      do {
        at += 2;
        if (at > limit - 2 || !in.At(at, b, 2)) return why = "the header ends early", -1;
        marker = BE16(b);
      } while (marker < 0xFF00 || PlaceOf(marker) == TPlace::Unknown);
      if (marker == last) return at;
    }
    if (main && PlaceOf(marker) != TPlace::MainHeader) {
      return why = "marker " + std::to_string(marker) + " out of place", -1;
    }
    if (!in.At(at + 2, b, 2) || BE16(b) < 2) return why = "a marker segment has no length", -1;
    const int64_t size = BE16(b) - 2;
    if (at + 4 > limit - size) return why = "a marker segment runs past the data", -1;
    if (marker == kCOD || marker == kCOC) coding.push_back({marker, at + 4, size});
    at += 4 + size;
  }
}

// The coding segments applied in order to `codings`.
bool ApplyCoding(TBytes& in, const std::vector<TSegment>& segments, std::vector<TCoding>& codings) {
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

bool ReadSize(TBytes& in, int64_t at, TParse& p) {
  uint8_t b[40];
  if (!in.At(at, b, 40) || BE16(b) != kSIZ) return p.Why = "no image size marker", false;
  const int64_t length = p.SizeLength = BE16(b + 2);
  const uint32_t count = BE16(b + 38);
  TJ2KSize& s = p.Size;
  s.X1 = BE32(b + 6);
  s.Y1 = BE32(b + 10);
  s.X0 = BE32(b + 14);
  s.Y0 = BE32(b + 18);
  p.TileW = BE32(b + 22);
  p.TileH = BE32(b + 26);
  const uint32_t tx0 = BE32(b + 30), ty0 = BE32(b + 34);
  if (count < 1 || count > 16384 || length != 38 + 3 * int64_t{count}) return p.Why = "the image size marker is damaged", false;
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
    if (c.Precision > 38 || c.DX == 0 || c.DY == 0) return p.Why = "component " + std::to_string(i) + " is damaged", false;
    s.Components.push_back(c);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// What decoding costs

// A picture of this many samples decodes in about a second whatever its data; beyond it, each
// byte of the code stream may stand for at most kSamplesPerByte more (a thousandth of a bit per
// sample at 8 bits: real content stays far below it, only flat pictures and empty packets pass
// it). Both scale with the caller's pixel limit and go with it when it is off.
constexpr int64_t kFreeSamplesPerLimit = 8;  // IEMaxPixelCount / 8
constexpr int64_t kSamplesPerByte = 1024;
// Every tile has at least one tile-part: its start and data markers.
constexpr int64_t kTilePartBytes = 14;
// OpenJPEG's tables, measured on its 2.5 series: per tile and per tile-component of the coding
// parameters it keeps from the main header on, per precinct of a band and per code-block of the
// tile it decodes. They cost time in proportion too. Their sum stays within a budget that grows
// by a byte per sample of the picture.
constexpr int64_t kTileBytes = 10 * 1024;
constexpr int64_t kTileComponentBytes = 1024;
constexpr int64_t kPrecinctBytes = 160;
constexpr int64_t kBlockBytes = 400;
// The packet iterator keeps a flag of two bytes per layer, resolution, component and precinct of
// the widest resolution, and visits about as many places: counted at the time they cost.
constexpr int64_t kPacketFlagBytes = 16;
constexpr int64_t kTableBudget = int64_t{128} << 20;

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// An upper bound of OpenJPEG's tables for one tile-component of w x h samples coded with `c`;
// `widest` gets the largest precinct count of one resolution.
int64_t TileComponentTables(const TCoding& c, int64_t w, int64_t h, int64_t& widest) {
  int64_t bytes = 0;
  for (uint32_t r = 0; r <= c.Levels; ++r) {
    const uint32_t shift = c.Levels - r;
    // Each division by a power of two rounds up, and a grid not aligned to the tile adds one.
    const int64_t rw = (w >> shift) + 2, rh = (h >> shift) + 2;
    const int64_t precincts = SaturatingMul((rw >> c.PrecinctW[r]) + 2, (rh >> c.PrecinctH[r]) + 2);
    widest = std::max(widest, precincts);
    const int64_t bands = r == 0 ? 1 : 3;
    const int64_t bw = r == 0 ? rw : rw / 2 + 1, bh = r == 0 ? rh : rh / 2 + 1;
    const uint32_t pw = r == 0 ? c.PrecinctW[r] : c.PrecinctW[r] - 1u, ph = r == 0 ? c.PrecinctH[r] : c.PrecinctH[r] - 1u;
    const int64_t blocks = SaturatingMul((bw >> std::min(c.BlockW, pw)) + 2, (bh >> std::min(c.BlockH, ph)) + 2);
    bytes = SaturatingAdd(bytes, SaturatingMul(SaturatingMul(precincts, bands), kPrecinctBytes));
    bytes = SaturatingAdd(bytes, SaturatingMul(SaturatingMul(blocks, bands), kBlockBytes));
  }
  return bytes;
}

// The tables of decoding one tile, with per component the costliest coding any tile gives it,
// and the packet iterator's flags.
class TTileTables {
 public:
  explicit TTileTables(const TParse& p)
      : size_(p.Size), worst_(p.Size.Components.size(), 0),
        tileW_(std::min<int64_t>(p.TileW, int64_t{p.Size.X1} - p.Size.X0)),
        tileH_(std::min<int64_t>(p.TileH, int64_t{p.Size.Y1} - p.Size.Y0)) {}

  void Add(const std::vector<TCoding>& codings) {
    for (size_t i = 0; i < codings.size(); ++i) {
      const TJ2KSize::TComponent& c = size_.Components[i];
      const TCoding& k = codings[i];
      worst_[i] = std::max(worst_[i], TileComponentTables(k, CeilDiv(tileW_, c.DX) + 1, CeilDiv(tileH_, c.DY) + 1, widest_));
      levels_ = std::max<int64_t>(levels_, k.Levels + 1);
      layers_ = std::max<int64_t>(layers_, k.Layers);
    }
  }

  int64_t Bytes() const {
    int64_t bytes = 0;
    for (int64_t w : worst_) bytes = SaturatingAdd(bytes, w);
    const int64_t flags = SaturatingMul(SaturatingMul(layers_ + 1, levels_),
                                        SaturatingMul(static_cast<int64_t>(worst_.size()), widest_));
    return SaturatingAdd(bytes, SaturatingMul(flags, kPacketFlagBytes));
  }

 private:
  const TJ2KSize& size_;
  std::vector<int64_t> worst_;
  int64_t tileW_, tileH_;
  int64_t widest_ = 0, levels_ = 0, layers_ = 0;
};

}  // namespace

bool J2KReadBoxes(TStream* stream, int64_t start, TJP2Boxes& boxes, int64_t& codeStart, int64_t& codeEnd,
                  std::string& why) {
  TBytes in(stream, stream->Size());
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

bool J2KCheckCodeStream(TStream* stream, int64_t start, int64_t end, TJ2KCodeStream& code, TIEProgressRec& progress) {
  TBytes in(stream, end);
  const auto fail = [&progress](const std::string& why) {
    IEFail(progress, "j2k: " + why);
    return false;
  };
  TParse p;
  uint8_t b[12];
  const int64_t bytes = in.End() - start;
  if (!in.At(start, b, 2) || BE16(b) != kSOC) return fail("no code stream start");
  if (!ReadSize(in, start + 2, p)) return fail(p.Why);
  const TJ2KSize& s = p.Size;
  const size_t components = s.Components.size();

  // OpenJPEG decodes every component in full.
  int64_t samples = 0;
  for (const TJ2KSize::TComponent& c : s.Components) {
    const int64_t w = CeilDiv(s.X1, c.DX) - CeilDiv(s.X0, c.DX), h = CeilDiv(s.Y1, c.DY) - CeilDiv(s.Y0, c.DY);
    samples = SaturatingAdd(samples, SaturatingMul(w, h));
  }
  int64_t minimum = 0;
  if (IEMaxPixelCount > 0) minimum = CeilDiv(std::max<int64_t>(0, samples - IEMaxPixelCount / kFreeSamplesPerLimit), kSamplesPerByte);
  if (!IECheckImageSize("j2k", int64_t{s.X1} - s.X0, int64_t{s.Y1} - s.Y0, minimum, bytes, progress)) return false;

  uint64_t tiles = 0;
  if (!CheckedMul(p.TilesX, p.TilesY, &tiles) || tiles > 65535) return fail("the header claims more than 65535 tiles");
  if (static_cast<int64_t>(tiles) > bytes / kTilePartBytes) {
    return fail("the header claims " + std::to_string(tiles) + " tiles from " + std::to_string(bytes) + " bytes");
  }
  const int64_t budget = SaturatingAdd(kTableBudget, samples);
  const int64_t parameters = SaturatingMul(static_cast<int64_t>(tiles),
                                           kTileBytes + SaturatingMul(static_cast<int64_t>(components), kTileComponentBytes));
  if (parameters > budget) {
    return fail("the header's " + std::to_string(tiles) + " tiles of " + std::to_string(components) +
                " components need " + std::to_string(parameters >> 20) + " MB of decoder tables");
  }

  std::string why;
  std::vector<TSegment> segments;
  const int64_t first = WalkHeader(in, start + 4 + p.SizeLength, in.End(), true, segments, why);
  if (first < 0) return fail(why);
  std::vector<TCoding> main(components);
  if (!ApplyCoding(in, segments, main)) return fail("the coding style is damaged");
  TTileTables tileTables(p);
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
    if (BE16(b) == kEOC) {
      code.End = at + 2;
      code.Cut = false;
      break;
    }
    if (BE16(b) != kSOT || !in.At(at, b, 12) || BE16(b + 2) != 10) {
      code.End = at;
      break;
    }
    const int64_t length = BE32(b + 6);
    int64_t partEnd = at + length;
    if (length == 0 || length > in.End() - at) {
      if (length != 0) code.PatchAt = at + 6;
      partEnd = in.End();
    } else if (length < 14) {
      code.End = at;
      break;
    }
    segments.clear();
    if (WalkHeader(in, at + 12, partEnd, false, segments, why) < 0) {
      code.End = at;
      code.PatchAt = -1;
      break;
    }
    const uint32_t index = BE16(b + 4);
    if (!segments.empty() && index < tiles && !seen[index]) {
      std::vector<TCoding> tile = main;
      if (!ApplyCoding(in, segments, tile)) return fail("a tile's coding style is damaged");
      tileTables.Add(tile);
    }
    if (index < tiles) seen[index] = true;
    if (partEnd == in.End()) {
      code.End = partEnd;
      // A tile-part to the end of the data holds the end marker as its last two bytes.
      code.Cut = code.PatchAt >= 0 || !in.At(partEnd - 2, b, 2) || BE16(b) != kEOC;
      break;
    }
    at = partEnd;
  }

  const int64_t tables = SaturatingAdd(parameters, tileTables.Bytes());
  if (tables > budget) {
    return fail("the coding of " + std::to_string(s.X1 - s.X0) + " x " + std::to_string(s.Y1 - s.Y0) +
                " pixels needs " + std::to_string(tables >> 20) + " MB of decoder tables");
  }
  return true;
}
