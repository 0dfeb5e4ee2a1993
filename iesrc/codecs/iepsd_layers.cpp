// The PSD reader's layer and mask section: the layer records, then each layer's channels into
// TIELayer objects, user masks as hidden mask layers after their layer; the tagged blocks that
// follow tell whether the merged image has a transparency channel.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "iesrc/codecs/iepsd_private.h"

namespace {

struct TLayerChannel {
  int32_t Id = 0;
  int64_t Length = 0;
};

struct TLayerRecord {
  int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  std::vector<TLayerChannel> Channels;
  int32_t Opacity = 255, Clipping = 0, Flags = 0;
  int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
  bool HasMask = false;
  std::string Name;
};

bool ReadLayerRecord(PSDContext& ctx, int64_t end, TLayerRecord& r) {
  TIEBoundedReader& in = ctx.In;
  r.Top = static_cast<int32_t>(in.U32BE());
  r.Left = static_cast<int32_t>(in.U32BE());
  r.Bottom = static_cast<int32_t>(in.U32BE());
  r.Right = static_cast<int32_t>(in.U32BE());
  const int32_t channels = in.U16BE();
  if (int64_t{channels} * 6 > end - in.Position()) return false;
  r.Channels.resize(static_cast<size_t>(channels));
  for (auto& ch : r.Channels) {
    ch.Id = static_cast<int16_t>(in.U16BE());
    ch.Length = in.U32BE();
  }
  in.Skip(8);  // blend signature and key
  r.Opacity = in.U8();
  r.Clipping = in.U8();
  r.Flags = in.U8();
  in.U8();
  const int64_t extra = in.U32BE();
  if (extra > end - in.Position()) return false;
  const int64_t extraEnd = in.Position() + extra;
  const int64_t maskLength = in.U32BE();
  if (maskLength > extraEnd - in.Position()) return false;
  const int64_t maskEnd = in.Position() + maskLength;
  if (maskLength >= 16) {
    r.MaskTop = static_cast<int32_t>(in.U32BE());
    r.MaskLeft = static_cast<int32_t>(in.U32BE());
    r.MaskBottom = static_cast<int32_t>(in.U32BE());
    r.MaskRight = static_cast<int32_t>(in.U32BE());
    r.HasMask = true;
  }
  in.Seek(maskEnd);
  const int64_t ranges = in.U32BE();
  if (ranges > extraEnd - in.Position()) return false;
  in.Skip(ranges);
  const int32_t nameLength = in.U8();
  if (nameLength > extraEnd - in.Position()) return false;
  r.Name.resize(static_cast<size_t>(nameLength));
  in.Read(r.Name.data(), nameLength);
  in.Seek(extraEnd);  // padding and additional layer information
  return !in.ShortRead();
}

// A rectangle a layer can be allocated for: its sides fit 32 bits, and the rows of one of its
// channels, at `depth` bits a sample, must be able to come from `bytesLeft` bytes, raw or
// PackBits at their best.
bool RectUsable(int64_t top, int64_t left, int64_t bottom, int64_t right, int32_t depth, int64_t bytesLeft,
                TIEProgressRec& progress) {
  if (bottom < top || right < left || bottom - top > INT32_MAX || right - left > INT32_MAX) return false;
  if (bottom == top || right == left) return true;
  bool aborted = false;
  TIEProgressRec local = progress;
  local.AbortFlag = &aborted;
  local.ErrorText = nullptr;
  const int64_t rowBytes = ((right - left) * depth + 7) / 8;
  const int64_t rows = bottom - top;
  const int64_t minimum = std::min(PSDMinimumBytes(rows, rowBytes, 0), PSDMinimumBytes(rows, rowBytes, 1));
  return IECheckImageSize("PSD", right - left, bottom - top, minimum, bytesLeft, local);
}

// The layer records and their channels into new layers of the list.
void ReadLayerInfo(PSDContext& ctx, int32_t count, int64_t infoEnd) {
  TIEBoundedReader& in = ctx.In;
  if (int64_t{count} * 34 > infoEnd - in.Position()) {
    return IEFail(ctx.Progress, "PSD layer records past their section");
  }
  std::vector<TLayerRecord> records(static_cast<size_t>(count));
  for (auto& r : records) {
    if (!ReadLayerRecord(ctx, infoEnd, r)) return IEFail(ctx.Progress, "PSD layer record past its section");
  }
  const TPSDHeader& h = ctx.Header;
  const TIEPixelFormat format = PSDFormatOf(h.Mode, h.Depth, h.Channels);
  TIEPSDLayerList& list = *ctx.Layers;
  for (int32_t i = 0; i < count; ++i) {
    const TLayerRecord& r = records[static_cast<size_t>(i)];
    int64_t data = 0;
    for (const TLayerChannel& ch : r.Channels) data += ch.Length;
    const bool usable = format != ieNull && RectUsable(r.Top, r.Left, r.Bottom, r.Right, h.Depth,
                                                       std::min(data, infoEnd - in.Position()), ctx.Progress);
    TIELayer* layer = nullptr;
    TIELayer* mask = nullptr;
    if (usable) {
      list.push_back(std::make_unique<TIELayer>(nullptr, false, nullptr));
      layer = list.back().get();
      layer->PosX = r.Left;
      layer->PosY = r.Top;
      layer->Transparency = r.Opacity;
      layer->Name = r.Name;
      layer->Visible = (r.Flags & 2) == 0;
      layer->CropToBackground = r.Clipping == 0;
      if (!layer->Bitmap->Allocate(r.Right - r.Left, r.Bottom - r.Top, format)) return IEFail(ctx.Progress, "out of memory");
      if (format == ie8p && ctx.Palette.size() == 768) {
        for (int k = 0; k < 256; ++k)
          layer->Bitmap->SetPaletteColor(k, MakeColorTriple(ctx.Palette[k], ctx.Palette[256 + k], ctx.Palette[512 + k]));
      }
    }
    for (const TLayerChannel& ch : r.Channels) {
      const int64_t start = in.Position();
      const int64_t chEnd = start + std::min<int64_t>(ch.Length, infoEnd - start);
      if (ch.Length > infoEnd - start) IEFail(ctx.Progress, "PSD channel data past its section");
      // Masks of 8- and more-bit pictures have samples of the picture's depth; 1-bit ones bytes.
      const int32_t depth = ch.Id == -2 ? std::max(h.Depth, 8) : h.Depth;
      TIEBitmap* target = layer ? layer->Bitmap : nullptr;
      if (ch.Id == -2) {
        target = nullptr;
        if (layer && r.HasMask && r.MaskBottom > r.MaskTop && r.MaskRight > r.MaskLeft &&
            RectUsable(r.MaskTop, r.MaskLeft, r.MaskBottom, r.MaskRight, depth, chEnd - start, ctx.Progress)) {
          if (!mask) {
            list.push_back(std::make_unique<TIELayer>(nullptr, false, nullptr));
            mask = list.back().get();
            mask->PosX = r.MaskLeft;
            mask->PosY = r.MaskTop;
            mask->MaskLayer = 1;
            mask->Visible = 0;
            if (!mask->Bitmap->Allocate(r.MaskRight - r.MaskLeft, r.MaskBottom - r.MaskTop, ie8g))
              return IEFail(ctx.Progress, "out of memory");
          }
          target = mask->Bitmap;
        }
      }
      const int32_t compression = ch.Length >= 2 ? in.U16BE() : -1;
      if (target && target->Width() > 0 && target->Height() > 0 && (compression == 0 || compression == 1)) {
        const int64_t rowBytes = (int64_t{target->Width()} * depth + 7) / 8;
        std::vector<uint16_t> counts;
        if (compression == 0 || ReadPSDRowCounts(in, target->Height(), chEnd, counts)) {
          TPSDRows rows(in, chEnd - in.Position(), compression, counts.data(), target->Height(), rowBytes, depth == 32);
          ReadPSDChannel(ctx, target, ch.Id == -2 ? 0 : ch.Id, rows, 0, PSDSampleDepth(depth));
        }
      }
      in.Seek(chEnd);
    }
    if (ctx.Progress.ProgressProc) ctx.Progress.ProgressProc(ctx.Progress.Sender, i * 100 / count);
  }
}

bool SignatureAt(TIEBoundedReader& in, int64_t at) {
  uint8_t sig[4];
  in.Seek(at);
  return in.Read(sig, 4) && (std::memcmp(sig, "8BIM", 4) == 0 || std::memcmp(sig, "8B64", 4) == 0);
}

// After the layer info: the global layer mask info, stepped over, and tagged blocks up to `end`.
// "Mtrn", "Mt16" and "Mt32" say that the merged image's first channel past its colours is its
// transparency, as a negative layer count in "Lr16" or "Lr32" (the layers of 16- and 32-bit
// pictures) does. Blocks are padded to 2 or 4 bytes, not always within their length.
void ReadTaggedBlocks(PSDContext& ctx, int64_t end) {
  TIEBoundedReader& in = ctx.In;
  if (end - in.Position() < 4) return;
  const int64_t maskLength = in.U32BE();
  if (maskLength > end - in.Position()) return;
  int64_t at = in.Position() + maskLength;
  while (end - at >= 12 && SignatureAt(in, at)) {
    char key[4];
    in.Read(key, 4);
    const int64_t length = in.U32BE();
    if (length > end - in.Position()) return;
    const std::string k(key, 4);
    if (k == "Mtrn" || k == "Mt16" || k == "Mt32") ctx.MergedTransparency = true;
    if ((k == "Lr16" || k == "Lr32") && length >= 2 && static_cast<int16_t>(in.U16BE()) < 0) {
      ctx.MergedTransparency = true;
    }
    const int64_t next = at + 12 + length;
    at = next;
    for (int64_t pad = 1; pad <= 3 && end - at >= 12 && !SignatureAt(in, at); ++pad) at = next + pad;
  }
}

}  // namespace

