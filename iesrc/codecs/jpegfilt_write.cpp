// The JPEG writer over libjpeg: colour space, density, quality and sampling from the parameters,
// the kept markers after the library's own headers, rows from the bitmap. Library errors raise
// EIEJpegException once the structures are released.
#include <memory>
#include <string>

#include "iesrc/codecs/jpegfilt.h"

namespace {

// Write creates the compressor, then calls Setup and WriteMarkers and writes the rows; Raise or
// the destructor releases the compressor.
class TJPEGWriter {
 public:
  TJPEGWriter(TStream* stream, TIEProgressRec& progress, TIOParamsVals& params, bool tiffStrip)
      : stream_(stream), progress_(progress), params_(params), tiffStrip_(tiffStrip) {}
  ~TJPEGWriter() { Destroy(); }
  TJPEGWriter(const TJPEGWriter&) = delete;
  TJPEGWriter& operator=(const TJPEGWriter&) = delete;

  void Write(TIEBitmap* bitmap);

 private:
  [[noreturn]] void Raise() {
    // The message is taken out before Destroy, and the exception carries it afterwards.
    const std::string message = err_.Jump.Message;
    Destroy();
    throw EIEJpegException(message);
  }
  void Setup(int32_t width, int32_t height);
  void WriteMarkers();
  void Destroy();

  TStream* stream_;
  TIEProgressRec& progress_;
  TIOParamsVals& params_;
  JPEGErrorManager err_{};
  jpeg_compress_struct cinfo_{};
  bool created_ = false;
  bool cmyk_ = false;
  bool tiffStrip_ = false;
};

void TJPEGWriter::Setup(int32_t width, int32_t height) {
  const uint8_t space = params_.JPEG_ColorSpace;
  // Codes 3 and 4 both take CMYK input; the rows for them come from the buffer filled in Write.
  cmyk_ = space == 3 || space == 4;
  auto setup = [this, width, height, space] {
    cinfo_.image_width = static_cast<JDIMENSION>(width);
    cinfo_.image_height = static_cast<JDIMENSION>(height);
    // ie24RGB rows go in as they are.
    cinfo_.input_components = cmyk_ ? 4 : 3;
    cinfo_.in_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_BGR;
    // jpeg_set_defaults needs in_color_space already set, and it resets the fields below. That is
    // why density, DCT method, coding and quality are set after it.
    jpeg_set_defaults(&cinfo_);
    static const J_COLOR_SPACE spaces[] = {JCS_RGB, JCS_GRAYSCALE, JCS_YCbCr, JCS_CMYK, JCS_YCCK};
    // Codes of 5 and above fall back to YCbCr.
    jpeg_set_colorspace(&cinfo_, space < 5 ? spaces[space] : JCS_YCbCr);
    cinfo_.density_unit = 1;
    // A DPI of 0 uses the defaults. The cast to UINT16 cuts off values above 65535.
    const int32_t dpiX = params_.DpiX() == 0 ? DefaultDpiX : params_.DpiX();
    const int32_t dpiY = params_.DpiY() == 0 ? DefaultDpiY : params_.DpiY();
    cinfo_.X_density = static_cast<UINT16>(dpiX);
    cinfo_.Y_density = static_cast<UINT16>(dpiY);
    static const J_DCT_METHOD methods[] = {JDCT_ISLOW, JDCT_IFAST, JDCT_FLOAT};
    if (params_.JPEG_DCTMethod < 3) cinfo_.dct_method = methods[params_.JPEG_DCTMethod];
    cinfo_.optimize_coding = params_.JPEG_OptimalHuffman ? TRUE : FALSE;
    cinfo_.smoothing_factor = params_.JPEG_SmoothFactor;
    // With force_baseline TRUE, every quantisation value stays within 1 to 255.
    jpeg_set_quality(&cinfo_, params_.JPEG_Quality, TRUE);
    if (space == 2) {
      // JPEG_Subsampling 0 gives 2×1 luma (4:2:2), 1 gives 2×2 (4:2:0) and 2 gives 1×1. Values of
      // 3 and above fall back to 1. Chroma is set to 1×1, so the luma factors alone set the ratio.
      static const int factors[3][2] = {{2, 1}, {2, 2}, {1, 1}};
      const int s = params_.JPEG_Subsampling < 3 ? params_.JPEG_Subsampling : 1;
      cinfo_.comp_info[0].h_samp_factor = factors[s][0];
      cinfo_.comp_info[0].v_samp_factor = factors[s][1];
      for (int c = 1; c < 3; ++c) cinfo_.comp_info[c].h_samp_factor = cinfo_.comp_info[c].v_samp_factor = 1;
    }
    // jpeg_set_colorspace turns the JFIF header off for CMYK; it is wanted in a file. Inside a TIFF
    // neither marker belongs: the tags say what the samples are.
    if (space == 3) cinfo_.write_JFIF_header = TRUE;
    // Applied after the JFIF line, so a TIFF strip with code 3 loses the JFIF header again.
    if (tiffStrip_ && cmyk_) cinfo_.write_JFIF_header = cinfo_.write_Adobe_marker = FALSE;
    // Must follow jpeg_set_colorspace, because the scan script depends on the component count.
    if (params_.JPEG_Progressive) jpeg_simple_progression(&cinfo_);
    // Writes the SOI and the library's headers, so the kept markers written next come after them.
    jpeg_start_compress(&cinfo_, TRUE);
  };
  if (!JPEGRun(err_, setup)) Raise();
}

void TJPEGWriter::WriteMarkers() {
  TIEMarkerList& markers = params_.JPEG_MarkerList;
  markers.Sort();
  for (int32_t i = 0; i < markers.Count(); ++i) {
    // The library writes its own Adobe marker where the colour space needs one.
    if (markers.MarkerType(i) == JPEG_APP0 + 14) continue;
    const int marker = markers.MarkerType(i);
    const JOCTET* data = markers.MarkerData(i);
    const auto length = static_cast<unsigned int>(markers.MarkerLength(i));
    auto write = [this, marker, data, length] { jpeg_write_marker(&cinfo_, marker, data, length); };
    if (!JPEGRun(err_, write)) Raise();
  }
}

void TJPEGWriter::Write(TIEBitmap* bitmap) {
  // Other formats are written from an ie24RGB copy.
  std::unique_ptr<TIEBitmap> copy;
  // Only the copy is converted; the caller's bitmap is left as it was, and the copy is freed on
  // return.
  if (bitmap->PixelFormat() != ie24RGB) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(bitmap);
    copy->SetPixelFormat(ie24RGB);
    bitmap = copy.get();
  }
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  // Checked before libjpeg is created, so an empty bitmap has nothing to release.
  if (width == 0 || height == 0) {
    IEFail(progress_, "jpeg: nothing to write");
    return;
  }
  JPEGInitErrorManager(err_, progress_.AbortFlag);
  cinfo_.err = &err_.Pub;
  auto create = [this] { jpeg_CreateCompress(&cinfo_, JPEG_LIB_VERSION, sizeof cinfo_); };
  if (!JPEGRun(err_, create)) Raise();
  created_ = true;
  JPEGStreamDest(&cinfo_, stream_, progress_.AbortFlag);
  // Returning here leaves the destructor to release the compressor.
  if (IEAborted(progress_)) return;
  Setup(width, height);
  WriteMarkers();

