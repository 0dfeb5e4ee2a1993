// The PSD writer's layer and mask section: one record per layer (a mask layer joins the layer
// before it as channel -2), then the channel data, each channel's length patched once known.
#include <algorithm>

#include "iesrc/codecs/iepsd_private.h"

namespace {

struct TPending {
  TIELayer* Layer;
  TIELayer* Mask;
  std::vector<int64_t> Fields;  // where each channel's length goes
};

// The record of one layer; the channel length fields are noted for patching.
TPending WriteLayerRecord(TIEStreamWriter& out, TIELayer* l, TIELayer* mask) {
  TIEBitmap* b = l->Bitmap;
  out.U32BE(static_cast<uint32_t>(l->PosY));
  out.U32BE(static_cast<uint32_t>(l->PosX));
  out.U32BE(static_cast<uint32_t>(l->PosY + b->Height()));
  out.U32BE(static_cast<uint32_t>(l->PosX + b->Width()));
  const int32_t colours = PSDColourChannels(b->PixelFormat());
  std::vector<int32_t> ids;
  if (b->HasAlphaChannel()) ids.push_back(-1);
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
  PSDPatchLength(out, extra);
  return p;
}

// One packed channel: compression 1, the rows, and its length patched into the record.
void WriteLayerChannel(TIEStreamWriter& out, TPSDRowStore& store, int64_t field, TPSDPackedChannels& packed,
                       int32_t c) {
  TStream* s = out.Stream();
  const int64_t start = s->Position();
  out.U16BE(1);
  store.Write(out, packed, c, 1, nullptr);
  const int64_t end = s->Position();
  s->SetPosition(field);
  out.U32BE(static_cast<uint32_t>(end - start));
  s->SetPosition(end);
}

// The layer info: count, records, channel data, its length patched.
void WritePSDLayerInfo(TIEStreamWriter& out, TIEProgressRec& progress, TPSDRowStore& store,
                       const std::vector<TIELayer*>& layers, int32_t depth, TIEBitmap* merged,
                       TPSDPackedChannels*& mergedPacked) {
  const int64_t info = out.Stream()->Position();
  out.U32BE(0);
  int32_t count = 0;
  for (TIELayer* l : layers) count += l->MaskLayer ? 0 : 1;
  out.U16BE(static_cast<uint16_t>(count));
  std::vector<TPending> pending;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (layers[i]->MaskLayer) continue;
    TIELayer* mask = i + 1 < layers.size() && layers[i + 1]->MaskLayer ? layers[i + 1] : nullptr;
    pending.push_back(WriteLayerRecord(out, layers[i], mask));
  }
  // Alpha and masks of 1-bit pictures are written as bytes.
  const int32_t planeDepth = std::max(depth, 8);
  int32_t index = 0;
  for (TPending& p : pending) {
    TIEBitmap* b = p.Layer->Bitmap;
    size_t field = 0;
    // A plane written once: packed, written and let go.
    const auto writePlane = [&](TIEBitmap* plane) {
      TPSDPackedChannels& packed = store.Pack(plane, 0, 1, planeDepth);
      WriteLayerChannel(out, store, p.Fields[field++], packed, 0);
      store.Done(packed);
    };
    if (b->HasAlphaChannel()) writePlane(b->GetAlphaChannel());
    const int32_t colours = PSDColourChannels(b->PixelFormat());
    TPSDPackedChannels& packed = store.Pack(b, 0, colours, 0);
    for (int32_t c = 0; c < colours; ++c) WriteLayerChannel(out, store, p.Fields[field++], packed, c);
    // The merged image is this layer's colour channels again: not packed twice.
    if (b == merged && !mergedPacked) {
      mergedPacked = &packed;
    } else {
      store.Done(packed);
    }
    if (p.Mask) writePlane(p.Mask->Bitmap);
    ++index;
    if (progress.ProgressProc) progress.ProgressProc(progress.Sender, index * 100 / std::max(count, 1));
  }
  // An even layer info length.
  if ((out.Stream()->Position() - info - 4) & 1) out.U8(0);
  PSDPatchLength(out, info);
}

}  // namespace

void WritePSDLayerSection(TIEStreamWriter& out, TIEProgressRec& progress, TPSDRowStore& store,
                          const std::vector<TIELayer*>& layers, int32_t depth, TIEBitmap* merged,
                          TPSDPackedChannels*& mergedPacked) {
  const int64_t section = out.Stream()->Position();
  out.U32BE(0);
  WritePSDLayerInfo(out, progress, store, layers, depth, merged, mergedPacked);
  out.U32BE(0);  // global layer mask info
  PSDPatchLength(out, section);
}
