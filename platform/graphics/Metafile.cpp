/*
 * Loads, saves and draws Windows metafiles (with or without the placeable header) and enhanced
 * metafiles. ReadHeader finds the kind, the length and the pixel size. LoadFromBytes then converts
 * the bytes to SVG, and only after that succeeds does it replace the stored state, so a failed
 * load leaves the object as it was. The file and stream loaders only gather bytes for
 * LoadFromBytes. DrawOn renders the stored SVG with QtSvg in bands of rows and writes each pixel
 * that is at least half covered into the canvas bitmap.
 */
#include "platform/graphics/Metafile.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/graphics/Graphics_private.h"
#include "platform/graphics/Metafile_private.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Streams.h"

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr size_t kEmfHeaderMin = 88;

// Little-endian reads at any alignment; the caller must make sure the bytes exist.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
uint32_t U32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

[[noreturn]] void Invalid(const std::string& why = {}) {
  throw EInvalidGraphic(why.empty() ? "Metafile is not valid" : "Metafile is not valid: " + why);
}

// What the header says: the kind, the length of the whole metafile (0 when it has no usable
// length) and, where the header gives one, the size in pixels at 96 DPI.
struct MetafileHeader {
  bool Enhanced = false;
  bool Placeable = false;
  uint64_t Length = 0;
  int Width = 0, Height = 0;
};

// The absolute value lets a reversed box still give a positive size. For example, 2540 units at
// 2540 per inch give 96 pixels. The result is clamped to INT32_MAX, and unitsPerInch must not be
// zero.
int PixelsOf(int64_t units, int64_t unitsPerInch) {
  const int64_t pixels = Round(static_cast<double>(units < 0 ? -units : units) * 96.0 / unitsPerInch);
  return static_cast<int>(std::min<int64_t>(pixels, INT32_MAX));
}

// False when the bytes are neither kind of metafile.
bool ReadHeader(const uint8_t* data, size_t size, MetafileHeader& header) {
  // Requiring kEmfHeaderMin bytes first makes every offset read below, the last at 48, fall inside
  // the data.
  if (size >= kEmfHeaderMin && U32(data) == 1 && U32(data + 40) == kEmfSignature) {
    header.Enhanced = true;
    header.Length = U32(data + 48);
    // The frame is in units of 2540 per inch, so a frame 2540 wide becomes 96 pixels.
    const int64_t frameWidth = int64_t{S32(data + 32)} - S32(data + 24);
    const int64_t frameHeight = int64_t{S32(data + 36)} - S32(data + 28);
    header.Width = PixelsOf(frameWidth, 2540);
    header.Height = PixelsOf(frameHeight, 2540);
    if (header.Width == 0 || header.Height == 0) {
      // No frame: the bounds, in device pixels with both edges included.
      header.Width = static_cast<int>(std::min<int64_t>(int64_t{S32(data + 16)} - S32(data + 8) + 1, INT32_MAX));
      header.Height = static_cast<int>(std::min<int64_t>(int64_t{S32(data + 20)} - S32(data + 12) + 1, INT32_MAX));
    }
    // A length shorter than the header itself, or a size that is still not positive, rejects the
    // bytes.
    return header.Length >= kEmfHeaderMin && header.Width > 0 && header.Height > 0;
  }
  size_t at = 0;
  // The placeable header's box corners are signed 16-bit values. A zero units-per-inch value is
  // refused before PixelsOf would divide by it.
  if (size >= 4 && U32(data) == kPlaceableKey) {
    if (size < kPlaceableSize) return false;
    const uint16_t inch = U16(data + 14);
    if (inch == 0) return false;
    header.Placeable = true;
    header.Width = PixelsOf(int64_t{S16(data + 10)} - S16(data + 6), inch);
    header.Height = PixelsOf(int64_t{S16(data + 12)} - S16(data + 8), inch);
    if (header.Width == 0 || header.Height == 0) return false;
    at = kPlaceableSize;
  }
  // This cannot underflow, because at is 22 only when size was checked to be at least 22.
  if (size - at < kWmfHeaderSize) return false;
  const uint8_t* h = data + at;
  if ((U16(h) != 1 && U16(h) != 2) || U16(h + 2) != 9) return false;
  // The size field counts 16-bit words, and the placeable prefix is added on top: 100 words after
  // a placeable header give 22 + 200 = 222 bytes.
  header.Length = at + uint64_t{U32(h + 6)} * 2;
  return header.Length >= at + kWmfHeaderSize;
}

}  // namespace

