// Icons and cursors: the probes and the reader of one directory entry (bitmap or PNG data).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pngfilt.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"

namespace {

// Little-endian reads. Le32 widens the top byte to unsigned before shifting, so a byte above 127
// does not go through a shift of a signed int.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// One 16-byte directory entry. Size is the entry's data length. Offset is counted from the
// position where the directory starts, not from the start of the stream.
struct TEntry {
  uint8_t Width, Height, Colors, Reserved;
  uint16_t Word1, Word2;  // icon: planes, bit count; cursor: hot spot
  uint32_t Size, Offset;
};

// Bytes 0 to 3 are single bytes, 4 and 6 are words, 8 and 12 are doublewords.
TEntry ParseEntry(const uint8_t* e) {
  return TEntry{e[0], e[1], e[2], e[3], Le16(e + 4), Le16(e + 6), Le32(e + 8), Le32(e + 12)};
}

// The probe uses its own abort flag, so a short or bad directory never touches the caller's
// progress. A failed read ends the loop with false. Either way the position is put back.
bool IsIconDirectory(TStream* stream) {
  const int64_t position = stream->Position();
  bool result = false;
  // 22 bytes are the 6-byte header plus one 16-byte entry, so at least one byte of data must
  // follow them.
  if (stream->Size() - position > 22) {
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    TIEBoundedReader in(stream, progress);
    uint8_t h[6];
    in.Read(h, 6);
    const uint16_t type = Le16(h + 2), count = Le16(h + 4);
    result = Le16(h) == 0 && (type == 1 || type == 2) && count > 0;
    for (uint16_t i = 0; result && i < count; ++i) {
      uint8_t raw[16];
      result = in.Read(raw, 16);
      const TEntry e = ParseEntry(raw);
      // An entry's data must start at or after the end of that entry. For example, with one entry
      // the reader stands 22 bytes past the start, so Offset must be at least 22.
      result = result && e.Reserved == 0 && e.Size > 0 && e.Offset >= in.Position() - position;
    }
  }
  stream->SetPosition(position);
  return result;
}

// Converts pixels per metre to dots per inch: divide by 100 for per centimetre, then multiply by
// 2.54. For example, 3780 gives 96.012, which rounds to 96. Zero or negative values take the
// fallback.
int32_t DpiOf(int32_t pixelsPerMetre, int32_t fallback) {
  return pixelsPerMetre > 0 ? static_cast<int32_t>(std::nearbyint(pixelsPerMetre / 100.0 * 2.54)) : fallback;
}

// The bit count a colour count stands for (16 colours: 4 bits), 0 when none.
int32_t BitsOfColors(uint8_t colors) { return std::max(0, MaskShiftValue(colors)); }

// Reads bit x of a packed row, most significant bit first. For example, x = 10 tests byte 1 with
// mask 0x20.
bool Bit(const uint8_t* row, int32_t x) { return row[x >> 3] & (0x80 >> (x & 7)); }

// PNG data in an entry (large icons): read by the PNG reader, its alpha handed back as the mask.
void ReadPNGEntry(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                  TIEProgressRec& progress, std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha) {
  // In preview the pixels go into a scratch picture, so the bitmap stays untouched while the
  // parameters are filled.
  TIEBitmap picture;
  ReadPNGStream(*stream, preview ? picture : *bitmap, params, progress, preview);
  if (preview || IEAborted(progress) || !bitmap->HasAlphaChannel()) return;
  if (!ignoreAlpha) {
    if (!alphaMask) alphaMask = std::make_unique<TIEMask>();
    bitmap->GetAlphaChannel()->CopyToTIEMask(alphaMask.get());
  }
  // The alpha channel is dropped from the bitmap even with ignoreAlpha, so the bitmap always
  // arrives without one.
  bitmap->RemoveAlphaChannel(false, clWhite);
}

void ReadIcon(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress,
              std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha, bool cursor) {
  // Entry offsets are counted from this position.
  const int64_t start = stream->Position();
  TIEBoundedReader in(stream, progress);
  uint8_t h[6];
  in.Read(h, 6);
  // Only the icon reader hands a "BM" file to the BMP reader, and it does so from the start, with
  // all the bytes that remain.
  if (!cursor && h[0] == 'B' && h[1] == 'M') {
    stream->SetPosition(start);
    return ReadBMPStream(stream, bitmap, stream->Size() - start, params, progress, preview, false, alphaMask,
                         ignoreAlpha);
  }
  const int32_t count = Le16(h + 4);
  const int32_t index = cursor ? params.CUR_ImageIndex : params.ICO_ImageIndex;
  // An index outside the directory returns without setting the abort flag, leaving the bitmap as
  // it was.
  if (index < 0 || index >= count) return;
  // The directory's claimed size is checked against the bytes left before the entry vector is
  // allocated. For example, 65535 entries need 1048560 bytes.
  if (int64_t{count} * 16 > in.BytesLeft()) {
    std::string message = cursor ? "cur" : "ico";
    message += " directory of " + std::to_string(count);
    message += " entries from " + std::to_string(in.BytesLeft()) + " bytes";
    return IEFail(progress, message);
  }
  std::vector<TEntry> entries(static_cast<size_t>(count));
  for (TEntry& e : entries) {
    uint8_t raw[16];
    in.Read(raw, 16);
    e = ParseEntry(raw);
  }
  if (!cursor) {
    // Only the first 16 entries are listed. A size byte of 0 means 256. The bit count comes from
    // the entry's word, else from its colour count, else it is taken as 24.
    params.ICO_Sizes.fill({});
    params.ICO_BitCount.fill(0);
    for (int32_t i = 0; i < std::min(count, 16); ++i) {
      const TEntry& e = entries[static_cast<size_t>(i)];
      params.ICO_Sizes[i] = {e.Width ? e.Width : 256, e.Height ? e.Height : 256};
      const int32_t fromColors = BitsOfColors(e.Colors);
      params.ICO_BitCount[i] = e.Word2 ? e.Word2 : fromColors ? fromColors : 24;
    }
  }
  const TEntry& e = entries[static_cast<size_t>(index)];
  if (cursor) {
    // In a cursor the two words hold the hot spot, not planes and bit count.
    params.CUR_XHotSpot = e.Word1;
    params.CUR_YHotSpot = e.Word2;
  }
  in.Seek(start + e.Offset);
  // PNG data is recognised by its 8-byte signature and is read from the entry's offset by the PNG
  // reader.
  if (in.BytesLeft() >= 8 && in.Buffered(8) >= 8 && std::memcmp(in.Peek(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    stream->SetPosition(start + e.Offset);
    return ReadPNGEntry(stream, bitmap, params, preview, progress, alphaMask, ignoreAlpha);
  }
  // A 40-byte information header: width at byte 4, height at byte 8, bit count at byte 14,
  // resolution at bytes 24 and 28.
  uint8_t info[40];
  if (!in.Read(info, 40)) return IEFail(progress, "ico entry data past the end of the file");
  const int32_t headerWidth = static_cast<int32_t>(Le32(info + 4));
  const int32_t headerHeight = static_cast<int32_t>(Le32(info + 8));
  const int32_t headerBits = Le16(info + 14);
  params.SetDpiX(DpiOf(static_cast<int32_t>(Le32(info + 24)), DefaultDpiX));
  params.SetDpiY(DpiOf(static_cast<int32_t>(Le32(info + 28)), DefaultDpiY));

  // The header's bit count wins. Otherwise an icon's entry word is used; a cursor's word is its
  // hot spot, so cursors start from 0 here. When still nothing, the colour count decides.
  int32_t b = cursor ? 0 : e.Word2;
  if (headerBits > 0) b = headerBits;
  if (b == 0) b = BitsOfColors(e.Colors);
  if (b == 0) return IEFail(progress, "ico entry gives no bit count");
  if (b != 1 && b != 4 && b != 8 && b != 24 && b != 32) {
    return IEFail(progress, "ico bit count " + std::to_string(b) + " is none of 1, 4, 8, 24, 32");
  }
  // Palette entries: 1 << bits for icons. For a cursor, a colour byte of 0 means 1 << bits and 255
  // means 256.
  int32_t colors = 1 << std::min(b, 8);
  if (cursor && b <= 8) colors = e.Colors == 0 ? 1 << b : e.Colors == 255 ? 256 : e.Colors;
  if (cursor && b <= 8) {
    params.BitsPerSample = b, params.SamplesPerPixel = 1;
  } else {
    params.BitsPerSample = b <= 8 ? b : 8;
    params.SamplesPerPixel = b <= 8 ? 1 : b == 32 ? 4 : 3;
  }
  // An entry size of 0 takes the header. The header's height counts the colour rows and the mask
  // rows together, so it is halved.
  int64_t width = e.Width ? e.Width : headerWidth;
  int64_t height = e.Height ? e.Height : headerHeight / 2;
  // For icons a header width between 1 and 2047 overrides a differing entry size. For example, an
  // entry saying 32 with a header of 48 x 96 is read as 48 x 48.
  if (!cursor && headerWidth != 0 && headerWidth < 2048 && headerHeight < 2048 && width != headerWidth) {
    width = headerWidth;
    height = headerHeight / 2;
  }
  params.FreeColorMap();
  // Indexes past the palette read black.
  TIEColorTriple palette[256] = {};
  if (b <= 8) {
    params.ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(colors));
    params.ColorMapCount = colors;
    // Palette entries are stored blue, green, red, reserved. The reserved byte is dropped.
    for (int32_t i = 0; i < colors; ++i) {
      uint8_t q[4];
      in.Read(q, 4);
      params.ColorMap[i] = TIEColorTriple{q[0], q[1], q[2]};
      if (i < 256) palette[i] = params.ColorMap[i];
    }
  }
  params.Width = params.OriginalWidth = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
  params.Height = params.OriginalHeight = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
  // Preview ends once the parameters are filled.
  if (preview) return;

  // Rows are padded to 4 bytes. For example, width 10 at 4 bits gives (40 + 31) / 32 * 4 = 8 bytes
  // of colour, and the mask row is (10 + 31) / 32 * 4 = 4 bytes.
  const int64_t colorRow = width > 0 ? (width * b + 31) / 32 * 4 : 0;
  const int64_t maskRow = width > 0 ? (width + 31) / 32 * 4 : 0;
  // Rows are stored as they are: the data holds them all or the header claims too much.
  const int64_t minimum = SaturatingMul(colorRow + (b == 32 ? 0 : maskRow), std::max<int64_t>(height, 0));
  if (!IECheckImageSize(cursor ? "cur" : "ico", width, height, minimum, in.BytesLeft(), progress)) return;
  if (width == 0 || height == 0) return IEFail(progress, "ico entry of 0 pixels");
  const int32_t w = static_cast<int32_t>(width), ht = static_cast<int32_t>(height);
  // Read once into memory that nothing clears first: the reader fills every byte.
  const int64_t colorBytes = colorRow * ht;
  const auto colorData = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(colorBytes));
  in.Read(colorData.get(), colorBytes);
  std::vector<uint8_t> maskData;
  bool allAlphaZero = true;
  // At 32 bits the mask is read only when every alpha byte is 0 and the mask rows are present.
  // Otherwise alpha comes from the pixels, and the scan stops at the first nonzero alpha.
  if (b == 32) {
    for (int32_t y = 0; y < ht && allAlphaZero; ++y)
      for (int32_t x = 0; x < w && allAlphaZero; ++x) allAlphaZero = colorData[static_cast<size_t>(y * colorRow + 4 * x + 3)] == 0;
    if (allAlphaZero && in.BytesLeft() >= maskRow * ht) maskData.resize(static_cast<size_t>(maskRow * ht));
  } else {
    // Every other depth always reads the mask. Width and height are above 0 here, so the row
    // pointer m is never null for these depths.
    maskData.resize(static_cast<size_t>(maskRow * ht));
  }
  in.Read(maskData.data(), static_cast<int64_t>(maskData.size()));
  // Any short read above is caught here, before the bitmap is allocated.
  if (IEAborted(progress)) return;

  // Two colours are black and white only when the palette says so, in either order; any other
  // pair is read in its colours.
  const TIEColorTriple black{0, 0, 0}, white{255, 255, 255};
  const bool whiteFirst = b == 1 && palette[0] == white && palette[1] == black;
  const bool bilevel = b == 1 && (whiteFirst || (palette[0] == black && palette[1] == white));
  if (!bitmap->Allocate(w, ht, bilevel ? ie1g : ie24RGB)) return IEFail(progress, "out of memory");
  TIEMask* mask = nullptr;
  if (!ignoreAlpha) {
    if (!alphaMask) alphaMask = std::make_unique<TIEMask>();
    // The mask starts fully opaque. Only masked pixels are cleared below.
    alphaMask->AllocateBits(w, ht, 8);
    alphaMask->Fill(255);
    alphaMask->SetFull(false);
    mask = alphaMask.get();
  }
  const TIEColorTriple background = cursor ? params.CUR_Background : params.ICO_Background;
  const bool whiteBackground = background == TIEColorTriple{255, 255, 255};
  TIEAccessModeGuard access(bitmap, iedWrite);
  IEProgressStart(progress, ht);
  for (int32_t r = 0; r < ht; ++r) {
    // Rows are stored bottom first: r = 0 fills y = ht - 1.
    const int32_t y = ht - 1 - r;
    auto* row = static_cast<uint8_t*>(bitmap->GetScanLine(y));
    const uint8_t* src = colorData.get() + r * colorRow;
    const uint8_t* m = maskData.empty() ? nullptr : maskData.data() + r * maskRow;
    uint8_t* alpha = mask ? mask->GetScanLine(y) : nullptr;
    if (bilevel) {
      const auto bytes = static_cast<size_t>((w + 7) / 8);
      std::memcpy(row, src, bytes);
      // A set bit of the bitmap is white.
      if (whiteFirst) {
        // With white as index 0 the bits are inverted, so a set bit ends up meaning white.
        for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
      }
      for (int32_t x = 0; x < w; ++x) {
        if (!Bit(m, x)) continue;
        if (alpha) alpha[x] = 0;
        // With a white background a masked pixel's bit is inverted rather than forced. So a masked
        // black pixel shows white, and a masked white pixel shows black.
        if (whiteBackground) row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    } else if (b == 32) {
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(row + 3 * x, src + 4 * x, 3);
        // The alpha is 0 or 255 from the mask when it was read, else the pixel's own alpha byte.
        if (alpha) alpha[x] = m ? (Bit(m, x) ? 0 : 255) : src[4 * x + 3];
      }
    } else {
      for (int32_t x = 0; x < w; ++x) {
        if (Bit(m, x)) {
          if (alpha) alpha[x] = 0;
          // A masked pixel takes the background colour whatever its stored colour.
          std::memcpy(row + 3 * x, &background, 3);
          continue;
        }
        if (b == 24) {
          std::memcpy(row + 3 * x, src + 3 * x, 3);
        } else {
          // At 4 bits the high nibble comes first. For example, x = 3 reads the low nibble of
          // src[1]. At 1 bit the bool converts to index 0 or 1.
          const uint8_t i = b == 8 ? src[x] : b == 4 ? (x & 1 ? src[x / 2] & 15 : src[x / 2] >> 4) : Bit(src, x);
          std::memcpy(row + 3 * x, &palette[i], 3);
        }
      }
    }
    IEProgressRow(progress);
  }
  bitmap->UnmapRows();
  if (mask) {
    mask->SyncFull();
    // An icon whose mask turned out fully opaque gets no mask. A cursor keeps its mask.
    if (!cursor && mask->Full()) alphaMask.reset();
  }
}

}  // namespace

// Both probes accept both directory types 1 and 2.
bool IsICOStream(TStream* stream) { return IsIconDirectory(stream); }
bool IsCURStream(TStream* stream) { return IsIconDirectory(stream); }

void ReadICOStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress, std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha) {
  // The icon and cursor readers differ only in the last flag passed to ReadIcon.
  IECodecGuard(progress, [&] { ReadIcon(stream, bitmap, params, preview, progress, alphaMask, ignoreAlpha, false); });
}

void ReadCURStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                   TIEProgressRec& progress, std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha) {
  IECodecGuard(progress, [&] { ReadIcon(stream, bitmap, params, preview, progress, alphaMask, ignoreAlpha, true); });
}
