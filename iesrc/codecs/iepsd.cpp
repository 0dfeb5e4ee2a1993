// The PSD reader's entry: the header, the colour mode data, then the resources, the layers and
// the merged image (their topic files), and the colour conversion that ends a read.
#include "iesrc/codecs/iepsd.h"

#include <cstring>

#include "iesrc/codecs/iepsd_private.h"
#include "iesrc/codecs/roradirio_colors.h"
#include "platform/rtl/Numbers.h"

namespace {

bool HeaderValid(const uint8_t* h, TPSDHeader& out) {
  if (std::memcmp(h, "8BPS", 4) != 0) return false;
  const auto be16 = [&](int o) { return (h[o] << 8) | h[o + 1]; };
  const auto be32 = [&](int o) {
    return (uint32_t{h[o]} << 24) | (uint32_t{h[o + 1]} << 16) | (uint32_t{h[o + 2]} << 8) | h[o + 3];
  };
  out.Channels = be16(12);
  out.Rows = be32(14);
  out.Columns = be32(18);
  out.Depth = be16(22);
  out.Mode = be16(24);
  // Besides 1 to 16 bits, 32-bit float samples (grey and RGB pictures of high dynamic range).
  return be16(4) == 1 && out.Channels >= 1 && out.Channels <= 24 &&
         ((out.Depth >= 1 && out.Depth <= 16) || out.Depth == 32) && out.Mode < 10;
}

// Every layer that is not a mask and is not 1-bit, then the merged picture, made ie24RGB: through
// the file's profile when colour management asks for it, else by the plain conversion. The
// profile is judged once, so that all of them are converted alike.
void ConvertToRGB(PSDContext& ctx, TIEPSDLayerList* layers, bool merged) {
  TIOParamsVals& params = ctx.Params;
  TIEICC* input = params.HasInputICC() ? params.GetInputICC() : nullptr;
  const bool byProfile = ctx.ICCLoaded && EnableICC && input && input->IsValid() && !input->Applied() &&
                         params.GetOutputICC()->IsValid();
  bool applied = false;
  const auto convert = [&](TIEBitmap* b) {
    if (byProfile) {
      input->SetApplied(false);
      if (input->TransformBitmap(b, ie24RGB, params.GetOutputICC())) {
        applied = true;
        return;
      }
    }
    if (b->PixelFormat() != ie24RGB) b->SetPixelFormat(ie24RGB);
  };
  if (layers) {
    for (auto& l : *layers) {
      if (!l->MaskLayer && l->Bitmap->PixelFormat() != ie1g) convert(l->Bitmap);
    }
  }
  if (ctx.Work && merged && ctx.Work->PixelFormat() != ie1g && !ctx.Work->IsEmpty()) convert(ctx.Work);
  if (byProfile) input->SetApplied(applied);
}

// A palette of exactly 768 bytes is kept; anything else is stepped over.
void ReadPSDColorModeData(PSDContext& ctx) {
  TIEBoundedReader& in = ctx.In;
  const int64_t length = in.U32BE();
  if (length == 768 && in.BytesLeft() >= 768) {
    ctx.Palette.resize(768);
    in.Read(ctx.Palette.data(), 768);
  } else {
    in.Skip(length);
  }
}

void ReadPSD(TIEBoundedReader& in, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
             bool loadLayers, TIEPSDLayerList* layers) {
  PSDContext ctx(in, params, progress);
  ctx.Layers = layers;
  ctx.LoadLayers = loadLayers;
  if (ctx.Progress.ProgressProc) ctx.Progress.ProgressProc(ctx.Progress.Sender, 0);
  uint8_t raw[26];
  if (!in.Read(raw, 26) || !HeaderValid(raw, ctx.Header)) return IEFail(progress, "PSD header not valid");
  const TPSDHeader& h = ctx.Header;
  if (!IECheckImageSize("PSD", h.Columns, h.Rows, h.Rows, in.BytesLeft(), progress)) return;
  std::unique_ptr<TIEBitmap> own;
  ctx.Work = bitmap;
  if (bitmap && bitmap->IsEncapsulated()) {
    own = std::make_unique<TIEBitmap>();
    ctx.Work = own.get();
  }
  params.SetImageCount(1);
  params.Width = params.OriginalWidth = static_cast<int32_t>(h.Columns);
  params.Height = params.OriginalHeight = static_cast<int32_t>(h.Rows);
  params.BitsPerSample = h.Depth;
  params.SamplesPerPixel = h.Channels;
  params.SetDpiX(96);
  params.SetDpiY(96);
  ReadPSDColorModeData(ctx);
  ReadPSDImageResources(ctx);
  ReadPSDLayers(ctx);
  if (IEAborted(progress)) return;
  const bool merged = !ctx.LoadLayers || !layers || layers->empty();
  if (merged && ctx.Work && !(params.GetThumbnail() && ctx.ThumbnailLoaded)) ReadPSDMerged(ctx, ctx.Work);
  if (IEAborted(progress)) return;
  if (!params.NativePixelFormat) ConvertToRGB(ctx, layers, merged);
  if (own) bitmap->Assign(own.get());
}

}  // namespace

TIEPixelFormat PSDFormatOf(int32_t mode, int32_t depth, int32_t channels) {
  // Multichannel pictures show their first three channels as red, green and blue, or the first
  // as grey when they have fewer.
  if (mode == 7) mode = channels >= 3 ? 3 : 1;
  if (depth == 1) return mode == 0 ? ie1g : ieNull;
  if (depth == 8) {
    switch (mode) {
      case 1: case 8: return ie8g;
      case 2: return ie8p;
      case 3: return ie24RGB;
      case 4: return ieCMYK;
      case 9: return ieCIELab;
      default: return ieNull;
    }
  }
  // 32-bit samples come in as 16-bit ones.
  if (depth == 16 || depth == 32) {
    switch (mode) {
      case 1: case 8: return ie16g;
      case 3: return ieRGB48;
      case 4: return ieCMYK;
      case 9: return ieCIELab;
      default: return ieNull;
    }
  }
  return ieNull;
}

int32_t PSDColoursOf(TIEPixelFormat f) {
  switch (f) {
    case ie1g: case ie8p: case ie8g: case ie16g: return 1;
    case ieCMYK: return 4;
    default: return 3;
  }
}

int64_t PSDMinimumBytes(int64_t rows, int64_t rowBytes, int32_t compression) {
  if (compression != 1) return SaturatingMul(rows, rowBytes);
  return SaturatingMul(rows, SaturatingMul<int64_t>(2, 1 + (rowBytes + 127) / 128));
}

bool IsPSDStream(TStream* stream) {
  const int64_t start = stream->Position();
  uint8_t h[26];
  const bool read = stream->Read(h, 26) == 26;
  stream->SetPosition(start);
  TPSDHeader header;
  return read && HeaderValid(h, header);
}

uint16_t ReadPSDWord(TIEBoundedReader& in) { return in.U16BE(); }
uint32_t ReadPSDLong(TIEBoundedReader& in) { return in.U32BE(); }
uint8_t ReadPSDByte(TIEBoundedReader& in) { return in.U8(); }

void ReadPSDStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                   bool loadLayers, TIEPSDLayerList* layers) {
  TIEBoundedReader in(stream, progress);
  IECodecGuard(progress, [&] { ReadPSD(in, bitmap, params, progress, loadLayers, layers); });
}
