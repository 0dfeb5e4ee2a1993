// The PSD writer's entry: the layers made ready (mode, depth, display size, alpha), the header,
// the palette, then the resources, the layer section and the merged image (their topic files).
#include <algorithm>

#include "iesrc/codecs/iepsd_private.h"
#include "iesrc/proc/roradirproc_component.h"

namespace {

// Every layer in the format of the file's mode and depth (masks in grey), at its display size,
// with an alpha channel.
void PreparePSDLayers(const std::vector<TIELayer*>& layers, TPSDModeDepth md) {
  const TIEPixelFormat format = PSDLayerFormatOf(md);
  if (format == ieNull) return;
  for (TIELayer* l : layers) {
    const TIEPixelFormat wanted = l->MaskLayer ? ie8g : format;
    if (l->Bitmap->PixelFormat() != wanted) l->Bitmap->SetPixelFormat(wanted);
    const int32_t w = l->DisplayWidth(), h = l->DisplayHeight();
    if (w > 0 && h > 0 && (l->Bitmap->Width() != w || l->Bitmap->Height() != h)) {
      TRoradIrProc proc(nullptr);
      proc.AttachBitmap(l->Bitmap);
      proc.Resample(w, h, l->UseOwnFilter ? l->ResampleFilter : static_cast<TResampleFilter>(0));
    }
    l->Bitmap->GetAlphaChannel();
  }
}

// Each packed row's length goes into a 16-bit count, so the widest row PackBits can make of a
// row of `rowBytes` bytes must fit 65535.
bool PSDRowFitsItsCount(int64_t rowBytes) { return rowBytes + (rowBytes + 127) / 128 <= 65535; }

// Whether every row the file would hold fits its count: the merged picture's, and each layer's
// at its display size in the file's format, with its alpha or mask plane.
bool PSDRowsFitTheirCounts(const std::vector<TIELayer*>& layers, TPSDModeDepth md, TIEBitmap* bitmap) {
  const int64_t planeBytes = std::max(md.Depth, 8) / 8;
  if (!PSDRowFitsItsCount(PSDChannelRowBytes(bitmap->PixelFormat(), bitmap->Width()))) return false;
  if (bitmap->HasAlphaChannel() && !PSDRowFitsItsCount(bitmap->Width() * planeBytes)) return false;
  for (TIELayer* l : layers) {
    const int64_t w = l->DisplayWidth() > 0 ? l->DisplayWidth() : l->Bitmap->Width();
    if (!PSDRowFitsItsCount(w * planeBytes)) return false;
    if (!l->MaskLayer && !PSDRowFitsItsCount(PSDChannelRowBytes(PSDLayerFormatOf(md), w))) return false;
  }
  return true;
}

// The palette of an ie8p picture, 256 red, then green, then blue bytes; nothing for the others.
void WritePSDColorModeData(TIEStreamWriter& out, TIEBitmap* bitmap) {
  if (bitmap->PixelFormat() != ie8p) return out.U32BE(0);
  out.U32BE(768);
  uint8_t pal[768];
  for (int k = 0; k < 256; ++k) {
    const TIEColorTriple c = bitmap->GetPaletteColor(k);
    pal[k] = c.r;
    pal[256 + k] = c.g;
    pal[512 + k] = c.b;
  }
  out.Write(pal, 768);
}

void WritePSD(TStream* stream, TIOParamsVals& params, TIEProgressRec& progress, const std::vector<TIELayer*>& given,
              TIEBitmap* bitmap) {
  const TPSDModeDepth md = bitmap ? PSDModeOf(bitmap->PixelFormat()) : TPSDModeDepth{};
  if (md.Mode < 0 || bitmap->IsEmpty()) return IEFail(progress, "PSD has no mode for this pixel format");
  if (!PSDRowsFitTheirCounts(given, md, bitmap)) return IEFail(progress, "PSD rows this wide do not fit the format");
  std::vector<TIELayer*> layers = given;
  std::unique_ptr<TIELayer> temporary;
  if (layers.empty()) {
    temporary = std::make_unique<TIELayer>(nullptr, true, bitmap);
    temporary->OwnsBitmap = 0;
    layers.push_back(temporary.get());
  } else {
    PreparePSDLayers(layers, md);
  }
  TIEStreamWriter out(stream, progress);
  out.Write("8BPS", 4);
  out.U16BE(1);
  out.Zeros(6);
  const int32_t channels = std::min(PSDColourChannels(bitmap->PixelFormat()), 4);
  out.U16BE(static_cast<uint16_t>(channels));
  out.U32BE(static_cast<uint32_t>(bitmap->Height()));
  out.U32BE(static_cast<uint32_t>(bitmap->Width()));
  out.U16BE(static_cast<uint16_t>(md.Depth));
  out.U16BE(static_cast<uint16_t>(md.Mode));
  WritePSDColorModeData(out, bitmap);
  WritePSDImageResources(out, params, bitmap);
  TPSDRowStore store(stream);
  TPSDPackedChannels* merged = nullptr;
  WritePSDLayerSection(out, progress, store, layers, md.Depth, bitmap, merged);
  out.U16BE(1);
  if (!merged || merged->Channels() < channels) merged = &store.Pack(bitmap, 0, channels, 0);
  store.Write(out, *merged, 0, channels, given.empty() ? nullptr : &progress);
  store.Finish();
  if (temporary) temporary->Bitmap = nullptr;
}

}  // namespace

TPSDModeDepth PSDModeOf(TIEPixelFormat f) {
  switch (f) {
    case ie1g: return {0, 1};
    case ie8p: return {2, 8};
    case ie8g: return {1, 8};
    case ie16g: return {1, 16};
    case ie24RGB: case ie32RGB: return {3, 8};
    case ieRGB48: return {3, 16};
    case ieCMYK: return {4, 8};
    case ieCIELab: return {9, 8};
    default: return {};
  }
}

TIEPixelFormat PSDLayerFormatOf(TPSDModeDepth m) {
  switch (m.Mode) {
    case 0: return ie1g;
    case 1: return m.Depth == 16 ? ie16g : ie8g;
    case 2: return ie8p;
    case 3: return m.Depth == 16 ? ieRGB48 : ie24RGB;
    case 4: return ieCMYK;
    case 9: return ieCIELab;
    default: return ieNull;
  }
}

int32_t PSDColourChannels(TIEPixelFormat f) {
  switch (f) {
    case ie1g: case ie8p: case ie8g: case ie16g: return 1;
    case ie32RGB: case ieCMYK: return 4;
    default: return 3;
  }
}

int64_t PSDChannelRowBytes(TIEPixelFormat f, int64_t width) {
  return f == ie1g ? (width + 7) / 8 : f == ie16g || f == ieRGB48 ? width * 2 : width;
}

void PSDPatchLength(TIEStreamWriter& out, int64_t field) {
  TStream* s = out.Stream();
  const int64_t end = s->Position();
  s->SetPosition(field);
  WritePSDLong(out, static_cast<uint32_t>(end - field - 4));
  s->SetPosition(end);
}

void WritePSDWord(TIEStreamWriter& out, uint16_t v) { out.U16BE(v); }
void WritePSDLong(TIEStreamWriter& out, uint32_t v) { out.U32BE(v); }
void WritePSDByte(TIEStreamWriter& out, uint8_t v) { out.U8(v); }

void WritePSDStream(TStream* stream, TIOParamsVals& params, TIEProgressRec& progress,
                    const std::vector<TIELayer*>& layers, TIEBitmap* bitmap) {
  IECodecGuard(progress, [&] { WritePSD(stream, params, progress, layers, bitmap); });
}
