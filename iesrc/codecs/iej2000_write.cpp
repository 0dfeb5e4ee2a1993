// JPEG 2000: the writer, from ie24RGB or ie1g bitmaps into a JP2 file or a code stream.
#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iej2000.h"
#include "iesrc/codecs/iej2000_private.h"
#include "platform/rtl/Numbers.h"

namespace {

// The encoder's set-up read from the option text, the one place where rate and progression are
// turned into OpenJPEG's parameters.
void ApplyOptions(const std::string& text, opj_cparameters_t& setup) {
  // The defaults before any option are a single layer, rate 0 and the reversible wavelet, which
  // together mean lossless.
  setup.tcp_numlayers = 1;
  setup.cp_disto_alloc = 1;
  setup.tcp_rates[0] = 0;  // lossless
  setup.irreversible = 0;
  size_t at = 0;
  // Options are split at single spaces; empty and unknown ones are ignored, and a later option
  // overrides an earlier one.
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string option = text.substr(at, end - at);
    at = end + 1;
    if (option.rfind("rate=", 0) == 0) {
      double rate = 0;
      const std::string value = option.substr(5);
      // A value that from_chars cannot parse leaves rate at 0, which keeps the lossless default.
      std::from_chars(value.data(), value.data() + value.size(), rate);
      // A rate below 1 keeps that share of the uncompressed size; 1 or more keeps everything.
      if (rate > 0 && rate < 1) {
        // The kept share becomes OpenJPEG's compression ratio, so rate 0.25 gives a ratio of 4; a
        // lossy rate also switches to the irreversible wavelet.
        setup.tcp_rates[0] = static_cast<float>(1.0 / rate);
        setup.irreversible = 1;
      }
    } else if (option == "prg=lrcp") {
      setup.prog_order = OPJ_LRCP;
    } else if (option == "prg=rlcp") {
      setup.prog_order = OPJ_RLCP;
    }
  }
}

class TJ2KWriter {
 public:
  TJ2KWriter(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, int32_t format, TIEProgressRec& progress)
      : stream_(stream), bitmap_(bitmap), params_(params), format_(format), progress_(progress) {}

