// The camera table: the maker rules and the chain of camera rows, first match wins, each
// setting geometry, filter pattern, loader and colour multipliers; the model checks that look
// into the file and the fixed colour matrices of single cameras.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "iesrc/codecs/ieraw.h"

namespace {

// The two byte-order values used here: read_word reads 0x4949 low byte first and 0x4D4D high byte
// first.
constexpr uint16_t kLittle = 0x4949, kBig = 0x4D4D;

// What row tests and actions get besides the context: Head, the first bytes as passed to
// apply_camera_table, and FSize, the file size.
struct TEnv {
  const uint8_t* Head;
  int64_t FSize;
};

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
bool IsAnyCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }
// An empty prefix matches any text.
bool BeginsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void Size(RawContext& ctx, int32_t height, int32_t width) {
  ctx.Height = height;
  ctx.Width = width;
}

// Colour multipliers; 0 keeps the default 1.
void PM(RawContext& ctx, float r, float g = 0, float b = 0, float e = 0) {
  const float m[4] = {r, g, b, e};
  // Zero entries become 1, so PM(c, 0, 0, 1.25f) gives 1, 1, 1.25, 1.
  for (int32_t i = 0; i < 4; ++i) ctx.PreMul[i] = m[i] != 0 ? m[i] : 1;
}

// Selects the plain unpacked loader with the given word order and shift.
void Unpacked(RawContext& ctx, uint16_t order, int32_t shift) {
  ctx.LoadRaw = unpacked_load_raw;
  ctx.LoadOrder = order;
  ctx.LoadShift = shift;
}

// The KD form: big-endian words shifted by 4 and the recorded balance at `at`.
void KdForm(RawContext& ctx, int64_t at) {
  Unpacked(ctx, kBig, 4);
  ctx.Maximum = 15856;
  ctx.ByteOrder = kBig;
  raw_seek(ctx, at);
  // Read big-endian, since ByteOrder was set just above. The balance is w0/w2 for red and w1/w3
  // for blue, so 600 over 400 gives 1.5. A zero divisor leaves the old value.
  const float w0 = read_word(ctx), w1 = read_word(ctx), w2 = read_word(ctx), w3 = read_word(ctx);
  if (w2 != 0) ctx.CameraRed = w0 / w2;
  if (w3 != 0) ctx.CameraBlue = w1 / w3;
  // PM runs after the balance and resets all four multipliers.
  PM(ctx, 1.42f, 0, 1.25f);
}

void Frame(RawContext& ctx, int32_t top, int32_t left, int32_t height, int32_t width) {
  Size(ctx, height, width);
  ctx.TopMargin = top;
  ctx.LeftMargin = left;
}

using TTest = bool (*)(const RawContext&, const TEnv&);
using TApply = void (*)(RawContext&, const TEnv&);

// Models: blank-free names separated by '|' compared with `Model`; else Test decides.
struct TCameraRow {
  // Names must match Model exactly; Test is only called when Models is null.
  const char* Models;
  TTest Test;
  TApply Apply;
};

// Splits list at each '|' and compares whole entries. 'PowerShot A5' matches the first entry of
// 'PowerShot A5|PowerShot A5 Zoom', while 'PowerShot A' matches neither because the lengths
// differ.
bool ModelIn(const char* model, const char* list) {
  const size_t n = std::strlen(model);
  for (const char* p = list;;) {
    const char* bar = std::strchr(p, '|');
    const size_t len = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
    if (len == n && std::strncmp(p, model, n) == 0) return true;
    if (!bar) return false;
    p = bar + 1;
  }
}

// One test per Canon raw width; apply_camera_table sets IsCanon before the rows are tried.
template <int32_t W>
bool CanonWidth(const RawContext& ctx, const TEnv&) {
  return ctx.IsCanon && ctx.RawWidth == W;
}

