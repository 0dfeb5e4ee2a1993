// The PNG probe and reader over libpng. libpng reports errors by jumping back into the step
// that called it (the C-library bridge of iecodec); only there, back in C++, is the abort flag set.
#include "iesrc/codecs/pngfilt.h"

#include <png.h>

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/TextCodecs.h"


namespace {

// libpng's own limits: each side, the ancillary chunks kept, and the bytes of one chunk (text,
// profiles, unknown chunks); the picture's area is IECheckImageSize's.
constexpr png_uint_32 kPNGMaxSide = 1000000;
constexpr png_uint_32 kPNGMaxChunks = 1000;
constexpr png_alloc_size_t kPNGMaxChunkBytes = 8 * 1024 * 1024;
// libpng reads a text chunk whole into one block and only warns when it is above the chunk limit,
// so its allocator refuses any block larger than the biggest row buffer (1000000 pixels of four
// 16-bit samples) needs; a refused text chunk is skipped.
constexpr png_alloc_size_t kPNGMaxBlock = 64 * 1024 * 1024;

png_voidp PNGMalloc(png_structp, png_alloc_size_t size) {
  return size <= kPNGMaxBlock ? std::malloc(size) : nullptr;
}
void PNGFree(png_structp, png_voidp block) { std::free(block); }

// The I/O and error pointer that libpng hands back to the callbacks.
struct PNGReadContext {
  TIECJump Jump;
  TIEBoundedReader* Reader = nullptr;
};

void PNGReadError(png_structp png, png_const_charp message) {
  IECJumpBack(&static_cast<PNGReadContext*>(png_get_error_ptr(png))->Jump, message);
}

void PNGReadWarning(png_structp, png_const_charp) {}

void PNGReadData(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PNGReadContext*>(png_get_io_ptr(png));
  if (!context->Reader->Read(data, static_cast<int64_t>(length))) {
    png_error(png, "the data ends early");
  }
}

// Runs the library calls of `step` where a libpng error can land.
template <class Step>
bool Run(PNGReadContext& context, Step& step) {
  return IERunCStep(&context.Jump, [](void* s) { (*static_cast<Step*>(s))(); }, &step);
}

// PNG texts are Latin-1: each byte is its own code point.
std::string Latin1ToUtf8(const char* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) AppendUtf8(out, static_cast<unsigned char>(text[i]));
  return out;
}

uint8_t ScaleSample(uint32_t value, int32_t bitDepth) {
  if (bitDepth >= 16) return static_cast<uint8_t>(value >> 8);
  if (bitDepth == 8) return static_cast<uint8_t>(value);
  const uint32_t top = (1u << bitDepth) - 1;
  return static_cast<uint8_t>(std::min(value, top) * 255 / top);
}

// Rows from..to-1 of the bitmap (and of the alpha channel when given) become zero.
void ZeroRows(TIEBitmap& bitmap, TIEBitmap* alpha, int32_t from, int32_t to) {
  for (int32_t y = from; y < to; ++y) {
    std::memset(bitmap.GetScanLine(y), 0, static_cast<size_t>(bitmap.GetRowLen()));
    if (alpha) std::memset(alpha->GetScanLine(y), 0, static_cast<size_t>(alpha->GetRowLen()));
  }
}

class TPNGReader {
 public:
  TPNGReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress)
      : reader_(&stream, progress), bitmap_(bitmap), params_(params), progress_(progress) {
    context_.Reader = &reader_;
    bytes_ = reader_.BytesLeft();
  }
  ~TPNGReader() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  TPNGReader(const TPNGReader&) = delete;
  TPNGReader& operator=(const TPNGReader&) = delete;

  void Read(bool preview);

 private:
  bool Fail() {
    IEFail(progress_, std::string("png: ") + context_.Jump.Message);
    return false;
  }
  bool Open();
  void TakeTexts();
  void TakeBackground();
  bool SetTransformations();
  void TakeParams();
  bool TakeTransparency1();
  bool ReadRows();
  void Report(int32_t& lastPercent);

  PNGReadContext context_;
  TIEBoundedReader reader_;
  TIEBitmap& bitmap_;
  TIOParamsVals& params_;
  TIEProgressRec& progress_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  png_uint_32 width_ = 0, height_ = 0;
  int bitDepth_ = 0, colorType_ = 0, interlace_ = 0;
  int passes_ = 1;
  bool native_ = false;
  bool swapRedBlue_ = false;  // red and blue to exchange after each row read
  bool alpha1_ = false;  // a 1-bit file with tRNS: alpha of pixel value 0 and 1
  uint8_t alphaOf1_[2] = {255, 255};
  int64_t bytes_ = 0;  // from the start of the file to the end of the stream
};

