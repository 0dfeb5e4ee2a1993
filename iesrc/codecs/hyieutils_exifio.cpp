// EXIF and XMP blocks of a parameter set, read through the TIFF reader.
#include "iesrc/codecs/hyieutils_exifio.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"

namespace {

TIEBitmap* FreshThumbnail(TIOParamsVals& params) {
  if (!params.EXIF_Bitmap) params.EXIF_Bitmap = std::make_unique<TIEBitmap>();
  params.EXIF_Bitmap->FreeImage(true);
  return params.EXIF_Bitmap.get();
}

// One read of the TIFF structure at the stream's position; false when the reader gave up.
bool ReadTiff(TStream* stream, TIEBitmap* bitmap, bool thumbnail, bool tagsOnly, int32_t page,
              TIOParamsVals& params) {
  const int64_t position = stream->Position();
  params.TIFF_ImageIndex = page;
  std::unique_ptr<TIEMask> mask;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  int32_t pages = 0;
  TIEBitmap ignored;
  ReadTIFFStream(bitmap ? bitmap : &ignored, stream, pages, thumbnail, true, true, mask, tagsOnly, progress, params);
  stream->SetPosition(position);
  return !aborting;
}

}  // namespace

void CopyExifParams(const TIOParamsVals& source, TIOParamsVals& target) {
  static_cast<TIOParamsEXIFFields&>(target) = static_cast<const TIOParamsEXIFFields&>(source);
  // The writers take the orientation from the TIFF field.
  target.SetEXIFOrientation2(source.EXIF_Orientation);
  target.EXIF_MakerNote.Assign(&source.EXIF_MakerNote);
}

bool LoadExifFromBuffer(const void* block, int64_t size, TIOParamsVals& params) {
  if (!IsExifBlock(block, size) || size < 6) return false;
  TIEMemStream stream(static_cast<const uint8_t*>(block) + 6, size - 6);
  TIEBitmap* thumbnail = FreshThumbnail(params);
  {
    TIOParamsVals tags(nullptr);
    ReadTiff(&stream, nullptr, false, true, 0, tags);
    CopyExifParams(tags, params);
  }
  params.EXIF_HasEXIFData = true;
  TIOParamsVals page(nullptr);
  if (!ReadTiff(&stream, thumbnail, true, false, 1, page)) thumbnail->FreeImage(true);
  ApplyExifOrientation(thumbnail, params.EXIF_Orientation);
  return true;
}

bool ReadTiffExif(TStream* stream, TIOParamsVals& params) {
  FreshThumbnail(params);
  // The EXIF fields only: size, resolution and layout are the caller's, and the directory of an
  // HD Photo file has none of the TIFF tags for them.
  TIOParamsVals tags(nullptr);
  ReadTiff(stream, nullptr, false, true, 0, tags);
  CopyExifParams(tags, params);
  return true;
}

bool LoadRawExifThumbnail(TStream* stream, TIOParamsVals& params) {
  TIEBitmap* thumbnail = FreshThumbnail(params);
  {
    TIOParamsVals tags(nullptr);
    ReadTiff(stream, nullptr, false, true, 0, tags);
    CopyExifParams(tags, params);
  }
  params.EXIF_HasEXIFData = true;
  TIEBitmap a, b;
  TIOParamsVals pageA(nullptr), pageB(nullptr);
  if (!ReadTiff(stream, &a, true, false, 0, pageA)) a.FreeImage(true);
  if (!ReadTiff(stream, &b, true, false, 1, pageB)) b.FreeImage(true);
  if (a.Width() > 0 && (b.Width() < a.Width() || b.IsEmpty()) && !a.IsAllZero()) {
    thumbnail->Assign(&a);
  } else if (b.Width() > 0 && (a.Width() <= b.Width() || a.IsEmpty()) && !b.IsAllZero()) {
    thumbnail->Assign(&b);
  }
  return true;
}

bool LoadXmpFromApp1(const void* block, int64_t size, TIOParamsVals& params) {
  const uint8_t* packet = FindXmpPacket(block, size);
  if (!packet) return false;
  const auto* end = static_cast<const uint8_t*>(block) + size;
  params.XMP_Info.assign(reinterpret_cast<const char*>(packet), reinterpret_cast<const char*>(end));
  return true;
}

std::string SaveXmpToApp1(const TIOParamsVals& params) { return XmpNamespaceBlock() + params.XMP_Info; }

std::string SaveExifToBuffer(const TIOParamsVals& params, bool withHeader) {
  TStringStream stream;
  const int64_t base = withHeader ? 6 : 0;
  if (withHeader) stream.Write("Exif\0\0", 6);
  // The writer takes the EXIF branch only with the flag, and may write its choices back.
  TIOParamsVals tags(nullptr);
  tags.Assign(&params);
  tags.EXIF_HasEXIFData = true;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteTIFFStream(&stream, false, nullptr, progress, tags);
  if (aborting) return {};
  const std::string block = stream.DataString();
  TIEBitmap* thumbnail = params.EXIF_Bitmap.get();
  if (thumbnail && !thumbnail->IsEmpty()) {
    // A loaded thumbnail stands upright; it is stored as the camera took it, so that a load
    // turns it by the orientation once more. Codes 6 and 8 undo each other, the rest themselves.
    TIEBitmap turned;
    const int32_t orientation = params.TIFF_Orientation;
    if (orientation >= 2 && orientation <= 8) {
      turned.Assign(thumbnail);
      ApplyExifOrientation(&turned, orientation == 6 ? 8 : orientation == 8 ? 6 : orientation);
      thumbnail = &turned;
    }
    TIOParamsVals page(nullptr);
    page.TIFF_Compression = 6;
    page.TIFF_ImageIndex = 1;
    page.SetDpiX(params.DpiX());
    page.SetDpiY(params.DpiY());
    stream.SetPosition(base);
    // A thumbnail that cannot be written leaves the tags alone; the writer converts on
    // private copies only, so the set's thumbnail stays as it is.
    if (WriteTIFFStream(&stream, true, thumbnail, progress, page) != 2 || aborting) return block;
  }
  return stream.DataString();
}

void UpdateJPEGExifXmpMarkers(TIOParamsVals& params) {
  TIEMarkerList& markers = params.JPEG_MarkerList;
  constexpr uint8_t kAPP1 = 0xE1;
  auto replace = [&](const std::string& block, auto matches) {
    if (block.size() > static_cast<size_t>(TIEMarkerList::MaxMarkerLength)) return;
    for (int32_t i = 0; i < markers.Count(); ++i) {
      if (markers.MarkerType(i) == kAPP1 && matches(markers.MarkerData(i), markers.MarkerLength(i))) {
        markers.DeleteMarker(i);
        break;
      }
    }
    markers.AddMarker(kAPP1, block.data(), static_cast<int32_t>(block.size()));
  };
  if (params.EXIF_HasEXIFData) {
    replace(SaveExifToBuffer(params, true), [](const uint8_t* data, int32_t length) { return IsExifBlock(data, length); });
  }
  if (!params.XMP_Info.empty()) {
    replace(SaveXmpToApp1(params), [](const uint8_t* data, int32_t length) { return FindXmpPacket(data, length) != nullptr; });
  }
}
