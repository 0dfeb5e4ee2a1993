// The icon writer: one directory entry per size, each a resampled copy of the picture at its own
// bit count, the directory written last.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_quantizer.h"

namespace {

// What the directory needs about one written picture. Position is counted from the directory's
// start.
struct TWritten {
  int32_t Width, Height, Bits;
  int64_t Position, Size;
};

// Appends a little-endian word. Put32 appends the low word, then the high word.
void Put16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF), Put16(v, x >> 16); }

// The bit count written for a bit count asked: 0 takes the parameters' depth.
int32_t WrittenBits(int32_t asked, const TIOParamsVals& params) {
  // An asked value with no case of its own, such as 24 or 16, keeps 3 samples of 8 bits and so
  // gives 24. A parameter depth outside the listed pairs, such as 1 sample of 2 bits, gives 8.
  int32_t spp = 3, bps = 8;
  switch (asked) {
    case 0: spp = params.SamplesPerPixel, bps = params.BitsPerSample; break;
    case 1: spp = 1, bps = 1; break;
    case 4: spp = 1, bps = 4; break;
    case 8: spp = 1, bps = 8; break;
    case 32: spp = 4, bps = 8; break;
    default: break;
  }
  if (spp == 3 && bps == 8) return 24;
  if (spp == 4 && bps == 8) return 32;
  if (spp == 1 && bps == 1) return 1;
  if (spp == 1 && bps == 4) return 4;
  return 8;
}

