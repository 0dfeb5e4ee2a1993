// TBitmap in Windows bitmap files. Both directions work byte by byte, so every pixel format
// keeps its depth and palette pictures keep their stored indexes and colour table exactly.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Streams.h"

using namespace graphics_detail;

namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
constexpr uint64_t kMinFileBytes = 14 + 12;
// Run-length codes can describe a picture far bigger than the file that holds them; this caps
// what a small file can make us allocate.
constexpr uint64_t kMaxRleBytes = uint64_t{128} << 20;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFFu);
  Put16(out, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

// What the headers say, checked against the bytes present before anything is allocated.
struct BmpLayout {
  int32_t width = 0;
  int32_t rows = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = kRgb;
  TPixelFormat format = pf32bit;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue of 16- and 32-bit pixels
  uint64_t tableAt = 0;
  uint64_t tableEntries = 0;      // entries present in the file, at most 2^bits
  uint64_t entryBytes = 4;
  uint64_t pixelsAt = 0;
  uint64_t rowBytes = 0;          // of the file, padded to 32 bits
};

BmpLayout ReadLayout(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kMinFileBytes || data[0] != 'B' || data[1] != 'M') InvalidBitmap();
  BmpLayout l;
  // A size field below the smallest file was not filled in; a larger one must be all there.
  const uint64_t fileBytes = Get32(data + 2);
  if (fileBytes >= kMinFileBytes && fileBytes > size) InvalidBitmap();
  const uint64_t offset = Get32(data + 10);
  const uint64_t headerSize = Get32(data + 14);
  int64_t width, height;
  uint64_t colorsUsed = 0;
  if (headerSize == 12) {
    width = Get16(data + 18);
    height = Get16(data + 20);
    l.bits = static_cast<int>(Get16(data + 24));
    l.entryBytes = 3;
  } else if (headerSize >= 40 && 14 + headerSize <= size) {
    width = static_cast<int32_t>(Get32(data + 18));
    height = static_cast<int32_t>(Get32(data + 22));
    l.bits = static_cast<int>(Get16(data + 28));
    l.compression = Get32(data + 30);
    colorsUsed = Get32(data + 46);
  } else {
    InvalidBitmap();
  }
  if (width <= 0 || height == 0 || height == INT32_MIN) InvalidBitmap();
  l.width = static_cast<int32_t>(width);
  l.topDown = height < 0;
  l.rows = static_cast<int32_t>(height < 0 ? -height : height);

  switch (l.bits) {
    case 1: l.format = pf1bit; break;
    case 4: l.format = pf4bit; break;
    case 8: l.format = pf8bit; break;
    case 16: l.format = pf15bit; break;
    case 24: l.format = pf24bit; break;
    case 32: l.format = pf32bit; break;
    default: InvalidBitmap();
  }
  const bool valid = l.compression == kRgb || (l.compression == kRle8 && l.bits == 8) ||
                     (l.compression == kRle4 && l.bits == 4) ||
                     (l.compression == kBitFields && (l.bits == 16 || l.bits == 32));
  if (!valid) InvalidBitmap();

  // Masks follow a 40-byte header and are part of the longer ones: bytes 54..65 either way.
  uint64_t headersEnd = 14 + headerSize;
  if (l.compression == kBitFields) {
    headersEnd = std::max<uint64_t>(headersEnd, 66);
    if (headersEnd > size) InvalidBitmap();
    for (int i = 0; i < 3; ++i) l.masks[i] = Get32(data + 54 + 4 * i);
    if (l.bits == 16 && l.masks[0] == 0xF800) l.format = pf16bit;
  } else if (l.bits == 16) {
    l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
  } else if (l.bits == 32) {
    l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF;
  }
  if (offset < headersEnd || offset > size) InvalidBitmap();
  l.pixelsAt = offset;

  // The table lies between the headers and the pixels; entries it lacks stay black.
  if (l.bits <= 8) {
    const uint64_t entries = uint64_t{1} << l.bits;
    const uint64_t listed = colorsUsed == 0 || colorsUsed > entries ? entries : colorsUsed;
    l.tableAt = headersEnd;
    l.tableEntries = std::min(listed, (offset - headersEnd) / l.entryBytes);
  }

  l.rowBytes = ((static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.bits) + 31) / 32) * 4;
  uint64_t imageBytes;
  if (!CheckedMul(l.rowBytes, static_cast<uint64_t>(l.rows), &imageBytes)) InvalidBitmap();
  if (l.compression == kRle8 || l.compression == kRle4) {
    if (imageBytes > kMaxRleBytes) InvalidBitmap();
  } else if (imageBytes > size - offset) {
    InvalidBitmap();
  }
  return l;
}

