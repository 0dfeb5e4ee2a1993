// The PSD reader: header, colour mode data, the kept resources, the layer section and the merged
// image. Every length taken from the file is bounded by its section and by the bytes present.
#include "iesrc/codecs/iepsd.h"

#include <algorithm>
#include <cstring>

#include "iesrc/codecs/jpegfilt.h"

namespace {

struct TPSDHeader {
  int32_t Channels = 0;
  int64_t Rows = 0;
  int64_t Columns = 0;
  int32_t Depth = 0;
  int32_t Mode = 0;
};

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
  return be16(4) == 1 && out.Channels >= 1 && out.Channels <= 24 && out.Depth >= 1 && out.Depth <= 16 &&
         out.Mode < 10;
}

// The format a mode and depth decode into; ieNull when this reader does not decode it.
TIEPixelFormat FormatOf(int32_t mode, int32_t depth) {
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
  if (depth == 16) {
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

struct PSDContext {
  TIEBoundedReader& In;
  TIOParamsVals& Params;
  TIEProgressRec Progress;
  TPSDHeader Header;
  std::vector<uint8_t> Palette;  // 768 bytes, or empty
  int32_t TransparentIndex = -1;
  TIEPSDLayerList* Layers = nullptr;
  bool LoadLayers = false;
  TIEBitmap* Work = nullptr;
  bool MergedTransparency = false;
  bool ThumbnailLoaded = false;
  bool ICCLoaded = false;
  std::vector<uint8_t> Packed, Row;
};

// One channel's rows: where their byte counts come from and how they are stored.
struct TChannelRows {
  int32_t Compression = 0;
  const uint16_t* Counts = nullptr;  // compression 1: one per row
  int64_t End = 0;                   // the rows never read past this position
};

// Reads one row into ctx.Row (rowBytes long, zero-filled past what the data holds).
bool ReadPSDRow(PSDContext& ctx, const TChannelRows& ch, int32_t row, int64_t rowBytes) {
  TIEBoundedReader& in = ctx.In;
  ctx.Row.assign(static_cast<size_t>(rowBytes), 0);
  const int64_t avail = ch.End - in.Position();
  if (ch.Compression == 0) {
    const int64_t n = std::min(rowBytes, avail);
    if (n > 0) in.Read(ctx.Row.data(), n);
    return n == rowBytes;
  }
  const int64_t count = ch.Counts[row];
  if (count > avail) {
    in.Skip(std::max<int64_t>(avail, 0));
    return false;
  }
  ctx.Packed.resize(static_cast<size_t>(count));
  if (count > 0) in.Read(ctx.Packed.data(), count);
  const uint8_t* p = ctx.Packed.data();
  const uint8_t* e = p + count;
  uint8_t* o = ctx.Row.data();
  uint8_t* oe = o + rowBytes;
  while (p < e && o < oe) {
    const int8_t n = static_cast<int8_t>(*p++);
    if (n >= 0) {
      int64_t len = std::min<int64_t>({n + 1, e - p, oe - o});
      std::memcpy(o, p, static_cast<size_t>(len));
      o += len;
      p += n + 1;
    } else if (n != -128) {
      if (p >= e) break;
      const int64_t len = std::min<int64_t>(1 - n, oe - o);
      std::memset(o, *p++, static_cast<size_t>(len));
      o += len;
    }
  }
  return true;
}

// The transparency channel, 8-bit samples as they are, 16-bit by their high byte.
void ReadPSDAlphaRows(PSDContext& ctx, const TChannelRows& ch, TIEBitmap* bitmap, int32_t depth, int32_t& rowIndex) {
  TIEBitmap* alpha = bitmap->GetAlphaChannel();
  const int32_t w = bitmap->Width();
  const int64_t rowBytes = (int64_t{w} * depth + 7) / 8;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    ReadPSDRow(ctx, ch, rowIndex++, rowBytes);
    auto* dst = static_cast<uint8_t*>(alpha->GetScanLine(y));
    const int step = depth / 8;
    for (int32_t x = 0; x < w; ++x) dst[x] = ctx.Row[static_cast<size_t>(x) * step];
  }
}

// One channel of id c decoded into the bitmap (already allocated at the mode's format).
void ReadPSDChannel(PSDContext& ctx, TIEBitmap* bitmap, int32_t c, const TChannelRows& ch, int32_t& rowIndex) {
  const int32_t depth = ctx.Header.Depth;
  const int32_t mode = ctx.Header.Mode;
  const TIEPixelFormat format = bitmap->PixelFormat();
  const int32_t w = bitmap->Width();
  const int32_t h = bitmap->Height();
  const int64_t rowBytes = (int64_t{w} * depth + 7) / 8;
  int32_t alphaId = 3;
  if (format == ie8g || format == ie16g) alphaId = 1;
  if (format == ieCMYK) alphaId = 4;
  if (format == ie1g || format == ie8p) alphaId = -1000;
  if (c == -1 || c == alphaId) return ReadPSDAlphaRows(ctx, ch, bitmap, depth, rowIndex);
  int32_t colours = 3;
  if (format == ie1g || format == ie8p || format == ie8g || format == ie16g) colours = 1;
  if (format == ieCMYK) colours = 4;
  if (c < 0 || c >= colours) {
    // A channel this picture has no place for: its rows are stepped over.
    for (int32_t y = 0; y < h; ++y) ReadPSDRow(ctx, ch, rowIndex++, rowBytes);
    return;
  }
  for (int32_t y = 0; y < h; ++y) {
    ReadPSDRow(ctx, ch, rowIndex++, rowBytes);
    auto* dst = static_cast<uint8_t*>(bitmap->GetScanLine(y));
    const uint8_t* src = ctx.Row.data();
    switch (format) {
      case ie1g:
        for (int64_t i = 0; i < rowBytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
        break;
      case ie8g:
        std::memcpy(dst, src, static_cast<size_t>(w));
        break;
      case ie8p: {
        std::memcpy(dst, src, static_cast<size_t>(w));
        if (ctx.TransparentIndex >= 0) {
          auto* a = static_cast<uint8_t*>(bitmap->GetAlphaChannel()->GetScanLine(y));
          for (int32_t x = 0; x < w; ++x) a[x] = src[x] == ctx.TransparentIndex ? 0 : 255;
        }
        break;
      }
      case ie24RGB:
        for (int32_t x = 0; x < w; ++x) dst[x * 3 + 2 - c] = src[x];
        break;
      case ie16g:
      case ieRGB48: {
        const int n = format == ie16g ? 1 : 3;
        for (int32_t x = 0; x < w; ++x) {
          dst[(x * n + c) * 2] = src[x * 2 + 1];
          dst[(x * n + c) * 2 + 1] = src[x * 2];
        }
        break;
      }
      case ieCMYK:
      case ieCIELab: {
        const int n = format == ieCMYK ? 4 : 3;
        const int step = depth / 8;
        const uint8_t bias = format == ieCIELab && c > 0 ? 128 : 0;
        for (int32_t x = 0; x < w; ++x) dst[x * n + c] = static_cast<uint8_t>(src[x * step] - bias);
        break;
      }
      default:
        break;
    }
  }
  (void)mode;
}

// Reads a channel's row-count table (compression 1) bounded by the channel's end.
bool ReadRowCounts(PSDContext& ctx, int64_t rows, int64_t end, std::vector<uint16_t>& counts) {
  if (rows * 2 > end - ctx.In.Position()) return false;
  counts.resize(static_cast<size_t>(rows));
  for (auto& v : counts) v = ctx.In.U16BE();
  return !ctx.In.ShortRead();
}

// The JPEG after the thumbnail's 28-byte header, into EXIF_Bitmap; a failed one is ignored.
void ReadPSDThumbnail(PSDContext& ctx, const std::vector<uint8_t>& d) {
  TMemoryStream jpeg;
  jpeg.Write(d.data() + 28, static_cast<int64_t>(d.size() - 28));
  jpeg.SetPosition(0);
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  if (!ctx.Params.EXIF_Bitmap) ctx.Params.EXIF_Bitmap = std::make_unique<TIEBitmap>();
  try {
    ReadJPEGStream(&jpeg, nullptr, ctx.Params.EXIF_Bitmap.get(), ctx.Params.NativePixelFormat, -1, true, true,
                   false, false, false, false, progress, params);
  } catch (const Exception&) {
    aborting = true;
  }
  if (aborting) return;
  if (ctx.Params.GetThumbnail() && ctx.Work) {
    ctx.LoadLayers = false;
    ctx.Work->Assign(ctx.Params.EXIF_Bitmap.get());
    ctx.ThumbnailLoaded = true;
  }
}

void ApplyPSDResource(PSDContext& ctx, int32_t id, const std::vector<uint8_t>& d) {
  const auto be32 = [&](size_t o) {
    return (uint32_t{d[o]} << 24) | (uint32_t{d[o + 1]} << 16) | (uint32_t{d[o + 2]} << 8) | d[o + 3];
  };
  switch (id) {
    case 1005:
      if (d.size() >= 12) {
        ctx.Params.SetDpiX(static_cast<int32_t>(be32(0) >> 16));
        ctx.Params.SetDpiY(static_cast<int32_t>(be32(8) >> 16));
      }
      break;
    case 1028:
      ctx.Params.IPTC_Info.LoadFromBuffer(d.data(), static_cast<int32_t>(d.size()));
      break;
    case 1036:
      if (d.size() > 28) ReadPSDThumbnail(ctx, d);
      break;
    case 1039:
      ctx.Params.GetInputICC()->LoadFromBuffer(d.data(), static_cast<int32_t>(d.size()));
      ctx.ICCLoaded = true;
      break;
    case 1047:
      if (d.size() >= 2) ctx.TransparentIndex = (d[0] << 8) | d[1];
      break;
    case 1060:
      ctx.Params.XMP_Info.assign(d.begin(), d.end());
      break;
    default:
      break;
  }
}

void ReadPSDImageResources(PSDContext& ctx) {
  TIEBoundedReader& in = ctx.In;
  const int64_t length = in.U32BE();
  const int64_t end = in.Position() + std::min<int64_t>(length, in.BytesLeft());
  std::vector<uint8_t> data;
  while (end - in.Position() > 0 && !in.ShortRead()) {
    if (in.Position() & 1) in.Skip(1);
    uint8_t sig[4];
    in.Read(sig, 4);
    if (std::memcmp(sig, "8BIM", 4) != 0) break;
    const int32_t id = in.U16BE();
    const int32_t nameLength = in.U8();
    in.Skip(nameLength + ((nameLength + 1) & 1));
    const int64_t size = in.U32BE();
    if (size <= 0 || size > end - in.Position()) break;
    data.resize(static_cast<size_t>(size));
    in.Read(data.data(), size);
    ApplyPSDResource(ctx, id, data);
  }
  in.Seek(end);
}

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
  const TIEPixelFormat format = FormatOf(ctx.Header.Mode, ctx.Header.Depth);
  TIEPSDLayerList& list = *ctx.Layers;
  std::vector<uint16_t> counts;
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
        TChannelRows rows;
        rows.Compression = compression;
        rows.End = chEnd;
        bool ok = true;
        if (compression == 1) {
          ok = ReadRowCounts(ctx, target->Height(), chEnd, counts);
          rows.Counts = counts.data();
        }
        if (ok) {
          int32_t rowIndex = 0;
          if (ch.Id == -2) {
            const TPSDHeader saved = ctx.Header;
            ctx.Header.Depth = 8;
            ReadPSDChannel(ctx, target, 0, rows, rowIndex);
            ctx.Header = saved;
          } else {
            ReadPSDChannel(ctx, target, ch.Id, rows, rowIndex);
          }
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

void ReadPSDMerged(PSDContext& ctx, TIEBitmap* bitmap) {
  TIEBoundedReader& in = ctx.In;
  const TPSDHeader& h = ctx.Header;
  const int32_t compression = in.U16BE();
  if (compression != 0 && compression != 1) return IEFail(ctx.Progress, "PSD merged image compression unknown");
  const int64_t rowBytes = (h.Columns * h.Depth + 7) / 8;
  const int64_t rows = h.Rows * h.Channels;
  const int64_t minimum = compression == 1 ? rows * 2 * (1 + (rowBytes + 127) / 128) : rows * rowBytes;
  if (!IECheckImageSize("PSD", h.Columns, h.Rows, minimum, in.BytesLeft(), ctx.Progress)) return;
  const TIEPixelFormat format = FormatOf(h.Mode, h.Depth);
  if (format == ieNull) return IEFail(ctx.Progress, "PSD colour mode and depth not decoded");
  std::vector<uint16_t> counts;
  TChannelRows ch;
  ch.Compression = compression;
  ch.End = in.Size();
  if (compression == 1) {
    if (!ReadRowCounts(ctx, rows, ch.End, counts)) return IEFail(ctx.Progress, "PSD row counts past the data");
    ch.Counts = counts.data();
  }
  if (!bitmap->Allocate(static_cast<int32_t>(h.Columns), static_cast<int32_t>(h.Rows), format))
    return IEFail(ctx.Progress, "out of memory");
  if (format == ie8p && ctx.Palette.size() == 768) {
    for (int k = 0; k < 256; ++k)
      bitmap->SetPaletteColor(k, MakeColorTriple(ctx.Palette[k], ctx.Palette[256 + k], ctx.Palette[512 + k]));
  }
  int32_t rowIndex = 0;
  for (int32_t c = 0; c < h.Channels; ++c) ReadPSDChannel(ctx, bitmap, c, ch, rowIndex);
  if (in.ShortRead()) IESetAbort(ctx.Progress);
}

void ReadPSD(TIEBoundedReader& in, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
             bool loadLayers, TIEPSDLayerList* layers) {
  PSDContext ctx{in, params, progress};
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
  const int64_t modeLength = in.U32BE();
  if (modeLength == 768 && in.BytesLeft() >= 768) {
    ctx.Palette.resize(768);
    in.Read(ctx.Palette.data(), 768);
  } else {
    in.Skip(modeLength);
  }
  ReadPSDImageResources(ctx);
  ReadPSDLayers(ctx);
  if (IEAborted(progress)) return;
  const bool merged = !ctx.LoadLayers || !layers || layers->empty();
  if (merged && ctx.Work && !(params.GetThumbnail() && ctx.ThumbnailLoaded)) ReadPSDMerged(ctx, ctx.Work);
  if (IEAborted(progress)) return;
  if (!params.NativePixelFormat) {
    if (layers) {
      for (auto& l : *layers) {
        if (!l->MaskLayer && l->Bitmap->PixelFormat() != ie1g) l->Bitmap->SetPixelFormat(ie24RGB);
      }
    }
    if (ctx.Work && merged && ctx.Work->PixelFormat() != ie1g && !ctx.Work->IsEmpty())
      ctx.Work->SetPixelFormat(ie24RGB);
  }
  if (own) bitmap->Assign(own.get());
}

}  // namespace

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
