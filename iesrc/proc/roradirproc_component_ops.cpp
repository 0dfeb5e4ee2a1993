// Operations of the processing component on the whole canvas: clearing, canvas resizing,
// cropping, resampling and rotation.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "iesrc/proc/roradirproc.h"
#include "iesrc/proc/roradirproc_rotate_private.h"
#include "platform/rtl/Formats.h"
#include "platform/rtl/Numbers.h"

void TRoradIrProc::Clear() {
  if (!PrepareBitmap({})) return;
  if (AutoUndo) SaveUndoCaptioned("Clear", ieuImage);
  work_->Fill(static_cast<double>(Background()));
  ImageChanged();
  DoFinishWork();
}

void TRoradIrProc::ImageResize(int32_t newWidth, int32_t newHeight, int32_t horizontalAlign,
                               int32_t verticalAlign, uint8_t fillAlpha) {
  if (!PrepareBitmap({})) return;
  // A size the bitmap cannot take would leave everything as it is after an undo entry and events.
  if (newWidth <= 0 || newHeight <= 0) return;
  if (newWidth == work_->Width() && newHeight == work_->Height()) return;
  if (AutoUndo) {
    SaveUndoCaptioned("ImageResize " + std::to_string(newWidth) + "," + std::to_string(newHeight), ieuImage);
  }
  if (work_->Width() < 2 && work_->Height() < 2) Clear();
  if (fillAlpha < 255) work_->GetAlphaChannel();
  work_->Resize(newWidth, newHeight, static_cast<double>(Background()), fillAlpha, horizontalAlign, verticalAlign);
  ImageChanged();
  DoFinishWork();
}

void TRoradIrProc::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!PrepareBitmap({})) return;
  const int32_t width = work_->Width(), height = work_->Height();
  if (x1 == 0 && y1 == 0 && x2 == width - 1 && y2 == height - 1) return;
  // An inverted rectangle holds no pixel: there is nothing to crop to.
  if (x2 < x1 || y2 < y1) return;
  const int32_t w = SaturatingCast<int32_t>(int64_t{x2} - x1 + 1);
  const int32_t h = SaturatingCast<int32_t>(int64_t{y2} - y1 + 1);
  TIEBitmap cropped;
  if (!cropped.Allocate(w, h, work_->PixelFormat())) return;
  if (AutoUndo) SaveUndoCaptioned("Crop", ieuImage);
  work_->CopyPaletteTo(&cropped);
  work_->CopyRectTo(&cropped, x1, y1, 0, 0, w, h);
  // AssignImage keeps the alpha channel; it is cropped alike afterwards.
  work_->AssignImage(&cropped);
  if (work_->HasAlphaChannel()) {
    TIEBitmap* alpha = work_->GetAlphaChannel();
    TIEBitmap croppedAlpha;
    if (croppedAlpha.Allocate(w, h, ie8g)) {
      alpha->CopyRectTo(&croppedAlpha, x1, y1, 0, 0, w, h);
      alpha->AssignImage(&croppedAlpha);
    }
  }
  ImageChanged();
  DoFinishWork();
}

TRect OpaqueBounds(TIEBitmap* bitmap) {
  if (!bitmap) return Rect(0, 0, -1, -1);
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  if (!bitmap->HasAlphaChannel()) return Rect(0, 0, width - 1, height - 1);
  TIEBitmap* alpha = bitmap->GetAlphaChannel();
  // A channel kept by AssignImage may be smaller than its image: only what it covers counts.
  const int32_t w = std::min(width, alpha->Width()), h = std::min(height, alpha->Height());
  TRect r = Rect(width, height, -1, -1);
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(alpha->GetScanLine(y));
    const auto* first = std::find_if(row, row + w, [](uint8_t a) { return a != 0; });
    if (first == row + w) continue;
    const auto* last = row + w - 1;
    while (*last == 0) --last;
    r.Left = std::min(r.Left, static_cast<int32_t>(first - row));
    r.Right = std::max(r.Right, static_cast<int32_t>(last - row));
    r.Top = std::min(r.Top, y);
    r.Bottom = y;
  }
  alpha->UnmapRows();
  return r;
}

void TRoradIrProc::CropTransparentBorder() {
  if (!PrepareBitmap({})) return;
  const TRect bounds = OpaqueBounds(work_);
  // Nothing is opaque: cropping would keep no pixel.
  if (bounds.Right < bounds.Left || bounds.Bottom < bounds.Top) return;
  const bool autoUndo = AutoUndo;
  AutoUndo = false;
  try {
    CropToRect(bounds);
  } catch (...) {
    AutoUndo = autoUndo;
    throw;
  }
  AutoUndo = autoUndo;
}

