// The camera RAW reader: the pipeline from the thumbnail request through identification,
// loading and the colour stages to the output bitmap, and the probe.
#include "iesrc/codecs/ieraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "iesrc/codecs/hyieutils_exifio.h"
#include "platform/rtl/Numbers.h"

namespace {

// Calls the progress callback only when one is set, so every stage can report without checking it
// first.
void Report(TIEProgressRec& progress, int32_t percent) {
  if (progress.ProgressProc) progress.ProgressProc(progress.Sender, percent);
}

// True only for a bitmap that exists and holds a picture; a null pointer and an empty bitmap both
// count as no image.
bool HasImage(const std::unique_ptr<TIEBitmap>& bitmap) { return bitmap && !bitmap->IsEmpty(); }

// Step 3: the EXIF data and thumbnail of a TIFF-structured file, else the CIFF metadata.
void ReadMetadata(RawContext& ctx, TStream* stream, TIOParamsVals& params) {
  // The caller's position is restored on both paths, so the reader later starts where it was
  // handed the stream.
  const int64_t position = stream->Position();
  stream->SetPosition(ctx.Origin);
  const int64_t offset = FindTiffHeader(stream);
  // A negative offset means no TIFF header was found from the origin on, so the file is taken as
  // CIFF.
  if (offset < 0) {
    stream->SetPosition(position);
    ReadCIFFMetadata(ctx, params);
    return;
  }
  stream->SetPosition(ctx.Origin + offset);
  const bool loaded = LoadRawExifThumbnail(stream, params);
  stream->SetPosition(position);
  if (loaded) {
    // EXIF resolution unit 3 is centimetres; multiplying by 2.54 gives dots per inch, e.g. 118.11
    // per cm becomes 300 dpi. The clamp keeps the conversion to int32 inside its range for huge
    // values.
    const double f = params.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
    params.SetDpiX(static_cast<int32_t>(std::clamp(params.EXIF_XResolution * f, -2147483648.0, 2147483647.0)));
    params.SetDpiY(static_cast<int32_t>(std::clamp(params.EXIF_YResolution * f, -2147483648.0, 2147483647.0)));
  }
}

void CopyOptions(RawContext& ctx, const TIOParamsVals& params) {
  // The bit reader and decoder trees are reset before identification, since the loaders and
  // identification build on them.
  ctx.BitBuffer = ctx.BitCount = ctx.LeafCount = 0;
  reset_decoder_table(ctx);
  ctx.SecondDecoder = 0;
  ctx.Gamma = static_cast<float>(params.RAW_Gamma);
  ctx.Bright = static_cast<float>(params.RAW_Bright);
  ctx.RedScale = static_cast<float>(params.RAW_RedScale);
  ctx.BlueScale = static_cast<float>(params.RAW_BlueScale);
  ctx.FourColorRGB = params.RAW_FourColorRGB;
  ctx.QuickInterpolate = params.RAW_QuickInterpolate;
  ctx.UseAutoWB = params.RAW_UseAutoWB;
  ctx.UseCameraWB = params.RAW_UseCameraWB;
  // With auto adjustment and a thumbnail present, brightness drops to 0.5; RunReader later fits
  // the decoded channels to the thumbnail's histograms.
  if (params.RAW_AutoAdjustColors && HasImage(params.EXIF_Bitmap)) ctx.Bright = 0.5f;
  ctx.RotateAfter = 0;
}

void Decode(RawContext& ctx, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  // Half size applies only to filtered sensors. The sizes round up, e.g. a height of 1001 with
  // Shrink 1 gives (1001 + 1) >> 1 = 501.
  ctx.Shrink = params.RAW_HalfSize && ctx.Filters ? 1 : 0;
  const int32_t ih = (ctx.Height + ctx.Shrink) >> ctx.Shrink;
  const int32_t iw = (ctx.Width + ctx.Shrink) >> ctx.Shrink;
  int64_t pixels = 0, bytes = 0, start = 0;
  // The loader's data for the whole picture has to be in the file before the picture is made.
  const int64_t minimum = raw_minimum_data(ctx, start);
  // Both products are checked for overflow (8 bytes per TRawPixel), and the size check compares
  // the loader's minimum data with the bytes after `start`. On failure the abort flag is set and
  // nothing is allocated.
  if (ih <= 0 || iw <= 0 || !CheckedMul<int64_t>(ih, iw, &pixels) || !CheckedMul<int64_t>(pixels, 8, &bytes) ||
      !IECheckImageSize("RAW", iw, ih, minimum, raw_file_size(ctx) - std::max<int64_t>(0, start),
                        progress)) {
    IESetAbort(progress);
    return;
  }
  try {
    // The trailing () zero-fills every pixel; an allocation failure is turned into
    // raw_out_of_memory's exception.
    ctx.Image.reset(new TRawPixel[static_cast<size_t>(pixels)]());
  } catch (const std::bad_alloc&) {
    raw_out_of_memory("ReadRAWStream()");
  }
  // IWidth must hold the shrunk width before LoadRaw runs; Height and Width are only replaced by
  // the shrunk sizes after loading and the data check.
  ctx.IWidth = iw;
  ctx.LoadRaw(ctx);
  raw_check_data(ctx);
  if (RawLoadedHook()) RawLoadedHook()(ctx);
  ctx.Height = ih;
  ctx.Width = iw;
  // This overrides the RAW_QuickInterpolate value copied in CopyOptions.
  ctx.QuickInterpolate = 1;

  if (ctx.IsFoveon) {
    foveon_interpolate(ctx);
  } else {
    apply_white_balance(ctx);
  }
  Report(progress, 70);

  // A shrunk image has no filter pattern left, so VNG interpolation is skipped for it.
  if (ctx.Shrink) ctx.Filters = 0;
  ctx.Trim = 0;
  if (ctx.Filters) {
    // Trim 1 makes WriteRows drop a one-pixel border around the interpolated image.
    ctx.Trim = 1;
    vng_interpolate(ctx);
  }
  to_rgb_and_histogram(ctx);
  Report(progress, 85);
  params.SetImageCount(1);

  params.SamplesPerPixel = 3;
  if (params.NativePixelFormat) {
    params.BitsPerSample = 16;
    write_ppm16(ctx, bitmap);
  } else {
    params.BitsPerSample = 8;
    write_ppm(ctx, bitmap);
  }
  Report(progress, 90);
  // RotateAfter is set outside this function; the straightening matches the bit depth written
  // above.
  if (ctx.RotateAfter) {
    if (params.NativePixelFormat) {
      straighten_rotated_48(bitmap);
    } else {
      straighten_rotated_24(bitmap);
    }
  }
}

void RunReader(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress, bool preview) {
  // The context holds tens of kilobytes of tables (histogram, decoder table), so it is kept on the
  // heap.
  auto ctx = std::make_unique<RawContext>();
  TIEBoundedReader reader(stream, progress, 8192);
  ctx->Stream = &reader;
  ctx->Origin = BufferedReadOption ? stream->Position() : 0;
  // Metadata comes before CopyOptions because CopyOptions tests EXIF_Bitmap for the auto-adjust
  // brightness.
  ReadMetadata(*ctx, stream, params);
  CopyOptions(*ctx, params);
  ctx->Progress = progress;

  if (identify_camera(*ctx) != 0) {
    IEFail(progress, "raw: the file is not a camera picture that is known");
    return;
  }
  params.RAW_Camera = std::string(ctx->Make) + " " + ctx->Model + " " + ctx->Model2;
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.FreeColorMap();
  params.ColorMapCount = 0;
  // The reported size is two pixels smaller in each direction than the identified one.
  params.Width = ctx->Width - 2;
  params.Height = ctx->Height - 2;
  params.OriginalWidth = params.Width;
  params.OriginalHeight = params.Height;

  // A preview stops after identification and metadata; the bitmap is not decoded.
  if (!preview) Decode(*ctx, bitmap, params, progress);
  if (!preview && params.RAW_AutoAdjustColors && HasImage(params.EXIF_Bitmap) && !bitmap->IsEmpty()) {
    ApplyChannelHistograms(params.EXIF_Bitmap.get(), bitmap);
  }
  Report(progress, 100);
}

}  // namespace

void ReadRAWStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                   bool preview) {
  if (!stream || !bitmap) {
    IESetAbort(progress);
    return;
  }
  // The thumbnail path runs a preview pass with its own abort flag, so a failed identification
  // there does not reach the caller's progress record. The flag is switched off during that pass
  // to keep the nested call from recursing.
  if (params.RAW_GetExifThumbnail) {
    if (params.EXIF_Bitmap) params.EXIF_Bitmap->FreeImage(true);
    const int64_t start = stream->Position();
    params.SetRAWGetThumbnail(false);
    bool aborting = false;
    TIEProgressRec quiet;
    quiet.AbortFlag = &aborting;
    ReadRAWStream(stream, bitmap, params, quiet, true);
    params.SetRAWGetThumbnail(true);
    if (HasImage(params.EXIF_Bitmap)) {
      bitmap->Assign(params.EXIF_Bitmap.get());
      // The picture given is the thumbnail, so the size told is the thumbnail's; the original
      // size stays the sensor's when the camera was identified.
      params.Width = bitmap->Width();
      params.Height = bitmap->Height();
      // When that pass aborted, there is no sensor size, so the original size is the thumbnail's
      // too.
      if (aborting) {
        params.OriginalWidth = params.Width;
        params.OriginalHeight = params.Height;
      }
      return;
    }
    // With no thumbnail, the stream is rewound and the full decode runs as if none had been asked
    // for.
    stream->SetPosition(start);
  }
  // Loader and stage exceptions end here as an error text on the progress record.
  try {
    RunReader(stream, bitmap, params, progress, preview);
  } catch (const Exception& e) {
    IEFail(progress, e.Message());
  } catch (const std::bad_alloc&) {
    IEFail(progress, ": Out of memory in ReadRAWStream()");
  }
}

