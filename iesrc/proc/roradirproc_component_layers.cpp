// Undo snapshots of an image view's layers: every layer record in one memory stream (the current
// layer's bitmap with it for ieuFullLayer), restored by layer identity.
#include <algorithm>
#include <cstring>

#include "iesrc/proc/roradirproc.h"

TIEOffscreenViewFactory& OffscreenViewFactory() {
  static TIEOffscreenViewFactory factory;
  return factory;
}

std::unique_ptr<TObject> TRoradIrProc::CaptureLayers(TIEUndoSource source) {
  if (!view_ || view_->LayerCount() == 0) return nullptr;
  auto stream = std::make_unique<TMemoryStream>();
  const int32_t current = view_->CurrentLayer();
  for (int32_t i = 0; i < view_->LayerCount(); ++i) {
    view_->GetLayer(i)->SaveToStream(stream.get(), source == ieuFullLayer && i == current);
  }
  return stream;
}

void TRoradIrProc::RestoreLayers(TStream* snapshot) {
  if (!view_ || view_->LayerCount() == 0) return;
  snapshot->SetPosition(0);
  const int64_t size = snapshot->Size();
  // Each record starts with its length and the layer's identity.
  constexpr int64_t kLead = 20;
  while (size - snapshot->Position() >= kLead) {
    const int64_t start = snapshot->Position();
    int32_t length = 0;
    std::array<uint8_t, 16> id{};
    snapshot->ReadBuffer(&length, 4);
    snapshot->ReadBuffer(id.data(), 16);
    if (length < kLead || length > size - start) break;
    for (int32_t i = 0; i < view_->LayerCount(); ++i) {
      TIELayer* layer = view_->GetLayer(i);
      if (layer->Id != id) continue;
      snapshot->SetPosition(start);
      try {
        layer->LoadFromStream(snapshot);
      } catch (const Exception&) {
        // A record that does not read leaves the rest of the snapshot to be tried.
      }
      break;
    }
    snapshot->SetPosition(start + length);
  }
  view_->Update();
}

TIEBitmap* TRoradIrProc::ImageUndoTarget(const TIEBitmap* snapshot) {
  if (!view_ || view_->LayerCount() == 0 || snapshot->UndoTag < 0) return work_;
  const int32_t index = std::min(std::max(snapshot->UndoTag, 0), view_->LayerCount() - 1);
  TIEBitmap* bitmap = view_->GetLayer(index)->Bitmap;
  return bitmap ? bitmap : work_;
}
