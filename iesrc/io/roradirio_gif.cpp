// GIF frame composition: the frames of an animation up to the wanted one drawn, in order, on a
// picture of the logical screen's size, with the disposal of each frame applied before the next.
#include <algorithm>
#include <memory>

#include "iesrc/codecs/giffilter.h"
#include "iesrc/codecs/iecodec.h"
#include "iesrc/io/roradirio.h"
#include "platform/rtl/Numbers.h"

namespace {

struct TFrameRect {
  int32_t X = 0, Y = 0, W = 0, H = 0;
};

// The frame's pixels whose alpha is not 0 copied onto the accumulator. A GIF frame's alpha is 0
// or 255, so this is the blend by alpha, without the renderer's division by 256, which would
// take opaque pixels one level towards what lies below.
void DrawOpaque(TIEBitmap& frame, TIEBitmap& accumulator, int32_t x, int32_t y) {
  TIEBitmap* alpha = frame.HasAlphaChannel() ? frame.GetAlphaChannel() : nullptr;
  const int32_t w = std::min(frame.Width(), accumulator.Width() - x);
  const int32_t h = std::min(frame.Height(), accumulator.Height() - y);
  if (w <= 0) return;
  for (int32_t fy = 0; fy < h; ++fy) {
    const auto* src = static_cast<const uint8_t*>(frame.GetScanLine(fy));
    const auto* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(fy)) : nullptr;
    auto* dst = static_cast<uint8_t*>(accumulator.GetScanLine(y + fy)) + int64_t{x} * 3;
    for (int32_t fx = 0; fx < w; ++fx) {
      if (a && a[fx] == 0) continue;
      const TIEColorTriple c = frame.RowPixelAsRGB(src, fx);
      dst[fx * 3] = c.b;
      dst[fx * 3 + 1] = c.g;
      dst[fx * 3 + 2] = c.r;
    }
  }
}

class TGIFComposer {
 public:
  TGIFComposer(TIOParamsVals& params, TIEProgressRec& progress) : params_(params), progress_(progress) {}

  // Draws the frame (with its alpha channel) at its place; the accumulator grows to `w` x `h`.
  bool Compose(TIEBitmap& frame, int32_t w, int32_t h);
  TIEBitmap& Result() { return accumulator_; }

 private:
  double Background() const { return static_cast<double>(TripleToColor(params_.GIF_Background)); }

  TIOParamsVals& params_;
  TIEProgressRec& progress_;
  TIEBitmap accumulator_;
  TFrameRect previous_;
  uint8_t previousDisposal_ = 0;
};

bool TGIFComposer::Compose(TIEBitmap& frame, int32_t w, int32_t h) {
  const double background = Background();
  if (previousDisposal_ == 2 && accumulator_.Width() > 0 && previous_.W > 0 && previous_.H > 0) {
    const int32_t x2 = previous_.X + previous_.W - 1, y2 = previous_.Y + previous_.H - 1;
    accumulator_.FillRect(previous_.X, previous_.Y, x2, y2, background);
    accumulator_.GetAlphaChannel()->FillRect(previous_.X, previous_.Y, x2, y2, 0);
  }
  if (accumulator_.Width() == 0) {
    // The accumulator is held to the same limit as any frame.
    if (!IECheckImageSize("gif", w, h, 0, 0, progress_)) return false;
    // A small file may describe a large screen: each plane is filled once, with its own value.
    auto alpha = std::make_unique<TIEBitmap>();
    if (!accumulator_.Allocate(w, h, ie24RGB) || !alpha->Allocate(w, h, ie8g)) {
      IEFail(progress_, "out of memory");
      return false;
    }
    accumulator_.Fill(background);
    alpha->Fill(0);
    accumulator_.SetAlphaChannel(alpha.release());
  }
  if (accumulator_.PixelFormat() != ie24RGB) accumulator_.SetPixelFormat(ie24RGB);
  if (accumulator_.Width() < w || accumulator_.Height() < h) {
    const int32_t nw = std::max(w, accumulator_.Width()), nh = std::max(h, accumulator_.Height());
    if (!IECheckImageSize("gif", nw, nh, 0, 0, progress_)) return false;
    accumulator_.Resize(nw, nh, background, 255, 0, 0);
  }
  const int32_t x = params_.GIF_XPos, y = params_.GIF_YPos;
  const int32_t fw = frame.Width(), fh = frame.Height();
  DrawOpaque(frame, accumulator_, x, y);
  frame.MergeAlphaRectTo(&accumulator_, 0, 0, x, y, fw, fh);
  accumulator_.GetAlphaChannel()->SetFull(false);
  previous_ = {x, y, fw, fh};
  previousDisposal_ = params_.GIF_Action;
  params_.GIF_Action = 2;
  params_.GIF_XPos = 0;
  params_.GIF_YPos = 0;
  return true;
}

}  // namespace

int32_t ReadComposedGIF(TStream* stream, TIEBitmap* target, TIOParamsVals& params, TIEProgressRec& progress) {
  const int64_t start = stream->Position();
  const int32_t wanted = params.GIF_ImageIndex;
  // Frames before the wanted one report no progress of their own.
  TIEProgressRec frameProgress = progress;
  if (wanted >= 1) frameProgress.ProgressProc = nullptr;
  TGIFComposer composer(params, progress);
  int32_t count = 0;
  for (int32_t i = 0;; ++i) {
    stream->SetPosition(start);
    params.SetImageIndex(i);
    // Each pass reads the whole stream's comments again.
    params.GIF_Comments.Clear();
    TIEBitmap frame;
    std::unique_ptr<TIEMask> mask;
    ReadGIFStream(stream, &frame, count, false, mask, false, frameProgress, params);
    if (mask) {
      frame.GetAlphaChannel()->CopyFromTIEMask(mask.get());
      mask.reset();
    }
    if (IEAborted(progress)) break;
    const TIEPixelFormat format = frame.PixelFormat();
    const int32_t w = std::max(params.GIF_WinWidth, frame.Width());
    const int32_t h = std::max(params.GIF_WinHeight, frame.Height());
    TIEBitmap* result = &frame;
    if (count >= 2) {
      if (!composer.Compose(frame, w, h)) break;
      result = &composer.Result();
    }
    const bool last = i >= wanted || i + 1 >= count;
    if (count >= 1 && last) {
      // The picture is handed over, not copied, unless the target keeps its rows in a TBitmap.
      if (target->Location() == ieTBitmap) {
        target->Assign(result);
      } else {
        result->MoveDataTo(target);
        target->PaletteUsed = result->PaletteUsed;
      }
      target->SetPixelFormat(format);
    }
    if (progress.ProgressProc && count > 0) progress.ProgressProc(progress.Sender, Trunc(i * 100.0 / count));
    if (last) break;
  }
  params.SetImageIndex(wanted);
  return count;
}
