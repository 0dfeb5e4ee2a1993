// The PSD rows of the members table: the merged image into the target, and the one layer's
// transparency carried into it when no view takes the layers.
#include <algorithm>

#include "iesrc/codecs/iepsd.h"
#include "iesrc/io/roradirio.h"

namespace {

// The layer's alpha, placed at its position and cut to the target.
void TakeLayerAlpha(TIELayer* layer, TIEBitmap* target) {
  if (!layer->Bitmap->HasAlphaChannel() || target->IsEmpty()) return;
  TIEBitmap* from = layer->Bitmap->GetAlphaChannel();
  TIEBitmap* to = target->GetAlphaChannel();
  const int32_t w = target->Width();
  const int32_t h = target->Height();
  for (int32_t y = 0; y < h; ++y) {
    auto* d = static_cast<uint8_t*>(to->GetScanLine(y));
    // Positions come from the file: any 32-bit value.
    const int64_t sy = int64_t{y} - layer->PosY;
    if (sy < 0 || sy >= from->Height()) {
      std::fill(d, d + w, 0);
      continue;
    }
    const auto* s = static_cast<const uint8_t*>(from->GetScanLine(static_cast<int32_t>(sy)));
    for (int32_t x = 0; x < w; ++x) {
      const int64_t sx = int64_t{x} - layer->PosX;
      d[x] = sx >= 0 && sx < from->Width() ? s[sx] : 0;
    }
  }
}

}  // namespace

void ReadPSDMember(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, bool preview,
                   std::unique_ptr<TIEMask>&) {
  TIEPSDLayerList layers;
  ReadPSDStream(s, preview ? nullptr : b, p, r, false, &layers);
  if (preview || IEAborted(r)) return;
  if (layers.size() == 1 && !p.GetThumbnail()) TakeLayerAlpha(layers.front().get(), b);
}

// With an attached image view the PSD's layers become view layers (PSD_LoadLayers), replacing
// the view's (PSD_ReplaceLayers) or added to them.
void ReadPSDWithView(TIEViewLink* view, TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r) {
  if (!view || view->LayerCount() == 0) {
    std::unique_ptr<TIEMask> mask;
    return ReadPSDMember(s, b, p, r, false, mask);
  }
  if (p.PSD_LoadLayers && p.PSD_ReplaceLayers) {
    // The target may have been a layer just removed: load into what is the image now.
    view->RemoveAllLayersLink();
    b = view->GetImageBitmap();
  }
  TIEPSDLayerList layers;
  ReadPSDStream(s, b, p, r, p.PSD_LoadLayers, &layers);
  if (IEAborted(r) || !p.PSD_LoadLayers || layers.empty()) return;
  TIELayer* destination = p.PSD_ReplaceLayers ? view->GetLayer(0) : view->AddLayerLink();
  if (!destination) return;
  if (layers.front()->PosX != 0 || layers.front()->PosY != 0) {
    destination->ResetProperties();
    destination->Bitmap->Allocate(p.Width, p.Height, ie24RGB);
    destination->Bitmap->GetAlphaChannel()->Fill(0);
    destination = view->AddLayerLink();
  }
  for (size_t i = 0; i < layers.size() && destination; ++i) {
    if (i > 0) destination = view->AddLayerLink();
    if (destination) destination->CopyFrom(layers[i].get());
  }
}

// With an attached image view its layers are written, their drawing as the merged image.
void WritePSDWithView(TIEViewLink* view, TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r) {
  if (!view || view->LayerCount() == 0) return WritePSDStream(s, p, r, {}, b);
  std::vector<TIELayer*> layers;
  for (int32_t i = 0; i < view->LayerCount(); ++i) layers.push_back(view->GetLayer(i));
  TIEBitmap merged;
  view->RenderLayersToLink(&merged);
  merged.SetPixelFormat(layers.front()->Bitmap->PixelFormat());
  WritePSDStream(s, p, r, layers, &merged);
}

void WritePSDMember(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) {
  WritePSDStream(s, p, r, {}, b);
}
