// The PSD writer: header, palette, the kept resources, the layer section and the merged image,
// every channel PackBits-compressed with its lengths patched once known.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iepsd.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

struct TModeDepth {
  int32_t Mode = -1;
  int32_t Depth = 0;
};

TModeDepth ModeOf(TIEPixelFormat f) {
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

TIEPixelFormat LayerFormatOf(TModeDepth m) {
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

int32_t ColourChannels(TIEPixelFormat f) {
  switch (f) {
    case ie1g: case ie8p: case ie8g: case ie16g: return 1;
    case ie32RGB: return 4;
    case ieCMYK: return 4;
    default: return 3;
  }
}

// Patches a 32-bit big-endian length at `field` with the bytes from field + 4 to the position.
void PatchLength(TIEStreamWriter& out, int64_t field, int64_t extra = 0) {
  TStream* s = out.Stream();
  const int64_t end = s->Position();
  s->SetPosition(field);
  WritePSDLong(out, static_cast<uint32_t>(end - field - 4 + extra));
  s->SetPosition(end);
}

// Channel c of row y as file bytes: 1-bit inverted, ie24RGB/ie32RGB red first, Lab a and b
// offset to unsigned, 16-bit words big-endian.
void ChannelRow(TIEBitmap* b, int32_t c, int32_t y, std::vector<uint8_t>& row) {
  const TIEPixelFormat f = b->PixelFormat();
  const int32_t w = b->Width();
  const auto* src = static_cast<const uint8_t*>(b->GetScanLine(y));
  if (f == ie1g) {
    row.resize(static_cast<size_t>((w + 7) / 8));
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(~src[i]);
    return;
  }
  if (f == ie16g || f == ieRGB48) {
    const int n = f == ie16g ? 1 : 3;
    row.resize(static_cast<size_t>(w) * 2);
    for (int32_t x = 0; x < w; ++x) {
      row[x * 2] = src[(x * n + c) * 2 + 1];
      row[x * 2 + 1] = src[(x * n + c) * 2];
    }
    return;
  }
  const int n = f == ie24RGB ? 3 : f == ie32RGB || f == ieCMYK ? 4 : f == ieCIELab ? 3 : 1;
  const int at = (f == ie24RGB || f == ie32RGB) && c < 3 ? 2 - c : c;
  const uint8_t bias = f == ieCIELab && c > 0 ? 128 : 0;
  row.resize(static_cast<size_t>(w));
  for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(src[x * n + at] + bias);
}

void AlphaRow(TIEBitmap* b, int32_t y, std::vector<uint8_t>& row) {
  TIEBitmap* a = b->GetAlphaChannel();
  const int32_t w = b->Width();
  const auto* src = static_cast<const uint8_t*>(a->GetScanLine(y));
  const bool wide = b->PixelFormat() == ie16g || b->PixelFormat() == ieRGB48;
  row.resize(static_cast<size_t>(w) * (wide ? 2 : 1));
  for (int32_t x = 0; x < w; ++x) {
    if (wide) {
      row[x * 2] = row[x * 2 + 1] = src[x];  // alpha x 257
    } else {
      row[x] = src[x];
    }
  }
}

// Writes the rows of the given sources (one per channel) after a table of row counts, patched.
template <class RowOf>
void WritePackedChannels(TIEStreamWriter& out, int32_t channels, int32_t height, RowOf rowOf,
                         TIEProgressRec* progress) {
  TStream* s = out.Stream();
  const int64_t table = s->Position();
  std::vector<uint8_t> counts(static_cast<size_t>(channels) * height * 2);
  out.Write(counts.data(), static_cast<int64_t>(counts.size()));
  std::vector<uint8_t> row, packed;
  size_t k = 0;
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t y = 0; y < height; ++y, ++k) {
      rowOf(c, y, row);
      packed.clear();
      PackBitsEncode(row.data(), static_cast<int32_t>(row.size()), packed);
      out.Write(packed.data(), static_cast<int64_t>(packed.size()));
      counts[k * 2] = static_cast<uint8_t>(packed.size() >> 8);
      counts[k * 2 + 1] = static_cast<uint8_t>(packed.size());
    }
    if (progress && progress->ProgressProc) progress->ProgressProc(progress->Sender, (c + 1) * 100 / channels);
  }
  const int64_t end = s->Position();
  s->SetPosition(table);
  out.Write(counts.data(), static_cast<int64_t>(counts.size()));
  s->SetPosition(end);
}

