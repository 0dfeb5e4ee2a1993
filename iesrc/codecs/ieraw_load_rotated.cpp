// Loaders of sensors turned by 45 degrees (FinePix): each file line runs diagonally across the
// stored picture, which the reader straightens afterwards (RotateAfter).
#include "iesrc/codecs/ieraw_load.h"

namespace {

// `lines` lines of `words` words; word i (0..used) of line k goes where `place` says.
template <class Place>
void RotatedLines(RawContext& ctx, int32_t words, int32_t used, int32_t lines, bool big, const char* routine,
                  Place place) {
  std::vector<uint8_t> data = raw_buffer<uint8_t>(ctx, int64_t{words} * 2, routine);
  raw_progress_start(ctx, lines);
  for (int32_t k = 0; k < lines; ++k) {
    raw_progress_row(ctx, k);
    raw_check_data(ctx);
    raw_read(ctx, data.data(), static_cast<int64_t>(data.size()));
    for (int32_t i = 0; i <= used && i < words; ++i) {
      const uint8_t* w = data.data() + 2 * i;
      place(k, i, big ? raw_be16(w) : raw_le16(w));
    }
  }
  ctx.RotateAfter = 1;
}

}  // namespace

void s2pro_load_raw(RawContext& ctx) {
  ctx.Stream->Skip(141376);
  RotatedLines(ctx, 2944, 2879, 2144, true, "s2pro_load_raw()", [&ctx](int32_t k, int32_t i, uint32_t v) {
    raw_store(ctx, (i + 1) / 2 + k, i / 2 - k + 2143, v << 2);
  });
}

void rotated45_load_raw(RawContext& ctx) {
  int32_t words = 2048, used = 2047, lines = 3080;
  if (ctx.LoadMember == 0) {
    ctx.Stream->Skip(11824);
    words = 1472;
    used = 1423;
    lines = 2152;
  }
  RotatedLines(ctx, words, used, lines, false, "rotated45_load_raw()", [&ctx, used](int32_t k, int32_t i, uint32_t v) {
    raw_store(ctx, used + k / 2 - i, i + (k + 1) / 2, v << 2);
  });
}

void rotated45_pairs_load_raw(RawContext& ctx) {
  RotatedLines(ctx, 2944, 1439, 2168, false, "rotated45_pairs_load_raw()", [&ctx](int32_t k, int32_t j, uint32_t v) {
    raw_store(ctx, k / 2 - j + 1439, j + (k + 1) / 2, v);
  });
}
