// The metafile probes and the reader of headerless raw pixels into a bitmap sized beforehand.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// Assembles four bytes little-endian; byte 3 is widened to uint32_t before its shift, so a top
// byte of 0x80 or more cannot shift into the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Reads `count` bytes at the position into `out`; false unless all came. The position is kept.
bool PeekBytes(TStream* stream, uint8_t* out, int64_t offset, int64_t count) {
  // The current position is the base that `offset` counts from.
  const int64_t position = stream->Position();
  bool complete = false;
  // Reads only when the whole span [position + offset, position + offset + count) lies inside the
  // stream; otherwise nothing is read and the result stays false.
  if (stream->Size() - position >= offset + count) {
    stream->SetPosition(position + offset);
    complete = stream->Read(out, count) == count;
  }
  // Restored on both paths, so probes can run one after another and leave the stream where the
  // reader expects it.
  stream->SetPosition(position);
  return complete;
}

// Fills a bitmap whose size and pixel format are already set, reading from `BMPRAW_DataOffset`
// bytes past the current position, rows top first.
void ReadRaw(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  const TIEPixelFormat format = bitmap->PixelFormat();
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  if (format == ie32RGB || format == ieCIELab || format == ieNull) {
    return IEFail(progress, "raw pixels: no reading into this pixel format");
  }
  const int32_t align = params.BMPRAW_RowAlign;
  if (align <= 0 || align % 8 != 0) {
    return IEFail(progress, "raw pixels: row alignment " + std::to_string(align) + " is no positive multiple of 8");
  }
  if (params.BMPRAW_DataOffset < 0) {
    return IEFail(progress, "raw pixels: data offset " + std::to_string(params.BMPRAW_DataOffset));
  }
  // An empty bitmap has nothing to read and is not an error.
  if (w <= 0 || h <= 0) return;
  TIEBoundedReader in(stream, progress);
  in.Skip(params.BMPRAW_DataOffset);
  // The planar flag is ignored for any other format, which is then read interleaved.
  const bool planar = params.BMPRAW_Planar && (format == ie24RGB || format == ieCMYK || format == ieRGB48);
  const int32_t planes = !planar ? 1 : format == ieCMYK ? 4 : 3;
  const int32_t sampleBits = format == ieRGB48 ? 16 : 8;
  // Planar rows hold one sample per pixel (8 or 16 bits) for one plane; interleaved rows hold
  // whole pixels at the bitmap's bit count.
  const int64_t stored = planar ? BitmapRowLength(w, sampleBits, align) : BitmapRowLength(w, bitmap->GetBitCount(), align);
  // The whole payload, `stored * h * planes` bytes, is checked against the bytes left before
  // anything is written.
  if (!IECheckImageSize("raw pixels", w, h, stored * h * planes, in.BytesLeft(), progress)) return;
  progress.PercentStep = 100.0 / h;
  TIEAccessModeGuard access(bitmap, iedWrite);
  if (!planar) {
    const int64_t rowLength = bitmap->GetRowLen();
    // When the stored row is longer than the scanline, the extra bytes are skipped; when it is
    // shorter, the rest of the scanline keeps its previous content.
    const int64_t take = std::min(stored, rowLength);
    for (int32_t y = 0; y < h && !IEAborted(progress); ++y) {
      in.Read(bitmap->GetScanLine(y), take);
      in.Skip(stored - take);
      if (progress.ProgressProc) progress.ProgressProc(progress.Sender, static_cast<int32_t>(y * progress.PercentStep));
    }
  } else {
    const int32_t sampleBytes = sampleBits / 8;
    const int32_t pixelBytes = sampleBytes * planes;
    std::vector<uint8_t> plane(static_cast<size_t>(stored));
    for (int32_t c = 0; c < planes && !IEAborted(progress); ++c) {
      // Progress is given at the start of each plane: 0, 25, 50, 75 for CMYK and 0, 33, 66 for
      // three planes.
      if (progress.ProgressProc) progress.ProgressProc(progress.Sender, planes == 4 ? 25 * c : c * 33);
      for (int32_t y = 0; y < h; ++y) {
        in.Read(plane.data(), stored);
        // Plane c lands at byte c * sampleBytes of each pixel; for ieRGB48, plane 1 fills bytes 2
        // and 3 of every 6-byte pixel.
        auto* row = static_cast<uint8_t*>(bitmap->GetScanLine(y)) + c * sampleBytes;
        for (int32_t x = 0; x < w; ++x) std::memcpy(row + x * pixelBytes, &plane[static_cast<size_t>(x) * sampleBytes], sampleBytes);
      }
    }
    if (progress.ProgressProc) progress.ProgressProc(progress.Sender, 100);
  }
  // Red-first samples: 0 for 24-bit data (whose bitmap is blue first), 1 for 48-bit data swapped.
  const bool swap24 = format == ie24RGB && params.BMPRAW_ChannelOrder == 0;
  const bool swap48 = format == ieRGB48 && params.BMPRAW_ChannelOrder == 1;
  // The loop condition makes this pass run only when a swap is needed.
  for (int32_t y = 0; y < h && (swap24 || swap48); ++y) {
    if (swap24) SwapRB(bitmap->GetScanLine(y), w);
    if (swap48) SwapRB48(bitmap->GetScanLine(y), w);
  }
  bitmap->UnmapRows();
}

}  // namespace

// Needs 100 readable bytes, a 32-bit value of 1 at offset 0 and a fixed 32-bit value at offset 40.
bool IsEMFStream(TStream* stream) {
  uint8_t head[100];
  return PeekBytes(stream, head, 0, 100) && Le32(head) == 1 && Le32(head + 40) == 0x464D4520;
}

bool IsWMFStream(TStream* stream) {
  uint8_t key[4], header[18];
  if (!PeekBytes(stream, key, 0, 4)) return false;
  // When the first four bytes match the key, the header checked starts 22 bytes in; otherwise it
  // starts at offset 0.
  const int64_t at = Le32(key) == 0x9AC6CDD7u ? 22 : 0;
  // The header's 16-bit fields at offsets 0, 2 and 16 must be 1, 9 and 0.
  return PeekBytes(stream, header, at, 18) && Le16(header) == 1 && Le16(header + 2) == 9 && Le16(header + 16) == 0;
}

void ReadBMPRAWStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  IECodecGuard(progress, [&] { ReadRaw(stream, bitmap, params, progress); });
}
