// The layer and object files of the I/O component: the layers file goes into an image view's
// layers, or is flattened into the target by a view of its own.
#include "iesrc/io/roradirio.h"

void TRoradIrIO::LoadFromFileObjectsLayers(const std::string& fileName, TIEFormatId formatId) {
  if (formatId != fiLYR) return Refuse();
  Finished([&] {
    aborting_ = true;
    if (view_ && view_->LayerCount() > 0) {
      aborting_ = !view_->LoadLayersFromFile(fileName);
    } else {
      if (!CheckTargetBitmap() || !OffscreenViewFactory()) return;
      std::unique_ptr<TIEViewLink> view = OffscreenViewFactory()();
      if (!view || !view->LoadLayersFromFile(fileName)) return;
      view->FlattenLayers();
      target_->Assign(view->GetImageBitmap());
      aborting_ = false;
    }
    params_->FileName = fileName;
    params_->FileType = fiLYR;
    UpdateAttached();
  });
}

void TRoradIrIO::LoadFromStreamObjectsLayers(TStream* stream, TIEFormatId formatId) {
  if (formatId != fiLYR || !stream || !view_ || view_->LayerCount() == 0) return Refuse();
  Finished([&] {
    aborting_ = !view_->LoadLayersFromStream(stream);
    params_->FileName.clear();
    params_->FileType = fiLYR;
    UpdateAttached();
  });
}
