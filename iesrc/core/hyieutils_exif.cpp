// EXIF blocks: recognising one, and the orientation fix-up that brings a stored picture upright.
#include <cstring>

#include "iesrc/core/hyieutils.h"

namespace {

// Exact quarter turn (positive: counter-clockwise) of the image and of its alpha channel, which
// the shear rotation leaves alone.
void Turn(TIEBitmap* bitmap, double angle) {
  RequireProcessing(ProcessingHooks().RotateByShear)(bitmap, false, nullptr, TIEColorTriple{0, 0, 0}, angle);
  if (bitmap->HasAlphaChannel()) {
    RequireProcessing(ProcessingHooks().RotateGray8ByShear)(bitmap->GetAlphaChannel(), false, 0, nullptr, angle);
  }
}

// A mirror (0) or an upside-down turn (1).
void Flip(TIEBitmap* bitmap, int32_t direction) { RequireProcessing(ProcessingHooks().FlipBitmap)(bitmap, direction); }

}  // namespace

void ApplyExifOrientation(TIEBitmap* bitmap, int32_t orientation) {
  if (!bitmap || bitmap->IsEmpty()) return;
  switch (orientation) {
    case 2:  // mirrored
      Flip(bitmap, 0);
      break;
    case 3:  // upside down
      Flip(bitmap, 1);
      Flip(bitmap, 0);
      break;
    case 4:  // upside down and mirrored
      Flip(bitmap, 1);
      break;
    case 5:  // stored transposed: the first row is the left column
      Turn(bitmap, -90);
      Flip(bitmap, 0);
      break;
    case 6:  // the first row is the right column
      Turn(bitmap, -90);
      break;
    case 7:  // stored transversed: the first row is the right column, read bottom-up
      Turn(bitmap, 90);
      Flip(bitmap, 0);
      break;
    case 8:  // the first row is the left column, read bottom-up
      Turn(bitmap, 90);
      break;
    default:
      break;
  }
}

bool IsExifBlock(const void* block, int64_t size) {
  static constexpr char Signature[] = "Exif";  // with its zero
  return block && size >= static_cast<int64_t>(sizeof Signature) &&
         std::memcmp(block, Signature, sizeof Signature) == 0;
}
