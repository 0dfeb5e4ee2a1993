// The Targa probe and reader: footer and extension area first, then the header, the colour map
// and the rows, uncompressed or in run-length packets that may cross rows.
#include "iesrc/codecs/ietgafil.h"

#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/DateTime.h"

namespace {

constexpr int kExtensionSize = 495;
constexpr int kFooterSize = 26;
// A header byte and 128 pixels of 4 bytes.
constexpr int32_t kLongestPacket = 1 + 128 * 4;
// Bytes past a run-length row's pixels that its decoder may overwrite: whole 48-byte blocks of a
// run and 64-byte or 16-byte steps of a raw packet overshoot its end by less than this.
constexpr size_t kRowSlack = 64;
const char kSignature[] = "TRUEVISION-XFILE.";

bool KnownImageType(int type) { return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11; }
bool KnownDepth(int depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string FieldText(const uint8_t* p, size_t size) {
  const auto* text = reinterpret_cast<const char*>(p);
  return std::string(text, strnlen(text, size));
}

struct THeader {
  uint8_t IdLength, MapType, ImageType;
  uint16_t MapFirst, MapLength;
  uint8_t MapBits;
  uint16_t XPos, YPos, Width, Height;
  uint8_t Depth, Descriptor;
};

THeader ParseHeader(const uint8_t* h) {
  return THeader{h[0],       h[1],       h[2],       Le16(h + 3), Le16(h + 5), h[7], Le16(h + 8),
                 Le16(h + 10), Le16(h + 12), Le16(h + 14), h[16], h[17]};
}

// The B,G,R triple repeated over 48 bytes as six 64-bit words (the pattern repeats every 24).
struct TTriplePattern {
  uint64_t w[3];
  explicit TTriplePattern(const uint8_t rgb[3]) {
    const uint64_t v = rgb[0] | (rgb[1] << 8) | (static_cast<uint64_t>(rgb[2]) << 16);
    w[0] = v | (v << 24) | (v << 48);
    // Each next word starts two bytes further into the pattern.
    for (int i = 1; i < 3; ++i) {
      const uint64_t t = w[i - 1] >> 16;
      w[i] = t | (t << 48);
    }
  }
  void Store48(uint8_t* p) const {
    for (int i = 0; i < 6; ++i) std::memcpy(p + 8 * i, &w[i % 3], 8);
  }
};

// n copies of one B,G,R triple into a row of rowBytes bytes at byte offset `at`: whole 48-byte
// blocks, the last one allowed past the n pixels while the row has room (later pixels of the row
// overwrite the excess), so that short runs take no branch that depends on their length.
void FillTriples(uint8_t* row, size_t at, size_t rowBytes, int n, const uint8_t rgb[3]) {
  const TTriplePattern pattern(rgb);
  uint8_t* p = row + at;
  const size_t bytes = static_cast<size_t>(n) * 3;
  if (at + bytes + 48 <= rowBytes) {
    for (size_t done = 0; done < bytes; done += 48) pattern.Store48(p + done);
    return;
  }
  for (; n >= 16; n -= 16, p += 48) pattern.Store48(p);
  for (; n > 0; --n, p += 3) std::memcpy(p, rgb, 3);
}

// The state of one read: the palette with its alpha, the pending run-length packet, the rows.
struct TDecoder {
  TIEBoundedReader& In;
  int Width;
  int Depth;
  bool GreyAlpha;  // 16-bit grey images: grey byte, then alpha byte
  TIEColorTriple Palette[256] = {};
  uint8_t PaletteAlpha[256];
  bool PaletteHasAlpha = false;
  // Pending packet of a run-length image: pixels still to come and, for a run, its value.
  int PendingCount = 0;
  bool PendingRun = false;
  uint8_t RunValue[4] = {};
  std::vector<uint8_t> Raw;  // one row of file pixels

  TDecoder(TIEBoundedReader& in, int width, int depth, bool greyAlpha)
      : In(in), Width(width), Depth(depth), GreyAlpha(greyAlpha) {
    std::fill(std::begin(PaletteAlpha), std::end(PaletteAlpha), 255);
  }

  int PixelBytes() const { return Depth / 8; }

  // n file pixels at `src` into B,G,R at `rgb` and, when given, alpha at `alpha`.
  void Expand(const uint8_t* src, int n, uint8_t* rgb, uint8_t* alpha) const {
    switch (Depth) {
      case 8:
        for (int i = 0; i < n; ++i, rgb += 3) {
          const TIEColorTriple c = Palette[src[i]];
          rgb[0] = c.b;
          rgb[1] = c.g;
          rgb[2] = c.r;
          if (alpha && PaletteHasAlpha) alpha[i] = PaletteAlpha[src[i]];
        }
        break;
      case 16:
        for (int i = 0; i < n; ++i, rgb += 3, src += 2) {
          if (GreyAlpha) {
            rgb[0] = rgb[1] = rgb[2] = src[0];
            if (alpha) alpha[i] = src[1];
          } else {
            const uint16_t w = Le16(src);
            rgb[0] = static_cast<uint8_t>((w & 31) * 8);
            rgb[1] = static_cast<uint8_t>(((w >> 5) & 31) * 8);
            rgb[2] = static_cast<uint8_t>(((w >> 10) & 31) * 8);
          }
        }
        break;
      case 24:
        std::memcpy(rgb, src, static_cast<size_t>(n) * 3);
        break;
      case 32:
        for (int i = 0; i < n; ++i, rgb += 3, src += 4) {
          rgb[0] = src[0];
          rgb[1] = src[1];
          rgb[2] = src[2];
          if (alpha) alpha[i] = src[3];
        }
        break;
      default:
        break;
    }
  }

  void ReadRawRow(uint8_t* row, uint8_t* alpha) {
    if (Depth == 1) {
      In.Read(row, (Width + 7) / 8);
      return;
    }
    if (Depth == 4) {
      const int bytes = (Width + 1) / 2;
      Raw.resize(static_cast<size_t>(bytes));
      In.Read(Raw.data(), bytes);
      for (int x = 0; x < Width; ++x) {
        const uint8_t index = x % 2 ? Raw[x / 2] & 15 : Raw[x / 2] >> 4;
        const TIEColorTriple c = Palette[index];
        row[3 * x] = c.b;
        row[3 * x + 1] = c.g;
        row[3 * x + 2] = c.r;
      }
      return;
    }
    if (Depth == 24) {  // the file's own layout: straight into the row
      In.Read(row, static_cast<int64_t>(Width) * 3);
      return;
    }
    Raw.resize(static_cast<size_t>(Width) * PixelBytes());
    In.Read(Raw.data(), static_cast<int64_t>(Raw.size()));
    Expand(Raw.data(), Width, row, alpha);
  }

  // One run's value over n pixels from x on.
  void PutRun(const uint8_t* value, int n, uint8_t* row, uint8_t* alpha, int x) const {
    uint8_t rgb[3];
    uint8_t a = 255;
    Expand(value, 1, rgb, &a);
    FillTriples(row, 3 * static_cast<size_t>(x), static_cast<size_t>(Width) * 3, n, rgb);
    if (alpha && (Depth == 32 || GreyAlpha || PaletteHasAlpha)) std::memset(alpha + x, a, static_cast<size_t>(n));
  }

  // Whole packets straight from the reader's buffer while it holds the longest packet there is:
  // no bounds to check per packet, and no copy through Raw. The part of a packet past the row's
  // end becomes the pending packet as in ReadPackedRow (a raw packet's pixels stay unread).
  int ReadBufferedPackets(uint8_t* row, uint8_t* alpha, int x, int32_t available) {
    const int size = PixelBytes();
    const size_t rowBytes = static_cast<size_t>(Width) * 3;
    const uint8_t* const start = In.Peek();
    const uint8_t* const last = start + (available - kLongestPacket);
    const uint8_t* b = start;
    if (Depth == 24 && !(alpha && PaletteHasAlpha)) {
      // Packets that end within the row: every copy and fill below (at most 384 bytes from the
      // packet's first pixel) stays inside the row and its slack, so nothing is checked but the
      // packet's kind, and the next header's place follows from this header alone.
      while (b <= last) {
        // That chain of loads, fetched early, waits on the cache, not on memory.
        __builtin_prefetch(b + 2048);
        const uint8_t h = *b;
        const int count = (h & 0x7F) + 1;
        if (x + count > Width) break;
        uint8_t* to = row + 3 * x;
        if (h & 0x80) {
          const TTriplePattern pattern(b + 1);
          for (int done = 0; done < count; done += 16, to += 48) pattern.Store48(to);
          b += 4;
        } else {
          std::memcpy(to, b + 1, 64);
          for (int i = 64; i < 3 * count; i += 16) std::memcpy(to + i, b + 1 + i, 16);
          b += 1 + 3 * count;
        }
        x += count;
        if (x == Width) break;
      }
    }
    while (x < Width && b <= last) {
      const uint8_t h = *b++;
      const int count = (h & 0x7F) + 1;
      const int n = std::min(count, Width - x);
      if (h & 0x80) {
        std::memcpy(RunValue, b, static_cast<size_t>(size));
        b += size;
        PutRun(RunValue, n, row, alpha, x);
        PendingRun = true;
      } else {
        if (Depth == 24) {
          uint8_t* to = row + 3 * x;
          const size_t bytes = static_cast<size_t>(n) * 3;
          // Fixed 64 bytes, then 16-byte steps: most packets take no branch that depends on
          // their length. The copy may run past the packet (never past the row, nor past the
          // longest packet in the buffer); the next packets or the row's zero fill overwrite it.
          if (3 * static_cast<size_t>(x) + bytes + 64 <= rowBytes) {
            std::memcpy(to, b, 64);
            for (size_t i = 64; i < bytes; i += 16) std::memcpy(to + i, b + i, 16);
          } else {
            std::memcpy(to, b, bytes);
          }
        } else {
          Expand(b, n, row + 3 * x, alpha ? alpha + x : nullptr);
        }
        b += static_cast<size_t>(n) * size;
        PendingRun = false;
      }
      PendingCount = count - n;
      x += n;
    }
    In.Consume(static_cast<int32_t>(b - start));
    return x;
  }

  // `row` has kRowSlack bytes to spare after its pixels.
  void ReadPackedRow(uint8_t* row, uint8_t* alpha) {
    const int size = PixelBytes();
    int x = 0;
    while (x < Width && !In.ShortRead()) {
      if (PendingCount == 0) {
        const int32_t available = In.Buffered(kLongestPacket);
        if (available >= kLongestPacket) {
          x = ReadBufferedPackets(row, alpha, x, available);
          if (PendingCount != 0 || x >= Width) continue;
        }
        const uint8_t h = In.U8();
        PendingCount = (h & 0x7F) + 1;
        PendingRun = (h & 0x80) != 0;
        if (PendingRun) In.Read(RunValue, size);
      }
      const int n = std::min(PendingCount, Width - x);
      if (PendingRun) {
        PutRun(RunValue, n, row, alpha, x);
      } else if (Depth == 24) {
        In.Read(row + 3 * x, static_cast<int64_t>(n) * 3);
      } else {
        Raw.resize(static_cast<size_t>(n) * size);
        In.Read(Raw.data(), static_cast<int64_t>(Raw.size()));
        Expand(Raw.data(), n, row + 3 * x, alpha ? alpha + x : nullptr);
      }
      PendingCount -= n;
      x += n;
    }
    if (x < Width) std::memset(row + 3 * x, 0, static_cast<size_t>(Width - x) * 3);
  }
};

void MirrorRow(uint8_t* row, uint8_t* alpha, int width, int depth) {
  if (depth == 1) {
    std::vector<uint8_t> bits(static_cast<size_t>((width + 7) / 8), 0);
    for (int x = 0; x < width; ++x) {
      const int from = width - 1 - x;
      if (row[from / 8] & IEBitMask1[from % 8]) bits[x / 8] |= IEBitMask1[x % 8];
    }
    std::memcpy(row, bits.data(), bits.size());
    return;
  }
  for (int l = 0, r = width - 1; l < r; ++l, --r) {
    std::swap_ranges(row + 3 * l, row + 3 * l + 3, row + 3 * r);
    if (alpha) std::swap(alpha[l], alpha[r]);
  }
}

void ReadFooterAndExtension(TIEBoundedReader& in, int64_t base, TIOParamsVals& params) {
  uint8_t footer[kFooterSize] = {};
  bool present = false;
  if (in.Size() - base >= kFooterSize) {
    in.Seek(in.Size() - kFooterSize);
    in.Read(footer, kFooterSize);
    present = FieldText(footer + 8, 18) == kSignature;
  }
  params.TGA_Author.clear();
  params.TGA_Date = Date();
  params.TGA_ImageName.clear();
  params.TGA_KeyColor = TIEColorTriple{};
  params.TGA_AspectRatio = 1.0;
  params.TGA_Gamma = 2.2;
  const uint32_t offset = Le32(footer);
  // An extension area that the data cannot hold is no extension area.
  if (!present || offset == 0 || base + offset + kExtensionSize > in.Size()) return;
  uint8_t e[kExtensionSize];
  in.Seek(base + offset);
  in.Read(e, kExtensionSize);
  params.TGA_Author = FieldText(e + 2, 41);
  const int month = Le16(e + 367), day = Le16(e + 369), year = Le16(e + 371);
  const int hour = Le16(e + 373), minute = Le16(e + 375), second = Le16(e + 377);
  if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1 && year <= 2499 && hour < 24 &&
      minute < 60 && second < 60 && IsValidDate(year, month, day)) {
    params.TGA_Date = EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
  }
  params.TGA_ImageName = FieldText(e + 379, 41);
  params.TGA_KeyColor = MakeColorTriple(e[471], e[472], e[473]);
  if (Le16(e + 474) != 0 && Le16(e + 476) != 0) params.TGA_AspectRatio = double(Le16(e + 474)) / Le16(e + 476);
  if (Le16(e + 478) != 0 && Le16(e + 480) != 0) params.TGA_Gamma = double(Le16(e + 478)) / Le16(e + 480);
}

void ReadColorMap(TDecoder& d, const THeader& h, TIOParamsVals& params) {
  const int entryBytes = (h.MapBits + 7) / 8;
  const bool known = h.MapBits == 15 || h.MapBits == 16 || h.MapBits == 24 || h.MapBits == 32;
  if (!known) {
    d.In.Skip(static_cast<int64_t>(h.MapLength) * entryBytes);
  } else {
    for (int i = 0; i < h.MapLength; ++i) {
      uint8_t e[4] = {};
      d.In.Read(e, entryBytes);
      const int index = h.MapFirst + i;
      if (index > 255) continue;  // the palette has 256 entries; the rest is dropped
      TIEColorTriple& c = d.Palette[index];
      if (entryBytes == 2) {
        const uint16_t w = Le16(e);
        c = MakeColorTriple(((w >> 10) & 31) * 8, ((w >> 5) & 31) * 8, (w & 31) * 8);
      } else {
        c = MakeColorTriple(e[2], e[1], e[0]);
        if (entryBytes == 4) {
          d.PaletteAlpha[index] = e[3];
          d.PaletteHasAlpha = true;
        }
      }
    }
  }
  const int count = std::min<int>(h.MapLength, 256);
  params.FreeColorMap();
  params.ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(std::max(count, 1)));
  std::copy(d.Palette, d.Palette + count, params.ColorMap.get());
  params.ColorMapCount = count;
  params.TGA_GrayLevel = false;
}

