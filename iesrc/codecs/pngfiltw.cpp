// The PNG writer over libpng. libpng reports errors by jumping back into the step that called it
// (the C-library bridge of iecodec); back in C++ the writer raises "Error on creating PNG".
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pngfilt.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/TextCodecs.h"

namespace {

// The I/O and error pointer that libpng hands back to the callbacks.
struct PNGWriteContext {
  TIECJump Jump;
  TStream* Stream = nullptr;
  bool* AbortFlag = nullptr;
};

void PNGWriteError(png_structp png, png_const_charp message) {
  IECJumpBack(&static_cast<PNGWriteContext*>(png_get_error_ptr(png))->Jump, message);
}

void PNGWriteWarning(png_structp, png_const_charp) {}

// A short write only sets the abort flag: the row loop stops and the file ends early.
void PNGWriteData(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PNGWriteContext*>(png_get_io_ptr(png));
  try {
    WriteToStreamChecked(context->Stream, *context->AbortFlag, data, static_cast<int64_t>(length));
  } catch (...) {
    IESetAbortFlag(context->AbortFlag);
  }
}

void PNGFlushData(png_structp) {}

template <class Step>
bool Run(PNGWriteContext& context, Step& step) {
  return IERunCStep(&context.Jump, [](void* s) { (*static_cast<Step*>(s))(); }, &step);
}

// PNG texts are Latin-1; characters beyond it become "?".
std::string Utf8ToLatin1(const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      ++i;
    }
    out += c <= 0xFF ? static_cast<char>(c) : '?';
  }
  return out;
}

// libpng refuses a whole save over a keyword without a printable Latin-1 character.
bool UsableKeyword(const std::string& key) {
  return std::any_of(key.begin(), key.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b > 32 && b <= 126) || b >= 161;
  });
}

// Palette: indexes of the bitmap's own palette or of the quantizer's; PaletteAlpha: the
// quantizer's indexes one up, entry 0 the transparent background.
enum class TPNGOutput { Grey1, Grey8, Grey16, RGB, RGBA, Palette, PaletteAlpha };

class TPNGWriter {
 public:
  TPNGWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
             TIEMask* alphaMask)
      : bitmap_(bitmap), params_(params), progress_(progress), mask_(alphaMask) {
    context_.Stream = &stream;
    context_.AbortFlag = progress.AbortFlag ? progress.AbortFlag : &ownAbort_;
  }
  ~TPNGWriter() {
    if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
  }
  TPNGWriter(const TPNGWriter&) = delete;
  TPNGWriter& operator=(const TPNGWriter&) = delete;

  void Write();

 private:
  bool Plan();
  bool PlanOneBit();
  bool PlanPalette(bool alpha);
  bool Use24();
  bool UseCopy(TIEPixelFormat format);
  void Header();
  void Texts();
  void Rows();
  const uint8_t* MakeRow(int32_t y, uint8_t* buffer);
  bool Aborted() const { return IEAbortFlagSet(context_.AbortFlag); }
  // The caller learns libpng's reason through the error text.
  [[noreturn]] void RaiseCreating() {
    IEFail(progress_, std::string("png: ") + context_.Jump.Message);
    throw EInvalidGraphic("Error on creating PNG");
  }

  TIEBitmap& bitmap_;
  TIOParamsVals& params_;
  TIEProgressRec& progress_;
  TIEMask* mask_;
  bool ownAbort_ = false;
  PNGWriteContext context_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  TPNGOutput output_ = TPNGOutput::RGB;
  int bitDepth_ = 8;
  TIEBitmap* source_ = nullptr;
  std::unique_ptr<TIEBitmap> copy_;
  std::unique_ptr<TIEQuantizer> quantizer_;  // indexes and grey levels of colour rows
  std::vector<png_color> palette_;
};

// The rows come from a copy of the bitmap in `format`; false when it cannot be made. A whole
// copy is converted: converting straight from the bitmap would take its alpha channel away (and
// may change its own format on the way).
bool TPNGWriter::UseCopy(TIEPixelFormat format) {
  copy_ = std::make_unique<TIEBitmap>();
  if (!copy_->AssignImage(&bitmap_) || !copy_->SetPixelFormat(format)) {
    IEFail(progress_, "png: cannot convert the bitmap to " + std::string(format == ie1g ? "1 bit" : "24-bit RGB"));
    return false;
  }
  source_ = copy_.get();
  return true;
}

