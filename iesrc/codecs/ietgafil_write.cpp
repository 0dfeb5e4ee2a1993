// The Targa writer: output depth from the parameters, header, identification and colour map,
// rows top first (run-length packets that stay within a row), extension area and footer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/ietgafil.h"
#include "iesrc/codecs/ietgafil_palette.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"

namespace {

constexpr int kExtensionSize = 495;

// Pixel i equals pixel i - 1 (i >= 1).
template <int size>
bool SameAsPrevious(const uint8_t* pixels, int i) {
  return std::memcmp(pixels + i * size, pixels + (i - 1) * size, size) == 0;
}

// Every third bit of a 48-bit value (bits 0, 3, ..., 45) gathered into the low 16 bits.
inline uint64_t EveryThirdBit(uint64_t x) {
  x &= 0x249249249249;
  x = (x | (x >> 2)) & 0x30C30C30C30C30C3;
  x = (x | (x >> 4)) & 0xF00F00F00F00F00F;
  x = (x | (x >> 8)) & 0x00FF0000FF0000FF;
  x = (x | (x >> 16)) & 0xFFFF00000000FFFF;
  return (x | (x >> 32)) & 0xFFFF;
}

// One bit per pixel of a row: set where the pixel equals the one before it (never for pixel 0).
// Vectors compare bytes with the bytes one pixel earlier; 3-byte pixels go 16 at a time through
// three vectors, a pixel being equal when its three byte lanes are.
template <int size>
void MarkSameAsPrevious(const uint8_t* pixels, int n, std::vector<uint64_t>& bits) {
  bits.assign(static_cast<size_t>(n) / 64 + 2, 0);
  const auto put = [&bits](int i, uint64_t value) {
    bits[static_cast<size_t>(i >> 6)] |= value << (i & 63);
    // The bits that spill into the next word (none when i is word-aligned).
    bits[static_cast<size_t>(i >> 6) + 1] |= (value >> 1) >> (63 - (i & 63));
  };
  int i = 1;
#ifdef __SSE2__
  const auto same16 = [](const uint8_t* now) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now - size));
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))));
  };
  for (; i + 16 <= n; i += 16) {
    const uint8_t* now = pixels + static_cast<size_t>(i) * size;
    _mm_prefetch(reinterpret_cast<const char*>(now + 1024), _MM_HINT_T0);
    if constexpr (size == 3) {
      const uint64_t m = same16(now) | same16(now + 16) << 16 | same16(now + 32) << 32;
      put(i, EveryThirdBit(m & (m >> 1) & (m >> 2)));
    } else {
      put(i, same16(now));
    }
  }
#endif
  for (; i < n; ++i) {
    if (SameAsPrevious<size>(pixels, i)) put(i, 1);
  }
}

// The first pixel in from..limit-1 (limit when none) whose bit is `equal`; bits past the row are 0.
int FindBit(const std::vector<uint64_t>& bits, int from, int limit, bool equal) {
  for (int i = from; i < limit; i = (i | 63) + 1) {
    uint64_t word = bits[static_cast<size_t>(i >> 6)];
    if (!equal) word = ~word;
    word >>= (i & 63);
    if (word != 0) return std::min(limit, i + __builtin_ctzll(word));
  }
  return limit;
}

// Copies a raw packet's bytes, at most a few hundred, without a library call; the last block
// overlaps the one before it instead of running past the end.
inline void CopyShort(uint8_t* to, const uint8_t* from, size_t bytes) {
#ifdef __SSE2__
  if (bytes >= 16) {
    const auto copy = [to, from](size_t at) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    };
    for (size_t at = 0; at + 16 < bytes; at += 16) copy(at);
    copy(bytes - 16);
    return;
  }
#endif
  if (bytes >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + bytes - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + bytes - 8, &b, 8);
  } else if (bytes >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + bytes - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + bytes - 4, &b, 4);
  } else {
    for (size_t i = 0; i < bytes; ++i) to[i] = from[i];
  }
}

