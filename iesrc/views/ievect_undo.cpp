// Object undo: snapshots of the object block, in the view's own list or in the processing
// component's undo.
#include "iesrc/proc/roradirproc_component.h"
#include "iesrc/views/ievect.h"

void TRoradIrVect::SaveObjUndo() {
  if (ObjUndoLimit <= 0) return;
  auto snapshot = std::make_unique<TMemoryStream>();
  SaveObjectsToStream(snapshot.get());
  while (!undo_.empty() && static_cast<int32_t>(undo_.size()) >= ObjUndoLimit) undo_.erase(undo_.begin());
  undo_.push_back(std::move(snapshot));
  if (GetOnSaveUndo()) GetOnSaveUndo()(this, ieuObject);
}

void TRoradIrVect::SaveObjUndoIfAuto() {
  autoUndoSaved_ = ObjAutoUndo;
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == ieumSeparated) SaveObjUndo();
  else GetProc()->SaveUndo(ieuObject);
}

void TRoradIrVect::DropLastObjUndo() {
  if (!autoUndoSaved_) return;
  autoUndoSaved_ = false;
  if (ObjUndoMode == ieumSeparated) {
    if (!undo_.empty()) undo_.pop_back();
    return;
  }
  // Sources are indexed from the oldest entry, removal counts from the newest: the gesture's own
  // entry is the newest object entry.
  TRoradIrProc* proc = GetProc();
  const int32_t count = proc->UndoCount();
  for (int32_t i = count - 1; i >= 0; --i)
    if (proc->GetUndoSource(i) == ieuObject) {
      proc->ClearUndoAt(count - 1 - i);
      return;
    }
}

void TRoradIrVect::ClearObjUndo() { undo_.clear(); }
