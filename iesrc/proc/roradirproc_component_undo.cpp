// Undo and redo of the processing component: snapshots of the present state by source, the two
// bounded stacks, and restoring an entry.
#include "iesrc/proc/roradirproc.h"

// Returns a snapshot for the source, or null when the source matches no branch, the save fails, or
// for an image the working bitmap is missing or under 2 pixels in either side. A selection with no
// view falls through to the final source test and also gives null. Selection and object snapshots
// are memory streams, layer snapshots come from CaptureLayers, and image snapshots are TIEBitmap
// copies.
std::unique_ptr<TObject> TRoradIrProc::Capture(TIEUndoSource source) {
  if (source == ieuSelection && view_) {
    auto stream = std::make_unique<TMemoryStream>();
    if (view_->SaveSelectionLink(*stream)) return stream;
    return nullptr;
  }
  if (source == ieuLayer || source == ieuFullLayer) return CaptureLayers(source);
  if (source == ieuObject || source == ieuObjectsAndLayers) {
    auto stream = std::make_unique<TMemoryStream>();
    if (view_ && view_->SaveObjectsLink(stream.get(), source == ieuObjectsAndLayers)) return stream;
    return nullptr;
  }
  if (source != ieuImage) {
    return nullptr;
  }
  if (!work_ || work_->Width() < 2 || work_->Height() < 2) return nullptr;
  auto snapshot = std::make_unique<TIEBitmap>();
  // With a threshold of 0 a snapshot in ieFile always keeps its rows in a temporary file.
  snapshot->MinFileSize = 0;
  snapshot->SetLocation(snapshotLocation_);
  if (!snapshot->AssignBitmap(work_)) return nullptr;
  // The layer a snapshot came from, when the view has layers.
  snapshot->UndoTag = view_ && view_->LayerCount() > 0 ? view_->CurrentLayer() : -1;
  return snapshot;
}

// Removes entries from the front (oldest) until the stack is under UndoLimit, then appends, so the
// newest entry is always at the back. With a limit of 0 the loop empties the stack and the entry
// is still pushed.
void TRoradIrProc::Push(Stack& stack, std::unique_ptr<TObject> snapshot, TIEUndoSource source) {
  const size_t limit = static_cast<size_t>(std::max(UndoLimit, 0));
  while (!stack.empty() && stack.size() >= limit) stack.erase(stack.begin());
  stack.push_back(Entry{std::move(snapshot), source, {}});
  // Only undo pushes are counted; SaveUndoCaptioned compares this counter to tell whether its own
  // call pushed.
  if (&stack == &undo_) ++undoPushes_;
}

// Nothing happens while UndoLimit is 0 or less. A failed capture pushes nothing, but OnSaveUndo is
// still raised with the source.
void TRoradIrProc::SaveUndo(TIEUndoSource source) {
  if (UndoLimit <= 0) return;
  if (source == ieuImage && !PrepareBitmap({})) return;
  if (auto snapshot = Capture(source)) Push(undo_, std::move(snapshot), source);
  if (OnSaveUndo) OnSaveUndo(this, source);
}

// Same steps as SaveUndo but onto the redo stack, and no event is raised.
void TRoradIrProc::SaveRedo(TIEUndoSource source) {
  if (UndoLimit <= 0) return;
  if (source == ieuImage && !PrepareBitmap({})) return;
  if (auto snapshot = Capture(source)) Push(redo_, std::move(snapshot), source);
}

void TRoradIrProc::SaveUndoCaptioned(const std::string& caption, TIEUndoSource source) {
  if (!PrepareBitmap({}) || work_->Width() < 2 || work_->Height() < 2) return;
  const uint64_t before = undoPushes_;
  SaveUndo(source);
  // The caption is set only when this call pushed, so a failed capture never relabels an older
  // entry.
  if (undoPushes_ != before && !undo_.empty()) undo_.back().Caption = caption;
}

// The branch is picked by the entry's source. A snapshot whose dynamic type does not fit that
// source is ignored. Streams are rewound before loading because an entry stays on its stack and
// can be restored again.
void TRoradIrProc::Restore(const Entry& entry) {
  if (entry.Source == ieuSelection) {
    if (auto* stream = dynamic_cast<TMemoryStream*>(entry.Snapshot.get()); stream && view_) {
      stream->SetPosition(0);
      view_->LoadSelectionLink(*stream);
    }
    return;
  }
  if (entry.Source == ieuLayer || entry.Source == ieuFullLayer) {
    if (auto* stream = dynamic_cast<TStream*>(entry.Snapshot.get())) RestoreLayers(stream);
    return;
  }
  if (entry.Source == ieuObject || entry.Source == ieuObjectsAndLayers) {
    if (auto* stream = dynamic_cast<TStream*>(entry.Snapshot.get()); stream && view_) {
      stream->SetPosition(0);
      view_->LoadObjectsLink(stream, entry.Source == ieuObjectsAndLayers);
    }
    return;
  }
  if (entry.Source != ieuImage) return;
  auto* snapshot = dynamic_cast<TIEBitmap*>(entry.Snapshot.get());
  if (!snapshot) return;
  ImageUndoTarget(snapshot)->AssignBitmap(snapshot);
  ImageChanged();
}

// The position counts back from the newest entry. With 3 entries, position 0 restores undo_[2] and
// position 2 restores undo_[0]. The redo snapshot is taken before Restore, so it holds the state
// being replaced. The undo entry itself is not removed.
void TRoradIrProc::UndoAt(int32_t position, bool saveRedo) {
  if (!PrepareBitmap({})) return;
  const int32_t count = UndoCount();
  if (position < 0 || position >= count) return;
  const Entry& entry = undo_[static_cast<size_t>(count - position - 1)];
  if (saveRedo) SaveRedo(entry.Source);
  Restore(entry);
}

// Same newest-first position as UndoAt. The redo entry is restored but stays on the stack.
void TRoradIrProc::RedoAt(int32_t position) {
  if (!PrepareBitmap({})) return;
  const int32_t count = RedoCount();
  if (position < 0 || position >= count) return;
  Restore(redo_[static_cast<size_t>(count - position - 1)]);
}

// Drops only the newest redo entry.
void TRoradIrProc::DiscardRedo() {
  if (!redo_.empty()) redo_.pop_back();
}

void TRoradIrProc::ClearAllUndo() {
  for (Entry& entry : undo_) entry.Snapshot.reset();
  undo_.clear();
}

void TRoradIrProc::ClearAllRedo() {
  for (Entry& entry : redo_) entry.Snapshot.reset();
  redo_.clear();
}

void TRoradIrProc::ClearUndoAt(int32_t position) {
  const int32_t count = UndoCount();
  if (position < 0 || position >= count) return;
  // Position is newest-first, as in UndoAt: position 0 erases the back entry.
  undo_.erase(undo_.begin() + (count - position - 1));
}

// Unlike the At methods, this index counts from the oldest entry: index 0 is the front of the
// stack.
TIEUndoSource TRoradIrProc::GetUndoSource(int32_t index) const {
  if (index < 0 || index >= UndoCount()) return ieuUnknown;
  return undo_[static_cast<size_t>(index)].Source;
}

std::string TRoradIrProc::GetUndoCaption(int32_t index) const {
  if (index < 0 || index >= UndoCount()) return {};
  return undo_[static_cast<size_t>(index)].Caption;
}