// One picture's data: information header, palette, colour rows and mask rows, bottom row first.
void WritePicture(TIEStreamWriter& out, TIEBitmap& picture, int32_t bits, TIOParamsVals& params) {
  const int32_t w = picture.Width(), h = picture.Height();
  // Rows are padded to 4 bytes. For example, width 20 at 4 bits gives (80 + 31) / 32 * 4 = 12
  // bytes.
  const int64_t colorRow = (int64_t{w} * bits + 31) / 32 * 4;
  const int64_t maskRow = (w + 31) / 32 * 4;
  std::vector<uint8_t> header;
  Put32(header, 40);
  Put32(header, static_cast<uint32_t>(w));
  // The height field counts the colour rows and the mask rows, hence twice the height.
  Put32(header, static_cast<uint32_t>(h * 2));
  Put16(header, 1);
  Put16(header, static_cast<uint32_t>(bits));
  Put32(header, 0);
  // The image size is colour rows plus w * h / 8 for palette depths, and 0 at 24 and 32 bits.
  Put32(header, bits > 8 ? 0 : static_cast<uint32_t>(colorRow * h + int64_t{w} * h / 8));
  // Dots per inch become pixels per metre. For example, 96 / 2.54 * 100 = 3779.5, which rounds to
  // 3780.
  Put32(header, static_cast<uint32_t>(std::nearbyint(params.DpiX() / 2.54 * 100)));
  Put32(header, static_cast<uint32_t>(std::nearbyint(params.DpiY() / 2.54 * 100)));
  Put32(header, 0);
  Put32(header, 0);
  out.Write(header.data(), static_cast<int64_t>(header.size()));

  TIEBitmap* alpha = picture.HasAlphaChannel() ? picture.GetAlphaChannel() : nullptr;
  std::unique_ptr<TIEQuantizer> quantizer;
  if (bits == 1) {
    // Black as entry 0 and white as entry 1, so a set ie1g bit stays white when read back.
    const uint8_t blackWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    out.Write(blackWhite, 8);
  } else if (bits <= 8) {
    const int32_t entries = bits == 8 ? 256 : 16;
    params.FreeColorMap();
    params.ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(entries));
    params.ColorMapCount = entries;
    // The quantizer fills params.ColorMap. Written entry i is ColorMap[i - 1].
    quantizer = std::make_unique<TIEQuantizer>(&picture, params.ColorMap.get(), entries, entries - 1);
    // Entry 0 is kept black for transparent pixels; the quantizer's colours follow it.
    std::vector<uint8_t> palette(static_cast<size_t>(entries) * 4, 0);
    for (int32_t i = 1; i < entries; ++i) std::memcpy(&palette[static_cast<size_t>(i) * 4], &params.ColorMap[i - 1], 3);
    out.Write(palette.data(), static_cast<int64_t>(palette.size()));
  }
  std::vector<uint8_t> row(static_cast<size_t>(colorRow));
  std::vector<uint8_t> indexes(static_cast<size_t>(w));
  for (int32_t y = h - 1; y >= 0; --y) {
    // Clearing the row zeroes the padding and the 4-bit nibbles that are ORed in below.
    std::fill(row.begin(), row.end(), 0);
    const auto* src = static_cast<const uint8_t*>(picture.GetScanLine(y));
    const auto* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(y)) : nullptr;
    if (bits == 1 || bits == 24) {
      std::memcpy(row.data(), src, static_cast<size_t>(bits == 1 ? (w + 7) / 8 : w * 3));
    } else if (bits == 32) {
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(&row[4 * static_cast<size_t>(x)], src + 3 * x, 3);
        // Without an alpha channel every pixel is written opaque.
        row[4 * static_cast<size_t>(x) + 3] = a ? a[x] : 255;
      }
    } else {
      quantizer->MapRow24(src, indexes.data(), w);
      for (int32_t x = 0; x < w; ++x) {
        // Any pixel whose alpha is not 255 takes entry 0. The others take the quantizer's index
        // plus 1, kept within the palette. For example, index 15 in a 16-entry palette becomes 16
        // and is held at 15.
        const uint8_t i = a && a[x] != 255 ? 0 : static_cast<uint8_t>(std::min<int32_t>(indexes[x] + 1, params.ColorMapCount - 1));
        if (bits == 8) row[x] = i;
        else row[x / 2] |= static_cast<uint8_t>(x & 1 ? i : i << 4);
      }
    }
    out.Write(row.data(), colorRow);
  }
  std::vector<uint8_t> mask(static_cast<size_t>(maskRow));
  for (int32_t y = h - 1; y >= 0; --y) {
    std::fill(mask.begin(), mask.end(), 0);
    // A mask bit marks alpha below 255. At 24 bits the mask rows are written all zero even when
    // there is alpha.
    if (alpha && bits != 24) {
      const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        if (a[x] != 255) mask[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    out.Write(mask.data(), maskRow);
  }
}

void WriteIcon(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, const std::vector<int32_t>& bitCounts,
               const std::vector<TIOParamsVals::TIconSize>& sizes, TIEProgressRec& progress) {
  for (const auto& s : sizes) {
    // Every size is checked before anything is written, so a bad size leaves the stream untouched.
    if (s.Width < 1 || s.Width > 256 || s.Height < 1 || s.Height > 256) {
      return IEFail(progress, "ico size " + std::to_string(s.Width) + " x " + std::to_string(s.Height) +
                                  " outside 1 .. 256");
    }
  }
  const int64_t start = stream->Position();
  TIEStreamWriter out(stream, progress);
  const int32_t count = static_cast<int32_t>(sizes.size());
  uint8_t header[6] = {0, 0, 1, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  out.Write(header, 6);
  // The directory is reserved as zeros and filled in once every picture's position and size are
  // known.
  out.Zeros(int64_t{count} * 16);
  progress.PercentStep = count ? 100.0 / count : 0;
  params.FreeColorMap();
  // A bitmap that is not ie24RGB makes an asked bit count of 0 mean 1 bit.
  if (bitmap->PixelFormat() != ie24RGB) params.BitsPerSample = 1, params.SamplesPerPixel = 1;
  std::vector<TWritten> written;
  for (int32_t i = 0; i < count && !IEAborted(progress); ++i) {
    if (progress.ProgressProc) progress.ProgressProc(progress.Sender, static_cast<int32_t>(i * progress.PercentStep));
    // When bitCounts is shorter than sizes, the missing counts are 0.
    const int32_t bits = WrittenBits(i < static_cast<int32_t>(bitCounts.size()) ? bitCounts[i] : 0, params);
    TIEBitmap picture;
    if (sizes[i].Width == bitmap->Width() && sizes[i].Height == bitmap->Height()) {
      // The picture's own size: its pixels as they are (resampling greys those under alpha 0).
      picture.Assign(bitmap);
    } else {
      if (!picture.Allocate(sizes[i].Width, sizes[i].Height, bitmap->PixelFormat())) return IEFail(progress, "out of memory");
      // ie1g pictures are resampled without filtering, so they stay black and white.
      ResampleBitmap(bitmap, &picture, bitmap->PixelFormat() == ie1g ? rfNone : rfFastLinear, nullptr);
    }
    // A picture whose depth does not fit the bit count is converted.
    if (bits == 1 && picture.PixelFormat() != ie1g) picture.SetPixelFormat(ie1g);
    if (bits != 1 && picture.PixelFormat() != ie24RGB) picture.SetPixelFormat(ie24RGB);
    TIEAccessModeGuard access(&picture, iedRead);
    const int64_t position = stream->Position();
    WritePicture(out, picture, bits, params);
    // The size is measured from the stream's position before and after the picture.
    written.push_back({sizes[i].Width, sizes[i].Height, bits, position - start, stream->Position() - position});
  }
  // On abort the directory stays zero.
  if (IEAborted(progress)) return;
  const int64_t end = stream->Position();
  stream->SetPosition(start + 6);
  for (const TWritten& e : written) {
    // A side of 256 is written as 0 by keeping only the low byte.
    std::vector<uint8_t> d = {static_cast<uint8_t>(e.Width & 0xFF), static_cast<uint8_t>(e.Height & 0xFF)};
    // Above 8 bits: colour count 0, planes 1 and the bit count. Palette depths write 1 << bits
    // capped at 255, with planes and bit count 0, so a reader takes the depth from the information
    // header.
    if (e.Bits > 8) {
      d.insert(d.end(), {0, 0});
      Put16(d, 1);
      Put16(d, static_cast<uint32_t>(e.Bits));
    } else {
      d.insert(d.end(), {static_cast<uint8_t>(std::min(1 << e.Bits, 255)), 0});
      Put16(d, 0);
      Put16(d, 0);
    }
    Put32(d, static_cast<uint32_t>(e.Size));
    Put32(d, static_cast<uint32_t>(e.Position));
    out.Write(d.data(), 16);
  }
  // The stream is left after the last picture.
  stream->SetPosition(end);
}

}  // namespace

void WriteICOStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, const std::vector<int32_t>& bitCounts,
                    const std::vector<TIOParamsVals::TIconSize>& sizes, TIEProgressRec& progress) {
  // The writer runs inside IECodecGuard with the caller's progress.
  IECodecGuard(progress, [&] { WriteIcon(stream, bitmap, params, bitCounts, sizes, progress); });
}
