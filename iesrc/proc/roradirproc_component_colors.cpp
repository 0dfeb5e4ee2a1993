// Colour operations of the processing component: grey, and the reductions to 1 bit or to a
// palette's colours.
#include <algorithm>
#include <string>

#include "iesrc/proc/roradirproc.h"

void TRoradIrProc::ConvertToGray() {
  TIEBitmap* bitmap = nullptr;
  TIEMask* mask = nullptr;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The empty format set accepts any format, so the undo entry and the events still happen when
  // the test below skips the conversion.
  if (!BeginImageOperation({}, "ConvertToGray", bitmap, x1, y1, x2, y2, mask)) return;
  if (bitmap->PixelFormat() == ie24RGB) {
    TIEProgressRec progress = MakeProgressRec();
    // Only the work area changes; under a selection mask, bitmap is the copy of the mask's box
    // that EndImageOperation writes back.
    ConvertToGrayRect(bitmap, x1, y1, x2, y2, &progress);
  }
  EndImageOperation(bitmap, mask);
  DoFinishWork();
}

void TRoradIrProc::ConvertTo(int32_t colorCount, int32_t method) {
  // The whole image is converted, not a work area; a bitmap that is not ie24RGB and cannot be
  // converted to it stops everything here, before any undo entry.
  if (!PrepareBitmap({ie24RGB})) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertTo " + std::to_string(colorCount), ieuImage);
  TIEProgressRec progress = MakeProgressRec();
  // A count of 2, 0 or below goes to 1 bit, 300 to a palette of 256 at most; 2000 changes no pixel
  // but still saves undo and fires the events.
  if (colorCount < 3) {
    if (method == 0) {
      OrderedDitherTo1Bit(work_, &progress);
    } else {
      ThresholdTo1Bit(work_, -1, &progress);
    }
  } else if (colorCount <= 1024) {
    QuantizeInPlace(work_, colorCount, nullptr, &progress);
  }
  ImageChanged();
  DoFinishWork();
}

void TRoradIrProc::ConvertToPalette(int32_t colorCount, TIEColorTriple* palette, int32_t method) {
  if (colorCount < 1 || !PrepareBitmap({ie24RGB})) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertToPalette", ieuImage);
  TIEProgressRec progress = MakeProgressRec();
  if (colorCount < 3) {
    if (method == 0) {
      OrderedDitherTo1Bit(work_, &progress);
    } else {
      ThresholdTo1Bit(work_, -1, &progress);
    }
    // A palette of one entry has room for black only.
    const TIEColorTriple blackWhite[2] = {{0, 0, 0}, {255, 255, 255}};
    // A colorCount of 1 writes black alone; 2 writes black, then white.
    if (palette) std::copy(blackWhite, blackWhite + colorCount, palette);
  } else if (colorCount <= 1024) {
    QuantizeInPlace(work_, colorCount, palette, &progress);
  }
  ImageChanged();
  DoFinishWork();
}