  std::unique_ptr<uint8_t[]> buffer(cmyk_ ? new uint8_t[static_cast<size_t>(width) * 4] : nullptr);
  TIEAccessModeGuard access(bitmap, iedRead);
  progress_.PercentStep = 100.0 / height;
  progress_.RowCounter = 0;
  int32_t lastPercent = -1;
  // next_scanline advances with each jpeg_write_scanlines call. An abort ends the loop and skips
  // finishing, which leaves the output incomplete.
  while (cinfo_.next_scanline < cinfo_.image_height && !IEAborted(progress_)) {
    auto* source = static_cast<uint8_t*>(bitmap->GetScanLine(static_cast<int32_t>(cinfo_.next_scanline)));
    JSAMPROW row = source;
    if (cmyk_) {
      // No parameters: the picture's profile is not applied on the way out.
      (ConvertPixelRowProc ? ConvertPixelRowProc : ConvertPixelRow)(source, 1, buffer.get(), nullptr, width, 2);
      if (tiffStrip_) {
        // A TIFF strip stores the samples inverted, the same flip the reader's InvertCMYK undoes.
        for (int32_t i = 0; i < 4 * width; ++i) buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
      }
      row = buffer.get();
    }
    auto step = [this, &row] { jpeg_write_scanlines(&cinfo_, &row, 1); };
    if (!JPEGRun(err_, step)) Raise();
    ++progress_.RowCounter;
    if (progress_.ProgressProc) {
      const auto percent = static_cast<int32_t>(progress_.RowCounter * progress_.PercentStep);
      if (percent != lastPercent) progress_.ProgressProc(progress_.Sender, lastPercent = percent);
    }
  }
  bitmap->UnmapRows();
  // Finishing writes the EOI; it is skipped after an abort.
  if (!IEAborted(progress_)) {
    auto finish = [this] { jpeg_finish_compress(&cinfo_); };
    if (!JPEGRun(err_, finish)) Raise();
  }
}

void TJPEGWriter::Destroy() {
  if (!created_) return;
  created_ = false;
  jpeg_destroy_compress(&cinfo_);
  JPEGFreeDest(&cinfo_);
}

}  // namespace

void WriteJPEGStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                     bool tiffStrip) {
  // A null bitmap sets the abort flag instead of writing.
  if (!bitmap) return IESetAbort(progress);
  // The temporary writer is destroyed at the end of this statement, including when an exception
  // leaves Write.
  TJPEGWriter(stream, progress, params, tiffStrip).Write(bitmap);
}