// Tried top to bottom and the first hit applies, so a Canon model named above wins over the width
// rows that follow.
const TCameraRow kRows[] = {
    {"PowerShot 600", nullptr, [](RawContext& c, const TEnv&) { Size(c, 613, 854); c.Filters = 0xE1E4E1E4; c.LoadRaw = ps600_load_raw; c.Colors = 4; PM(c, 1.137f, 1.257f); }},
    {"PowerShot A5|PowerShot A5 Zoom", nullptr, [](RawContext& c, const TEnv&) { Size(c, 776, 960); c.RawWidth = 992; c.Filters = 0x1E4E1E4E; c.LoadRaw = a5_load_raw; c.Colors = 4; PM(c, 1.5842f, 1.2966f, 1.0419f); }},
    {"PowerShot A50", nullptr, [](RawContext& c, const TEnv&) { Size(c, 968, 1290); c.RawWidth = 1320; c.Filters = 0x1B4E4B1E; c.LoadRaw = a5_load_raw; c.Colors = 4; PM(c, 1.75f, 1.381f, 0, 1.182f); }},
    {"PowerShot Pro70", nullptr, [](RawContext& c, const TEnv&) { Size(c, 1024, 1552); c.Filters = 0x1E4B4E1B; c.LoadRaw = a5_load_raw; c.Colors = 4; PM(c, 1.389f, 1.343f, 0, 1.034f); }},
    {"PowerShot Pro90 IS", nullptr, [](RawContext& c, const TEnv&) { c.Width = 1896; c.Filters = 0xB4B4B4B4; c.Colors = 4; PM(c, 1.496f, 1.509f, 0, 1.009f); }},
    {nullptr, CanonWidth<2144>, [](RawContext& c, const TEnv&) {
       // Among the width-2144 cameras, only the G1 gets four colours and its own filter.
       Frame(c, 8, 4, 1550, 2088);
       if (Is(c.Model, "PowerShot G1")) { c.Colors = 4; c.Filters = 0xB4B4B4B4; PM(c, 1.446f, 1.405f, 1.016f); }
       else PM(c, 1.785f, 0, 1.266f);
     }},
    {nullptr, CanonWidth<2224>, [](RawContext& c, const TEnv&) { Frame(c, 6, 48, 1448, 2176); PM(c, 1.592f, 0, 1.261f); }},
    {nullptr, CanonWidth<2376>, [](RawContext& c, const TEnv&) {
       Frame(c, 6, 12, 1720, 2312);
       if (Is(c.Model, "PowerShot G2") || Is(c.Model, "PowerShot S40")) PM(c, 1.965f, 0, 1.208f);
       else PM(c, 1.855f, 0, 1.339f);
     }},
    {nullptr, CanonWidth<2672>, [](RawContext& c, const TEnv&) { Frame(c, 6, 12, 1960, 2616); PM(c, 1.895f, 0, 1.403f); }},
    {nullptr, CanonWidth<3152>, [](RawContext& c, const TEnv&) {
       Frame(c, 12, 64, 2056, 3088);
       if (Is(c.Model, "EOS Kiss Digital")) PM(c, 1.882f, 0, 1.094f);
       else PM(c, 2.242f, 0, 1.245f);
       // Both branches get this maximum.
       c.Maximum = 16000;
     }},
    {nullptr, CanonWidth<3160>, [](RawContext& c, const TEnv&) { Frame(c, 12, 44, 2328, 3112); PM(c, 1.85f, 0, 1.53f); }},
    {nullptr, CanonWidth<3344>, [](RawContext& c, const TEnv&) { Frame(c, 6, 4, 2472, 3288); PM(c, 1.621f, 0, 1.528f); }},
    {"EOS-1D", nullptr, [](RawContext& c, const TEnv&) { Size(c, 1662, 2496); c.DataOffset = 288912; PM(c, 1.976f, 0, 1.282f); }},
    {"EOS-1DS", nullptr, [](RawContext& c, const TEnv&) { Size(c, 2718, 4082); c.DataOffset = 289168; PM(c, 1.66f, 0, 1.13f); c.Maximum = 14464; }},
    {"EOS-1D Mark II|EOS 20D", nullptr, [](RawContext& c, const TEnv&) {
       // The raw size is set outright here rather than taken from the file.
       c.RawHeight = 2360; c.RawWidth = 3596; Frame(c, 12, 74, 2348, 3522); c.Filters = 0x94949494; PM(c, 1.95f, 0, 1.36f);
     }},
    {"EOS-1Ds Mark II", nullptr, [](RawContext& c, const TEnv&) {
       c.RawHeight = 3349; c.RawWidth = 5108; Frame(c, 13, 98, 3336, 5010); c.Filters = 0x94949494; PM(c, 1.609f, 0, 1.848f); c.Maximum = 14848;
     }},
    {"EOS D2000C", nullptr, [](RawContext& c, const TEnv&) { c.Black = 800; PM(c, 0, 0, 1.25f); }},
    {"D1", nullptr, [](RawContext& c, const TEnv&) { c.Filters = 0x16161616; PM(c, 0.838f, 0, 1.095f); }},
    {"D1H", nullptr, [](RawContext& c, const TEnv&) { c.Filters = 0x16161616; PM(c, 2.301f, 0, 1.129f); }},
    {"D1X", nullptr, [](RawContext& c, const TEnv&) { c.Width = 4024; c.Filters = 0x16161616; c.YMag = 2; PM(c, 1.91f, 0, 1.22f); }},
    {"D100", nullptr, [](RawContext& c, const TEnv&) {
       c.Filters = 0x61616161;
       // Only when apply_camera_table chose the plain NIKON loader and Compression is 34713: a
       // width of 3034 becomes 3037 with a raw width of 3040.
       if (c.Compression == 34713 && c.LoadRaw && c.LoadRaw == nikon_plain_load_raw) {
         c.RawWidth = c.Width + 6;
         c.Width += 3;
       }
       PM(c, 2.374f, 0, 1.677f);
       c.Maximum = 15632;
     }},
    {"D2H", nullptr, [](RawContext& c, const TEnv&) { c.Width = 2482; c.LeftMargin = 6; c.Filters = 0x49494949; PM(c, 2.8f, 0, 1.2f); }},
    {"D70", nullptr, [](RawContext& c, const TEnv&) { c.Filters = 0x16161616; PM(c, 2.043f, 0, 1.625f); }},
    {"E950", nullptr, [](RawContext& c, const TEnv&) {
       Size(c, 1203, 1616); c.Filters = 0x4B4B4B4B; c.LoadRaw = interlaced10_load_raw; c.Colors = 4; set_e950_coeff(c);
       PM(c, 1.18193f, 0, 1.16452f, 1.1725f);
     }},
    {"E990", nullptr, [](RawContext& c, const TEnv&) {
       Size(c, 1540, 2064); c.Colors = 4;
       // Passing the histogram test keeps E990; otherwise the model is renamed E995 with its own
       // filter and multipliers.
       if (e990_histogram_test(c)) { c.Filters = 0xB4B4B4B4; set_e950_coeff(c); PM(c, 1.196f, 1.246f, 1.018f); }
       else { std::strcpy(c.Model, "E995"); c.Filters = 0xE1E1E1E1; PM(c, 1.253f, 1.178f, 0, 1.035f); }
     }},
    {"E2100", nullptr, [](RawContext& c, const TEnv&) {
       c.Width = 1616;
       // A file that fails the pattern test is renamed E2500 and keeps the loader already set.
       if (e2100_pattern_test(c)) { c.Height = 1206; c.LoadRaw = interlaced12_load_raw; PM(c, 1.945f, 0, 1.04f); }
       else { std::strcpy(c.Model, "E2500"); c.Height = 1204; c.Filters = 0x4B4B4B4B; c.Colors = 4; PM(c, 1.3f, 1.3f, 0, 1.148f); }
     }},
    {"E4300", nullptr, [](RawContext& c, const TEnv&) {
       Size(c, 1710, 2288); c.Filters = 0x16161616;
       // Non-zero bytes in the tail rename the camera to Minolta DiMAGE Z2 and switch the loader.
       if (z2_tail_test(c)) { std::strcpy(c.Make, "Minolta"); std::strcpy(c.Model, "DiMAGE Z2"); c.LoadRaw = interlaced12_load_raw; }
     }},
    {"E4500", nullptr, [](RawContext& c, const TEnv&) { Size(c, 1708, 2288); c.Filters = 0xB4B4B4B4; c.Colors = 4; PM(c, 1.3f, 1.3f, 0, 1.148f); }},
    {"E5000|E5700", nullptr, [](RawContext& c, const TEnv&) { c.Filters = 0xB4B4B4B4; c.Colors = 4; PM(c, 1.3f, 1.3f, 0, 1.148f); }},
    {"E5400", nullptr, [](RawContext& c, const TEnv&) { c.Filters = 0x16161616; PM(c, 1.7f, 0, 1.344f); }},
    {"E8700|E8800", nullptr, [](RawContext& c, const TEnv&) { c.Filters = 0x16161616; PM(c, 2.131f, 0, 1.3f); }},
    {"FinePixS2Pro", nullptr, [](RawContext& c, const TEnv&) { Size(c, 3584, 3583); c.Filters = 0x61616161; c.LoadRaw = s2pro_load_raw; c.Black = 512; PM(c, 1.424f, 0, 1.718f); }},
    {"FinePix S5000", nullptr, [](RawContext& c, const TEnv&) {
       // LoadMember is 0 here and 1 for the S7000 and E550 rows that share the loader.
       Size(c, 2499, 2500); c.Filters = 0x49494949; c.LoadRaw = rotated45_load_raw; c.LoadMember = 0; PM(c, 1.639f, 0, 1.438f); c.Maximum = 63488;
     }},
    {"FinePix S7000", nullptr, [](RawContext& c, const TEnv&) {
       Size(c, 3587, 3588); c.Filters = 0x49494949; c.LoadRaw = rotated45_load_raw; c.LoadMember = 1; PM(c, 1.62f, 0, 1.38f); c.Maximum = 63488;
     }},
    {"FinePix E550", nullptr, [](RawContext& c, const TEnv&) {
       Size(c, 3587, 3588); c.Filters = 0x49494949; c.LoadRaw = rotated45_load_raw; c.LoadMember = 1; PM(c, 1.45f, 0, 1.25f); c.Maximum = 63488;
     }},
    {"FinePix F700|FinePix S20Pro", nullptr, [](RawContext& c, const TEnv&) {
       Size(c, 2523, 2524); c.Filters = 0x49494949; c.LoadRaw = rotated45_pairs_load_raw; PM(c, 1.639f, 0, 1.438f); c.Maximum = 15872;
     }},
    {"Digital Camera KD-400Z", nullptr, [](RawContext& c, const TEnv&) { Size(c, 1712, 2312); c.RawWidth = 2336; c.DataOffset = 4034; KdForm(c, 2032); }},
    {"Digital Camera KD-510Z", nullptr, [](RawContext& c, const TEnv&) {
       Size(c, 1956, 2607); c.RawWidth = 2624; c.Filters = 0x61616161; c.DataOffset = 4032; KdForm(c, 2032);
     }},
    {nullptr, [](const RawContext& c, const TEnv&) { return IsAnyCase(c.Make, "MINOLTA"); }, [](RawContext& c, const TEnv&) {
       // Every MINOLTA make starts as big-endian unpacked words shifted by 2 with a maximum of
       // 15860; the model then refines this.
       Unpacked(c, kBig, 2);
       c.Maximum = 15860;
       if (BeginsWith(c.Model, "DiMAGE A")) {
         c.LoadRaw = bitpacked12_load_raw;
         // Model[8] is the character after 'DiMAGE A', so DiMAGE A1 gets 15916 and other A models
         // get 16380.
         c.Maximum = c.Model[8] == '1' ? 15916 : 16380;
         PM(c, 1.42f, 0, 1.25f);
       } else if (!BeginsWith(c.Model, "DiMAGE G")) {
         PM(c, 1.42f, 0, 1.25f);
       } else if (c.Model[8] == '4' || c.Model[8] == '5' || c.Model[8] == '6') {
         int64_t at = 0;
         if (c.Model[8] == '4') { c.DataOffset = 5056; at = 2078; Size(c, 1716, 2304); }
         else if (c.Model[8] == '5') { c.DataOffset = 4016; at = 1936; Size(c, 1956, 2607); c.RawWidth = 2624; }
         else { c.DataOffset = 4032; at = 2030; Size(c, 2136, 2848); }
         c.Filters = 0x61616161;
         // KdForm replaces the loader shift and the maximum set at the top of this row.
         KdForm(c, at);
       }
     }},
    {"*ist D", nullptr, [](RawContext& c, const TEnv&) { Size(c, 2024, 3040); Unpacked(c, kBig, 2); c.DataOffset = 65536; PM(c, 1.76f, 1.07f); }},
    {"Optio S", nullptr, [](RawContext& c, const TEnv&) { Size(c, 1544, 2068); c.RawWidth = 3136; c.LoadRaw = bitpacked12_load_raw; PM(c, 1.506f, 0, 1.152f); }},
    {"Optio S4", nullptr, [](RawContext& c, const TEnv&) { Size(c, 1737, 2324); c.RawWidth = 3520; c.LoadRaw = bitpacked12_load_raw; PM(c, 1.308f, 0, 1.275f); }},
    {nullptr, [](const RawContext& c, const TEnv&) { return Is(c.Make, "Phase One"); }, [](RawContext& c, const TEnv&) {
       // Model and frame come from the raw height; other heights keep the model and geometry
       // already set.
       switch (c.RawHeight) {
         case 2060: std::strcpy(c.Model, "LightPhase"); Frame(c, 5, 22, 2048, 3080); PM(c, 1.331f, 0, 1.154f); break;
         case 2682: std::strcpy(c.Model, "H10"); Frame(c, 5, 26, 2672, 4012); break;
         case 4128: std::strcpy(c.Model, "H20"); Frame(c, 20, 26, 4098, 4098); PM(c, 1.963f, 0, 1.43f); break;
         case 5488: std::strcpy(c.Model, "H25"); Frame(c, 20, 26, 5458, 4098); PM(c, 2.8f, 0, 1.2f); break;
         default: break;
       }
       // The filter follows the parity of the top margin: 5 is odd and gives 0x94949494, 20 is
       // even and gives 0x49494949.
       c.Filters = (c.TopMargin & 1) ? 0x94949494 : 0x49494949;
       c.LoadRaw = xor_masked_load_raw;
       c.Maximum = 65535;
     }},
    {"Ixpress", nullptr, [](RawContext& c, const TEnv&) { Size(c, 4084, 4080); c.Filters = 0x49494949; c.LoadRaw = reversed_rows_load_raw; PM(c, 1.963f, 0, 1.43f); c.Maximum = 65535; }},
    {nullptr, [](const RawContext& c, const TEnv& e) { return Is(c.Make, "Sinar") && std::memcmp(e.Head, "8BPS", 4) == 0; },
     [](RawContext& c, const TEnv&) {
       // Height and width are two dwords at offset 14, read in the context's current byte order.
       raw_seek(c, 14);
       c.Height = static_cast<int32_t>(read_dword(c));
       c.Width = static_cast<int32_t>(read_dword(c));
       c.Filters = 0x61616161;
       Unpacked(c, kBig, 0);
       c.DataOffset = 68;
       c.Maximum = 65535;
     }},
    {nullptr, [](const RawContext& c, const TEnv&) { return Is(c.Make, "Leaf"); }, [](RawContext& c, const TEnv&) {
       // Frames narrower than they are tall switch the filter; the others keep the one already
       // set.
       if (c.Width < c.Height) c.Filters = 0x16161616;
       Unpacked(c, kBig, 0);
       PM(c, 1.1629f, 0, 1.3556f);
       c.Maximum = 65535;
     }},
    {"DIGILUX 2|DMC-LC1", nullptr, [](RawContext& c, const TEnv&) { Size(c, 1928, 2568); Unpacked(c, kLittle, -2); c.DataOffset = 1024; PM(c, 1.883f, 0, 1.367f); }},
    {"E-1", nullptr, [](RawContext& c, const TEnv&) { c.Filters = 0x61616161; Unpacked(c, kLittle, -2); PM(c, 1.57f, 0, 1.48f); }},
    {"E-10", nullptr, [](RawContext& c, const TEnv&) { Unpacked(c, kBig, -2); PM(c, 1.43f, 0, 1.77f); }},
    {nullptr, [](const RawContext& c, const TEnv&) { return BeginsWith(c.Model, "E-20"); }, [](RawContext& c, const TEnv&) { Unpacked(c, kBig, -2); c.Black = 640; PM(c, 1.43f, 0, 1.77f); }},
    {"C5050Z", nullptr, [](RawContext& c, const TEnv&) { c.Filters = 0x16161616; c.LoadRaw = halves12_load_raw; PM(c, 1.533f, 0, 1.88f); }},
    {"C5060WZ", nullptr, [](RawContext& c, const TEnv&) { c.LoadRaw = halves12_load_raw; PM(c, 2.285f, 0, 1.023f); }},
    {"C8080WZ", nullptr, [](RawContext& c, const TEnv&) { c.Filters = 0x16161616; c.LoadRaw = halves12_load_raw; PM(c, 2.335f, 0, 1.323f); }},
    {"N DIGITAL", nullptr, [](RawContext& c, const TEnv&) { Size(c, 2047, 3072); c.Filters = 0x61616161; c.LoadRaw = bitpacked12_load_raw; c.DataOffset = 6656; PM(c, 1.366f, 0, 1.251f); }},
    {"DSC-F828", nullptr, [](RawContext& c, const TEnv&) {
       Size(c, 2460, 3288); c.RawWidth = 3360; c.LeftMargin = 5; c.Filters = 0xB4B4B4B4; c.LoadRaw = sony_load_raw; c.Colors = 4;
       set_f828_coeff(c); PM(c, 1.512f, 1.02f, 1.405f);
     }},
};

}  // namespace