void WriteResource(TIEStreamWriter& out, int32_t id, const void* data, int64_t size) {
  if (out.Stream()->Position() & 1) out.U8(0);
  out.Write("8BIM", 4);
  out.U16BE(static_cast<uint16_t>(id));
  out.U16BE(0);
  out.U32BE(static_cast<uint32_t>(size));
  out.Write(data, size);
}

// The one palette index the alpha channel marks transparent, or -1.
int32_t TransparentIndexOf(TIEBitmap* b) {
  if (!b->HasAlphaChannel()) return -1;
  TIEBitmap* a = b->GetAlphaChannel();
  int32_t index = -1;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b->GetScanLine(y));
    const auto* q = static_cast<const uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < b->Width(); ++x) {
      if (q[x] == 0) {
        if (index >= 0 && p[x] != index) return -1;
        index = p[x];
      }
    }
  }
  if (index < 0) return -1;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b->GetScanLine(y));
    const auto* q = static_cast<const uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < b->Width(); ++x) {
      if (q[x] != 0 && p[x] == index) return -1;
    }
  }
  return index;
}

// Resource 1036: a 28-byte header and the thumbnail as a JPEG of default parameters.
void MakePSDThumbnail(TIEStreamWriter& out, TIEBitmap& thumbnail) {
  TIEBitmap rgb;
  rgb.Assign(&thumbnail);
  rgb.SetPixelFormat(ie24RGB);
  TMemoryStream jpeg;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  try {
    WriteJPEGStream(&jpeg, &rgb, params, progress);
  } catch (const Exception&) {
    return;
  }
  if (aborting) return;
  const uint32_t w = static_cast<uint32_t>(rgb.Width()), h = static_cast<uint32_t>(rgb.Height());
  std::vector<uint8_t> d(28);
  const auto put32 = [&](int o, uint32_t v) {
    d[o] = v >> 24; d[o + 1] = v >> 16; d[o + 2] = v >> 8; d[o + 3] = v;
  };
  put32(0, 1);
  put32(4, w);
  put32(8, h);
  put32(12, w * 3);
  put32(16, w * h * 3);
  put32(20, static_cast<uint32_t>(jpeg.Size()));
  d[25] = 24;
  d[27] = 1;
  const auto* j = static_cast<const uint8_t*>(jpeg.Memory());
  d.insert(d.end(), j, j + jpeg.Size());
  WriteResource(out, 1036, d.data(), static_cast<int64_t>(d.size()));
}

void WriteImageResources(TIEStreamWriter& out, TIOParamsVals& params, TIEBitmap* bitmap) {
  const int64_t field = out.Stream()->Position();
  out.U32BE(0);
  uint8_t res[16] = {};
  const auto put32 = [&](int o, uint32_t v) {
    res[o] = v >> 24; res[o + 1] = v >> 16; res[o + 2] = v >> 8; res[o + 3] = v;
  };
  put32(0, static_cast<uint32_t>(params.DpiX()) << 16);
  res[5] = 1; res[7] = 1;
  put32(8, static_cast<uint32_t>(params.DpiY()) << 16);
  res[13] = 1; res[15] = 1;
  WriteResource(out, 1005, res, 16);
  if (bitmap->PixelFormat() == ie8p) {
    const int32_t index = TransparentIndexOf(bitmap);
    if (index >= 0) {
      const uint8_t v[2] = {0, static_cast<uint8_t>(index)};
      WriteResource(out, 1047, v, 2);
    }
  }
  if (params.IPTC_Info.Count() > 0) {
    std::unique_ptr<uint8_t[]> buffer;
    int32_t size = 0;
    params.IPTC_Info.SaveToBuffer(buffer, size, false);
    if (size > 0) WriteResource(out, 1028, buffer.get(), size);
  }
  if (params.HasInputICC()) {
    TMemoryStream icc;
    params.GetInputICC()->SaveToStream(&icc, true);
    if (icc.Size() > 0) WriteResource(out, 1039, icc.Memory(), icc.Size());
  }
  if (params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty()) MakePSDThumbnail(out, *params.EXIF_Bitmap);
  if (!params.XMP_Info.empty())
    WriteResource(out, 1060, params.XMP_Info.data(), static_cast<int64_t>(params.XMP_Info.size()));
  if (out.Stream()->Position() & 1) out.U8(0);
  PatchLength(out, field);
}

