// Camera identification: the reset, the file-size table of headerless files, the normalised
// names, the defaults, the camera chain and the completion; and the loaders it chooses. The
// containers read before the file-size table, the full camera chain and the other loaders are
// filled in beside these.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/codecs/ieraw.h"

namespace {

struct TSizeRow {
  int32_t Size;
  const char* Make;
  const char* Model;
};
const TSizeRow kFileSizes[] = {
    {62464, "Kodak", "DC20"},          {124928, "Kodak", "DC20"},       {2465792, "NIKON", "E950"},
    {2940928, "NIKON", "E2100"},       {4771840, "NIKON", "E990"},      {5865472, "NIKON", "E4500"},
    {5869568, "NIKON", "E4300"},       {787456, "Creative", "PC-CAM 600"}, {1976352, "Casio", "QV-2000UX"},
    {3217760, "Casio", "QV-3*00EX"},   {6218368, "Casio", "QV-5700"},   {7684000, "Casio", "QV-4000"},
    {9313536, "Casio", "EX-P600"},     {4841984, "Pentax", "Optio S"},  {6114240, "Pentax", "Optio S4"},
    {12582980, "Sinar", ""},
};

const char* const kMakers[] = {"Canon", "NIKON", "Kodak", "PENTAX", "MINOLTA", "Minolta", "Konica"};

void SetText(char (&field)[64], const char* text) {
  std::strncpy(field, text, sizeof field - 1);
  field[sizeof field - 1] = 0;
}

bool Equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool EqualsAnyCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

bool BeginsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void TrimTrailingBlanks(char (&field)[64]) {
  for (size_t n = std::strlen(field); n > 0 && field[n - 1] == ' '; --n) field[n - 1] = 0;
}

void SetPreMul(RawContext& ctx, float r, float g, float b, float e) {
  ctx.PreMul[0] = r;
  ctx.PreMul[1] = g;
  ctx.PreMul[2] = b;
  ctx.PreMul[3] = e;
}

// The containers recognised by their first bytes; headerless files by their size.
void IdentifyContainer(RawContext& ctx, int64_t fsize) {
  for (const TSizeRow& row : kFileSizes) {
    if (row.Size != fsize) continue;
    SetText(ctx.Make, row.Make);
    SetText(ctx.Model, row.Model);
  }
}

void NormaliseNames(RawContext& ctx) {
  for (const char* maker : kMakers) {
    if (std::strstr(ctx.Make, maker)) SetText(ctx.Make, maker);
  }
  if (BeginsWith(ctx.Make, "KODAK")) {
    ctx.Make[16] = 0;
    ctx.Model[16] = 0;
  }
  TrimTrailingBlanks(ctx.Make);
  TrimTrailingBlanks(ctx.Model);
  const size_t makeLength = std::strlen(ctx.Make);
  if (makeLength > 0 && BeginsWith(ctx.Model, ctx.Make)) {
    const size_t cut = std::min(makeLength + 1, std::strlen(ctx.Model));
    std::memmove(ctx.Model, ctx.Model + cut, sizeof ctx.Model - cut);
  }
}

void SetDefaults(RawContext& ctx) {
  ctx.LoadRaw = nullptr;
  ctx.Height = ctx.RawHeight;
  ctx.Width = ctx.RawWidth;
  ctx.TopMargin = ctx.LeftMargin = 0;
  ctx.Colors = 3;
  ctx.Filters = 0x94949494;
  ctx.Black = 0;
  ctx.IsCMY = ctx.IsFoveon = ctx.UseCoeff = 0;
  SetPreMul(ctx, 1, 1, 1, 1);
  ctx.XMag = ctx.YMag = 1;
  ctx.Maximum = 16384;
}

// The camera chain: the first row whose test holds applies its settings.
void ApplyCameraChain(RawContext& ctx) {
  if (EqualsAnyCase(ctx.Make, "KODAK")) return;
  if (Equals(ctx.Model, "PC-CAM 600")) {
    ctx.Height = 768;
    ctx.Width = 1024;
    ctx.Filters = 0x49494949;
    ctx.LoadRaw = eight_bit_load_raw;
    ctx.DataOffset = 1024;
    SetPreMul(ctx, 1.14f, 1, 2.73f, 1);
  } else if (Equals(ctx.Model, "QV-2000UX")) {
    ctx.Height = 1208;
    ctx.Width = 1632;
    ctx.LoadRaw = eight_bit_load_raw;
    ctx.DataOffset = 3264;
  } else if (Equals(ctx.Model, "QV-3*00EX")) {
    ctx.Height = 1546;
    ctx.Width = 2070;
    ctx.RawWidth = 2080;
    ctx.LoadRaw = eight_bit_load_raw;
  }
}

int32_t Complete(RawContext& ctx) {
  if (!ctx.LoadRaw || ctx.Height == 0) return 1;
  if (ctx.RawHeight == 0) ctx.RawHeight = ctx.Height;
  if (ctx.RawWidth == 0) ctx.RawWidth = ctx.Width;
  if (ctx.Colors == 4 && !ctx.UseCoeff) derive_cmyg_coeff(ctx);
  if (ctx.UseCoeff) {
    for (int32_t c = 0; c < ctx.Colors && c < 4; ++c) {
      ctx.Coeff[0][c] *= ctx.RedScale;
      ctx.Coeff[2][c] *= ctx.BlueScale;
    }
  }
  if (ctx.FourColorRGB && ctx.Filters && ctx.Colors == 3) {
    uint32_t filters = 0;
    for (int32_t shift = 0; shift < 32; shift += 4) {
      uint32_t group = (ctx.Filters >> shift) & 15;
      if (group == 9) group = 11;
      else if (group == 6) group = 14;
      filters |= group << shift;
    }
    ctx.Filters = filters;
    ctx.Colors = 4;
    ctx.PreMul[3] = ctx.PreMul[1];
    if (ctx.UseCoeff) {
      for (auto& row : ctx.Coeff) row[3] = row[1] /= 2;
    }
  }
  raw_seek(ctx, ctx.DataOffset);
  return 0;
}

}  // namespace

