// Template text files: one routine for the five kinds, driven by each kind's description.
#include <algorithm>

#include "editor/uPeluHeightDraw.h"
#include "editor/uSculptedPeluBase.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Formats.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/TextCodecs.h"

namespace {

// Indexed by PrimKind; the order of the search in DetectTemplateType.
constexpr const char* kMagics[6] = {"",
                                    "--PELU DATA V1",
                                    "--PELU PLANE DATA V1",
                                    "--PELU PLANE DATA V2",
                                    "--PELU CYLINDER HALF DATA V1",
                                    "--PELU SPHERE HALF DATA V1"};

std::string FooterOf(const std::string& magic) { return "--END OF " + magic.substr(2); }

bool StartsWith(const std::string& line, const std::string& prefix) {
  return line.size() >= prefix.size() && line.compare(0, prefix.size(), prefix) == 0;
}

// False for a file too big to be a template.
bool LoadTemplateLines(const std::string& fileName, TStringList& lines) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  if (file.Size() > kMaxTemplateBytes) return false;
  lines.LoadFromStream(&file);
  return true;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, int32_t code) {
  // A clamped model always gives 0..255; the clamp keeps every point at two digits regardless.
  const int32_t v = std::clamp(code, 0, 255);
  out += kHexDigits[v >> 4];
  out += kHexDigits[v & 15];
}

// The x or z code of a point, rounded as the height map's address Round(127v + 127) is: a point
// half-way between two cells then reads back over the cell it stood on, where TemplateCode would
// round the mirrored value the other way and move the relief to the neighbouring cell.
int32_t CellCode(double v) {
  return 255 - static_cast<int32_t>(std::clamp<int64_t>(Round(static_cast<long double>(v) * 127 + 127), 0, 255));
}

// Reads hex pairs the way the size number is read: "$" and the two characters through
// TryStrToInt, either letter case, 0 for a pair that is not hexadecimal.
class HexPairReader {
 public:
  int32_t operator()(const std::string& line, size_t at) {
    text_[1] = line[at];
    text_[2] = line[at + 1];
    int32_t v = 0;
    return TryStrToInt(text_, v) ? v : 0;
  }

 private:
  std::string text_ = "$00";
};

// Line lengths count characters of the 8-bit code page, as the file holds them: a line the list
// decoded into multi-byte UTF-8 goes back to one byte per character.
const std::string& AsAnsi(const std::string& line, std::string& buffer) {
  for (unsigned char ch : line) {
    if (ch >= 0x80) {
      buffer = Utf8ToAnsi(line);
      return buffer;
    }
  }
  return line;
}

struct Section {
  int32_t c0, c1, r0, r1;
  int width;  // characters per point: 4 (X, Z) or 6 (X, Y, Z)
};

int SectionsOf(const TemplateKind& kind, int32_t cols, int32_t rows, Section out[2]) {
  const PrimRegion g = kind.Region(cols, rows);
  out[0] = {g.c0, g.c1, g.r0, g.r1, 4};
  if (!kind.HalfBack) return 1;
  const int32_t H = (cols - 1) / 2;
  out[1] = {H + 1, cols - 2, g.r0, g.r1, 6};
  return 2;
}

int32_t PointsIn(const Section& s) { return std::max(s.c1 - s.c0 + 1, 0); }

}  // namespace

int32_t DetectTemplateType(const TStringList& lines) {
  int32_t result = 0;
  PrimKind found = kKindNone;
  std::string footer;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    if (found == kKindNone) {
      for (PrimKind k = kKindNormal; k <= kKindHalfSphere; ++k) {
        if (StartsWith(line, kMagics[k])) {
          found = k;
          footer = FooterOf(kMagics[k]);
          break;
        }
      }
    } else if (line == footer) {
      result = found;
    }
  }
  return result;
}

int32_t DetectTemplateType(const std::string& fileName) {
  TStringList lines;
  if (!LoadTemplateLines(fileName, lines)) return 0;
  return DetectTemplateType(lines);
}

void HeightMapToHexLines(TStringList& list) {
  std::string line;
  for (int k = 0; k < kHeightMapSide; ++k) {
    line.clear();
    for (int m = 0; m < kHeightMapSide; ++m) AppendHex(line, HeightMap[m * kHeightMapSide + k]);
    list.Add(line);
  }
}

