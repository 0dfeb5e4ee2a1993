// The JPEG reader over libjpeg: header and colour spaces, resolution, scaled decoding, rows into
// the bitmap (with the ICC and CMYK conversions), the kept markers and the IPTC block. Every
// library call runs as a step of the C-library bridge; a failure there sets the abort flag and
// ends the read, and what was found so far (rows, markers) stays.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "iesrc/codecs/hyieutils_exifio.h"
#include "iesrc/codecs/jpegfilt.h"
#include "platform/rtl/Numbers.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

// The unit's row conversion (the plain one before start-up has set the procedure).
void ConvertRowProc(void* source, int32_t sourceLayout, void* destination, TIOParamsVals* params,
                    int32_t count, int32_t destinationLayout) {
  (ConvertPixelRowProc ? ConvertPixelRowProc : ConvertPixelRow)(source, sourceLayout, destination, params,
                                                                 count, destinationLayout);
}

// Read runs Open, TakeHeader, ClaimFits and Decode, then KeepMarkers and Close; cinfo_ and err_
// live inside the object and are shared by every step.
class TJPEGReader {
 public:
  TJPEGReader(TStream* stream, TStream* tables, TIEBitmap* bitmap, TIEProgressRec& progress,
              TIOParamsVals& params)
      : stream_(stream), tables_(tables), bitmap_(bitmap), progress_(progress), params_(params) {}
  // An exception thrown after Open still releases libjpeg; Destroy does nothing when Close has
  // already run.
  ~TJPEGReader() { Destroy(); }
  TJPEGReader(const TJPEGReader&) = delete;
  TJPEGReader& operator=(const TJPEGReader&) = delete;

  bool Native = false, ReadICC = false, DropICC = false, InvertCMYK = false, Metadata = false,
       KeepYCbCr = false, ParamsOnly = false;
  // -1 means as many rows as the allocated bitmap has.
  int32_t MaxRows = -1;

  int32_t Read();
  // The EXIF fields (with resolution and orientation) and the XMP packet of the APP1 markers.
  void ReadExifAndXmp();

 private:
  // Always returns false, so callers can write "return Fail()" or "ok = Fail()".
  bool Fail() {
    IEFail(progress_, std::string("jpeg: ") + err_.Jump.Message);
    return false;
  }
  bool Open();
  void TakeHeader();
  bool ClaimFits(int64_t fileBytes);
  bool Decode();
  void ConvertRow(uint8_t* in, uint8_t* out, int32_t width);
  void Report(int32_t& lastPercent);
  void KeepMarkers();
  void Close(bool finish);
  void Destroy();

  TStream* stream_;
  TStream* tables_;
  TIEBitmap* bitmap_;
  TIEProgressRec& progress_;
  TIOParamsVals& params_;
  JPEGErrorManager err_{};
  jpeg_decompress_struct cinfo_{};
  bool created_ = false;
  bool iccUsable_ = false;
  bool fileRGB_ = false;
  // Rows stored so far. Read returns this count even when decoding failed part-way.
  int32_t rows_ = 0;
  bool complete_ = false;  // every output row was read
};

