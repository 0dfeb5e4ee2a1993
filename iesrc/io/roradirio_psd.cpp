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
    const int32_t sy = y - layer->PosY;
    if (sy < 0 || sy >= from->Height()) {
      std::fill(d, d + w, 0);
      continue;
    }
    const auto* s = static_cast<const uint8_t*>(from->GetScanLine(sy));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = x - layer->PosX;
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

void WritePSDMember(TStream* s, TIEBitmap* b, TIOParamsVals& p, TIEProgressRec& r, TIEMask*) {
  WritePSDStream(s, p, r, {}, b);
}