void WriteLayerSection(TIEStreamWriter& out, TIEProgressRec& progress, const std::vector<TIELayer*>& layers,
                       TIEBitmap* bitmap) {
  const int64_t section = out.Stream()->Position();
  out.U32BE(0);
  const int64_t info = out.Stream()->Position();
  out.U32BE(0);
  int32_t count = 0;
  for (TIELayer* l : layers) count += l->MaskLayer ? 0 : 1;
  out.U16BE(static_cast<uint16_t>(count));
  struct TPending {
    TIELayer* Layer;
    TIELayer* Mask;
    std::vector<int64_t> Fields;
  };
  std::vector<TPending> pending;
  for (size_t i = 0; i < layers.size(); ++i) {
    TIELayer* l = layers[i];
    if (l->MaskLayer) continue;
    TIELayer* mask = i + 1 < layers.size() && layers[i + 1]->MaskLayer ? layers[i + 1] : nullptr;
    TIEBitmap* b = l->Bitmap;
    out.U32BE(static_cast<uint32_t>(l->PosY));
    out.U32BE(static_cast<uint32_t>(l->PosX));
    out.U32BE(static_cast<uint32_t>(l->PosY + b->Height()));
    out.U32BE(static_cast<uint32_t>(l->PosX + b->Width()));
    const int32_t colours = ColourChannels(b->PixelFormat());
    const bool alpha = b->HasAlphaChannel();
    std::vector<int32_t> ids;
    if (alpha) ids.push_back(-1);
    for (int32_t c = 0; c < colours; ++c) ids.push_back(c);
    if (mask) ids.push_back(-2);
    out.U16BE(static_cast<uint16_t>(ids.size()));
    TPending p{l, mask, {}};
    for (int32_t id : ids) {
      out.U16BE(static_cast<uint16_t>(id));
      p.Fields.push_back(out.Stream()->Position());
      out.U32BE(0);
    }
    out.Write("8BIMnorm", 8);
    out.U8(static_cast<uint8_t>(std::clamp(l->Transparency, 0, 255)));
    out.U8(0);
    out.U8(l->Visible ? 0 : 2);
    out.U8(0);
    const int64_t extra = out.Stream()->Position();
    out.U32BE(0);
    if (mask) {
      out.U32BE(20);
      out.U32BE(static_cast<uint32_t>(mask->PosY));
      out.U32BE(static_cast<uint32_t>(mask->PosX));
      out.U32BE(static_cast<uint32_t>(mask->PosY + mask->Bitmap->Height()));
      out.U32BE(static_cast<uint32_t>(mask->PosX + mask->Bitmap->Width()));
      out.Zeros(4);
    } else {
      out.U32BE(0);
    }
    out.U32BE(0);
    const std::string name = l->Name.substr(0, 255);
    out.U8(static_cast<uint8_t>(name.size()));
    out.Write(name.data(), static_cast<int64_t>(name.size()));
    for (size_t n = name.size() + 1; n % 4 != 0; ++n) out.U8(1);
    PatchLength(out, extra);
    pending.push_back(std::move(p));
  }
  int32_t index = 0;
  for (TPending& p : pending) {
    TIEBitmap* b = p.Layer->Bitmap;
    size_t field = 0;
    const auto channel = [&](TIEBitmap* source, int32_t c, bool isAlpha) {
      const int64_t start = out.Stream()->Position();
      out.U16BE(1);
      WritePackedChannels(out, 1, source->Height(), [&](int32_t, int32_t y, std::vector<uint8_t>& row) {
        if (isAlpha) return AlphaRow(source, y, row);
        ChannelRow(source, c, y, row);
      }, nullptr);
      const int64_t end = out.Stream()->Position();
      out.Stream()->SetPosition(p.Fields[field++]);
      out.U32BE(static_cast<uint32_t>(end - start));
      out.Stream()->SetPosition(end);
    };
    if (b->HasAlphaChannel()) channel(b, 0, true);
    const int32_t colours = ColourChannels(b->PixelFormat());
    for (int32_t c = 0; c < colours; ++c) channel(b, c, false);
    if (p.Mask) channel(p.Mask->Bitmap, 0, false);
    ++index;
    if (progress.ProgressProc) progress.ProgressProc(progress.Sender, index * 100 / std::max(count, 1));
  }
  // An even layer info length.
  if ((out.Stream()->Position() - info - 4) & 1) out.U8(0);
  PatchLength(out, info);
  out.U32BE(0);  // global layer mask info
  PatchLength(out, section);
  (void)bitmap;
}