// Calls put(fileRow, x, index) for each pixel that run-length codes give. Runs that pass the
// end of a row are cut there; a skip or an early end leaves pixels alone; codes that stop short
// end the picture where they stop, as damaged files are commonly read.
template <typename Put>
void DecodeRle(const uint8_t* p, const uint8_t* end, int bits, int64_t width, int64_t rows, Put put) {
  int64_t x = 0, row = 0;
  auto nibble = [](uint8_t byte, int64_t i) { return (i & 1) ? byte & 0x0Fu : byte >> 4; };
  while (row < rows && end - p >= 2) {
    const uint32_t count = p[0], value = p[1];
    p += 2;
    if (count > 0) {
      for (int64_t i = 0; i < count && x < width; ++i, ++x) put(row, x, bits == 8 ? value : nibble(static_cast<uint8_t>(value), i));
      continue;
    }
    switch (value) {
      case 0:
        x = 0;
        ++row;
        break;
      case 1:
        return;
      case 2:
        if (end - p < 2) return;
        x += p[0];
        row += p[1];
        p += 2;
        break;
      default: {
        // Literal pixels, padded to a whole 16-bit word.
        const int64_t bytes = bits == 8 ? value : (value + 1) / 2;
        if (end - p < bytes) return;
        for (int64_t i = 0; i < value && x < width; ++i, ++x) {
          put(row, x, bits == 8 ? p[i] : nibble(p[i / 2], i));
        }
        p += std::min<int64_t>(bytes + (bytes & 1), end - p);
        break;
      }
    }
  }
}

// One channel of a 16- or 32-bit pixel, scaled to 0..255 so that the field's high bits stay.
struct Channel {
  int shift = 0;
  uint64_t max = 0;
  explicit Channel(uint32_t mask) {
    if (mask != 0) {
      shift = std::countr_zero(mask);
      max = mask >> shift;
    }
  }
  uint32_t Of(uint32_t v) const {
    if (max == 0) return 0;
    return static_cast<uint32_t>((((v >> shift) & max) * 255 + max / 2) / max);
  }
};

}  // namespace

std::vector<uint8_t> TBitmap::SaveToBytes() const {
  const int bits = BitsPerPixel();
  const bool fields = format_ == pf16bit;
  const uint64_t tableBytes = static_cast<uint64_t>(palette_.size()) * 4 + (fields ? 12 : 0);
  const uint64_t offset = 14 + 40 + tableBytes;
  const uint64_t imageBytes = static_cast<uint64_t>(stride_) * static_cast<uint64_t>(height_);
  const uint64_t fileBytes = offset + imageBytes;
  // The file's size fields are 32-bit.
  if (fileBytes > UINT32_MAX) {
    throw EWriteError("A " + std::to_string(width_) + " x " + std::to_string(height_) +
                      " bitmap is too large for a bitmap file");
  }
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(fileBytes));
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<uint32_t>(fileBytes));
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(offset));
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width_));
  Put32(out, static_cast<uint32_t>(height_));  // positive: rows bottom-up
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, fields ? kBitFields : kRgb);  // bit fields for 5-6-5; 5-5-5 is the plain 16-bit layout
  Put32(out, static_cast<uint32_t>(imageBytes));
  Put32(out, 3780);  // 96 pixels per inch
  Put32(out, 3780);
  Put32(out, static_cast<uint32_t>(palette_.size()));
  Put32(out, 0);
  if (fields) {
    Put32(out, 0xF800);
    Put32(out, 0x07E0);
    Put32(out, 0x001F);
  }
  for (TColor c : palette_) {
    out.push_back(GetBValue(c));
    out.push_back(GetGValue(c));
    out.push_back(GetRValue(c));
    out.push_back(0);
  }
  for (int y = height_ - 1; y >= 0; --y) {
    const uint8_t* row = BitmapAccess::Row(*this, y);
    out.insert(out.end(), row, row + stride_);
  }
  return out;
}