void ReadPSDLayers(PSDContext& ctx) {
  TIEBoundedReader& in = ctx.In;
  const int64_t length = in.U32BE();
  const int64_t end = in.Position() + std::min<int64_t>(length, in.BytesLeft());
  if (length <= 0) return;
  const int64_t infoLength = in.U32BE();
  const int64_t infoEnd = in.Position() + std::min<int64_t>(infoLength, end - in.Position());
  int32_t count = infoLength > 0 ? static_cast<int16_t>(in.U16BE()) : 0;
  if (count < 0) {
    ctx.MergedTransparency = true;
    count = -count;
  }
  if (count > 0 && ctx.Layers && (count == 1 || ctx.LoadLayers)) {
    ReadLayerInfo(ctx, count, infoEnd);
    if (IEAborted(ctx.Progress)) return in.Seek(end);
    // Layers without pixels go, and the mask that follows one of them.
    TIEPSDLayerList& list = *ctx.Layers;
    for (size_t i = 0; i < list.size();) {
      TIEBitmap* b = list[i]->Bitmap;
      if (b->Width() == 0 || b->Height() == 0) {
        const size_t n = !list[i]->MaskLayer && i + 1 < list.size() && list[i + 1]->MaskLayer ? 2 : 1;
        list.erase(list.begin() + static_cast<ptrdiff_t>(i), list.begin() + static_cast<ptrdiff_t>(i + n));
      } else {
        ++i;
      }
    }
  }
  in.Seek(infoEnd);
  ReadTaggedBlocks(ctx, end);
  in.Seek(end);
}