void WritePSD(TStream* stream, TIOParamsVals& params, TIEProgressRec& progress, const std::vector<TIELayer*>& given,
              TIEBitmap* bitmap) {
  const TModeDepth md = ModeOf(bitmap->PixelFormat());
  if (md.Mode < 0 || bitmap->IsEmpty()) return IEFail(progress, "PSD has no mode for this pixel format");
  const TIEPixelFormat layerFormat = LayerFormatOf(md);
  std::vector<TIELayer*> layers = given;
  std::unique_ptr<TIELayer> temporary;
  if (layers.empty()) {
    temporary = std::make_unique<TIELayer>(nullptr, true, bitmap);
    temporary->OwnsBitmap = 0;
    layers.push_back(temporary.get());
  } else {
    for (TIELayer* l : layers) {
      if (l->MaskLayer) continue;
      if (l->Bitmap->PixelFormat() != layerFormat) l->Bitmap->SetPixelFormat(layerFormat);
      l->Bitmap->GetAlphaChannel();
    }
  }
  TIEStreamWriter out(stream, progress);
  out.Write("8BPS", 4);
  out.U16BE(1);
  out.Zeros(6);
  const int32_t channels = std::min(ColourChannels(bitmap->PixelFormat()), 4);
  out.U16BE(static_cast<uint16_t>(channels));
  out.U32BE(static_cast<uint32_t>(bitmap->Height()));
  out.U32BE(static_cast<uint32_t>(bitmap->Width()));
  out.U16BE(static_cast<uint16_t>(md.Depth));
  out.U16BE(static_cast<uint16_t>(md.Mode));
  if (bitmap->PixelFormat() == ie8p) {
    out.U32BE(768);
    uint8_t pal[768];
    for (int k = 0; k < 256; ++k) {
      const TIEColorTriple c = bitmap->GetPaletteColor(k);
      pal[k] = c.r;
      pal[256 + k] = c.g;
      pal[512 + k] = c.b;
    }
    out.Write(pal, 768);
  } else {
    out.U32BE(0);
  }
  WriteImageResources(out, params, bitmap);
  WriteLayerSection(out, progress, layers, bitmap);
  out.U16BE(1);
  WritePackedChannels(out, channels, bitmap->Height(), [&](int32_t c, int32_t y, std::vector<uint8_t>& row) {
    ChannelRow(bitmap, c, y, row);
  }, given.empty() ? nullptr : &progress);
  if (temporary) temporary->Bitmap = nullptr;
}

}  // namespace

void WritePSDWord(TIEStreamWriter& out, uint16_t v) { out.U16BE(v); }
void WritePSDLong(TIEStreamWriter& out, uint32_t v) { out.U32BE(v); }
void WritePSDByte(TIEStreamWriter& out, uint8_t v) { out.U8(v); }

void PackBitsEncode(const uint8_t* row, int32_t length, std::vector<uint8_t>& out) {
  int32_t literal = 0;  // pending literal bytes ending at i
  int32_t i = 0;
  const auto flush = [&](int32_t endAt) {
    if (literal == 0) return;
    out.push_back(static_cast<uint8_t>(literal - 1));
    out.insert(out.end(), row + endAt - literal, row + endAt);
    literal = 0;
  };
  while (i < length) {
    int32_t run = 1;
    while (i + run < length && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 4) {
      flush(i);
      out.push_back(static_cast<uint8_t>(1 - run));
      out.push_back(row[i]);
      i += run;
    } else {
      for (int32_t k = 0; k < run; ++k) {
        ++literal;
        ++i;
        if (literal == 128) flush(i);
      }
    }
  }
  flush(i);
}

void WritePSDStream(TStream* stream, TIOParamsVals& params, TIEProgressRec& progress,
                    const std::vector<TIELayer*>& layers, TIEBitmap* bitmap) {
  IECodecGuard(progress, [&] { WritePSD(stream, params, progress, layers, bitmap); });
}
