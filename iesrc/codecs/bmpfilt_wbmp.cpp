// The wireless bitmap codec: type 0, 1 bit, multi-byte integers in the header.
#include <algorithm>
#include <string>

#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// One multi-byte integer of a wireless bitmap: 7 bits a byte, at most 4 bytes.
bool ReadWBMPInteger(TIEBoundedReader& in, int64_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = in.U8();
    // Groups of 7 bits come most significant first: bytes 0x81 0x00 give (1 << 7) | 0 = 128.
    value = (value << 7) | (b & 0x7F);
    // A clear top bit ends the integer, and a short read then makes it fail.
    if (!(b & 0x80)) return !in.ShortRead();
  }
  // Four bytes that all have the continuation bit set are rejected, so values stay below 2^28.
  return false;
}

// The value is split into 7-bit groups, lowest first, then sent in reverse with the top bit set on
// every byte but the last: 300 gives groups 0x2C, 0x02 and the bytes 0x82 0x2C.
void WriteWBMPInteger(TIEStreamWriter& out, uint32_t value) {
  uint8_t bytes[5];
  int n = 0;
  // The do-while emits zero as the single byte 0x00; five slots cover the 32 bits of a uint32_t.
  do {
    bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.U8(static_cast<uint8_t>(bytes[--n] | 0x80));
  out.U8(bytes[0]);
}

void ReadWBMP(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
              TIEProgressRec& progress) {
  TIEBoundedReader in(stream, progress);
  int64_t type = 0, fixed = 0, width = 0, height = 0;
  if (!ReadWBMPInteger(in, type) || !ReadWBMPInteger(in, fixed) || !ReadWBMPInteger(in, width) ||
      !ReadWBMPInteger(in, height)) {
    return IEFail(progress, "wbmp header integers longer than 4 bytes or cut short");
  }
  // Only type 0 with a fixed header of 0 is accepted, and neither side may be zero.
  if (type != 0 || fixed != 0 || width == 0 || height == 0) {
    return IEFail(progress, "wbmp header: type " + std::to_string(type) + ", fixed header " +
                                std::to_string(fixed) + ", " + std::to_string(width) + " x " +
                                std::to_string(height));
  }
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  // Values below 2^28 always fit an int32_t.
  params.Width = params.OriginalWidth = static_cast<int32_t>(width);
  params.Height = params.OriginalHeight = static_cast<int32_t>(height);
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.FreeColorMap();
  // A preview stops once the parameters are set, before any size check or allocation.
  if (preview) return;
  // One bit per pixel, rounded up to whole bytes: a width of 10 gives 2 bytes a row.
  const int64_t rowBytes = (width + 7) / 8;
  if (!IECheckImageSize("wbmp", width, height, rowBytes * height, in.BytesLeft(), progress)) return;
  TIEBitmap& result = *bitmap;
  if (!result.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), ie1g)) {
    return IEFail(progress, "out of memory");
  }
  TIEAccessModeGuard access(&result, iedWrite);
  for (int32_t y = 0; y < height && !IEAborted(progress); ++y) {
    // Each stored row is copied straight into the ie1g scanline with no bit changes.
    in.Read(result.GetScanLine(y), rowBytes);
    if (progress.ProgressProc) progress.ProgressProc(progress.Sender, static_cast<int32_t>(y * 100 / height));
  }
  result.UnmapRows();
}

void WriteWBMP(TStream* stream, TIEBitmap* bitmap, TIEProgressRec& progress) {
  TIEBitmap bw;
  bw.Assign(bitmap);
  if (bw.PixelFormat() != ie1g) bw.SetPixelFormat(ie1g);
  int32_t w = bw.Width(), h = bw.Height();
  TIEBitmap reduced;
  TIEBitmap* source = &bw;
  // Sides above 255 are scaled so that the longer one becomes 255 and the ratio is kept: 1000 x
  // 400 gives 255 x 102 (400 * 255 / 1000), with each side at least 1.
  if (w > 255 || h > 255) {
    const int32_t longer = std::max(w, h);
    const int32_t nw = w >= h ? 255 : static_cast<int32_t>(int64_t{w} * 255 / longer);
    const int32_t nh = w >= h ? static_cast<int32_t>(int64_t{h} * 255 / longer) : 255;
    if (!reduced.Allocate(std::max(nw, 1), std::max(nh, 1), ie1g)) return IEFail(progress, "out of memory");
    ResampleNearest(&bw, &reduced, nullptr);
    source = &reduced;
    w = reduced.Width();
    h = reduced.Height();
  }
  TIEStreamWriter out(stream, progress);
  // Type 0, then a fixed header of 0, the same pair the reader accepts.
  WriteWBMPInteger(out, 0);
  WriteWBMPInteger(out, 0);
  WriteWBMPInteger(out, static_cast<uint32_t>(w));
  WriteWBMPInteger(out, static_cast<uint32_t>(h));
  TIEAccessModeGuard access(source, iedRead);
  const int64_t rowBytes = (w + 7) / 8;
  for (int32_t y = 0; y < h && !IEAborted(progress); ++y) {
    out.Write(source->GetScanLine(y), rowBytes);
    // The product is taken in 64 bits, so y * 100 cannot overflow.
    if (progress.ProgressProc) progress.ProgressProc(progress.Sender, static_cast<int32_t>(int64_t{y} * 100 / h));
  }
}

}  // namespace

void ReadWBMPStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                    TIEProgressRec& progress) {
  IECodecGuard(progress, [&] { ReadWBMP(stream, bitmap, params, preview, progress); });
}

void WriteWBMPStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals&, TIEProgressRec& progress) {
  IECodecGuard(progress, [&] { WriteWBMP(stream, bitmap, progress); });
}