int32_t identify_camera(RawContext& ctx) {
  ctx.RawHeight = ctx.RawWidth = 0;
  ctx.Make[0] = ctx.Model[0] = ctx.Model2[0] = 0;
  std::memset(ctx.White, 0, sizeof ctx.White);
  ctx.CameraRed = ctx.CameraBlue = 0;
  ctx.DataOffset = ctx.CurveOffset = ctx.CurveLength = 0;
  ctx.Compression = 0;
  ctx.ZeroAfterFF = 0;

  const int64_t fsize = raw_file_size(ctx);
  // Headers are read only as far as the file goes: a short file is no truncated picture.
  uint8_t head[32] = {};
  raw_seek(ctx, 0);
  raw_read(ctx, head, std::min<int64_t>(sizeof head, fsize));
  ctx.ByteOrder = static_cast<uint16_t>(head[0] | head[1] << 8);
  IdentifyContainer(ctx, fsize);

  NormaliseNames(ctx);
  if (!ctx.Make[0]) return 1;
  SetDefaults(ctx);
  ctx.IsCanon = Equals(ctx.Make, "Canon");
  ApplyCameraChain(ctx);
  return Complete(ctx);
}

void ReadCIFFMetadata(RawContext&, TIOParamsVals&) {}

// ---------------------------------------------------------------------------------------------
// Loaders

void raw_progress_start(RawContext& ctx, int32_t rows) {
  ctx.Progress.PercentStep = rows > 0 ? 100.0 / rows / 2 : 0;
}

void raw_progress_row(RawContext& ctx, int32_t row) {
  if (ctx.Progress.ProgressProc) ctx.Progress.ProgressProc(ctx.Progress.Sender, static_cast<int32_t>(row * ctx.Progress.PercentStep));
}

namespace {
// A sensor value at an image position, through the shrinking placement.
inline void Store(RawContext& ctx, int32_t row, int32_t col, uint16_t value) {
  if (row < 0 || col < 0 || row >= ctx.Height || col >= ctx.Width) return;
  ctx.Image[static_cast<int64_t>(row >> ctx.Shrink) * ctx.IWidth + (col >> ctx.Shrink)][FC(ctx, row, col)] = value;
}
}  // namespace

void eight_bit_load_raw(RawContext& ctx) {
  std::vector<uint8_t> pixel;
  try {
    pixel.resize(static_cast<size_t>(std::max(0, ctx.RawWidth)));
  } catch (const std::bad_alloc&) {
    raw_out_of_memory("eight_bit_load_raw()");
  }
  raw_progress_start(ctx, ctx.RawHeight);
  for (int32_t row = 0; row < ctx.RawHeight; ++row) {
    raw_progress_row(ctx, row);
    raw_read(ctx, pixel.data(), ctx.RawWidth);
    const int32_t r = row - ctx.TopMargin;
    if (r < 0 || r >= ctx.Height) continue;
    for (int32_t col = 0; col < ctx.RawWidth; ++col) Store(ctx, r, col - ctx.LeftMargin, static_cast<uint16_t>(pixel[col] << 6));
  }
}