bool TPNGReader::Open() {
  auto create = [this] {
    png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &context_, PNGReadError, PNGReadWarning, nullptr,
                                    PNGMalloc, PNGFree);
    if (png_) info_ = png_create_info_struct(png_);
  };
  std::strcpy(context_.Jump.Message, "cannot create the read structures");
  if (!Run(context_, create) || !png_ || !info_) return Fail();
  auto header = [this] {
    png_set_read_fn(png_, &context_, PNGReadData);
    // A chunk claiming gigabytes must not get them.
    png_set_user_limits(png_, kPNGMaxSide, kPNGMaxSide);
    png_set_chunk_cache_max(png_, kPNGMaxChunks);
    png_set_chunk_malloc_max(png_, kPNGMaxChunkBytes);
    png_read_info(png_, info_);
    int compression = 0, filter = 0;
    png_get_IHDR(png_, info_, &width_, &height_, &bitDepth_, &colorType_, &interlace_,
                 &compression, &filter);
  };
  return Run(context_, header) || Fail();
}

void TPNGReader::TakeTexts() {
  params_.PNG_TextKeys.Clear();
  params_.PNG_TextValues.Clear();
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png_, info_, &texts, &count);
  for (int i = 0; i < count; ++i) {
    const png_text& t = texts[i];
    params_.PNG_TextKeys.Add(Latin1ToUtf8(t.key, std::strlen(t.key)));
    // International texts are UTF-8 already.
    const bool international = t.compression >= PNG_ITXT_COMPRESSION_NONE;
    const size_t length = international ? t.itxt_length : t.text_length;
    const char* text = t.text ? t.text : "";
    params_.PNG_TextValues.Add(international ? std::string(text, length)
                                             : Latin1ToUtf8(text, length));
  }
}

// bKGD holds samples of the file's depth, or a palette index.
void TPNGReader::TakeBackground() {
  png_color_16p background = nullptr;
  if (!png_get_bKGD(png_, info_, &background) || !background) return;
  if (colorType_ == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png_, info_, &palette, &count);
    if (!palette || background->index >= count) return;
    const png_color& entry = palette[background->index];
    params_.PNG_Background = TIEColorTriple{entry.blue, entry.green, entry.red};
    return;
  }
  params_.PNG_Background = TIEColorTriple{ScaleSample(background->blue, bitDepth_),
                                          ScaleSample(background->green, bitDepth_),
                                          ScaleSample(background->red, bitDepth_)};
}

bool TPNGReader::SetTransformations() {
  native_ = params_.NativePixelFormat && (bitDepth_ == 8 || bitDepth_ == 16) &&
            (colorType_ == PNG_COLOR_TYPE_GRAY || colorType_ == PNG_COLOR_TYPE_PALETTE);
  auto transform = [this] {
    const bool grey = colorType_ == PNG_COLOR_TYPE_GRAY;
    if (native_) {
      // ie16g keeps its samples little-endian.
      if (bitDepth_ == 16) png_set_swap(png_);
    } else {
      if (colorType_ == PNG_COLOR_TYPE_PALETTE && bitDepth_ >= 2) png_set_expand(png_);
      if (grey && bitDepth_ >= 2 && bitDepth_ <= 7) png_set_expand(png_);
      if (bitDepth_ == 16) png_set_strip_16(png_);
      if (bitDepth_ >= 2 && bitDepth_ <= 7) png_set_packing(png_);
      if ((grey || colorType_ == PNG_COLOR_TYPE_GRAY_ALPHA) && bitDepth_ > 1) png_set_gray_to_rgb(png_);
      // Rows that come whole (not interlaced) get red and blue exchanged here, after the read.
      swapRedBlue_ = bitDepth_ > 1 && interlace_ == PNG_INTERLACE_NONE;
      if (bitDepth_ > 1 && !swapRedBlue_) png_set_bgr(png_);
      if (bitDepth_ > 1) png_set_tRNS_to_alpha(png_);
    }
    passes_ = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
  };
  return Run(context_, transform) || Fail();
}

