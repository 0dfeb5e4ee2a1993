// Effects 1 to 30 of the transition player, painted straight into the rows of the 24-bit frame.
// Effects marked "first frame" start from the source at progress 0 and afterwards only add target
// pixels to what the previous frame holds.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "iesrc/proc/roradirproc_transitions.h"
#include "platform/graphics/Colors.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Random.h"

namespace {

using Rows = std::vector<uint8_t*>;

// BitBlt of a w x h block at (sx, sy) of `from` to (dx, dy) of `to`, both W x H, clipped to both.
void Blit(const Rows& to, const Rows& from, int64_t w64, int64_t h64, int64_t W, int64_t H, int64_t dx, int64_t dy,
          int64_t sx, int64_t sy) {
  // Clipping moves source and destination together: a dx of -5 shifts sx right by 5 and trims 5
  // columns off w, so the block keeps its alignment; the min calls then cut whatever runs past the
  // right or bottom edge of either picture, both W x H.
  int64_t w = w64, h = h64;
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  w = std::min({w, W - dx, W - sx});
  h = std::min({h, H - dy, H - sy});
  // Blocks that are entirely off the picture, or have zero size, copy nothing.
  if (w <= 0 || h <= 0) return;
  // memmove also allows the rows of `to` and `from` to overlap.
  for (int64_t i = 0; i < h; ++i)
    std::memmove(to[static_cast<size_t>(dy + i)] + dx * 3, from[static_cast<size_t>(sy + i)] + sx * 3,
                 static_cast<size_t>(w) * 3);
}

// Copies rowBytes from each row of `to`, so `from` needs at least as many rows as `to`.
void CopyAll(const Rows& to, const Rows& from, size_t rowBytes) {
  for (size_t y = 0; y < to.size(); ++y) std::memcpy(to[y], from[y], rowBytes);
}

// Every byte: (a (1024 - p) + b p) shr 10.
void Mix(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int32_t p) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a and b interleaved as 16-bit pairs, each pair multiplied by the two
  // weights (both at most 1024) and summed into 32 bits, exactly as the formula.
  const __m128i weights = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(p) << 16) | static_cast<uint32_t>(1024 - p)));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i a0 = _mm_unpacklo_epi8(va, zero), a1 = _mm_unpackhi_epi8(va, zero);
    const __m128i b0 = _mm_unpacklo_epi8(vb, zero), b1 = _mm_unpackhi_epi8(vb, zero);
    const __m128i s0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), weights), 10);
    const __m128i s1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), weights), 10);
    const __m128i s2 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), weights), 10);
    const __m128i s3 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), weights), 10);
    // Each sum is at most (255 x 1024) >> 10 = 255, so the saturating packs back to bytes never
    // change a value.
    const __m128i lo = _mm_packs_epi32(s0, s1), hi = _mm_packs_epi32(s2, s3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  // The scalar tail covers the last n mod 16 bytes, or every byte without SSE2. For example, a 100
  // and b 200 at p 256 give (76800 + 51200) >> 10 = 125.
  for (; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] * (1024 - p) + b[i] * p) >> 10);
}

// `count` pixels of pen colour 255 (red).
void RedPixels(uint8_t* p, int64_t count, size_t step) {
  // Callers pass a step of 3 with the width to walk a row, or a count of 1 for a single pixel.
  for (int64_t i = 0; i < count; ++i, p += step) {
    p[0] = 0;
    p[1] = 0;
    p[2] = 255;
  }
}

}  // namespace

void TIETransitionEffects::PaintFade(int32_t p, bool out) {
  // Without a view the background is black. The three colour bytes are taken highest first into
  // bg[0..2], and these are blended with bytes 0..2 of each pixel.
  const TColor rgb = ColorToRGB(View ? View->Background() : clBlack);
  const int32_t bg[3] = {static_cast<int32_t>((rgb >> 16) & 0xFF), static_cast<int32_t>((rgb >> 8) & 0xFF),
                         static_cast<int32_t>(rgb & 0xFF)};
  const Rows& from = out ? SourceRows : TargetRows;
  // Fade out weighs the background by p, fade in by 1024 - p.
  const int32_t wb = out ? p : 1024 - p, wf = 1024 - wb;
  for (size_t y = 0; y < FrameRows.size(); ++y) {
    const uint8_t* s = from[y];
    uint8_t* d = FrameRows[y];
    for (int32_t x = 0; x < FrameWidth; ++x, s += 3, d += 3)
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((bg[c] * wb + s[c] * wf) >> 10);
  }
}