// Picks a default loader for Canon and NIKON, then tries kRows, then the other makers, and KODAK
// last. Returns false only when apply_kodak_rows rejects the compression.
bool apply_camera_table(RawContext& ctx, const uint8_t* head, int64_t fsize) {
  ctx.IsCanon = Is(ctx.Make, "Canon");
  if (ctx.IsCanon) {
    // head must hold at least 14 bytes for this test. Canon files without 'HEAPCCDR' at offset 6
    // get the ljpeg loader; with it, the compressed loader also needs a non-zero raw width.
    if (std::memcmp(head + 6, "HEAPCCDR", 8) != 0) {
      ctx.Filters = 0x61616161;
      ctx.LoadRaw = ljpeg_load_raw;
    } else if (ctx.RawWidth != 0) {
      ctx.LoadRaw = canon_compressed_load_raw;
    }
  } else if (Is(ctx.Make, "NIKON")) {
    // nikon_has_packed_rows is called only when it is non-null; otherwise the plain loader is
    // chosen. Rows such as D100 read this choice.
    const bool packed = nikon_has_packed_rows && nikon_has_packed_rows(ctx);
    ctx.LoadRaw = packed ? nikon_compressed_load_raw : nikon_plain_load_raw;
  }
  const TEnv env{head, fsize};
  for (const TCameraRow& row : kRows) {
    // Rows with a name list use ModelIn; rows without one use their Test.
    if (row.Models ? ModelIn(ctx.Model, row.Models) : row.Test(ctx, env)) {
      row.Apply(ctx, env);
      return true;
    }
  }
  // Any unmatched make except KODAK, compared in any case, returns true even if
  // apply_other_maker_rows matches nothing.
  if (!IsAnyCase(ctx.Make, "KODAK")) {
    apply_other_maker_rows(ctx);
    return true;
  }
  return apply_kodak_rows(ctx, fsize);
}

