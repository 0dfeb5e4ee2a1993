// The layer and object files of the I/O component: the layers file goes into an image view's
// layers, or is flattened into the target by a view of its own.
#include "iesrc/io/roradirio.h"

#include "iesrc/codecs/iecodec.h"

// Runs a load of the stream as format id into a scratch bitmap, through a component built with a
// null argument, then copies the pixel and minimum-byte counts out of the claim notes and returns
// whether anything was noted.
bool RasterStreamClaim(TStream* stream, TIEFormatId id, int64_t& pixels, int64_t& minimumBytes) {
  TIEBitmap scratch;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&scratch);
  TIEClaimNotes notes;
  io.LoadFromStreamFormat(stream, id);
  pixels = notes.Pixels;
  minimumBytes = notes.MinimumBytes;
  return notes.Noted;
}

// Only fiLYR is read here: IEV and combined ids go to LoadFromFileObjects, and any other id
// refuses. An attached view that already holds layers takes the file itself; otherwise a throwaway
// offscreen view reads and flattens it, and only its image reaches the target.
void TRoradIrIO::LoadFromFileObjectsLayers(const std::string& fileName, TIEFormatId formatId) {
  if (formatId == fiIEV || formatId == fiALL) return LoadFromFileObjects(fileName, formatId);
  if (formatId != fiLYR) return Refuse();
  // Cleared first so that the view's own error text is used below only when nothing else set one
  // during the load.
  lastError_.clear();
  Finished([&] {
    aborting_ = true;
    if (view_ && view_->LayerCount() > 0) {
      aborting_ = !view_->LoadLayersFromFile(fileName);
      if (aborting_ && lastError_.empty()) lastError_ = view_->LayersLoadError();
    } else {
      if (!CheckTargetBitmap()) return;
      // Without a view factory the message is set but aborting_ stays true, so the load still
      // counts as failed.
      if (!OffscreenViewFactory()) {
        lastError_ = "a layers file needs the image views to be read, and this program has none";
        return;
      }
      std::unique_ptr<TIEViewLink> view = OffscreenViewFactory()();
      if (!view) return;
      if (!view->LoadLayersFromFile(fileName)) {
        lastError_ = view->LayersLoadError();
        return;
      }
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
  // Stream loads need an attached view in both cases, and layers need that view to hold layers
  // already.
  if ((formatId == fiIEV || formatId == fiALL) && stream && view_) {
    Finished([&] {
      aborting_ = !view_->LoadObjectsLink(stream, formatId == fiALL);
      params_->FileName.clear();
      params_->FileType = formatId;
      UpdateAttached();
    });
    return;
  }
  if (formatId != fiLYR || !stream || !view_ || view_->LayerCount() == 0) return Refuse();
  Finished([&] {
    aborting_ = !view_->LoadLayersFromStream(stream);
    params_->FileName.clear();
    params_->FileType = fiLYR;
    UpdateAttached();
  });
}

void TRoradIrIO::LoadFromFileObjects(const std::string& fileName, TIEFormatId formatId) {
  Finished([&] {
    aborting_ = true;
    const bool combined = formatId == fiALL;
    if (view_) {
      aborting_ = !view_->LoadObjectsFileLink(fileName, combined);
    } else {
      // Failures in this branch return with aborting_ still true and no message of their own.
      if (!CheckTargetBitmap() || !OffscreenViewFactory()) return;
      std::unique_ptr<TIEViewLink> view = OffscreenViewFactory()();
      if (!view || !view->LoadObjectsFileLink(fileName, combined)) return;
      if (combined) view->FlattenLayers();
      view->DrawObjectsToImageLink(true);
      target_->Assign(view->GetImageBitmap());
      // The page under the objects is fully transparent; the picture is the objects on white.
      if (!combined) target_->RemoveAlphaChannel(false, clWhite);
      aborting_ = false;
    }
    params_->FileName = fileName;
    params_->FileType = formatId;
    UpdateAttached();
  });
}