void TRoradIrProc::Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter) {
  if (!PrepareBitmap({}) || work_->Width() == 0 || work_->Height() == 0) return;
  if (AutoUndo) {
    SaveUndoCaptioned("Resample " + std::to_string(newWidth) + "," + std::to_string(newHeight), ieuImage);
  }
  TIEBitmap resampled;
  ResampleTo(&resampled, newWidth, newHeight, filter);
  // Sizes that ResampleTo refuses leave no picture to take: the image stays.
  if (!resampled.IsEmpty()) work_->AssignBitmap(&resampled);
  ImageChanged();
  DoFinishWork();
}

void TRoradIrProc::ResampleTo(TIEBitmap* destination, int32_t newWidth, int32_t newHeight,
                              TResampleFilter filter) {
  if (!destination || destination == work_ || !PrepareBitmap({}) || work_->IsEmpty()) return;
  if (newWidth < 0 && newHeight < 0) return;
  const int64_t W = work_->Width(), H = work_->Height();
  // A width that follows the height uses the height as it will be, in 64 bits: (-1, 0) keeps
  // the image's own proportions.
  const int64_t givenHeight = newHeight == 0 ? H : std::abs(int64_t{newHeight});
  int64_t w = newWidth == -1 ? W * givenHeight / H : newWidth == 0 ? W : std::abs(int64_t{newWidth});
  w = std::max<int64_t>(w, 1);
  int64_t h = newHeight == -1 ? H * w / W : givenHeight;
  h = std::max<int64_t>(h, 1);
  if (!destination->Allocate(SaturatingCast<int32_t>(w), SaturatingCast<int32_t>(h), work_->PixelFormat())) return;
  TIEProgressRec progress = MakeProgressRec();
  ResampleBitmap(work_, destination, filter, &progress);
  DoFinishWork();
}

void TRoradIrProc::Rotate(double angle, uint8_t antialias, int32_t antialiasMode, TColor background) {
  if (angle == 0 || !PrepareBitmap({}) || work_->IsEmpty()) return;
  if (background == -1) background = Background();
  TIEProgressRec progress = MakeProgressRec();
  const TIEPixelFormat format = work_->PixelFormat();
  TIEBitmap* alpha = work_->HasAlphaChannel() ? work_->GetAlphaChannel() : nullptr;
  // Both turns are made aside and taken only when both exist: an image turned without its alpha
  // channel (or the reverse) would lose the transparency at the next update of a view.
  TIEBitmap image;
  auto turnedAlpha = std::make_unique<TIEBitmap>();
  bool ok = false;
  if (antialias != 1 || (format != ie24RGB && format != ie1g)) {
    RotateInto(work_, &image, background, &progress, angle);
    ok = !image.IsEmpty();
    if (ok && alpha) {
      RotateInto(alpha, turnedAlpha.get(), 0, nullptr, angle);
      ok = !turnedAlpha->IsEmpty();
    }
  } else if (antialiasMode != 0 && !IsMultipleOf90(angle) && format == ie24RGB) {
    const TIEColorTriple t = IEColorToTriple(background);
    const uint8_t bg[3] = {t.b, t.g, t.r}, clear = 0;
    const int32_t mode = antialiasMode == 2 ? 2 : 1;
    ok = rotate::InterpolatedInto(work_, &image, bg, mode, &progress, angle);
    if (ok && alpha) ok = rotate::InterpolatedInto(alpha, turnedAlpha.get(), &clear, mode, nullptr, angle);
  } else {
    ok = image.AssignImage(work_) && rotate::ShearInPlace(&image, true, &progress, IEColorToTriple(background), angle);
    if (ok && alpha) {
      ok = turnedAlpha->AssignImage(alpha) &&
           (format == ie1g ? rotate::Gray8NearestInPlace(turnedAlpha.get(), 0, angle)
                           : rotate::Gray8ShearInPlace(turnedAlpha.get(), true, 0, nullptr, angle));
    }
  }
  if (!ok) return;
  if (AutoUndo) SaveUndoCaptioned("Rotate " + FloatToStr(angle), ieuImage);
  if (!work_->AssignImage(&image)) return;
  if (alpha) work_->SetAlphaChannel(turnedAlpha.release());
  ImageChanged();
  DoFinishWork();
}
