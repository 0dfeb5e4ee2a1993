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