bool TPNGWriter::Use24() {
  source_ = &bitmap_;
  return bitmap_.PixelFormat() == ie24RGB || UseCopy(ie24RGB);
}

// Chooses colour type, depth and the bitmap the rows come from.
bool TPNGWriter::Plan() {
  if (params_.SamplesPerPixel == 1 && params_.BitsPerSample != 1 && params_.BitsPerSample != 8 &&
      params_.BitsPerSample != 16) {
    params_.BitsPerSample = 8;
  }
  const bool alpha = mask_ && !mask_->Full();
  const TIEPixelFormat format = bitmap_.PixelFormat();
  source_ = &bitmap_;
  if (params_.SamplesPerPixel == 1) {
    bitDepth_ = params_.BitsPerSample;
    if (bitDepth_ == 1) return PlanOneBit();
    // Grey bitmaps are grey without asking a quantizer.
    if (!alpha && (format == ie8g || format == ie16g)) {
      output_ = bitDepth_ == 16 ? TPNGOutput::Grey16 : TPNGOutput::Grey8;
      return true;
    }
    return PlanPalette(alpha);
  }
  output_ = alpha ? TPNGOutput::RGBA : TPNGOutput::RGB;
  bitDepth_ = 8;
  return Use24();
}

// Two colours keep their split (set where a pixel is the lighter colour), more become the 1-bit
// conversion's black and white.
bool TPNGWriter::PlanOneBit() {
  output_ = TPNGOutput::Grey1;
  if (bitmap_.PixelFormat() == ie1g) return true;
  TIEColorTriple darker{}, lighter{};
  copy_ = ExtractTwoColorMask(&bitmap_, darker, lighter);
  if (!copy_) return UseCopy(ie1g);
  source_ = copy_.get();
  return true;
}

// A palette from the quantizer, or grey levels when it finds the picture grey. An ie8p bitmap
// without alpha and with colours keeps its indexes; every other picture is mapped from ie24RGB.
bool TPNGWriter::PlanPalette(bool alpha) {
  const bool ownIndexes = bitmap_.PixelFormat() == ie8p && !alpha && !IsGrayscaleBitmap(&bitmap_);
  if (!ownIndexes && !Use24()) return false;
  TIEColorTriple colours[256] = {};
  quantizer_ = std::make_unique<TIEQuantizer>(source_, colours, 256, alpha ? 255 : 256);
  if (alpha) {
    bitDepth_ = 8;
    output_ = TPNGOutput::PaletteAlpha;
    const TIEColorTriple bg = params_.PNG_Background;
    palette_.assign(1, png_color{bg.r, bg.g, bg.b});
    for (int i = 0; i < 255; ++i) palette_.push_back(png_color{colours[i].r, colours[i].g, colours[i].b});
    return true;
  }
  if (quantizer_->Grey()) {
    output_ = bitDepth_ == 16 ? TPNGOutput::Grey16 : TPNGOutput::Grey8;
    return true;
  }
  // PNG palettes hold at most 8-bit indexes: a 16-bit request would make libpng refuse the save.
  bitDepth_ = 8;
  output_ = TPNGOutput::Palette;
  for (const TIEColorTriple& c : colours) palette_.push_back(png_color{c.r, c.g, c.b});
  return true;
}

