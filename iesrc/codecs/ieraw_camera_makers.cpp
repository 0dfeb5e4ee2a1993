// The camera rows after the table: the makers other than KODAK, and the KODAK rows with the
// loader chosen by compression.
#include <cstring>
#include <strings.h>

#include "iesrc/codecs/ieraw.h"

namespace {

// Order value for LoadOrder; read_word reads 0x4D4D with the high byte first.
constexpr uint16_t kBig = 0x4D4D;

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
bool IsAnyCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }
// An empty prefix matches any text.
bool BeginsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void Size(RawContext& ctx, int32_t height, int32_t width) {
  ctx.Height = height;
  ctx.Width = width;
}

void Frame(RawContext& ctx, int32_t top, int32_t left, int32_t height, int32_t width) {
  Size(ctx, height, width);
  ctx.TopMargin = top;
  ctx.LeftMargin = left;
}

// Colour multipliers; 0 keeps the default 1.
void PM(RawContext& ctx, float r, float g = 0, float b = 0, float e = 0) {
  const float m[4] = {r, g, b, e};
  // PM(c, 1.8f, 0, 1.3f) gives 1.8, 1, 1.3, 1.
  for (int32_t i = 0; i < 4; ++i) ctx.PreMul[i] = m[i] != 0 ? m[i] : 1;
}

// The rows for every maker but KODAK that follow the table.
}  // namespace

// Tried after the table for every make but KODAK. The first matching branch applies, and a make or
// model that none matches leaves the context unchanged.
void apply_other_maker_rows(RawContext& c) {
  if (Is(c.Make, "Rollei")) {
    // Other Rollei raw widths keep the geometry already set but still get the filter, loader and
    // multipliers.
    if (c.RawWidth == 1316) { Frame(c, 1, 6, 1030, 1300); }
    else if (c.RawWidth == 2568) { Frame(c, 2, 8, 1960, 2560); }
    c.Filters = 0x16161616;
    c.LoadRaw = packed10_groups_load_raw;
    PM(c, 1.8f, 0, 1.3f);
  } else if (Is(c.Make, "SIGMA")) {
    if (c.RawHeight == 763) { c.Height = 756; c.TopMargin = 2; }
    else if (c.RawHeight == 1531) { c.Height = 1514; c.TopMargin = 7; }
    if (c.RawWidth == 1152) { c.Width = 1136; c.LeftMargin = 8; }
    else if (c.RawWidth == 2304) { c.Width = 2271; c.LeftMargin = 17; }
    // Frames more than twice as wide as tall get YMag 2: a height of 756 doubled is 1512, below a
    // width of 2271. The height is widened to 64 bits, so the doubling cannot overflow.
    if (int64_t{c.Height} * 2 < c.Width) c.YMag = 2;
    c.Filters = 0;
    c.LoadRaw = foveon_tree_load_raw;
    c.IsFoveon = 1;
    PM(c, 1.179f, 0, 0.713f);
    if (Is(c.Model, "SD10")) {
      // SD10 scales the red and blue multipliers set just above, so red becomes 1.179*2.07.
      c.PreMul[0] *= 2.07f;
      c.PreMul[2] *= 2.3f;
    }
    // Comes after PM, since set_foveon_coeff scales the matrix by PreMul.
    set_foveon_coeff(c);
    c.Maximum = 5600;
  } else if (Is(c.Model, "PC-CAM 600")) {
    Size(c, 768, 1024); c.Filters = 0x49494949; c.LoadRaw = eight_bit_load_raw; c.DataOffset = 1024; PM(c, 1.14f, 0, 2.73f);
  } else if (Is(c.Model, "QV-2000UX")) {
    Size(c, 1208, 1632); c.LoadRaw = eight_bit_load_raw; c.DataOffset = 3264;
  } else if (Is(c.Model, "QV-3*00EX")) {
    Size(c, 1546, 2070); c.RawWidth = 2080; c.LoadRaw = eight_bit_load_raw;
  } else if (Is(c.Model, "QV-4000")) {
    Size(c, 1700, 2260); c.LoadRaw = unpacked_load_raw; c.LoadOrder = kBig; c.LoadShift = -2;
  } else if (Is(c.Model, "QV-5700")) {
    Size(c, 1924, 2576); c.LoadRaw = packed10_load_raw;
  } else if (Is(c.Model, "EX-P600")) {
    Size(c, 2142, 2844); c.RawWidth = 4288; c.LoadRaw = bitpacked12_load_raw; PM(c, 2.356f, 1.069f);
  } else if (Is(c.Make, "Nucore")) {
    c.Filters = 0x61616161; c.LoadRaw = nucore_load_raw;
  }
}