bool TJPEGReader::Open() {
  JPEGInitErrorManager(err_, progress_.AbortFlag);
  cinfo_.err = &err_.Pub;
  auto create = [this] { jpeg_CreateDecompress(&cinfo_, JPEG_LIB_VERSION, sizeof cinfo_); };
  // A failed create throws instead of reporting through progress. created_ is still false, so
  // Destroy leaves the structure alone.
  if (!JPEGRun(err_, create)) throw EIEJpegException(err_.Jump.Message);
  created_ = true;
  // A separate tables stream is read first with require_image FALSE. Its quantisation and Huffman
  // tables stay in cinfo_ for the abbreviated image stream that follows.
  if (tables_ && tables_ != stream_) {
    JPEGStreamSrc(&cinfo_, tables_, progress_.AbortFlag);
    auto header = [this] { jpeg_read_header(&cinfo_, FALSE); };
    if (!JPEGRun(err_, header)) return Fail();
    if (IEAborted(progress_)) return false;
  }
  JPEGStreamSrc(&cinfo_, stream_, progress_.AbortFlag);
  if (IEAborted(progress_)) return false;
  auto header = [this] {
    // Markers must be registered before jpeg_read_header reaches them, or libjpeg discards them.
    // 0xFFFF keeps up to the largest possible segment, so every COM and APPn segment reaches
    // KeepMarkers whole.
    jpeg_save_markers(&cinfo_, JPEG_COM, 0xFFFF);
    for (int marker = JPEG_APP0; marker <= JPEG_APP0 + 15; ++marker) jpeg_save_markers(&cinfo_, marker, 0xFFFF);
    jpeg_read_header(&cinfo_, TRUE);
  };
  return JPEGRun(err_, header) || Fail();
}

void TJPEGReader::TakeHeader() {
  params_.SetImageCount(1);
  params_.BitsPerSample = 8;
  params_.SamplesPerPixel = cinfo_.num_components;
  fileRGB_ = cinfo_.jpeg_color_space == JCS_RGB;
  // The JPEG_ColorSpace codes (0 RGB, 1 gray, 2 YCbCr, 3 CMYK, 4 YCCK) follow the same order as
  // the writer's spaces table.
  switch (cinfo_.jpeg_color_space) {
    case JCS_GRAYSCALE:
      params_.JPEG_ColorSpace = 1;
      cinfo_.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_RGB:
      params_.JPEG_ColorSpace = 0;
      // Blue-green-red output matches the byte order of ie24RGB rows, so these rows can go
      // straight into the bitmap.
      cinfo_.out_color_space = JCS_EXT_BGR;
      break;
    case JCS_YCbCr:
      params_.JPEG_ColorSpace = 2;
      cinfo_.out_color_space = KeepYCbCr ? JCS_YCbCr : JCS_EXT_BGR;
      break;
    case JCS_CMYK:
      params_.JPEG_ColorSpace = 3;
      cinfo_.out_color_space = JCS_CMYK;
      break;
    case JCS_YCCK:
      params_.JPEG_ColorSpace = 4;
      cinfo_.out_color_space = JCS_CMYK;
      break;
    // Any other colour space keeps libjpeg's own output choice and leaves JPEG_ColorSpace
    // untouched.
    default:
      break;
  }
  static const J_DCT_METHOD methods[] = {JDCT_ISLOW, JDCT_IFAST, JDCT_FLOAT};
  // Values of 3 and above keep libjpeg's default method.
  if (params_.JPEG_DCTMethod < 3) cinfo_.dct_method = methods[params_.JPEG_DCTMethod];

  // Unit 0 (no unit, only an aspect ratio) is taken as dots per inch, like unit 1. Unit 2 is per
  // centimetre: 118 × 2.54 = 299.72, which truncates to 299 dpi.
  if (cinfo_.density_unit == 0 || cinfo_.density_unit == 1) {
    params_.SetDpiX(cinfo_.X_density);
    params_.SetDpiY(cinfo_.Y_density);
  } else if (cinfo_.density_unit == 2) {
    params_.SetDpiX(static_cast<int32_t>(cinfo_.X_density * 2.54));
    params_.SetDpiY(static_cast<int32_t>(cinfo_.Y_density * 2.54));
  }
  params_.FreeColorMap();
  params_.JPEG_Progressive = jpeg_has_multiple_scans(&cinfo_);
  const int32_t w = static_cast<int32_t>(cinfo_.image_width), h = static_cast<int32_t>(cinfo_.image_height);
  params_.OriginalWidth = w;
  params_.OriginalHeight = h;

  int32_t denominator = 1;
  // JPEG_Scale 1 to 4 gives denominators 1, 2, 4 and 8.
  if (params_.JPEG_Scale >= 1 && params_.JPEG_Scale <= 4) {
    denominator = 1 << (params_.JPEG_Scale - 1);
  } else if (params_.JPEG_Scale == 0 && params_.Width > 0 && params_.Height > 0) {
    // The smallest decode that still covers the wanted size.
    for (int32_t n = 3; n >= 0; --n) {
      // Tries eighths first, then quarters, halves and full size. For a 4000 × 3000 image and a
      // wanted 640 × 480, n = 3 gives 500 × 375 (too small), and n = 2 gives 1000 × 750, so the
      // denominator is 4. If no size fits, the denominator stays 1.
      if ((w >> n) >= params_.Width && (h >> n) >= params_.Height) {
        denominator = 1 << n;
        break;
      }
    }
  }
  cinfo_.scale_num = 1;
  cinfo_.scale_denom = static_cast<unsigned int>(denominator);
  params_.JPEG_ScaleUsed = denominator;
}

