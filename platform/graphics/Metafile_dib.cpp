// The bitmaps inside metafiles: every size a bitmap header claims held against the bytes that
// follow it, and the pixels of all bitmaps of one metafile held to one budget, before a
// converter decodes them.
#include <cstdint>
#include <string>

#include "platform/graphics/Metafile_private.h"
#include "platform/rtl/Numbers.h"

namespace graphics_detail {

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Run-length coding gives at most this many pixels per byte in real bitmaps (a row of one
// colour is a few runs and an end-of-line mark); more is a claim the bytes do not carry.
constexpr int64_t kRunLengthPixelsPerByte = 4096;

std::string Size(int64_t width, int64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

std::string BitmapBudget::Take(int64_t pixels) {
  if (pixels > Left) {
    return "takes the metafile's bitmaps past " + std::to_string(kBitmapPixels) + " pixels";
  }
  Left -= pixels;
  return {};
}

std::string CheckDib(const uint8_t* info, size_t infoSize, size_t bitsSize, BitmapBudget& budget, size_t* used) {
  if (infoSize < 12) return "has a bitmap header cut short";
  const uint32_t headerSize = U32(info);
  int64_t width, height;
  uint32_t bits, compression = 0, colors = 0;
  size_t entryBytes = 4;
  if (headerSize == 12) {
    width = U16(info + 4);
    height = U16(info + 6);
    if (U16(info + 8) != 1) return "has a bitmap of " + std::to_string(U16(info + 8)) + " planes";
    bits = U16(info + 10);
    entryBytes = 3;
  } else {
    if (headerSize < 40 || headerSize > infoSize) {
      return "has a bitmap header of " + std::to_string(headerSize) + " bytes in " + std::to_string(infoSize);
    }
    width = static_cast<int32_t>(U32(info + 4));
    height = static_cast<int32_t>(U32(info + 8));
    if (U16(info + 12) != 1) return "has a bitmap of " + std::to_string(U16(info + 12)) + " planes";
    bits = U16(info + 14);
    compression = U32(info + 16);
    colors = U32(info + 32);
  }
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0) return "has a bitmap of " + Size(width, height) + " pixels";
  const bool runLength = compression == 1 || compression == 2;
  const bool supported = (compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                                               bits == 32)) ||
                         (compression == 1 && bits == 8) || (compression == 2 && bits == 4) ||
                         (compression == 3 && (bits == 16 || bits == 32)) ||
                         ((compression == 4 || compression == 5) && bits == 0 && bitsSize != static_cast<size_t>(-1));
  if (!supported) {
    return "has a bitmap of " + std::to_string(bits) + " bits per pixel in compression " + std::to_string(compression);
  }
  // The colour table: the count the header gives, at most one entry per pixel value.
  uint64_t entries = colors;
  if (bits <= 8) {
    const uint32_t most = 1u << bits;
    if (entries == 0 || entries > most) entries = most;
  }
  uint64_t tableBytes = entries * entryBytes;
  if (compression == 3 && headerSize == 40) tableBytes += 12;  // the three channel masks
  const uint64_t infoNeeded = headerSize + tableBytes;
  if (infoNeeded > infoSize) {
    return "has a bitmap of " + std::to_string(entries) + " colours in " + std::to_string(infoSize) + " bytes";
  }
  if (used != nullptr) *used = static_cast<size_t>(infoNeeded);
  if (bitsSize == static_cast<size_t>(-1)) bitsSize = infoSize - static_cast<size_t>(infoNeeded);
  // Each side fits 31 bits, so the pixel count fits 64; the row bytes are checked.
  const int64_t pixels = width * height;
  if (compression == 4 || compression == 5) {
    // A JPEG or PNG stream inside: passed on whole; its pixels count as its header says.
    if (bitsSize == 0) return "has a compressed bitmap of no bytes";
  } else if (runLength) {
    if (pixels / kRunLengthPixelsPerByte > static_cast<int64_t>(bitsSize)) {
      return "claims a run-length bitmap of " + Size(width, height) + " pixels from " + std::to_string(bitsSize) +
             " bytes";
    }
  } else {
    const int64_t rowBytes = (width * bits + 31) / 32 * 4;
    int64_t needed = 0;
    if (!CheckedMul(rowBytes, height, &needed) || needed > static_cast<int64_t>(bitsSize)) {
      return "claims a " + Size(width, height) + " bitmap of " + std::to_string(bits) + " bits in " +
             std::to_string(rowBytes) + " x " + std::to_string(height) + " bytes where " +
             std::to_string(bitsSize) + " remain";
    }
  }
  return budget.Take(pixels);
}

std::string CheckPackedDib(const uint8_t* p, size_t size, BitmapBudget& budget) {
  return CheckDib(p, size, static_cast<size_t>(-1), budget, nullptr);
}

}  // namespace graphics_detail