void TMetafile::SetWidth(int width) {
  if (width == width_) return;
  width_ = width;
  Changed();
}

void TMetafile::SetHeight(int height) {
  if (height == height_) return;
  height_ = height;
  Changed();
}

void TMetafile::LoadFromBytes(const uint8_t* data, size_t size) {
  MetafileHeader header;
  if (size > MaxBytes || !ReadHeader(data, size, header)) Invalid();
  graphics_detail::MetafileSvg converted;
  const std::string why = header.Enhanced ? graphics_detail::EmfToSvg(data, size, converted)
                                         : graphics_detail::WmfToSvg(data, size, converted);
  if (!why.empty()) Invalid(why);
  // A WMF without a placeable header gives no size in its header, so the size the converter found
  // by playing it is used.
  if (!header.Enhanced && !header.Placeable) {
    header.Width = converted.DisplayWidth;
    header.Height = converted.DisplayHeight;
  }
  // Nothing stored changes until the conversion has succeeded, so an exception above leaves the
  // old picture intact.
  data_.assign(data, data + size);
  svg_ = std::move(converted.Svg);
  viewWidth_ = converted.ViewWidth;
  viewHeight_ = converted.ViewHeight;
  enhanced_ = header.Enhanced;
  width_ = header.Width;
  height_ = header.Height;
  Changed();
}

void TMetafile::LoadFromFile(const std::string& fileName) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (f == nullptr) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  bool tooLong = false;
  // Reading stops as soon as the total would pass MaxBytes, so memory stays bounded by MaxBytes
  // plus one buffer.
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (bytes.size() + n > MaxBytes) {
      tooLong = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  // A read error is reported before the length limit, and the file is closed in both cases.
  if (failed) throw EReadError("Cannot read file \"" + fileName + "\"");
  if (tooLong) Invalid();
  LoadFromBytes(bytes.data(), bytes.size());
}

void TMetafile::SaveToFile(const std::string& fileName) const {
  std::FILE* f = std::fopen(fileName.c_str(), "wb");
  if (f == nullptr) throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  // fclose runs even after a short write, and its failure also counts, because buffered bytes are
  // flushed there.
  const bool written = std::fwrite(data_.data(), 1, data_.size(), f) == data_.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) throw EWriteError("Cannot write file \"" + fileName + "\"");
}

void TMetafile::LoadFromStream(TStream* stream) {
  const int64_t start = stream->Position();
  const int64_t remaining = stream->Size() - start;
  // The first kEmfHeaderMin bytes are enough for either kind of header. Zero-filling keeps unread
  // bytes defined when the stream is shorter.
  uint8_t head[kEmfHeaderMin] = {};
  const int64_t got = stream->Read(head, std::min<int64_t>(remaining, sizeof head));
  MetafileHeader header;
  if (got <= 0 || !ReadHeader(head, static_cast<size_t>(got), header) ||
      header.Length > static_cast<uint64_t>(remaining) || header.Length > MaxBytes) {
    // The stream goes back to where it was before the exception, so a failed load consumes
    // nothing.
    stream->SetPosition(start);
    Invalid();
  }
  // Exactly the length the header gives is read, so any bytes after the metafile stay in the
  // stream for the next reader.
  std::vector<uint8_t> bytes(static_cast<size_t>(header.Length));
  stream->SetPosition(start);
  stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  LoadFromBytes(bytes.data(), bytes.size());
}

void TMetafile::SaveToStream(TStream* stream) const {
  if (!data_.empty()) stream->WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMetafile::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TMetafile*>(source);
  // dynamic_cast of a null pointer is null too, so the null source is tested first and clears the
  // picture. Assigning a metafile to itself does nothing.
  if (source == nullptr) {
    data_.clear();
    svg_.clear();
    viewWidth_ = viewHeight_ = 0;
    enhanced_ = false;
    width_ = height_ = 0;
    Changed();
  } else if (other == nullptr) {
    TGraphic::Assign(source);
  } else if (other != this) {
    data_ = other->data_;
    svg_ = other->svg_;
    viewWidth_ = other->viewWidth_;
    viewHeight_ = other->viewHeight_;
    enhanced_ = other->enhanced_;
    width_ = other->width_;
    height_ = other->height_;
    Changed();
  }
}