// The next 64 bits from bit i on (bits past the row are 0, and the vector has a word to spare).
inline uint64_t BitsFrom(const uint64_t* bits, int i) {
  const uint64_t low = bits[i >> 6], high = bits[(i >> 6) + 1];
  return (low >> (i & 63)) | ((high << 1) << (63 - (i & 63)));
}

// Packets of one row of n pixels of `size` bytes: runs of 2 to 128 equal pixels, raw packets
// that end where the next pixel equals the current one (the row's last pixel joins the packet
// before it rather than stand alone). A run of equal pixels is a stretch where each pixel equals
// the one before, so both kinds of packet end at the first pixel that breaks such a stretch.
// `out` has room for (size + 1) * n + 8 bytes.
template <int size>
size_t EncodeRow(const uint8_t* pixels, int n, uint8_t* out, std::vector<uint64_t>& bits) {
  MarkSameAsPrevious<size>(pixels, n, bits);
  const uint64_t* same = bits.data();
  uint8_t* start = out;
  int p = 0;
#ifdef __SSE2__
  // Packet lengths of a photograph are random, so the kind and length of each packet are chosen
  // without branches and the first 64 bytes are copied whatever the packet holds (the next
  // packet overwrites the surplus). Short of the row's end, where that would read past it.
  constexpr int kBlock = 64;
  const int fastEnd = n - kBlock / size;
  while (p < fastEnd) {
    const int next = p + 1;
    const uint64_t ahead = BitsFrom(same, next);
    const int run = static_cast<int>(ahead & 1);
    // A run ends at the first unequal pixel, a raw packet at the first equal one.
    const uint64_t stops = run ? ~ahead : ahead;
    const int limit = std::min(n, p + 127 + run);
    const int end = stops != 0 ? next + __builtin_ctzll(stops) : FindBit(bits, next + 64, limit, run == 0);
    int count = std::min(end, limit) - p;
    count += (run == 0) & (p + count == n - 1);
    const size_t bytes = static_cast<size_t>(run ? 1 : count) * size;
    *out = static_cast<uint8_t>((run << 7) | (count - 1));
    const uint8_t* from = pixels + static_cast<size_t>(p) * size;
    const auto block = [out, from](int b) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1 + b),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + b)));
    };
    block(0), block(16), block(32), block(48);
    if (bytes > kBlock) CopyShort(out + 1 + kBlock, from + kBlock, bytes - kBlock);
    out += 1 + bytes;
    p += count;
  }
#endif
  while (p < n) {
    // Most raw packets of a photograph are short: test the next pixel before scanning.
    const int next = p + 1;
    if ((same[next >> 6] >> (next & 63)) & 1) {
      const int run = FindBit(bits, next, std::min(n, p + 128), false) - p;
      *out++ = static_cast<uint8_t>(0x80 | (run - 1));
      std::memcpy(out, pixels + static_cast<size_t>(p) * size, size);
      out += size;
      p += run;
      continue;
    }
    int count = FindBit(bits, next, std::min(n, p + 127), true) - p;
    if (p + count == n - 1) ++count;
    *out++ = static_cast<uint8_t>(count - 1);
    CopyShort(out, pixels + static_cast<size_t>(p) * size, static_cast<size_t>(count) * size);
    out += static_cast<size_t>(count) * size;
    p += count;
  }
  return static_cast<size_t>(out - start);
}