bool IsRAWStream(TStream* stream) {
  if (!stream) return false;
  const int64_t position = stream->Position();
  bool answer = false;
  // Only the decoder table is reset. Any exception counts as not RAW, and the position is restored
  // in every case.
  try {
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    auto ctx = std::make_unique<RawContext>();
    TIEBoundedReader reader(stream, progress, 8192);
    ctx->Stream = &reader;
    ctx->Origin = BufferedReadOption ? position : 0;
    reset_decoder_table(*ctx);
    answer = identify_camera(*ctx) == 0;
  } catch (...) {
    answer = false;
  }
  stream->SetPosition(position);
  return answer;
}

// ---------------------------------------------------------------------------------------------
// Output stage

namespace {

// The curve of the output: the white level from the histogram, then gamma and brightness.
std::vector<double> OutputCurve(const RawContext& ctx, double top, const char* routine) {
  // The white level is the histogram bin where the brightest 1% of pixels (0.5% for FUJIFILM) is
  // passed. For example, 1000 x 1000 pixels give perc 10000; if the top bins pass 10000 at bin
  // 4000, white = 64000.
  const double share = std::strcmp(ctx.Make, "FUJIFILM") == 0 ? 0.005 : 0.01;
  const int64_t perc = static_cast<int64_t>(static_cast<double>(ctx.Width) * ctx.Height * share);
  int64_t total = 0;
  int32_t v = 8191;
  for (; v > 0; --v) {
    total += ctx.Histogram[v];
    if (total > perc) break;
  }
  double white = v * 16.0;
  // A histogram empty above bin 0 would give white 0; 1 keeps the division finite.
  if (white == 0) white = 1.0;
  const double scale = ctx.Bright * 442.0 / white;
  std::vector<double> lut;
  try {
    lut.resize(65536);
  } catch (const std::bad_alloc&) {
    raw_out_of_memory(routine);
  }
  // The exponent Gamma - 1 is negative for gammas below 1, so index 0 is set apart instead of
  // raised to it.
  lut[0] = 0;
  for (int32_t i = 1; i < 65536; ++i) {
    // Each entry is a factor applied to a pixel's colours, chosen by its luminance. With Gamma
    // 0.6, Bright 1 and white 64000, i = 32000 gives 1^-0.4 x 442 / 64000 ≈ 0.0069, so a colour of
    // 32000 becomes about 221.
    lut[i] = FloatPower(2.0 * i / white, ctx.Gamma - 1.0) * scale;
    if (top > 255) lut[i] = lut[i] / 255 * 65535;
  }
  return lut;
}

inline int32_t OutputValue(uint16_t value, double factor, int32_t top) {
  const double v = value * factor;
  // The negated test sends zero, negative and NaN products to 0; anything at or above `top` is
  // clamped to it.
  if (!(v > 0)) return 0;
  return v >= top ? top : static_cast<int32_t>(v);
}

template <class T>
void WriteRows(RawContext& ctx, TIEBitmap* bitmap, const char* routine) {
  constexpr bool wide = sizeof(T) == 2;
  const int32_t top = wide ? 65535 : 255;
  const std::vector<double> lut = OutputCurve(ctx, top, routine);
  // The output drops Trim pixels on each side and repeats each pixel XMag times across and each
  // row YMag times down.
  const int32_t outWidth = (ctx.Width - 2 * ctx.Trim) * ctx.XMag;
  const int32_t outHeight = (ctx.Height - 2 * ctx.Trim) * ctx.YMag;
  // An image with nothing inside its border fails through the progress record instead of raising.
  if (outWidth <= 0 || outHeight <= 0) {
    IEFail(ctx.Progress, "RAW picture of " + std::to_string(ctx.Width) + " x " + std::to_string(ctx.Height) +
                             " pixels has nothing inside its border");
    return;
  }
  std::vector<T> row;
  try {
    row.resize(static_cast<size_t>(outWidth) * 3);
  } catch (const std::bad_alloc&) {
    raw_out_of_memory(routine);
  }
  if (!bitmap->Allocate(outWidth, outHeight, wide ? ieRGB48 : ie24RGB)) raw_out_of_memory(routine);
  int32_t y = 0;
  for (int32_t r = ctx.Trim; r < ctx.Height - ctx.Trim; ++r) {
    // Rows are Width pixels long in Image, and each row's reading starts Trim pixels in.
    const TRawPixel* pix = ctx.Image.get() + int64_t{r} * ctx.Width + ctx.Trim;
    T* out = row.data();
    for (int32_t c = ctx.Trim; c < ctx.Width - ctx.Trim; ++c, ++pix) {
      const double factor = lut[(*pix)[3]];
      const T red = static_cast<T>(OutputValue((*pix)[0], factor, top));
      const T green = static_cast<T>(OutputValue((*pix)[1], factor, top));
      const T blue = static_cast<T>(OutputValue((*pix)[2], factor, top));
      for (int32_t m = 0; m < ctx.XMag; ++m) {
        // 24-bit rows are built red first and swapped on the way out; 48-bit ones blue first.
        out[0] = wide ? blue : red;
        out[1] = green;
        out[2] = wide ? red : blue;
        out += 3;
      }
    }
    for (int32_t m = 0; m < ctx.YMag; ++m, ++y) {
      void* line = bitmap->GetScanLine(y);
      if constexpr (wide) {
        std::memcpy(line, row.data(), row.size() * sizeof(T));
      } else {
        CopySwapRB(line, row.data(), outWidth);
      }
    }
  }
  // The image is freed once written; nothing after the output stage reads it.
  ctx.Image.reset();
}

}  // namespace

// Both formats share WriteRows; the routine name goes into its out-of-memory message.
void write_ppm(RawContext& ctx, TIEBitmap* bitmap) { WriteRows<uint8_t>(ctx, bitmap, "write_ppm()"); }
void write_ppm16(RawContext& ctx, TIEBitmap* bitmap) { WriteRows<uint16_t>(ctx, bitmap, "write_ppm16()"); }
