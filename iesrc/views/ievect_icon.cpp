// Pictures of objects from icons: the icon drawn at the asked size, its transparency kept as the
// picture's alpha channel.
#include "iesrc/views/ievect.h"

#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include "iesrc/core/hyieutils_bitmap.h"

// Renders the icon into a cleared premultiplied ARGB image of the asked size, converts it to
// straight ARGB so colour channels are no longer scaled by alpha, then copies each pixel into a
// 24-bit bitmap in blue, green, red byte order, with alpha going row by row into the bitmap's
// alpha channel. Returns without change for an unknown handle, a null icon or a non-positive width
// or height, and ends by handing the picture to SetObjBitmap and calling UpdateUnlessTemplate.
void TRoradIrVect::SetObjBitmapFromIcon(int32_t handle, const QIcon& icon, int32_t width, int32_t height) {
  if (!GetObject(handle) || icon.isNull() || width <= 0 || height <= 0) return;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.drawPixmap(QRect(0, 0, width, height), icon.pixmap(QSize(width, height), 1.0));
  }
  image = image.convertToFormat(QImage::Format_ARGB32);
  TIEBitmap picture(width, height, ie24RGB);
  TIEBitmap* alpha = picture.GetAlphaChannel();
  for (int32_t y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    auto* rgb = static_cast<uint8_t*>(picture.GetScanLine(y));
    auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      rgb[3 * x] = static_cast<uint8_t>(qBlue(src[x]));
      rgb[3 * x + 1] = static_cast<uint8_t>(qGreen(src[x]));
      rgb[3 * x + 2] = static_cast<uint8_t>(qRed(src[x]));
      a[x] = static_cast<uint8_t>(qAlpha(src[x]));
    }
  }
  SetObjBitmap(handle, &picture);
  UpdateUnlessTemplate(handle);
}