void ReadTGA(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
             bool preview, std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha) {
  TIEBoundedReader in(stream, progress);
  const int64_t base = in.Position();
  ReadFooterAndExtension(in, base, params);

  in.Seek(base);
  uint8_t raw[18];
  if (!in.Read(raw, sizeof raw)) return IEFail(progress, "tga header needs 18 bytes");
  const THeader h = ParseHeader(raw);
  params.TGA_XPos = h.XPos;
  params.TGA_YPos = h.YPos;
  const bool packed = h.ImageType >= 9;
  if (!KnownImageType(h.ImageType) || !KnownDepth(h.Depth)) {
    return IEFail(progress, "tga header has image type " + std::to_string(h.ImageType) + " at depth " +
                                std::to_string(h.Depth));
  }
  if (packed && (h.Depth == 1 || h.Depth == 4)) {
    return IEFail(progress, "tga run-length data at depth " + std::to_string(h.Depth));
  }
  if (h.Width == 0 || h.Height == 0) {
    return IEFail(progress, "tga header claims " + std::to_string(h.Width) + " x " +
                                std::to_string(h.Height) + " pixels");
  }

  uint8_t id[255];
  in.Read(id, h.IdLength);
  params.TGA_ImageId.assign(reinterpret_cast<const char*>(id), h.IdLength);

  const bool greyAlpha = h.Depth == 16 && (h.ImageType == 3 || h.ImageType == 11);
  TDecoder d(in, h.Width, h.Depth, greyAlpha);
  for (int i = 0; i < 256; ++i) {
    d.Palette[i] = MakeColorTriple(32 * (i >> 5) + 28, 32 * ((i >> 2) & 7) + 28, 64 * (i & 3) + 60);
  }
  if (h.MapType == 1) {
    ReadColorMap(d, h, params);
  } else if (h.Depth == 8) {
    for (int i = 0; i < 256; ++i) d.Palette[i] = MakeColorTriple(i, i, i);
    params.TGA_GrayLevel = true;
  } else if (h.Depth == 1) {
    d.Palette[0] = MakeColorTriple(0, 0, 0);
    d.Palette[1] = MakeColorTriple(255, 255, 255);
  }

  params.TGA_Compressed = packed;
  params.Width = params.OriginalWidth = h.Width;
  params.Height = params.OriginalHeight = h.Height;
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.SetImageCount(1);
  switch (h.Depth) {
    case 1: params.BitsPerSample = 1, params.SamplesPerPixel = 1; break;
    case 8: params.BitsPerSample = 8, params.SamplesPerPixel = 1; break;
    case 16: greyAlpha ? (params.BitsPerSample = 8, params.SamplesPerPixel = 2)
                       : (params.BitsPerSample = 5, params.SamplesPerPixel = 3); break;
    case 24: params.BitsPerSample = 8, params.SamplesPerPixel = 3; break;
    case 32: params.BitsPerSample = 8, params.SamplesPerPixel = 4; break;
    default: break;
  }
  if (preview) return;

  const int64_t pixels = int64_t{h.Width} * h.Height;
  const int64_t rowBytes = h.Depth == 1 ? (h.Width + 7) / 8 : h.Depth == 4 ? (h.Width + 1) / 2
                                                                           : int64_t{h.Width} * (h.Depth / 8);
  const int64_t minimum = packed ? (pixels + 127) / 128 * (1 + h.Depth / 8) : rowBytes * h.Height;
  if (!IECheckImageSize("tga", h.Width, h.Height, minimum, in.BytesLeft(), progress)) return;

  IEProgressStart(progress, h.Height);
  const TIEPixelFormat format = h.Depth == 1 ? ie1g : ie24RGB;
  if (!bitmap->Allocate(h.Width, h.Height, format)) return IEFail(progress, "out of memory");
  const bool withAlpha = !ignoreAlpha && (h.Depth == 32 || h.MapBits == 32 || greyAlpha);
  std::vector<uint8_t> alphaRow;
  if (withAlpha) {
    if (!alphaMask) alphaMask = std::make_unique<TIEMask>();
    alphaMask->AllocateBits(h.Width, h.Height, 8);
    alphaMask->Fill(255);
    alphaMask->SetFull(false);
    alphaRow.assign(h.Width, 255);
  }

  TIEAccessModeGuard access(bitmap, iedWrite);
  const size_t outBytes = h.Depth == 1 ? static_cast<size_t>((h.Width + 7) / 8) : size_t{h.Width} * 3;
  const bool topDown = h.Descriptor & 0x20;
  const bool mirrored = h.Descriptor & 0x10;
  uint8_t* alpha = withAlpha ? alphaRow.data() : nullptr;
  // Rows that are plain copies of the file's bytes go straight into the bitmap; the others are
  // put together in a cached row first, whose one copy out writes whole cache lines.
  const bool inPlace = !packed && (h.Depth == 24 || h.Depth == 1);
  std::vector<uint8_t> line(inPlace ? 0 : outBytes + kRowSlack);
  int done = 0;
  for (; done < h.Height && !IEAborted(progress); ++done) {
    const int y = topDown ? done : h.Height - 1 - done;
    auto* target = static_cast<uint8_t*>(bitmap->GetScanLine(y));
    uint8_t* row = inPlace ? target : line.data();
    if (packed) {
      d.ReadPackedRow(row, alpha);
    } else {
      d.ReadRawRow(row, alpha);
    }
    if (mirrored) MirrorRow(row, alpha, h.Width, h.Depth);
    if (!inPlace) std::memcpy(target, row, outBytes);
    if (alpha) std::memcpy(alphaMask->GetScanLine(y), alpha, static_cast<size_t>(h.Width));
    IEProgressRow(progress);
  }
  // Rows the data did not reach hold nothing stale.
  for (; done < h.Height; ++done) {
    const int y = topDown ? done : h.Height - 1 - done;
    std::memset(bitmap->GetScanLine(y), 0, outBytes);
  }
  bitmap->UnmapRows();
  if (alphaMask) {
    alphaMask->SyncRect();
    if (alphaMask->IsEmpty()) alphaMask.reset();
  }
}

}  // namespace

bool IsTGAStream(TStream* stream) {
  const int64_t position = stream->Position();
  uint8_t raw[18] = {};
  const bool complete = stream->Read(raw, sizeof raw) == static_cast<int64_t>(sizeof raw);
  stream->SetPosition(position);
  if (!complete) return false;
  const THeader h = ParseHeader(raw);
  return KnownImageType(h.ImageType) && KnownDepth(h.Depth) && h.MapType <= 1 && h.Width > 0 && h.Height > 0;
}

void ReadTGAStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRec& progress, bool preview, std::unique_ptr<TIEMask>& alphaMask,
                   bool ignoreAlpha) {
  IECodecGuard(progress, [&] { ReadTGA(stream, bitmap, params, progress, preview, alphaMask, ignoreAlpha); });
}