// Before libjpeg allocates anything for the picture. A Huffman-coded first scan (baseline, or
// the DC scan of a progressive file) spends at least one bit per 8 x 8 block of each of its
// components, so a claim the file's bytes cannot hold is refused. Arithmetic coding can go below
// a bit per block; there only the pixel limit applies.
bool TJPEGReader::ClaimFits(int64_t fileBytes) {
  int64_t blocks = 0;
  // cur_comp_info, Ss and comps_in_scan describe the first scan, where jpeg_read_header stopped.
  // Without Huffman coding, blocks stays 0.
  const bool huffman = !cinfo_.arith_code && (!cinfo_.progressive_mode || cinfo_.Ss == 0);
  for (int i = 0; huffman && i < cinfo_.comps_in_scan; ++i) {
    const jpeg_component_info* c = cinfo_.cur_comp_info[i];
    // Saturating arithmetic keeps huge claimed dimensions from wrapping into a small count.
    if (c) blocks = SaturatingAdd(blocks, SaturatingMul(int64_t{c->width_in_blocks}, int64_t{c->height_in_blocks}));
  }
  // One bit per block means blocks / 8 bytes at minimum. A baseline 1024 × 1024 grayscale image
  // has 128 × 128 = 16384 blocks, so it needs at least 2048 bytes.
  return IECheckImageSize("jpeg", cinfo_.image_width, cinfo_.image_height, blocks / 8, fileBytes, progress_);
}

void TJPEGReader::ConvertRow(uint8_t* in, uint8_t* out, int32_t width) {
  if (cinfo_.out_color_space == JCS_GRAYSCALE) {
    // Each gray sample becomes three equal bytes of an ie24RGB pixel.
    for (int32_t x = 0; x < width; ++x) std::memset(out + 3 * x, in[x], 3);
  } else if (cinfo_.out_color_space == JCS_CMYK) {
    if (InvertCMYK) {
      // Inverts in place in the scratch buffer, so 30 becomes 225. The bitmap never sees the
      // stored values.
      for (int32_t i = 0; i < 4 * width; ++i) in[i] = static_cast<uint8_t>(255 - in[i]);
    }
    // Passing params_ lets the row conversion use the input profile; the writer passes nothing for
    // this argument.
    ConvertRowProc(in, 2, out, &params_, width, 1);
  } else {
    // The library gives blue-green-red whatever the file stores.
    ConvertRowProc(in, 1, out, &params_, width, 1);
  }
}

void TJPEGReader::Report(int32_t& lastPercent) {
  if (!progress_.ProgressProc) return;
  const auto percent = static_cast<int32_t>(progress_.RowCounter * progress_.PercentStep);
  // Calls back only when the whole percentage changes. lastPercent starts at -1, so the first row
  // is always reported.
  if (percent == lastPercent) return;
  lastPercent = percent;
  progress_.ProgressProc(progress_.Sender, percent);
}