void WriteTemplate(const TemplateKind& kind, const SculptModel& m, const std::string& fileName) {
  const std::string magic = kMagics[kind.Kind];
  TStringList list;
  list.Add(magic + " " + IntToStr(m.SizeIndex));
  Section sections[2];
  const int count = SectionsOf(kind, m.Cols, m.Rows, sections);
  std::string line;
  for (int s = 0; s < count; ++s) {
    const Section& sec = sections[s];
    for (int r = sec.r0; r <= sec.r1; ++r) {
      line.clear();
      for (int c = sec.c0; c <= sec.c1; ++c) {
        const SculptPoint& p = m.Points[c][r];
        AppendHex(line, CellCode(p.X));
        if (sec.width == 6) AppendHex(line, TemplateCode(p.Y));
        AppendHex(line, CellCode(p.Z));
      }
      list.Add(line);
    }
  }
  HeightMapToHexLines(list);
  list.Add(FooterOf(magic));
  WriteFileSafely(fileName, Utf8ToAnsi(list.Text()));
}

int32_t ReadTemplate(const TemplateKind& kind, const TStringList& lines, SculptModel& m, TBitmap* heightBitmap) {
  const std::string magic = kMagics[kind.Kind];
  const std::string footer = FooterOf(magic);
  const int n = lines.Count();
  int i = 0;
  while (i < n && !StartsWith(lines[i], magic)) ++i;
  if (i == n) return -1;

  // An old file without size number is a 32x32 one coded from 127.
  int32_t sizeIndex = 0;
  long double base = 128;
  if (!TryStrToInt(lines[i].substr(magic.size()), sizeIndex)) {
    sizeIndex = 0;
    base = 127;
  }
  int32_t cols, rows;
  GridSizeOfIndex(sizeIndex, cols, rows);
  // The kind's generator and relief would leave such a grid as it was, old points and all.
  if (!kind.Fits(cols, rows)) return -1;

  m.SizeIndex = sizeIndex;
  m.Stitch = kind.Stitch;
  SetModelSize(m);
  ClearSelectionFlags(m);
  kind.Generate(m, heightBitmap, true);
  ++i;

  HexPairReader hex;
  auto coord = [&](const std::string& line, size_t at) {
    return static_cast<double>((base - hex(line, at)) / 127);
  };
  auto sectionEnds = [&]() { return i >= n || lines[i] == footer; };
  std::string buffer;
  bool good = true;

  Section sections[2];
  const int count = SectionsOf(kind, cols, rows, sections);
  for (int s = 0; s < count && good; ++s) {
    const Section& sec = sections[s];
    const size_t length = static_cast<size_t>(PointsIn(sec)) * sec.width;
    for (int r = sec.r0; r <= sec.r1 && !sectionEnds(); ++r, ++i) {
      const std::string& line = AsAnsi(lines[i], buffer);
      if (line.size() != length) {
        good = false;
        break;
      }
      size_t at = 0;
      for (int c = sec.c0; c <= sec.c1; ++c, at += sec.width) {
        SculptPoint& p = m.Points[c][r];
        p.X = coord(line, at);
        if (sec.width == 6) p.Y = coord(line, at + 2);
        p.Z = coord(line, at + sec.width - 2);
      }
    }
  }

  if (good) {
    TCanvas* canvas = heightBitmap != nullptr ? heightBitmap->Canvas() : nullptr;
    for (int r = 0; r < kHeightMapSide && !sectionEnds(); ++r, ++i) {
      const std::string& line = AsAnsi(lines[i], buffer);
      if (line.size() != 2 * kHeightMapSide) {
        good = false;
        break;
      }
      for (int s = 0; s < kHeightMapSide; ++s) {
        const uint8_t h = static_cast<uint8_t>(hex(line, 2 * static_cast<size_t>(s)));
        HeightMap[s * kHeightMapSide + r] = h;
        if (canvas != nullptr) canvas->SetPixels(s, r, static_cast<TColor>(h * 0x010101));
      }
    }
  }

  if (!good || i >= n || lines[i] != footer) return -1;
  ClampModel(m);
  kind.Relief(m);
  return 0;
}

int32_t ReadTemplate(const TemplateKind& kind, const std::string& fileName, SculptModel& m, TBitmap* heightBitmap) {
  TStringList lines;
  if (!LoadTemplateLines(fileName, lines)) return -1;
  return ReadTemplate(kind, lines, m, heightBitmap);
}