uint16_t Ratio16(double value) {
  // Values that do not fit the 16-bit numerator stop at its end.
  const double scaled = std::trunc(value * 10000);
  if (!(scaled > 0)) return 0;
  return scaled >= 65535 ? 65535 : static_cast<uint16_t>(scaled);
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteExtensionAndFooter(TIEStreamWriter& out, int64_t base, const TIOParamsVals& params) {
  uint8_t e[kExtensionSize] = {};
  Put16(e, kExtensionSize);
  const auto text = [&e](int offset, const std::string& value) {
    std::memcpy(e + offset, value.data(), std::min<size_t>(value.size(), 40));
  };
  text(2, params.TGA_Author);
  int32_t year, month, day, hour, minute, second, ms;
  DecodeDate(params.TGA_Date, year, month, day);
  DecodeTime(params.TGA_Date, hour, minute, second, ms);
  Put16(e + 367, month);
  Put16(e + 369, day);
  Put16(e + 371, year);
  Put16(e + 373, hour);
  Put16(e + 375, minute);
  Put16(e + 377, second);
  text(379, params.TGA_ImageName);
  e[471] = params.TGA_KeyColor.r;
  e[472] = params.TGA_KeyColor.g;
  e[473] = params.TGA_KeyColor.b;
  Put16(e + 474, Ratio16(params.TGA_AspectRatio));
  Put16(e + 476, 10000);
  Put16(e + 478, Ratio16(params.TGA_Gamma));
  Put16(e + 480, 10000);
  const int64_t extension = out.Stream()->Position() - base;
  out.Write(e, kExtensionSize);
  out.U32LE(static_cast<uint32_t>(extension));
  out.U32LE(0);
  out.Write("TRUEVISION-XFILE.", 18);  // with its terminating zero
}

void WriteTGA(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
              TIEMask* alphaMask) {
  const TIEPixelFormat format = bitmap->PixelFormat();
  if (format != ie24RGB && format != ie1g) return;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  if (width > 65535 || height > 65535) {
    return IEFail(progress, "tga cannot hold " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels");
  }
  bool mono = format == ie1g;
  TTGAReducedRows reduced;
  int depth = 24;
  if (params.SamplesPerPixel == 1) {
    depth = params.BitsPerSample == 1 ? 1 : params.BitsPerSample == 4 ? 4 : 8;
    if (!mono && !reduced.Prepare(bitmap, depth, params)) {
      return IEFail(progress, "tga writer cannot reduce the colours to " + std::to_string(depth) + " bits");
    }
    if (reduced.OneBit()) {
      bitmap = reduced.OneBit();
      mono = true;
    }
    if (depth != 8) params.TGA_Compressed = false;
  } else if (alphaMask && !alphaMask->Full()) {
    depth = 32;
    params.TGA_Compressed = false;
  }
  const bool grey = depth == 8 && params.TGA_GrayLevel;
  const bool packed = params.TGA_Compressed;
  if (mono && (depth == 4 || depth == 8)) {
    // A 1-bit picture as a palette: black, white, the other entries zero.
    const int entries = 1 << depth;
    params.FreeColorMap();
    params.ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(entries));
    params.ColorMap[1] = MakeColorTriple(255, 255, 255);
    params.ColorMapCount = entries;
  }

  TIEStreamWriter out(stream, progress);
  const int64_t base = stream->Position();
  const std::string id = params.TGA_ImageId.substr(0, 254);
  uint8_t h[18] = {};
  h[0] = static_cast<uint8_t>(id.size() + 1);
  const bool mapped = depth == 4 || (depth == 8 && !grey);
  h[1] = mapped ? 1 : 0;
  h[2] = depth == 1 ? 3 : depth == 4 ? 1 : depth == 8 ? (grey ? (packed ? 11 : 3) : (packed ? 9 : 1))
                                   : depth == 24 ? (packed ? 10 : 2) : 2;
  Put16(h + 5, depth == 4 ? 16 : depth == 8 ? 256 : 0);
  h[7] = depth == 4 || depth == 8 ? 24 : 0;
  Put16(h + 8, static_cast<uint32_t>(params.TGA_XPos));
  Put16(h + 10, static_cast<uint32_t>(params.TGA_YPos));
  Put16(h + 12, width);
  Put16(h + 14, height);
  h[16] = static_cast<uint8_t>(depth);
  h[17] = depth == 32 ? 0x28 : 0x20;
  out.Write(h, sizeof h);
  out.Write(id.data(), static_cast<int64_t>(id.size()));
  out.U8(0);
  if (mapped) {
    for (int i = 0; i < (1 << depth); ++i) {
      const TIEColorTriple c = params.ColorMap[i];
      const uint8_t entry[3] = {c.b, c.g, c.r};
      out.Write(entry, 3);
    }
  }

  IEProgressStart(progress, height);
  TIEAccessModeGuard access(bitmap, iedRead);
  const int pixelBytes = depth == 32 ? 4 : depth == 24 ? 3 : 1;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4 + 8);
  std::vector<uint8_t> encoded(static_cast<size_t>(width) * 5 + 8);
  std::vector<uint64_t> same;
  for (int32_t y = 0; y < height; ++y) {
    const auto* src = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
    const auto bit = [src](int x) { return (src[x >> 3] & IEBitMask1[x & 7]) != 0; };
    size_t bytes = 0;
    if (depth == 24 && !mono) {
      // The bitmap's rows are the file's pixels already.
      if (packed) {
        out.Write(encoded.data(), static_cast<int64_t>(EncodeRow<3>(src, width, encoded.data(), same)));
      } else {
        out.Write(src, static_cast<int64_t>(width) * 3);
      }
      IEProgressRow(progress);
      continue;
    }
    if (reduced.Quantized()) {
      bytes = reduced.Row(src, width, row.data());
    } else if (depth == 1) {
      bytes = static_cast<size_t>((width + 7) / 8);
      std::memcpy(row.data(), src, bytes);
    } else if (depth == 4) {
      bytes = static_cast<size_t>((width + 1) / 2);
      std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
      for (int x = 0; x < width; ++x) {
        if (bit(x)) row[x / 2] |= x % 2 ? 1 : 16;
      }
    } else if (depth == 8) {
      bytes = static_cast<size_t>(width);
      // Grey levels are the luminance of the palette colours, as for any palette.
      const uint8_t on = grey ? static_cast<uint8_t>(TripleLuminance(params.ColorMap[1])) : 1;
      const uint8_t off = grey ? static_cast<uint8_t>(TripleLuminance(params.ColorMap[0])) : 0;
      for (int x = 0; x < width; ++x) row[x] = bit(x) ? on : off;
    } else {
      bytes = static_cast<size_t>(width) * pixelBytes;
      const uint8_t* mask = alphaMask && depth == 32 && alphaMask->BitsPerPixel() == 8 ? alphaMask->GetScanLine(y) : nullptr;
      for (int x = 0; x < width; ++x) {
        uint8_t* p = row.data() + static_cast<size_t>(x) * pixelBytes;
        if (mono) {
          p[0] = p[1] = p[2] = bit(x) ? 255 : 0;
        } else {
          std::memcpy(p, src + 3 * x, 3);
        }
        if (depth == 32) p[3] = static_cast<uint8_t>(mask ? mask[x] : alphaMask->GetPixel(x, y));
      }
    }
    if (packed && depth == 8) {
      out.Write(encoded.data(), static_cast<int64_t>(EncodeRow<1>(row.data(), width, encoded.data(), same)));
    } else if (packed && depth == 24) {
      out.Write(encoded.data(), static_cast<int64_t>(EncodeRow<3>(row.data(), width, encoded.data(), same)));
    } else {
      out.Write(row.data(), static_cast<int64_t>(bytes));
    }
    IEProgressRow(progress);
  }
  bitmap->UnmapRows();
  WriteExtensionAndFooter(out, base, params);
}

}  // namespace

void WriteTGAStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRec& progress, TIEMask* alphaMask) {
  IECodecGuard(progress, [&] { WriteTGA(stream, bitmap, params, progress, alphaMask); });
}
