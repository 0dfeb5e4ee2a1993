// DrawDib: packed DIBs drawn onto a canvas, stretched by the nearest pixel.
#include <cstring>
#include <memory>

#include "iesrc/proc/hyieutils_viewdraw.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"

// Holds nothing: a handle only has to be a distinct non-null pointer that DrawDibCloseProc can
// delete.
struct TDrawDibContext {};

// Each call allocates a new context, which stays until it is passed to DrawDibCloseProc.
HDRAWDIB DrawDibOpenProc() { return new TDrawDibContext; }

bool DrawDibCloseProc(HDRAWDIB hdd) {
  if (!hdd) return false;
  delete hdd;
  return true;
}

uint32_t DrawDibRealizeProc(HDRAWDIB, TCanvas*, bool) { return 0; }

namespace {

// Reads unaligned fields through memcpy, in the host's byte order.
uint32_t U32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
uint16_t U16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }

// Bytes of the header with its table, and of the rows, as the header gives them; false when
// they do not fit 63 bits.
bool DibExtent(const uint8_t* h, int64_t& headerBytes, int64_t& rowBytes) {
  const uint32_t size = U32(h);
  // Width and height are read as signed; a negative height (a top-down DIB) counts by its size for
  // the rows.
  const int64_t width = static_cast<int32_t>(U32(h + 4));
  const int64_t height = static_cast<int32_t>(U32(h + 8));
  const uint16_t bits = U16(h + 14);
  const uint32_t compression = U32(h + 16);
  const uint32_t used = size >= 36 ? U32(h + 32) : 0;
  if (size < 40 || width <= 0 || height == 0 || bits == 0 || bits > 32) return false;
  int64_t table = int64_t{used} * 4;
  // A palettized picture with no colour count gets the full table: 8 bits gives 256 entries, 1024
  // bytes.
  if (bits <= 8 && used == 0) table = (int64_t{1} << bits) * 4;
  if (compression == 3 && size == 40) table += 12;  // BI_BITFIELDS masks after the header
  headerBytes = size + table;
  int64_t stride = 0;
  // Rows are padded to 4 bytes: width 10 at 24 bits is 240 bits, (240 + 31) / 32 * 4 = 32 bytes
  // per row.
  return CheckedMul<int64_t>(width, bits, &stride) &&
         CheckedMul<int64_t>((stride + 31) / 32 * 4, height < 0 ? -height : height, &rowBytes);
}

}  // namespace

bool DrawDibDrawProc(HDRAWDIB hdd, TCanvas* canvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                     const void* header, const void* bits, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                     int32_t dySrc, uint32_t /*flags*/) {
  if (!hdd || !canvas || !header || dxSrc <= 0 || dySrc <= 0) return false;
  int64_t headerBytes = 0, rowBytes = 0;
  if (!DibExtent(static_cast<const uint8_t*>(header), headerBytes, rowBytes)) return false;
  TIEBitmap picture;
  // With no separate rows, the rows follow the table, so the block handed over covers both.
  const int64_t dibBytes = bits ? headerBytes : headerBytes + rowBytes;
  if (CopyDIBToBitmap(header, dibBytes, &picture, bits, bits ? rowBytes : 0) == 0) return false;
  if (picture.PixelFormat() != ie24RGB && !picture.ConvertToPixelFormat(ie24RGB)) return false;
  // Sums in 64 bits, so a large xSrc + dxSrc cannot wrap back inside the picture.
  if (xSrc < 0 || ySrc < 0 || int64_t{xSrc} + dxSrc > picture.Width() || int64_t{ySrc} + dySrc > picture.Height()) {
    return false;
  }
  TBitmap source(dxSrc, dySrc, pf24bit);
  for (int32_t y = 0; y < dySrc; ++y) {
    // After the conversion each pixel is 3 bytes, so source column xSrc starts 3 * xSrc bytes into
    // the row.
    std::memcpy(source.ScanLine(y), static_cast<const uint8_t*>(picture.GetScanLine(ySrc + y)) + 3 * int64_t{xSrc},
                3 * static_cast<size_t>(dxSrc));
  }
  canvas->StretchDraw(Bounds(xDst, yDst, dxDst, dyDst), &source);
  return true;
}