// Dispatches on the field Effect, not on an argument, so Effect must be set before the call; p is
// the progress 0..1024 and q is its complement.
void TIETransitionEffects::PaintOwnEffect(int32_t p) {
  const int64_t W = FrameWidth, H = FrameHeight;
  // A frame whose row table does not match its height, as happens while idle, paints nothing.
  if (W <= 0 || H <= 0 || FrameRows.size() != static_cast<size_t>(H)) return;
  const size_t rowBytes = static_cast<size_t>(W) * 3;
  const Rows &F = FrameRows, &S = SourceRows, &T = TargetRows;
  const int64_t q = 1024 - p;
  // The effects that only add target pixels need the source in the frame at p 0; every later frame
  // builds on what FrameBitmap already holds.
  auto firstFrame = [&] {
    if (p == 0) CopyAll(F, S, rowBytes);
  };
  auto vline = [&](int64_t x) {
    if (x >= 0 && x < W)
      for (size_t y = 0; y < F.size(); ++y) RedPixels(F[y] + x * 3, 1, 3);
  };
  auto hline = [&](int64_t y) {
    if (y >= 0 && y < H) RedPixels(F[static_cast<size_t>(y)], W, 3);
  };
  auto roundScaled = [](int64_t a, int64_t b) { return Round(static_cast<double>(a) * static_cast<double>(b) / 1024); };

  switch (Effect) {
    case 1:
      for (size_t y = 0; y < F.size(); ++y) Mix(F[y], S[y], T[y], rowBytes, p);
      break;
    case 2: PaintFade(p, true); break;
    case 3: PaintFade(p, false); break;
    case 4:
      // Fades through the background: p 0..511 fades the source out at double speed, and p
      // 512..1024 fades the target in. For example, p 768 calls PaintFade(512, false), which gives
      // half background and half target.
      if (p >= 512) PaintFade(2 * p - 1024, false);
      else PaintFade(2 * p, true);
      break;
    case 5:
    case 6: {
      firstFrame();
      // W 800 at p 512 gives c 400: the left 400 columns of the target are copied, and effect 6
      // also draws a red line at column 400.
      const int64_t c = p * W >> 10;
      Blit(F, T, c, H, W, H, 0, 0, 0, 0);
      if (Effect == 6) vline(c);
      break;
    }
    case 7:
    case 8: {
      firstFrame();
      // Copies the right part of the target: W 800 at p 256 gives x 600 and a width of 200
      // starting at column 600.
      const int64_t x = roundScaled(W, q);
      Blit(F, T, roundScaled(p, W), H, W, H, x, 0, x, 0);
      if (Effect == 8) vline(x);
      break;
    }
    case 9:
    case 10: {
      firstFrame();
      // Copies the top rows of the target: H 600 at p 512 gives n 300, and effect 10 draws its
      // line on row 300.
      const int64_t n = roundScaled(p, H);
      Blit(F, T, W, n, W, H, 0, 0, 0, 0);
      if (Effect == 10) hline(n);
      break;
    }
    case 11:
    case 12: {
      firstFrame();
      // Copies the bottom rows, the vertical counterpart of effects 7 and 8.
      const int64_t y = roundScaled(H, q);
      Blit(F, T, W, roundScaled(p, H), W, H, 0, y, 0, y);
      if (Effect == 12) hline(y);
      break;
    }
    case 13:
    case 14:
    case 15:
    case 16: {
      firstFrame();
      // The whole target is offset by the unfinished part and reaches (0, 0) at p 1024; Blit's
      // clipping handles the negative offsets. Effect 13 enters from the top left, 14 from the top
      // right, 15 from the bottom left and 16 from the bottom right.
      const int64_t ox = q * W >> 10, oy = q * H >> 10;
      const int64_t dx = (Effect == 13 || Effect == 15) ? -ox : ox;
      const int64_t dy = (Effect == 13 || Effect == 14) ? -oy : oy;
      Blit(F, T, W, H, W, H, dx, dy, 0, 0);
      break;
    }
    case 17:
    case 18:
    case 19:
    case 20: {
      // Each row is two pieces: `c` pixels from the first picture, then W - c from the second.
      const int64_t c = (Effect <= 18 ? p : q) * W >> 10;
      const bool sourceFirst = Effect >= 19;
      const Rows& first = sourceFirst ? S : T;
      const Rows& second = sourceFirst ? T : S;
      // With W 100, p 256 and effect 17, c is 25: frame columns 0..24 come from target columns
      // 75..99, and columns 25..99 come from source columns 0..74.
      const int64_t firstFrom = (Effect == 17 || Effect == 19) ? W - c : 0;
      for (size_t y = 0; y < F.size(); ++y) {
        std::memcpy(F[y], first[y] + firstFrom * 3, static_cast<size_t>(c) * 3);
        std::memcpy(F[y] + c * 3, second[y], static_cast<size_t>(W - c) * 3);
      }
      break;
    }
    case 21:
    case 22:
    case 23:
    case 24: {
      // With H 100, p 256 and effect 21, n is 25: frame rows 0..24 come from target rows 75..99,
      // and rows 25..99 come from source rows 0..74.
      const int64_t n = (Effect <= 22 ? p : q) * H >> 10;
      for (int64_t i = 0; i < H; ++i) {
        const uint8_t* row;
        switch (Effect) {
          case 21: row = i < n ? T[static_cast<size_t>(H - n + i)] : S[static_cast<size_t>(i - n)]; break;
          case 22: row = i < n ? T[static_cast<size_t>(i)] : S[static_cast<size_t>(i - n)]; break;
          case 23: row = i < n ? S[static_cast<size_t>(H - n + i)] : T[static_cast<size_t>(i - n)]; break;
          default: row = i < n ? S[static_cast<size_t>(H - n + i)] : T[static_cast<size_t>(i)]; break;
        }
        std::memcpy(F[static_cast<size_t>(i)], row, rowBytes);
      }
      break;
    }
    case 25: {
      if (p == 0) {
        CopyAll(F, S, rowBytes);
        break;
      }
      // The number of dots per row grows with p squared: W 180 at p 512 gives k = Round(180 x 512
      // x 512 / 180 / 1024) = 256.
      const int64_t k = Round(static_cast<double>(W) * p * (p / 180.0) / 1024);
      for (size_t y = 0; y < F.size(); ++y)
        for (int64_t i = DotCount; i < k; ++i) {
          const int64_t x = Random(static_cast<int32_t>(W));
          std::memcpy(F[y] + x * 3, T[y] + x * 3, 3);
        }
      // The max keeps DotCount from falling if a later frame computes a smaller k.
      DotCount = static_cast<int32_t>(std::max<int64_t>(k, DotCount));
      break;
    }
    case 26: {
      firstFrame();
      if (p == 0) break;
      // The number of blocks grows with p squared times the number of 8 x 8 tiles in the frame.
      const int64_t k = Round(p * static_cast<double>((W * H) / 64) * (p / 180.0) / 1024);
      for (int64_t i = DotCount; i < k; ++i) {
        // The & ~7 aligns each 8 x 8 block to a multiple of 8, so the blocks tile the picture;
        // Blit clips the blocks at the edges.
        const int64_t x = Random(static_cast<int32_t>(W)) & ~7;
        const int64_t y = Random(static_cast<int32_t>(H)) & ~7;
        Blit(F, T, 8, 8, W, H, x, y, x, y);
      }
      DotCount = static_cast<int32_t>(std::max<int64_t>(k, DotCount));
      break;
    }
    case 27:
    case 29: {
      firstFrame();
      // A centred rectangle grows with p: W 800 and H 600 at p 512 give the corner (200, 150) and
      // a size of 400 x 300, and at p 1024 it covers the whole frame.
      const int64_t x = W / 2 - (p * (W / 2) >> 10), y = H / 2 - (p * (H / 2) >> 10);
      const int64_t w = p * W >> 10, h = p * H >> 10;
      if (Effect == 27) {
        Blit(F, T, w, h, W, H, x, y, x, y);
      } else {
        // Effect 29 shrinks the whole target into that rectangle through the frame's canvas,
        // instead of copying the matching region as effect 27 does.
        TCanvas* canvas = FrameBitmap->Canvas();
        canvas->SetStretchMode(HALFTONE);
        canvas->StretchDraw(Bounds(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                                   static_cast<int32_t>(h)),
                            TargetBitmap.get());
      }
      break;
    }
    case 28:
    case 30: {
      // The frame restarts from the target on every tick, and the centred source rectangle shrinks
      // as q falls.
      CopyAll(F, T, rowBytes);
      const int64_t x = W / 2 - (q * (W / 2) >> 10), y = H / 2 - (q * (H / 2) >> 10);
      const int64_t w = q * W >> 10, h = q * H >> 10;
      if (Effect == 28) {
        Blit(F, S, w, h, W, H, x, y, x, y);
      } else {
        TCanvas* canvas = FrameBitmap->Canvas();
        canvas->SetStretchMode(HALFTONE);
        canvas->StretchDraw(Bounds(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                                   static_cast<int32_t>(h)),
                            SourceBitmap.get());
      }
      break;
    }
    default:
      break;
  }
}
