// The undo ring: whole model states with their height maps, stepped through by Undo and Redo.
#include <cstring>

#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"

namespace {

constexpr size_t kHeightBytes = sizeof(UndoRing::Heights[0]);

void Restore(UndoRing& ring, SculptModel& m, uint8_t* heights, PrimKind& kind) {
  kind = RestoreSnapshot(ring.Entries[ring.Current], m);
  std::memcpy(heights, ring.Heights[ring.Current], kHeightBytes);
  SetModelSize(m);
}

}  // namespace

std::unique_ptr<UndoRing> NewUndoRing() {
  auto ring = std::make_unique<UndoRing>();
  std::memset(static_cast<void*>(ring.get()), 0, sizeof(UndoRing));
  return ring;
}

void TakeSnapshot(const SculptModel& m, PrimKind kind, UndoSnapshot& entry) {
  entry.Stitch = m.Stitch;
  entry.SizeIndex = m.SizeIndex;
  entry.SelCount = m.SelCount;
  entry.Kind = kind;
  entry.ScThickness0 = Settings.ScThickness0;
  entry.ScThickness1 = Settings.ScThickness1;
  // The entry's own size, so the positions never run past the 1285 that the largest size uses.
  int32_t cols, rows;
  GridSizeOfIndex(m.SizeIndex, cols, rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int i = r * cols + c;
      entry.Points[i] = m.Points[c][r];
      entry.RefPoints[i] = m.RefPoints[c][r];
      entry.Selected[i] = m.Selected[c][r];
    }
}

PrimKind RestoreSnapshot(const UndoSnapshot& entry, SculptModel& m) {
  m.Stitch = entry.Stitch;
  m.SizeIndex = entry.SizeIndex;
  GridSizeOfIndex(m.SizeIndex, m.Cols, m.Rows);
  for (int r = 0; r < m.Rows; ++r)
    for (int c = 0; c < m.Cols; ++c) {
      const int i = r * m.Cols + c;
      m.Points[c][r] = entry.Points[i];
      m.RefPoints[c][r] = entry.RefPoints[i];
      m.Selected[c][r] = entry.Selected[i];
    }
  m.SelCount = entry.SelCount;
  Settings.ScThickness0 = entry.ScThickness0;
  Settings.ScThickness1 = entry.ScThickness1;
  return entry.Kind;
}

void UndoInit(UndoRing& ring, const SculptModel& m, PrimKind kind, const uint8_t* heights) {
  std::memset(ring.Valid, 0, sizeof(ring.Valid));
  ring.Current = 0;
  ring.Newest = 0;
  TakeSnapshot(m, kind, ring.Entries[0]);
  std::memcpy(ring.Heights[0], heights, kHeightBytes);
}

void UndoPush(UndoRing& ring, const SculptModel& m, PrimKind kind, const uint8_t* heights) {
  const int32_t oldNewest = ring.Newest;
  const bool branched = ring.Current != oldNewest;
  ring.Current = (ring.Current + 1) % kUndoEntries;
  ring.Newest = ring.Current;
  // A push after undos ends the redo branch. Its entries stay in the ring until pushes overwrite
  // them, and after a wrap Undo would walk into them from behind: mark them, and the entry after
  // the old newest (now the oldest one left), as entries no Undo steps out of.
  if (branched && ring.Current != oldNewest) {
    const int32_t last = (oldNewest + 1) % kUndoEntries;
    for (int32_t e = (ring.Current + 1) % kUndoEntries;; e = (e + 1) % kUndoEntries) {
      ring.Valid[e] = 0;
      if (e == last) break;
    }
  }
  TakeSnapshot(m, kind, ring.Entries[ring.Current]);
  std::memcpy(ring.Heights[ring.Current], heights, kHeightBytes);
  ring.Valid[ring.Current] = 1;
}

PrimKind UndoBack(UndoRing& ring, SculptModel& m, uint8_t* heights) {
  ring.Current = (ring.Current + kUndoEntries - 1) % kUndoEntries;
  PrimKind kind;
  Restore(ring, m, heights, kind);
  return kind;
}

PrimKind UndoForward(UndoRing& ring, SculptModel& m, uint8_t* heights) {
  ring.Current = (ring.Current + 1) % kUndoEntries;
  PrimKind kind;
  Restore(ring, m, heights, kind);
  return kind;
}

bool UndoPossible(const UndoRing& ring) {
  return ring.Valid[ring.Current] == 1 && (ring.Current + kUndoEntries - 1) % kUndoEntries != ring.Newest;
}

bool RedoPossible(const UndoRing& ring) {
  return ring.Valid[(ring.Current + 1) % kUndoEntries] == 1 && ring.Current != ring.Newest;
}