bool TJPEGReader::Decode() {
  auto start = [this] { jpeg_start_decompress(&cinfo_); };
  if (!JPEGRun(err_, start)) return Fail();
  // These sizes already include scale_denom, so a 4000-pixel-wide image at denominator 4 gives
  // 1000.
  const int32_t w = static_cast<int32_t>(cinfo_.output_width), h = static_cast<int32_t>(cinfo_.output_height);
  params_.Width = w;
  params_.Height = h;
  // Zero file bytes means only the pixel limit is checked here; the byte check was done in
  // ClaimFits.
  if (!IECheckImageSize("jpeg", w, h, 0, 0, progress_)) return false;
  TIEPixelFormat format = ie24RGB;
  if (Native && cinfo_.out_color_space == JCS_GRAYSCALE) format = ie8g;
  if (Native && cinfo_.out_color_space == JCS_CMYK) format = ieCMYK;
  if (!bitmap_ || !bitmap_->Allocate(w, h, format)) {
    IEFail(progress_, "jpeg: cannot allocate " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    return false;
  }
  // Four bytes per pixel fit the widest output row, which is CMYK.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(w) * 4]);
  const int32_t maxRows = MaxRows == -1 ? bitmap_->Height() : MaxRows;
  // Rows go straight into the bitmap wherever the layouts agree.
  const bool rgbOut = cinfo_.out_color_space == JCS_EXT_BGR;
  // libjpeg writes directly into the bitmap row only when its layout equals the bitmap's. BGR rows
  // go through the buffer whenever a usable profile needs ConvertRow, and gray rows do so when
  // they are expanded to 24 bits.
  const bool direct = (cinfo_.out_color_space == JCS_GRAYSCALE && format == ie8g) ||
                      (rgbOut && !iccUsable_) || cinfo_.out_color_space == JCS_YCbCr ||
                      (cinfo_.out_color_space == JCS_CMYK && format == ieCMYK);
  TIEAccessModeGuard access(bitmap_, iedWrite);
  progress_.PercentStep = 100.0 / h;
  progress_.RowCounter = 0;
  int32_t lastPercent = -1;
  bool ok = true;
  // The loop ends at the last output row, at maxRows, on a library error, when no row comes back,
  // or on an abort.
  while (cinfo_.output_scanline < cinfo_.output_height && rows_ < maxRows) {
    auto* target = static_cast<uint8_t*>(bitmap_->GetScanLine(rows_));
    JSAMPROW row = direct ? target : buffer.get();
    JDIMENSION got = 0;
    auto step = [this, &row, &got] { got = jpeg_read_scanlines(&cinfo_, &row, 1); };
    if (!JPEGRun(err_, step)) {
      ok = Fail();
      break;
    }
    // A step that returns no rows would otherwise repeat forever.
    if (got == 0) break;
    if (!direct) ConvertRow(buffer.get(), target, w);
    rows_ += static_cast<int32_t>(got);
    progress_.RowCounter += static_cast<int32_t>(got);
    Report(lastPercent);
    if (IEAborted(progress_)) break;
  }
  bitmap_->UnmapRows();
  // Close finishes the decompressor only when complete_ is set.
  complete_ = ok && cinfo_.output_scanline >= cinfo_.output_height;
  // Stopping short of maxRows sets the abort flag, so the caller can tell the bitmap is only
  // partly filled.
  if (rows_ < maxRows) IESetAbort(progress_);
  return ok;
}

void TJPEGReader::KeepMarkers() {
  // Cleared first, so markers from an earlier read never mix with this one.
  params_.JPEG_MarkerList.Clear();
  bool firstAPP0 = true;
  for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m; m = m->next) {
    // The first APP0 is the JFIF header, which the writer makes anew.
    if (m->marker == JPEG_APP0 && firstAPP0) {
      firstAPP0 = false;
      continue;
    }
    // marker_list keeps file order, so the kept markers keep their order.
    params_.JPEG_MarkerList.AddMarker(m->marker, m->data, static_cast<int32_t>(m->data_length));
  }
}

