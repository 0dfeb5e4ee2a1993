// The loaders' shared pieces: data checks, the margin black and the tone curve.
#include "iesrc/codecs/ieraw_load.h"

#include <cctype>
#include <limits>

namespace {
bool IsKodak(const char* make) {
  const char* k = "KODAK";
  for (; *k; ++k, ++make) {
    if (std::toupper(static_cast<unsigned char>(*make)) != *k) return false;
  }
  return *make == 0;
}
}  // namespace

TRawLoadedHook& RawLoadedHook() {
  static TRawLoadedHook hook = nullptr;
  return hook;
}

void raw_check_data_failed() { throw Exception(": RAW data ends before the picture does"); }

void raw_check_data(RawContext& ctx) {
  if (ctx.Stream->ShortRead() || ctx.BitsPastEnd * 8 > ctx.BitCount) raw_check_data_failed();
}

void raw_check_row_size(RawContext& ctx, int64_t values, int32_t bits) {
  const int64_t size = raw_file_size(ctx);
  if (values < 0 || values > (size + 16) * 8 / std::max(1, bits)) {
    throw Exception(": RAW rows of " + std::to_string(values) + " values from a file of " + std::to_string(size) +
                    " bytes");
  }
}

namespace {

// The fewest bits one sensor value of the image takes in each loader's data, in sixteenths of a
// bit, and where that data starts when not at DataOffset. Coded loaders give their shortest code
// (a Canon block of 64 values can end after two codes of two bits); the loaders of one camera
// model read fixed blocks whatever the file says and give none.
struct TRawDataRule {
  TRawLoader Loader;
  int32_t Sixteenths;
  int64_t Start;  // -1: DataOffset
};

const TRawDataRule kDataRules[] = {
    {ps600_load_raw, 160, -1},          {a5_load_raw, 160, -1},
    {ljpeg_load_raw, 16, -1},           {canon_compressed_load_raw, 1, -1},
    {nikon_compressed_load_raw, 32, -1}, {nikon_plain_load_raw, 192, -1},
    {interlaced10_load_raw, 160, -1},   {interlaced12_load_raw, 192, -1},
    {unpacked_load_raw, 256, -1},       {bitpacked12_load_raw, 192, -1},
    {xor_masked_load_raw, 256, -1},     {reversed_rows_load_raw, 256, 49384},
    {halves12_load_raw, 192, -1},       {sony_load_raw, 256, 862144},
    {packed10_groups_load_raw, 160, -1}, {packed10_load_raw, 160, -1},
    {foveon_tree_load_raw, 48, -1},     {nucore_load_raw, 256, -1},
    {kodak_easy_load_raw, 128, -1},     {kodak_adaptive_load_raw, 64, -1},
    {kodak_ycc_load_raw, 96, -1},       {dc120_rotated_load_raw, 128, -1},
    {eight_bit_load_raw, 128, -1},
};

}  // namespace

int64_t raw_minimum_data(const RawContext& ctx, int64_t& start) {
  start = ctx.DataOffset;
  for (const TRawDataRule& rule : kDataRules) {
    if (!rule.Loader || rule.Loader != ctx.LoadRaw) continue;
    if (rule.Start >= 0) start = rule.Start;
    const int64_t values = IECheckedMul(std::max(0, ctx.Height), std::max(0, ctx.Width));
    const int64_t bits = IECheckedMul(values, rule.Sixteenths);
    return bits < 0 ? INT64_MAX : (bits + 127) / 128;
  }
  return 0;
}

void raw_margin_black(RawContext& ctx, int64_t total, int64_t scale, int64_t columns) {
  const int64_t divisor = columns * ctx.Height;
  if (columns <= 0 || divisor <= 0) return;
  const int64_t black = total * scale / divisor;
  ctx.Black = static_cast<int32_t>(std::clamp<int64_t>(black, 0, std::numeric_limits<int32_t>::max()));
}

void read_tone_curve(RawContext& ctx, uint16_t* curve) {
  for (int32_t i = 0; i < 4096; ++i) curve[i] = static_cast<uint16_t>(i);
  if (!IsKodak(ctx.Make) || !ctx.CurveOffset) return;
  raw_seek(ctx, 12);
  const int32_t entries = read_word(ctx);
  for (int32_t i = 0; i < entries && !ctx.Stream->ShortRead(); ++i) {
    const uint16_t tag = read_word(ctx);
    read_word(ctx);
    const uint32_t count = read_dword(ctx);
    const uint32_t value = read_dword(ctx);
    if (tag == 2317) {
      ctx.CurveOffset = static_cast<int32_t>(value);
      ctx.CurveLength = static_cast<int32_t>(std::min<uint32_t>(count, 0x7FFFFFFF));
      break;
    }
  }
  if (ctx.CurveOffset) {
    raw_seek(ctx, ctx.CurveOffset);
    // A count from the file: at most the table.
    const int32_t n = std::clamp(ctx.CurveLength, 0, 4096);
    for (int32_t i = 0; i < n; ++i) curve[i] = read_word(ctx);
    if (n > 0) {
      for (int32_t i = n; i < 4096; ++i) curve[i] = curve[n - 1];
      ctx.Maximum = curve[n - 1] * 4;
    }
  }
  raw_seek(ctx, ctx.DataOffset);
}