  void Write() {
    const TIEPixelFormat pf = bitmap_->PixelFormat();
    if (pf != ie24RGB && pf != ie1g) return IEFail(progress_, "j2k: only ie24RGB and ie1g bitmaps are written");
    // A one-bit bitmap is written as one grey component of one bit whatever the caller asked, and
    // the caller's params are changed to say so.
    if (pf == ie1g) {
      params_.BitsPerSample = 1;
      params_.J2000_ColorSpace = 0;
    }
    const int32_t width = bitmap_->Width(), height = bitmap_->Height();
    if (width <= 0 || height <= 0) return IEFail(progress_, "j2k: an empty bitmap is not written");
    const int32_t precision = params_.BitsPerSample;
    if (precision < 1 || precision > 16) {
      return IEFail(progress_, "j2k: " + std::to_string(precision) + " bits per sample are not written");
    }
    const bool grey = params_.J2000_ColorSpace == 0;
    TIEBitmap* alpha = nullptr;
    // Opacity is written only for colour pictures, and only when their alpha channel is not Full.
    if (!grey && bitmap_->HasAlphaChannel() && !bitmap_->GetAlphaChannel()->Full()) alpha = bitmap_->GetAlphaChannel();
    const uint32_t count = grey ? 1 : (alpha ? 4 : 3);
    opj_image_cmptparm_t parts[4];
    // Zeroing first leaves every component's offset at 0 and the unused entries clean.
    std::memset(parts, 0, sizeof parts);
    for (uint32_t i = 0; i < count; ++i) {
      parts[i].dx = parts[i].dy = 1;
      parts[i].w = static_cast<OPJ_UINT32>(width);
      parts[i].h = static_cast<OPJ_UINT32>(height);
      parts[i].prec = static_cast<OPJ_UINT32>(precision);
      parts[i].sgnd = 0;
    }
    TJ2KObjects o;
    o.Image = opj_image_create(count, parts, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!o.Image) return IEFail(progress_, "out of memory");
    // The image area is the whole bitmap, starting at 0,0.
    o.Image->x1 = static_cast<OPJ_UINT32>(width);
    o.Image->y1 = static_cast<OPJ_UINT32>(height);
    if (alpha) o.Image->comps[3].alpha = 1;  // opacity
    // Fill returns false only on abort, which needs no message of its own.
    if (!Fill(o.Image, grey, alpha)) return;

    opj_cparameters_t setup;
    opj_set_default_encoder_parameters(&setup);
    ApplyOptions(J2000OptionText(params_), setup);
    // Each resolution level halves the picture; small pictures get fewer.
    while (setup.numresolution > 1 && (1 << (setup.numresolution - 1)) > std::min(width, height)) --setup.numresolution;
    // The multiple-component transform is used with three or four components; JPEG 2000 applies it
    // to the first three.
    setup.tcp_mct = count >= 3 ? 1 : 0;
    // Format 0 writes a JP2 file, and any other value writes a bare code stream.
    o.Codec = opj_create_compress(format_ == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    // The offsets OpenJPEG seeks to count from the stream's current position; J2KCreateStream sets
    // the writing flag.
    TJ2KStreamState state{stream_, stream_->Position(), true};
    o.Stream = J2KCreateStream(state, false, 0);
    if (!o.Codec || !o.Stream) return IEFail(progress_, "out of memory");
    J2KSetHandlers(o.Codec, messages_);
    // The four steps must run in this order, and the first one that fails stops the rest; the
    // first error OpenJPEG reported, if any, becomes the message.
    if (!opj_setup_encoder(o.Codec, &setup, o.Image) || !opj_start_compress(o.Codec, o.Image, o.Stream) ||
        !opj_encode(o.Codec, o.Stream) || !opj_end_compress(o.Codec, o.Stream)) {
      return IEFail(progress_, "j2k: " + (messages_.Error.empty() ? std::string("encoding failed") : messages_.Error));
    }
  }

 private:
  bool Fill(opj_image_t* image, bool grey, TIEBitmap* alpha) {
    const int32_t width = bitmap_->Width(), height = bitmap_->Height();
    const double maxval = std::ldexp(1.0, params_.BitsPerSample) - 1;
    // Trunc(v / 255 x maxval) of every byte value, once.
    int32_t scale[256];
    // Byte values 0..255 are mapped onto 0..maxval with truncation: at 12 bits, 128 gives 128 /
    // 255 x 4095 = 2055.5, stored as 2055.
    for (int32_t v = 0; v < 256; ++v) scale[v] = static_cast<int32_t>(Trunc(v / 255.0 * maxval));
    const bool oneBit = bitmap_->PixelFormat() == ie1g;
    const double step = 100.0 / height;
    TIEAccessModeGuard mode(bitmap_, iedRead);
    for (int32_t y = 0; y < height; ++y) {
      const auto* row = static_cast<const uint8_t*>(bitmap_->GetScanLine(y));
      const size_t base = static_cast<size_t>(y) * static_cast<size_t>(width);
      if (oneBit) {
        OPJ_INT32* out = image->comps[0].data + base;
        // One-bit rows are unpacked most significant bit first, each pixel becoming 0 or 1, so
        // that precision needs no scaling.
        for (int32_t x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
      } else if (grey) {
        OPJ_INT32* out = image->comps[0].data + base;
        for (int32_t x = 0; x < width; ++x) {
          // The scan line holds blue, green and red bytes; the weighted sum is clamped before the
          // table lookup.
          const int32_t v = (row[3 * x + 2] * GrayWeightRed + row[3 * x + 1] * GrayWeightGreen +
                             row[3 * x] * GrayWeightBlue) / 100;
          out[x] = scale[std::clamp(v, 0, 255)];
        }
      } else {
        OPJ_INT32* r = image->comps[0].data + base;
        OPJ_INT32* g = image->comps[1].data + base;
        OPJ_INT32* b = image->comps[2].data + base;
        for (int32_t x = 0; x < width; ++x) {
          // The bytes come in blue-green-red order but go into components 0, 1 and 2 as red, green
          // and blue.
          r[x] = scale[row[3 * x + 2]];
          g[x] = scale[row[3 * x + 1]];
          b[x] = scale[row[3 * x]];
        }
        if (alpha) {
          const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
          OPJ_INT32* out = image->comps[3].data + base;
          // Alpha bytes are scaled through the same table as the colour.
          for (int32_t x = 0; x < width; ++x) out[x] = scale[a[x]];
        }
      }
      if (progress_.ProgressProc) progress_.ProgressProc(progress_.Sender, static_cast<int32_t>(Trunc(y * step)));
      // The abort flag is checked after each row's progress report.
      if (IEAborted(progress_)) return false;
    }
    return true;
  }

  TStream* stream_;
  TIEBitmap* bitmap_;
  // This is a reference because Write changes the caller's bits and colour space for one-bit
  // bitmaps.
  TIOParamsVals& params_;
  int32_t format_;
  TIEProgressRec& progress_;
  TJ2KMessages messages_;
};

}  // namespace

std::string J2000OptionText(const TIOParamsVals& params) {
  // The rate is written with a decimal point, the form ApplyOptions parses.
  std::string text = "rate=" + FloatToAnsiStrPoint(params.J2000_Rate);
  // Only the values 0 and 1 choose a progression; any other value leaves OpenJPEG's default.
  if (params.J2000_ScalableBy == 0) text += " prg=lrcp";
  if (params.J2000_ScalableBy == 1) text += " prg=rlcp";
  return text;
}

void WriteJ2000Stream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, int32_t format,
                      TIEProgressRec& progress) {
  try {
    IECodecGuard(progress, [&] { TJ2KWriter(stream, bitmap, params, format, progress).Write(); });
  } catch (const Exception& e) {
    // An Exception that gets past the guard becomes a j2k failure carrying its message.
    IEFail(progress, "j2k: " + e.Message());
  }
}