void TJPEGReader::Close(bool finish) {
  if (finish) {
    // Finishing only reads on to the EOI; nothing it finds makes the picture a failure.
    err_.AbortFlag = nullptr;
    auto done = [this] { jpeg_finish_decompress(&cinfo_); };
    JPEGRun(err_, done);
  }
  // Only a nonzero count overwrites the total; Read reset it to 0 beforehand.
  if (err_.Pub.num_warnings != 0) params_.JPEG_WarningTot = static_cast<int32_t>(err_.Pub.num_warnings);
  params_.JPEG_WarningCode = err_.WarningCode;
  // Warnings are read before Destroy releases the structure they come from.
  Destroy();
}

void TJPEGReader::Destroy() {
  if (!created_) return;
  // Cleared before the release, so the destructor's second call does nothing.
  created_ = false;
  jpeg_destroy_decompress(&cinfo_);
  JPEGFreeSrc(&cinfo_);
}

int32_t TJPEGReader::Read() {
  params_.JPEG_WarningTot = 0;
  params_.JPEG_WarningCode = 0;
  // FindJPEGStart looks only at the first 150 bytes and puts the stream back where it was.
  const int64_t start = FindJPEGStart(stream_);
  if (start < 0) {
    IEFail(progress_, "jpeg: no start of image within 150 bytes");
    return 0;
  }
  stream_->SetPosition(start);
  // ReadICCFromJPEG also restores the position, so libjpeg still starts at the SOI.
  if (ReadICC) ReadICCFromJPEG(stream_, params_);
  // Decided before Decode, because it decides whether BGR rows may skip the buffer.
  iccUsable_ = params_.HasInputICC() && EnableICC;

  bool ok = Open();
  if (ok) {
    TakeHeader();
    if (ParamsOnly) {
      // These are the sizes stored in the file, not the scaled output sizes.
      params_.Width = static_cast<int32_t>(cinfo_.image_width);
      params_.Height = static_cast<int32_t>(cinfo_.image_height);
    } else {
      // Bytes from the SOI to the stream's end. When the claim is refused, Decode is not run.
      ok = ClaimFits(stream_->Size() - start) && Decode();
    }
  }
  // Runs whatever ok is, so markers read before a failure are still kept.
  KeepMarkers();
  if (DropICC && iccUsable_ && params_.GetInputICC()->IsTransforming()) {
    params_.GetInputICC()->FreeTransform();
    for (int32_t i = params_.JPEG_MarkerList.Count() - 1; i >= 0; --i) {
      // Walks backwards so deleting a marker does not shift the indexes still to be visited. Every
      // APP2 segment goes, not only those holding the profile.
      if (params_.JPEG_MarkerList.MarkerType(i) == JPEG_APP0 + 2) params_.JPEG_MarkerList.DeleteMarker(i);
    }
  }
  // A decode stopped early (aborted or limited to fewer rows) is not finished: libjpeg would
  // report the missing rows as an error that has nowhere to go.
  Close(ok && !ParamsOnly && complete_ && !IEAborted(progress_));
  if (Metadata) {
    for (int32_t i = 0; i < params_.JPEG_MarkerList.Count(); ++i) {
      // The first APP13 that IPTC_Info accepts is used, and later ones are ignored.
      if (params_.JPEG_MarkerList.MarkerType(i) != JPEG_APP0 + 13) continue;
      if (params_.IPTC_Info.LoadFromBuffer(params_.JPEG_MarkerList.MarkerData(i),
                                           params_.JPEG_MarkerList.MarkerLength(i))) {
        break;
      }
    }
    // Runs after the rows are decoded, so an EXIF orientation turns the finished bitmap.
    ReadExifAndXmp();
  }
  return rows_;
}