namespace {

struct TKodakRow {
  const char* Model;
  int32_t Trim;  // left margin of the rows that lose 4 columns, else 0
  // Multipliers for PM; a row with all three at zero leaves PreMul untouched.
  float R, G, B;
  int32_t Black;
  int32_t Kind;  // 0 colour, 1 monochrome, 2 CMY
};
// Names are compared exactly with strcmp, so a '$' in a name is a plain character.
const TKodakRow kKodakRows[] = {
    {"NC2000F", 1, 1.509f, 0, 2.686f, 0, 0}, {"EOSDCS3B", 2, 1.629f, 0, 2.767f, 0, 0}, {"EOSDCS1", 2, 1.386f, 0, 2.405f, 0, 0},
    {"DCS315C", 0, 0, 1.068f, 1.036f, 32, 0}, {"DCS330C", 0, 0, 1.012f, 1.804f, 32, 0}, {"DCS420", 2, 1.327f, 0, 2.074f, 0, 0},
    {"DCS460", 2, 1.724f, 0, 2.411f, 0, 0},  {"DCS460A", 2, 0, 0, 0, 0, 1},             {"DCS520C", 0, 1.006f, 0, 1.858f, 720, 0},
    {"DCS560C", 0, 0, 1.053f, 1.703f, 750, 0}, {"DCS620C", 0, 0, 1.002f, 1.818f, 720, 0}, {"DCS62$", 0, 1.486f, 0, 1.28f, 740, 2},
    {"DCS660C", 0, 1.156f, 0, 1.626f, 855, 0}, {"DCS660M", 0, 0, 0, 0, 855, 1},          {"DCS72$", 0, 1.35f, 0, 1.18f, 0, 2},
    {"DCS760C", 0, 1.06f, 0, 1.72f, 0, 0},   {"DCS760M", 0, 0, 0, 0, 0, 1},             {"ProBack", 0, 1.06f, 0, 1.385f, 0, 0},
};

// The first row whose name equals Model applies. Without one, Model2 prefixes and then case-blind
// Model names choose the multipliers, and a model that matches nothing keeps its settings.
void KodakModel(RawContext& c) {
  for (const TKodakRow& row : kKodakRows) {
    if (!Is(c.Model, row.Model)) continue;
    if (row.Trim) {
      // Rows with Trim drop 4 columns and start at that column.
      c.Width -= 4;
      c.LeftMargin = row.Trim;
    }
    if (row.R != 0 || row.G != 0 || row.B != 0) PM(c, row.R, row.G, row.B);
    // Black is set from every matched row, 0 included.
    c.Black = row.Black;
    if (row.Kind == 1) {
      c.Filters = 0;
      c.Colors = 1;
    }
    if (row.Kind == 2) c.IsCMY = 1;
    return;
  }
  if (BeginsWith(c.Model2, "PB645C")) PM(c, 1.0497f, 0, 1.3306f);
  else if (BeginsWith(c.Model2, "PB645H")) PM(c, 1.201f, 0, 1.5061f);
  else if (BeginsWith(c.Model2, "PB645M")) PM(c, 1.01755f, 0, 1.5424f);
  else if (IsAnyCase(c.Model, "DCS Pro 14n")) PM(c, 0, 1.0323f, 1.258f);
  else if (IsAnyCase(c.Model, "DCS Pro 14nx")) PM(c, 1.336f, 0, 1.3155f);
  else if (IsAnyCase(c.Model, "DCS Pro SLR/c")) PM(c, 1.425f, 0, 1.293f);
  else if (IsAnyCase(c.Model, "DCS Pro SLR/n")) PM(c, 1.324f, 0, 1.483f);
}

}  // namespace

// Sets the KODAK default filter, applies the model row, then picks the loader by Compression. An
// unknown compression returns false after those first two steps. The DC models below then override
// geometry and loader.
bool apply_kodak_rows(RawContext& c, int64_t fsize) {
  c.Filters = 0x61616161;
  KodakModel(c);
  switch (c.Compression) {
    case 0:
    case 1: c.LoadRaw = kodak_easy_load_raw; break;
    case 7: c.LoadRaw = ljpeg_load_raw; break;
    // Keeps whatever LoadRaw already holds.
    case 32867: break;
    case 65000:
      if (c.Photometric == 32803) {
        c.LoadRaw = kodak_adaptive_load_raw;
      } else {
        c.LoadRaw = kodak_ycc_load_raw;
        // Rounds odd sizes up to even: 1023 becomes 1024.
        c.Height += c.Height & 1;
        c.Width += c.Width & 1;
        c.Filters = 0;
      }
      break;
    default: return false;
  }
  // Files above 99999 bytes take the wide layout, so DC20 gets a width of 501, a raw width of 512
  // and a data offset of 513.
  const bool large = fsize > 99999;
  if (Is(c.Model, "DC20")) {
    c.Height = 242;
    c.Width = large ? 501 : 249;
    c.RawWidth = large ? 512 : 256;
    c.DataOffset = c.RawWidth + 1;
    c.Colors = 4;
    c.Filters = 0x8D8D8D8D;
    blend_cmy_coeff(c, 0.5f);
    PM(c, 0, 1.179f, 1.209f, 1.036f);
    c.LoadRaw = kodak_easy_load_raw;
  } else if (std::strstr(c.Model, "DC25")) {
    // Model is replaced by the short name.
    std::strcpy(c.Model, "DC25");
    c.Height = 242;
    c.Width = large ? 501 : 249;
    c.RawWidth = large ? 512 : 256;
    c.DataOffset = large ? 15937 : 15681;
    c.Colors = 4;
    c.Filters = 0xB4B4B4B4;
    c.LoadRaw = kodak_easy_load_raw;
  } else if (Is(c.Model, "Digital Camera 40")) {
    std::strcpy(c.Model, "DC40");
    Size(c, 512, 768);
    c.DataOffset = 1152;
    c.LoadRaw = kodak_predictive_load_raw;
  } else if (std::strstr(c.Model, "DC50")) {
    std::strcpy(c.Model, "DC50");
    Size(c, 512, 768);
    c.DataOffset = 19712;
    c.LoadRaw = kodak_predictive_load_raw;
  } else if (std::strstr(c.Model, "DC120")) {
    std::strcpy(c.Model, "DC120");
    Size(c, 976, 848);
    // Compression 7 picks the JPEG loader; any other value picks the rotated one.
    c.LoadRaw = c.Compression == 7 ? dc120_jpeg_load_raw : dc120_rotated_load_raw;
  }
  return true;
}