void TPNGReader::TakeParams() {
  params_.SetImageCount(1);
  params_.Width = params_.OriginalWidth = static_cast<int32_t>(width_);
  params_.Height = params_.OriginalHeight = static_cast<int32_t>(height_);
  params_.BitsPerSample = bitDepth_;
  switch (colorType_) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: params_.SamplesPerPixel = 2; break;
    case PNG_COLOR_TYPE_RGB: params_.SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: params_.SamplesPerPixel = 4; break;
    default: params_.SamplesPerPixel = 1; break;
  }
  const auto dpi = [](png_uint_32 perMetre) {
    return static_cast<int32_t>(Round(static_cast<double>(perMetre) / 100.0 * 2.54));
  };
  params_.SetDpiX(dpi(png_get_x_pixels_per_meter(png_, info_)));
  if (params_.DpiX() == 0) params_.SetDpiX(DefaultDpiX);
  params_.SetDpiY(dpi(png_get_y_pixels_per_meter(png_, info_)));
  if (params_.DpiY() == 0) params_.SetDpiY(DefaultDpiY);
  params_.FreeColorMap();
  if (colorType_ == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png_, info_, &palette, &count);
    if (palette && count > 0) {
      params_.ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        params_.ColorMap[i] = TIEColorTriple{palette[i].blue, palette[i].green, palette[i].red};
      }
      params_.ColorMapCount = count;
    }
  }
  params_.PNG_Interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
}

void TPNGReader::Report(int32_t& lastPercent) {
  ++progress_.RowCounter;
  if (!progress_.ProgressProc) return;
  const auto percent = static_cast<int32_t>(progress_.RowCounter * progress_.PercentStep);
  if (percent == lastPercent) return;
  lastPercent = percent;
  progress_.ProgressProc(progress_.Sender, percent);
}

// libpng turns tRNS into alpha only for deeper files; 1-bit files keep their packed rows, so
// their two alpha values are taken here.
bool TPNGReader::TakeTransparency1() {
  if (bitDepth_ != 1 || !png_get_valid(png_, info_, PNG_INFO_tRNS)) return false;
  png_bytep entries = nullptr;
  int count = 0;
  png_color_16p grey = nullptr;
  png_get_tRNS(png_, info_, &entries, &count, &grey);
  if (colorType_ == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < std::min(count, 2); ++i) alphaOf1_[i] = entries ? entries[i] : 255;
  } else if (grey && grey->gray <= 1) {
    alphaOf1_[grey->gray] = 0;
  }
  return true;
}

bool TPNGReader::ReadRows() {
  const int32_t w = static_cast<int32_t>(width_), h = static_cast<int32_t>(height_);
  const bool palette1 = colorType_ == PNG_COLOR_TYPE_PALETTE && bitDepth_ == 1;
  const bool interlaced = passes_ > 1;
  const int channels = png_get_channels(png_, info_);
  const size_t rowBytes = png_get_rowbytes(png_, info_);
  const bool rgba = channels == 4;
  // Interlaced passes fill a row in steps, so the row has to keep what earlier passes put there:
  // the bitmap's own rows, or whole-image buffers where the rows are split or expanded.
  size_t bufferRow = 0;
  if (rgba) {
    bufferRow = static_cast<size_t>(w) * 4;
  } else if (palette1) {
    bufferRow = static_cast<size_t>(w) / 8 + 1;
  } else if (rowBytes > static_cast<size_t>(bitmap_.GetRowLen())) {
    std::strcpy(context_.Jump.Message, "rows longer than the bitmap's");
    return Fail();
  }
  if (bufferRow && rowBytes > bufferRow) {
    std::strcpy(context_.Jump.Message, "rows longer than expected");
    return Fail();
  }
  std::unique_ptr<uint8_t[]> buffer;
  if (bufferRow) buffer.reset(new uint8_t[bufferRow * (interlaced ? static_cast<size_t>(h) : 1)]());

  TIEBitmap* alpha = nullptr;
  if (rgba || alpha1_) {
    alpha = bitmap_.GetAlphaChannel();
    alpha->SetFull(false);
  }
  TIEAccessModeGuard bitmapAccess(&bitmap_, interlaced ? iedRead | iedWrite : iedWrite);
  TIEAccessModeGuard alphaAccess(alpha, iedWrite);
  if (interlaced) ZeroRows(bitmap_, alpha, 0, h);

  TIEColorTriple colors[2] = {};
  for (int32_t i = 0; i < std::min(params_.ColorMapCount, 2); ++i) colors[i] = params_.ColorMap[i];

  progress_.PercentStep = 100.0 / (static_cast<double>(h) * passes_);
  progress_.RowCounter = 0;
  bool ok = true;
  int32_t reached = 0;  // rows of the first pass done
  for (int pass = 0; pass < passes_ && ok && !IEAborted(progress_); ++pass) {
    int32_t lastPercent = -1;
    for (int32_t y = 0; y < h && !IEAborted(progress_); ++y) {
      uint8_t* row = buffer ? buffer.get() + (interlaced ? bufferRow * static_cast<size_t>(y) : 0)
                            : static_cast<uint8_t*>(bitmap_.GetScanLine(y));
      auto readRow = [this, &row] { png_read_rows(png_, &row, nullptr, 1); };
      if (!Run(context_, readRow)) {
        ok = false;
        break;
      }
      if (pass == 0) reached = y + 1;
      if (rgba) {
        auto* target = static_cast<uint8_t*>(bitmap_.GetScanLine(y));
        auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
        const int red = swapRedBlue_ ? 2 : 0;
        for (int32_t x = 0; x < w; ++x) {
          target[3 * x] = row[4 * x + red];
          target[3 * x + 1] = row[4 * x + 1];
          target[3 * x + 2] = row[4 * x + 2 - red];
          a[x] = row[4 * x + 3];
        }
      } else if (palette1) {
        auto* target = static_cast<uint8_t*>(bitmap_.GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
          const TIEColorTriple& c = colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
          target[3 * x] = c.b;
          target[3 * x + 1] = c.g;
          target[3 * x + 2] = c.r;
        }
      } else if (swapRedBlue_ && channels == 3) {
        SwapRB(row, w);  // libpng exchanges them a byte at a time
      }
      if (alpha1_) {
        // Every pass leaves the whole packed row as it stands so far; the last gives the alpha.
        auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) a[x] = alphaOf1_[(row[x >> 3] >> (7 - (x & 7))) & 1];
      }
      Report(lastPercent);
    }
  }
  // Rows never read (a failure, or the owner asked to stop) hold nothing stale.
  if (!interlaced) ZeroRows(bitmap_, alpha, reached, h);
  bitmap_.UnmapRows();
  if (alpha) alpha->UnmapRows();
  return ok || Fail();
}