void TJPEGReader::ReadExifAndXmp() {
  TIEMarkerList& markers = params_.JPEG_MarkerList;
  for (int32_t i = 0; i < markers.Count(); ++i) {
    if (markers.MarkerType(i) != JPEG_APP0 + 1) continue;
    if (!LoadExifFromBuffer(markers.MarkerData(i), markers.MarkerLength(i), params_)) continue;
    // 1 × 1 is what a JFIF header with unit 0 and a 1:1 aspect leaves, so EXIF can replace it.
    // Unit 3 (centimetres) is scaled: 28.35 × 2.54 = 72.009, which truncates to 72.
    if (params_.DpiX() == 1 && params_.DpiY() == 1) {
      const double f = params_.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
      const int32_t x = SaturatingCast<int32_t>(Trunc(params_.EXIF_XResolution * f));
      const int32_t y = SaturatingCast<int32_t>(Trunc(params_.EXIF_YResolution * f));
      // A block without a resolution leaves the JFIF one.
      if (x > 0 && y > 0) {
        params_.SetDpiX(x);
        params_.SetDpiY(y);
      }
    }
    if (params_.JPEG_EnableAdjustOrientation) {
      ApplyExifOrientation(bitmap_, params_.EXIF_Orientation);
      // Set to 1 once the bitmap is turned, so the orientation is not applied a second time.
      params_.SetEXIFOrientation2(1);
    }
    break;
  }
  for (int32_t i = 0; i < markers.Count(); ++i) {
    // Searched separately: the XMP packet may sit in a different APP1 from the EXIF block.
    if (markers.MarkerType(i) == JPEG_APP0 + 1 && LoadXmpFromApp1(markers.MarkerData(i), markers.MarkerLength(i), params_)) {
      break;
    }
  }
}

}  // namespace

int32_t ReadJPEGStream(TStream* stream, TStream* tables, TIEBitmap* bitmap, bool nativeFormat,
                       int32_t maxRows, bool readICC, bool dropAppliedICC, bool invertCMYK,
                       bool metadata, bool keepYCbCr, bool paramsOnly, TIEProgressRec& progress,
                       TIOParamsVals& params) {
  int32_t rows = 0;
  // The pre-pass reads parameters only, with metadata on and ICC off. The flag is cleared around
  // the nested call so that call does not start another pre-pass.
  if (params.JPEG_GetExifThumbnail && !paramsOnly) {
    // A first pass over the markers alone; an EXIF thumbnail found there is the picture.
    if (params.EXIF_Bitmap) params.EXIF_Bitmap->FreeImage(true);
    params.SetGetThumbnail(false);
    // Saved because the parameters-only pass overwrites Width and Height with the file's full
    // size.
    const int32_t width = params.Width, height = params.Height;
    const int64_t start = stream->Position();
    params.JPEG_GetExifThumbnail = false;
    ReadJPEGStream(stream, tables, bitmap, nativeFormat, maxRows, false, dropAppliedICC, invertCMYK, true, keepYCbCr,
                   true, progress, params);
    params.JPEG_GetExifThumbnail = true;
    stream->SetPosition(start);
    params.SetGetThumbnail(true);
    if (IEAborted(progress)) return 0;
    if (params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty()) {
      bitmap->Assign(params.EXIF_Bitmap.get());
      // A thumbnail was used, so no rows were decoded and the result is 0.
      return 0;
    }
    params.Width = width;
    params.Height = height;
  }
  IECodecGuard(progress, [&] {
    // The reader lives inside the guard, so libjpeg is released before the guard returns. rows
    // changes only if Read returns.
    TJPEGReader reader(stream, tables, bitmap, progress, params);
    reader.Native = nativeFormat;
    reader.MaxRows = maxRows;
    reader.ReadICC = readICC;
    reader.DropICC = dropAppliedICC;
    reader.InvertCMYK = invertCMYK;
    reader.Metadata = metadata;
    reader.KeepYCbCr = keepYCbCr;
    reader.ParamsOnly = paramsOnly;
    rows = reader.Read();
  });
  return rows;
}
