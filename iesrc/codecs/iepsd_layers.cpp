// The PSD reader's layer and mask section: the layer records, then each layer's channels into
// TIELayer objects, user masks as hidden mask layers after their layer.
#include <algorithm>
#include <cstring>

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

// A rectangle a layer can be allocated for.
bool RectUsable(int64_t top, int64_t left, int64_t bottom, int64_t right, int64_t bytesLeft, TIEProgressRec& progress) {
  if (bottom < top || right < left) return false;
  if (bottom == top || right == left) return true;
  bool aborted = false;
  TIEProgressRec local = progress;
  local.AbortFlag = &aborted;
  local.ErrorText = nullptr;
  // A PackBits row gives at most 128 bytes for every 2 it takes.
  const int64_t minimum = (bottom - top) * 2 * ((right - left + 127) / 128);
  return IECheckImageSize("PSD", right - left, bottom - top, minimum, bytesLeft, local);
}

}  // namespace

void ReadPSDLayers(PSDContext& ctx) {
  TIEBoundedReader& in = ctx.In;
  const int64_t length = in.U32BE();
  const int64_t end = in.Position() + std::min<int64_t>(length, in.BytesLeft());
  if (length <= 0) return;
  const int64_t infoLength = in.U32BE();
  const int64_t infoEnd = in.Position() + std::min<int64_t>(infoLength, end - in.Position());
  int32_t count = static_cast<int16_t>(in.U16BE());
  if (infoLength <= 0) count = 0;
  if (count < 0) {
    ctx.MergedTransparency = true;
    count = -count;
  }
  if ((count > 1 && !ctx.LoadLayers) || !ctx.Layers || count == 0) return in.Seek(end);
  if (int64_t{count} * 34 > infoEnd - in.Position()) {
    IEFail(ctx.Progress, "PSD layer records past their section");
    return in.Seek(end);
  }
  std::vector<TLayerRecord> records(static_cast<size_t>(count));
  for (auto& r : records) {
    if (!ReadLayerRecord(ctx, infoEnd, r)) {
      IEFail(ctx.Progress, "PSD layer record past its section");
      return in.Seek(end);
    }
  }
  const TIEPixelFormat format = PSDFormatOf(ctx.Header.Mode, ctx.Header.Depth);
  TIEPSDLayerList& list = *ctx.Layers;
  for (int32_t i = 0; i < count; ++i) {
    const TLayerRecord& r = records[static_cast<size_t>(i)];
    int64_t data = 0;
    for (const TLayerChannel& ch : r.Channels) data += ch.Length;
    const bool usable = format != ieNull && RectUsable(r.Top, r.Left, r.Bottom, r.Right,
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
      TIEBitmap* target = layer ? layer->Bitmap : nullptr;
      if (ch.Id == -2) {
        target = nullptr;
        if (layer && r.HasMask && r.MaskBottom > r.MaskTop && r.MaskRight > r.MaskLeft &&
            RectUsable(r.MaskTop, r.MaskLeft, r.MaskBottom, r.MaskRight, chEnd - start, ctx.Progress)) {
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
        // Masks of 8- and 16-bit pictures have samples of the picture's depth; 1-bit ones bytes.
        const int32_t depth = ch.Id == -2 ? std::max(ctx.Header.Depth, 8) : ctx.Header.Depth;
        const int64_t rowBytes = (int64_t{target->Width()} * depth + 7) / 8;
        std::vector<uint16_t> counts;
        if (compression == 0 || ReadPSDRowCounts(in, target->Height(), chEnd, counts)) {
          TPSDRows rows(in, chEnd - in.Position(), compression, counts.data(), target->Height(), rowBytes);
          ReadPSDChannel(ctx, target, ch.Id == -2 ? 0 : ch.Id, rows, 0, depth);
        }
      }
      in.Seek(chEnd);
    }
    if (ctx.Progress.ProgressProc) ctx.Progress.ProgressProc(ctx.Progress.Sender, i * 100 / count);
  }
  in.Seek(end);
  // Layers without pixels go, and the mask that follows one of them.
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

