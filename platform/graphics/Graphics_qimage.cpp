// TBitmap at the Qt boundary: deep copies to and from QImage, keeping the depth where Qt has a
// matching format.
#include <QtGui/QImage>

#include <algorithm>
#include <cstring>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Graphics_private.h"
#include "platform/rtl/Exceptions.h"

using namespace graphics_detail;

namespace {

// Only red, green and blue cross the boundary: an incoming alpha channel is dropped, and qRgb
// makes every outgoing colour opaque.
TColor FromQRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
QRgb ToQRgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

// An empty bitmap gives a null QImage. Both 4- and 8-bit pictures go out as Indexed8, and pfDevice
// and pf32bit fall to RGB32.
QImage TBitmap::ToQImage() const {
  if (Empty()) return QImage();
  QImage::Format f;
  switch (format_) {
    case pf1bit: f = QImage::Format_Mono; break;
    case pf4bit:
    case pf8bit: f = QImage::Format_Indexed8; break;
    case pf15bit: f = QImage::Format_RGB555; break;
    case pf16bit: f = QImage::Format_RGB16; break;
    case pf24bit: f = QImage::Format_BGR888; break;
    default: f = QImage::Format_RGB32; break;
  }
  QImage image(width_, height_, f);
  // A null image here means Qt could not allocate it, so an exception is thrown rather than a null
  // image returned.
  if (image.isNull()) throw EOutOfMemory("Out of memory converting a bitmap to an image");
  // A palette picture hands over its whole table; for a 4-bit picture the up to 16 entries serve
  // the indices the unpacked bytes hold.
  if (!palette_.empty()) {
    QList<QRgb> table;
    for (TColor c : palette_) table.push_back(ToQRgb(c));
    image.setColorTable(table);
  }
  // Rows may be near 2 GiB: their lengths stay 64-bit.
  const size_t rowBytes = static_cast<size_t>(std::min<int64_t>(stride_, image.bytesPerLine()));
  for (int y = 0; y < height_; ++y) {
    const uint8_t* from = BitmapAccess::Row(*this, y);
    uint8_t* to = image.scanLine(y);
    // Each nibble widens to a whole byte, high nibble first as GetNative reads it: byte 0x3A gives
    // pixels 3 and 10.
    if (format_ == pf4bit) {
      for (int x = 0; x < width_; ++x) to[x] = static_cast<uint8_t>(GetNative(from, x, 4));
    } else {
      // The copy is limited to the shorter of the two row lengths, so neither buffer is read or
      // written past its row.
      std::memcpy(to, from, rowBytes);
    }
  }
  return image;
}

// A null source leaves a 0x0 picture, passing the current format and palette on.
void TBitmap::AssignQImage(const QImage& source) {
  if (source.isNull()) {
    Reallocate(0, 0, format_, palette_, false);
    Changed();
    return;
  }
  QImage image = source;
  TPixelFormat format;
  std::vector<TColor> palette;
  switch (image.format()) {
    // MonoLSB is first converted to Mono, whose most-significant-bit-first order matches
    // GetNative.
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      image = image.convertToFormat(QImage::Format_Mono);
      format = pf1bit;
      palette.assign(2, clBlack);
      break;
    case QImage::Format_Indexed8:
      format = pf8bit;
      palette.assign(256, clBlack);
      break;
    // Grayscale8 carries no colour table, so its bytes become indices into the default 8-bit
    // palette unchanged.
    case QImage::Format_Grayscale8:
      format = pf8bit;
      palette = DefaultPalette(pf8bit);
      break;
    case QImage::Format_BGR888: format = pf24bit; break;
    // BGR888 stores blue, green, red in memory, the low-byte-first order of a $RRGGBB stored
    // value.
    case QImage::Format_RGB888:
      image = image.convertToFormat(QImage::Format_BGR888);
      format = pf24bit;
      break;
    case QImage::Format_RGB555: format = pf15bit; break;
    case QImage::Format_RGB16: format = pf16bit; break;
    default:
      image = image.convertToFormat(QImage::Format_RGB32);
      format = pf32bit;
      break;
  }
  // Entries beyond the source table stay black, and extra source entries are ignored.
  if (format == pf1bit || image.format() == QImage::Format_Indexed8) {
    const QList<QRgb> table = image.colorTable();
    for (qsizetype i = 0; i < table.size() && i < static_cast<qsizetype>(palette.size()); ++i) {
      palette[static_cast<size_t>(i)] = FromQRgb(table[i]);
    }
  }
  Reallocate(image.width(), image.height(), format, std::move(palette), false, false);
  const int bits = BitsPerPixel();
  // Only the pixels' bytes: Qt's row padding may hold anything, ours stays zero.
  const size_t used = (static_cast<size_t>(width_) * bits + 7) / 8;
  // The spare low bits of the last used byte are cleared: width 10 at 1 bit gives used 2, spare 6,
  // mask 0xC0.
  const int spare = static_cast<int>(used * 8 - static_cast<size_t>(width_) * bits);
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = BitmapAccess::Row(*this, y);
    std::memcpy(row, image.constScanLine(y), used);
    if (spare > 0) row[used - 1] &= static_cast<uint8_t>(0xFFu << spare);
    // The fourth byte is forced to 255, as SetNative writes it.
    if (format == pf32bit) {
      for (int x = 0; x < width_; ++x) row[4 * static_cast<size_t>(x) + 3] = 0xFF;
    }
  }
  Changed();
}

// The image wraps the bitmap's own buffer without copying, so it is valid only while that storage
// lives, and painting on it changes the bitmap.
QImage TBitmap::RowImage() {
  if (Empty() || (format_ != pf24bit && format_ != pf32bit)) return QImage();
  return QImage(data_.get(), width_, height_, static_cast<qsizetype>(stride_),
                format_ == pf24bit ? QImage::Format_BGR888 : QImage::Format_RGB32);
}