void TBitmap::LoadFromBytes(const uint8_t* data, size_t size) {
  const BmpLayout l = ReadLayout(data, size);
  std::vector<TColor> palette;
  if (l.bits <= 8) {
    palette.assign(size_t{1} << l.bits, clBlack);
    for (uint64_t i = 0; i < l.tableEntries; ++i) {
      const uint8_t* e = data + l.tableAt + i * l.entryBytes;
      palette[i] = RGB(e[2], e[1], e[0]);
    }
  }
  // Nothing of this bitmap changes before here, so a refused file leaves it as it was.
  Reallocate(l.width, l.rows, l.format, std::move(palette), false);
  const uint8_t* pixels = data + l.pixelsAt;
  auto imageRow = [&](int64_t fileRow) {
    return BitmapAccess::Row(*this, static_cast<int>(l.topDown ? fileRow : l.rows - 1 - fileRow));
  };

  if (l.compression == kRle8 || l.compression == kRle4) {
    // Pixels that the codes skip are index 0.
    for (int y = 0; y < height_; ++y) std::memset(BitmapAccess::Row(*this, y), 0, static_cast<size_t>(stride_));
    DecodeRle(pixels, data + size, l.bits, l.width, l.rows, [&](int64_t fileRow, int64_t x, uint32_t index) {
      SetNative(imageRow(fileRow), static_cast<int>(x), l.bits, index);
    });
  } else if (l.bits <= 8 || l.bits == 24) {
    // The stored rows as they are; only the padding bits of our rows stay zero.
    const size_t used = static_cast<size_t>((static_cast<uint64_t>(l.width) * l.bits + 7) / 8);
    const int spare = static_cast<int>(used * 8 - static_cast<uint64_t>(l.width) * l.bits);
    for (int64_t r = 0; r < l.rows; ++r) {
      uint8_t* row = imageRow(r);
      std::memcpy(row, pixels + static_cast<size_t>(r) * l.rowBytes, used);
      if (spare > 0) row[used - 1] &= static_cast<uint8_t>(0xFFu << spare);
    }
  } else {
    const bool own16 = (l.format == pf16bit && l.masks[1] == 0x07E0 && l.masks[2] == 0x001F) ||
                       (l.format == pf15bit && l.masks[0] == 0x7C00 && l.masks[1] == 0x03E0 &&
                        l.masks[2] == 0x001F);
    const Channel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]);
    ColorMapper mapper(l.format, palette_);
    for (int64_t r = 0; r < l.rows; ++r) {
      uint8_t* row = imageRow(r);
      const uint8_t* from = pixels + static_cast<size_t>(r) * l.rowBytes;
      for (int x = 0; x < l.width; ++x) {
        const uint32_t v = l.bits == 16 ? Get16(from + 2 * static_cast<size_t>(x)) : Get32(from + 4 * static_cast<size_t>(x));
        uint32_t native;
        if (own16) {
          native = l.format == pf15bit ? v & 0x7FFFu : v;
        } else {
          native = mapper.ToNative(RGB(red.Of(v), green.Of(v), blue.Of(v)));
        }
        SetNative(row, x, l.bits, native);
      }
    }
  }
  Changed();
}

void TBitmap::LoadFromFile(const std::string& fileName) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (f == nullptr) {
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw EReadError("Cannot read file \"" + fileName + "\"");
  LoadFromBytes(bytes.data(), bytes.size());
}

void TBitmap::SaveToFile(const std::string& fileName) const {
  const std::vector<uint8_t> bytes = SaveToBytes();
  std::FILE* f = std::fopen(fileName.c_str(), "wb");
  if (f == nullptr) {
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) throw EWriteError("Cannot write file \"" + fileName + "\"");
}

void TBitmap::LoadFromStream(TStream* stream) {
  const int64_t remaining = stream->Size() - stream->Position();
  if (remaining <= 0) {
    Reallocate(0, 0, format_, palette_, false);
    Changed();
    return;
  }
  if (remaining < 14) InvalidBitmap();
  uint8_t header[14];
  stream->ReadBuffer(header, sizeof header);
  if (header[0] != 'B' || header[1] != 'M') InvalidBitmap();
  // The file header's size ends this picture; a writer that left it 0 gets the rest of the stream.
  int64_t fileSize = Get32(header + 2);
  if (fileSize < static_cast<int64_t>(kMinFileBytes)) fileSize = remaining;
  if (fileSize > remaining) InvalidBitmap();
  std::vector<uint8_t> bytes(static_cast<size_t>(fileSize));
  std::memcpy(bytes.data(), header, sizeof header);
  stream->ReadBuffer(bytes.data() + sizeof header, fileSize - static_cast<int64_t>(sizeof header));
  LoadFromBytes(bytes.data(), bytes.size());
}

void TBitmap::SaveToStream(TStream* stream) const {
  if (Empty()) return;
  const std::vector<uint8_t> bytes = SaveToBytes();
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}