void TPNGWriter::Header() {
  int colorType = PNG_COLOR_TYPE_RGB;
  if (output_ == TPNGOutput::RGBA) colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  if (output_ == TPNGOutput::Grey1 || output_ == TPNGOutput::Grey8 || output_ == TPNGOutput::Grey16) {
    colorType = PNG_COLOR_TYPE_GRAY;
  }
  if (output_ == TPNGOutput::Palette || output_ == TPNGOutput::PaletteAlpha) colorType = PNG_COLOR_TYPE_PALETTE;
  const auto perMetre = [](int32_t dpi) {
    return SaturatingCast<png_uint_32>(Round(static_cast<double>(dpi) * 100.0 / 2.54));
  };
  int filters = -1;
  if (params_.PNG_Filter == 0) filters = PNG_FILTER_NONE;
  if (params_.PNG_Filter == 1) filters = PNG_FILTER_SUB;
  if (params_.PNG_Filter == 2) filters = PNG_FILTER_PAETH;
  // bKGD carries samples of the file's own depth: libpng drops values that do not fit it.
  png_color_16 background{};
  const TIEColorTriple bg = params_.PNG_Background;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    background.index = static_cast<png_byte>(quantizer_->RGBToIndex(bg) + (output_ == TPNGOutput::PaletteAlpha));
  } else if (colorType == PNG_COLOR_TYPE_GRAY) {
    const uint32_t top = (1u << bitDepth_) - 1;
    // Grey levels made by the quantizer are its indexes; a grey bitmap's its luminance.
    const auto level = static_cast<uint32_t>(quantizer_ ? quantizer_->RGBToIndex(bg) : TripleLuminance(bg));
    background.gray = static_cast<png_uint_16>((level * top + 127) / 255);
  } else {
    background.red = bg.r;
    background.green = bg.g;
    background.blue = bg.b;
  }
  const int32_t w = source_->Width(), h = source_->Height();
  const png_uint_32 xppm = perMetre(params_.DpiX()), yppm = perMetre(params_.DpiY());
  auto header = [&, this] {
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bitDepth_,
                 colorType, params_.PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png_, info_, xppm, yppm, PNG_RESOLUTION_METER);
    if (!palette_.empty()) png_set_PLTE(png_, info_, palette_.data(), static_cast<int>(palette_.size()));
    if (output_ == TPNGOutput::PaletteAlpha) {
      const png_byte transparent = 0;
      png_set_tRNS(png_, info_, &transparent, 1, nullptr);
    }
    if (filters >= 0) png_set_filter(png_, PNG_FILTER_TYPE_BASE, filters);
    png_set_bKGD(png_, info_, &background);
    png_set_compression_level(png_, params_.PNG_Compression);
    png_set_bgr(png_);
  };
  if (!Run(context_, header)) RaiseCreating();
}

void TPNGWriter::Texts() {
  const int n = std::min(params_.PNG_TextKeys.Count(), params_.PNG_TextValues.Count());
  std::vector<std::string> keys, values;
  keys.reserve(static_cast<size_t>(n));
  values.reserve(static_cast<size_t>(n));
  std::vector<png_text> texts;
  for (int i = 0; i < n; ++i) {
    std::string key = Utf8ToLatin1(params_.PNG_TextKeys[i]).substr(0, 79);
    if (!UsableKeyword(key)) continue;
    keys.push_back(std::move(key));
    values.push_back(Utf8ToLatin1(params_.PNG_TextValues[i]));
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = keys[i].data();
    t.text = values[i].data();
    t.text_length = values[i].size();
    texts.push_back(t);
  }
  auto info = [this, &texts] {
    if (!texts.empty()) png_set_text(png_, info_, texts.data(), static_cast<int>(texts.size()));
    png_write_info(png_, info_);
  };
  if (!Run(context_, info)) RaiseCreating();
}