void TPNGReader::Read(bool preview) {
  if (!Open()) return;
  TakeTexts();
  TakeBackground();
  if (!SetTransformations()) return;
  alpha1_ = TakeTransparency1();
  TakeParams();
  if (preview) return;

  const int32_t w = static_cast<int32_t>(width_), h = static_cast<int32_t>(height_);
  // Deflate packs at most 1032 bytes into one, so smaller data cannot hold the file's own rows
  // (a filter byte and the packed samples each; interlaced passes only add to that).
  int channels = 1;
  if (colorType_ == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
  if (colorType_ == PNG_COLOR_TYPE_RGB) channels = 3;
  if (colorType_ == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
  const int64_t rowBits = SaturatingMul(int64_t{w}, int64_t{bitDepth_} * channels);
  const int64_t rawBytes = SaturatingMul(SaturatingAdd(int64_t{1}, SaturatingAdd(rowBits, int64_t{7}) / 8), int64_t{h});
  if (!IECheckImageSize("png", w, h, rawBytes / 1032, bytes_, progress_)) return;

  TIEPixelFormat format = ie24RGB;
  if (bitDepth_ == 1 && colorType_ != PNG_COLOR_TYPE_PALETTE) {
    format = ie1g;
  } else if (native_ && colorType_ == PNG_COLOR_TYPE_PALETTE) {
    format = ie8p;
  } else if (native_) {
    format = bitDepth_ == 16 ? ie16g : ie8g;
  }
  if (!bitmap_.Allocate(w, h, format)) {
    IEFail(progress_, "png: cannot allocate " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    return;
  }
  // A previous picture's alpha channel must not outlive it.
  if (bitmap_.HasAlphaChannel()) bitmap_.RemoveAlphaChannel(false, 0xFFFFFF);
  if (format == ie8p) {
    bitmap_.PaletteUsed = 1 << bitDepth_;
    for (int32_t i = 0; i < 256; ++i) {
      bitmap_.SetPaletteColor(i, i < params_.ColorMapCount ? params_.ColorMap[i] : TIEColorTriple{});
    }
  }
  if (!ReadRows() || IEAborted(progress_)) return;
  auto end = [this] { png_read_end(png_, nullptr); };
  if (!Run(context_, end)) Fail();
}

}  // namespace

bool IsPNGStream(TStream& stream) {
  png_byte signature[8] = {};
  stream.Read(signature, sizeof signature);
  stream.Seek(-8, soFromCurrent);
  return png_sig_cmp(signature, 0, 4) == 0;
}

void ReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIEProgressRec& progress, bool preview) {
  try {
    IECodecGuard(progress, [&] { TPNGReader(stream, bitmap, params, progress).Read(preview); });
  } catch (const Exception& e) {
    IEFail(progress, "png: " + e.Message());
  } catch (...) {
    IESetAbort(progress);
  }
}