void TMetafile::DrawOn(TCanvas& canvas, const TRect& source, const TRect& dest) const {
  const int64_t destWidth = int64_t{dest.Right} - dest.Left, destHeight = int64_t{dest.Bottom} - dest.Top;
  const int64_t sourceWidth = int64_t{source.Right} - source.Left;
  const int64_t sourceHeight = int64_t{source.Bottom} - source.Top;
  // Empty or reversed source and destination rectangles draw nothing.
  if (svg_.empty() || destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  TBitmap& target = *canvas.Bitmap();
  // Only the part on the bitmap is rendered: a huge destination costs no more than the bitmap.
  const int left = std::max(dest.Left, 0), top = std::max(dest.Top, 0);
  const int right = static_cast<int>(std::min<int64_t>(dest.Right, target.Width()));
  const int bottom = static_cast<int>(std::min<int64_t>(dest.Bottom, target.Height()));
  if (right <= left || bottom <= top) return;

  // Qt ends the program when text is drawn without a GUI application (fonts come from its
  // platform): a command-line program that opens a picture gets it without its text instead.
  std::string withoutText;
  const std::string* svg = &svg_;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    withoutText = graphics_detail::SvgWithoutText(svg_);
    svg = &withoutText;
  }
  QSvgRenderer renderer(QByteArray::fromRawData(svg->data(), static_cast<qsizetype>(svg->size())));
  if (!renderer.isValid()) return;
  // Maps the SVG user space the picture covers onto the rectangle passed to render.
  renderer.setViewBox(QRectF(0, 0, viewWidth_, viewHeight_));
  const double sx = static_cast<double>(destWidth) / static_cast<double>(sourceWidth);
  const double sy = static_cast<double>(destHeight) / static_cast<double>(sourceHeight);
  graphics_detail::ColorMapper mapper(target);
  const int bits = target.BitsPerPixel();
  // In bands of rows, so that a large picture needs a bounded drawing surface.
  const int band = static_cast<int>(
      std::max<int64_t>(1, std::min<int64_t>(bottom - top, (int64_t{16} << 20) / (int64_t{4} * (right - left)))));
  QImage drawn(right - left, band, QImage::Format_ARGB32_Premultiplied);
  if (drawn.isNull()) return;
  for (int bandTop = top; bandTop < bottom; bandTop += band) {
    drawn.fill(Qt::transparent);
    // The whole picture is scaled by sx and sy and shifted so that the source corner lands on the
    // destination corner. Subtracting bandTop makes each band receive its own slice of rows.
    const QRectF picture(dest.Left - left - source.Left * sx, dest.Top - bandTop - source.Top * sy,
                         width_ * sx, height_ * sy);
    {
      QPainter painter(&drawn);
      renderer.render(&painter, picture);
    }
    for (int y = bandTop; y < std::min(bottom, bandTop + band); ++y) {
      const auto* from = reinterpret_cast<const QRgb*>(drawn.constScanLine(y - bandTop));
      uint8_t* row = BitmapAccess::Row(target, y);
      for (int x = left; x < right; ++x) {
        const QRgb p = from[x - left];
        const int a = qAlpha(p);
        // Pixels under half coverage are left untouched, which gives the non-antialiased result.
        if (a < 128) continue;
        // Undoes premultiplied alpha with rounding. With a = 200 and a stored channel of 100,
        // (25500 + 100) / 200 = 128.
        const auto plain = [a](int c) { return static_cast<TColor>(std::min(255, (c * 255 + a / 2) / a)); };
        const TColor color = plain(qRed(p)) | (plain(qGreen(p)) << 8) | (plain(qBlue(p)) << 16);
        graphics_detail::SetNative(row, x, bits, mapper.ToNative(color));
      }
    }
  }
  BitmapAccess::Changed(target);
}