const uint8_t* TPNGWriter::MakeRow(int32_t y, uint8_t* buffer) {
  const auto* row = static_cast<const uint8_t*>(source_->GetScanLine(y));
  const int32_t w = source_->Width();
  switch (output_) {
    case TPNGOutput::RGB:
    case TPNGOutput::Grey1:
      return row;
    case TPNGOutput::RGBA: {
      // The mask may be smaller than the picture: what it does not cover is transparent.
      const bool inMask = y < mask_->Height();
      const uint8_t* m = inMask ? mask_->GetScanLine(y) : nullptr;
      const int32_t mw = inMask ? std::min(w, mask_->Width()) : 0;
      const bool bits = mask_->BitsPerPixel() == 1;
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(buffer + 4 * x, row + 3 * x, 3);
        uint8_t a = 0;
        if (x < mw) a = bits ? ((m[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : m[x];
        buffer[4 * x + 3] = a;
      }
      return buffer;
    }
    case TPNGOutput::Palette:
      if (source_->PixelFormat() == ie8p) return row;
      quantizer_->MapRow24(row, buffer, w);
      return buffer;
    case TPNGOutput::PaletteAlpha: {
      // Only opaque pixels keep their colour; every other one is the transparent entry 0.
      quantizer_->MapRow24(row, buffer, w);
      const bool inMask = y < mask_->Height();
      const uint8_t* m = inMask ? mask_->GetScanLine(y) : nullptr;
      const int32_t mw = inMask ? std::min(w, mask_->Width()) : 0;
      const bool bits = mask_->BitsPerPixel() == 1;
      for (int32_t x = 0; x < w; ++x) {
        const bool opaque = x < mw && (bits ? (m[x >> 3] & (0x80 >> (x & 7))) != 0 : m[x] == 255);
        buffer[x] = opaque ? static_cast<uint8_t>(buffer[x] + 1) : 0;
      }
      return buffer;
    }
    case TPNGOutput::Grey8:
      if (source_->PixelFormat() == ie8g) return row;
      if (quantizer_) {
        quantizer_->MapRow24(row, buffer, w);
        return buffer;
      }
      for (int32_t x = 0; x < w; ++x) buffer[x] = row[2 * x + 1];  // ie16g: the high byte
      return buffer;
    case TPNGOutput::Grey16:
      // Big-endian samples: ie16g as stored (little-endian words), 8-bit levels times 257.
      if (quantizer_) {
        // The levels land in the buffer's second half and spread forwards over it.
        quantizer_->MapRow24(row, buffer + w, w);
        for (int32_t x = 0; x < w; ++x) buffer[2 * x] = buffer[2 * x + 1] = buffer[w + x];
        return buffer;
      }
      for (int32_t x = 0; x < w; ++x) {
        if (source_->PixelFormat() == ie16g) {
          buffer[2 * x] = row[2 * x + 1];
          buffer[2 * x + 1] = row[2 * x];
        } else {
          buffer[2 * x] = buffer[2 * x + 1] = row[x];
        }
      }
      return buffer;
  }
  return row;
}

void TPNGWriter::Rows() {
  const int32_t h = source_->Height();
  int passes = 1;
  auto interlace = [this, &passes] { passes = png_set_interlace_handling(png_); };
  if (!Run(context_, interlace)) RaiseCreating();
  progress_.PercentStep = 100.0 / (static_cast<double>(h) * passes);
  progress_.RowCounter = 0;
  const size_t width = static_cast<size_t>(source_->Width());
  std::unique_ptr<uint8_t[]> buffer(
      new uint8_t[output_ == TPNGOutput::RGBA ? width * 4 : width * std::max(1, bitDepth_ / 8)]);
  TIEAccessModeGuard access(source_, iedRead);
  for (int pass = 0; pass < passes && !Aborted(); ++pass) {
    for (int32_t y = 0; y < h && !Aborted(); ++y) {
      auto* row = const_cast<png_bytep>(MakeRow(y, buffer.get()));
      auto write = [this, &row] { png_write_rows(png_, &row, 1); };
      if (!Run(context_, write)) RaiseCreating();
      ++progress_.RowCounter;
      if (progress_.ProgressProc) {
        progress_.ProgressProc(progress_.Sender,
                               static_cast<int32_t>(progress_.RowCounter * progress_.PercentStep));
      }
    }
  }
  source_->UnmapRows();
}

void TPNGWriter::Write() {
  if (!Plan()) return;
  auto create = [this] {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context_, PNGWriteError, PNGWriteWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (png_) png_set_write_fn(png_, &context_, PNGWriteData, PNGFlushData);
  };
  std::strcpy(context_.Jump.Message, "cannot create the write structures");
  if (!Run(context_, create) || !png_ || !info_) RaiseCreating();
  Header();
  Texts();
  Rows();
  if (Aborted()) return;
  auto end = [this] { png_write_end(png_, nullptr); };
  if (!Run(context_, end)) RaiseCreating();
}

}  // namespace

void WritePNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIEProgressRec& progress, TIEMask* alphaMask) {
  IECodecGuard(progress, [&] { TPNGWriter(stream, bitmap, params, progress, alphaMask).Write(); });
}
