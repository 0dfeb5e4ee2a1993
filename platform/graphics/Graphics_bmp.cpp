// TBitmap in Windows bitmap files. Writing is done here byte by byte so
// every pixel format keeps its depth; reading goes through Qt's decoder (which copes with
// compressed and damaged files) and then back to the depth that the file header names.
#include <QtGui/QImage>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

using namespace graphics_detail;

namespace {

TColor FromQRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }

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

}  // namespace

std::vector<uint8_t> TBitmap::SaveToBytes() const {
  const int bits = BitsPerPixel();
  const bool fields = format_ == pf16bit;
  const uint32_t tableBytes = static_cast<uint32_t>(palette_.size()) * 4 + (fields ? 12 : 0);
  const uint32_t offset = 14 + 40 + tableBytes;
  const uint64_t imageBytes = static_cast<uint64_t>(stride_) * height_;
  std::vector<uint8_t> out;
  out.reserve(offset + imageBytes);
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<uint32_t>(offset + imageBytes));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width_));
  Put32(out, static_cast<uint32_t>(height_));  // positive: rows bottom-up
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, fields ? 3 : 0);  // BI_BITFIELDS for 5-6-5, else BI_RGB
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
  if (data == nullptr || size < 26 || data[0] != 'B' || data[1] != 'M') InvalidBitmap();
  const uint32_t offset = Get32(data + 10);
  const uint32_t headerSize = Get32(data + 14);
  int64_t width, height;
  uint32_t bits, compression = 0, colorsUsed = 0, entryBytes = 4;
  if (headerSize == 12) {
    width = Get16(data + 18);
    height = Get16(data + 20);
    bits = Get16(data + 24);
    entryBytes = 3;
  } else if (headerSize >= 40 && size >= 54) {
    width = static_cast<int32_t>(Get32(data + 18));
    height = static_cast<int32_t>(Get32(data + 22));
    bits = Get16(data + 28);
    compression = Get32(data + 30);
    colorsUsed = Get32(data + 46);
  } else {
    InvalidBitmap();
  }
  if (width <= 0 || height == 0) InvalidBitmap();
  // Uncompressed rows must all be there; Qt would fill missing rows silently.
  if (compression == 0 || compression == 3) {
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    const uint64_t rowBytes = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    if (offset > size || rowBytes * rows > size - offset) InvalidBitmap();
  }
  QImage image;
  if (!image.loadFromData(data, static_cast<int>(std::min<size_t>(size, INT32_MAX)), "BMP")) InvalidBitmap();

  if (bits == 1 || bits == 4 || bits == 8) {
    // Keep the file's colour table and indexes: Qt may reorder a table, the colours stay.
    const TPixelFormat format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : pf8bit;
    const size_t entries = size_t{1} << bits;
    size_t count = colorsUsed == 0 || colorsUsed > entries ? entries : colorsUsed;
    const size_t tableAt = 14 + static_cast<size_t>(headerSize);
    if (tableAt > size) InvalidBitmap();
    count = std::min(count, (size - tableAt) / entryBytes);
    std::vector<TColor> palette(entries, clBlack);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = data + tableAt + i * entryBytes;
      palette[i] = RGB(e[2], e[1], e[0]);
    }
    Reallocate(image.width(), image.height(), format, palette, false);
    ColorMapper mapper(format_, palette_);
    for (int y = 0; y < height_; ++y) {
      uint8_t* row = BitmapAccess::Row(*this, y);
      for (int x = 0; x < width_; ++x) SetNative(row, x, static_cast<int>(bits), mapper.ToNative(FromQRgb(image.pixel(x, y))));
    }
    Changed();
    return;
  }
  switch (bits) {
    case 16: {
      const bool is565 = compression == 3 && size >= 58 && Get32(data + 54) == 0xF800;
      AssignQImage(image.convertToFormat(QImage::Format_RGB32));
      SetPixelFormat(is565 ? pf16bit : pf15bit);
      break;
    }
    case 24:
      AssignQImage(image.convertToFormat(QImage::Format_BGR888));
      break;
    default:
      AssignQImage(image.convertToFormat(QImage::Format_RGB32));
      break;
  }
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
  if (fileSize < 26) fileSize = remaining;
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
