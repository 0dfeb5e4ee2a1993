// The picture of a picture object or of a memo's background: the crossed placeholder, the border
// and the stretched table bitmap, onto the target or into the picture layer.
#include <algorithm>
#include <memory>
#include <vector>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/ievect.h"
#include "iesrc/views/ievect_draw_private.h"

using namespace vectdraw;

void TRoradIrVect::DrawObjectPicture(TVectObject& o, TVectDrawState& s) {
  TIEBitmap* picture = o.BitmapIndex >= 0 ? TableBitmap(o.BitmapIndex) : nullptr;
  if (!picture || picture->IsEmpty()) {
    // The placeholder goes through the plain canvas: the diagonals and the rectangle.
    TCanvas* c = s.Target->Canvas();
    const TBrushStyle oldStyle = c->Brush()->Style();
    c->MoveTo(s.X1, s.Y1);
    c->LineTo(s.X2, s.Y2);
    c->MoveTo(s.X2, s.Y1);
    c->LineTo(s.X1, s.Y2);
    c->Brush()->SetStyle(bsClear);
    c->Rectangle(s.X1, s.Y1, SatAdd(s.X2, 1), SatAdd(s.Y2, 1));
    c->Brush()->SetStyle(oldStyle);
    WidenDrawnRect(o, s.X1, s.Y1);
    WidenDrawnRect(o, SatAdd(s.X2, 1), SatAdd(s.Y2, 1));
    return;
  }
  const int32_t l = std::min(s.X1, s.X2e), r = std::max(s.X1, s.X2e);
  const int32_t t = std::min(s.Y1, s.Y2e), b = std::max(s.Y1, s.Y2e);
  WidenDrawnRect(o, l, t);
  WidenDrawnRect(o, r, b);
  const int32_t dw = r - l, dh = b - t;
  if (dw <= 0 || dh <= 0) return;
  const TResampleFilter filter = moveResizing_ ? rfNone : BitmapResampleFilter;
  const int32_t opacity = std::clamp(o.Transparency, 0, 255);
  // The frame lies inside the box, w pixels wide, opaque in the picture layer's alpha.
  const int32_t w = std::max(s.PenWidth, 1);
  const TRect sides[4] = {{l, t, r, std::min(t + w, b)},
                          {l, std::max(b - w, t), r, b},
                          {l, t, std::min(l + w, r), b},
                          {std::max(r - w, l), t, r, b}};
  if (s.PictureLayer) {
    // Copied again for its alpha, the picture would cover the frame the colour pass drew.
    std::vector<std::unique_ptr<TIEBitmap>> frame;
    if (s.DrawingAlpha && o.BitmapBorder)
      for (const TRect& side : sides) {
        frame.push_back(std::make_unique<TIEBitmap>(side.Right - side.Left, side.Bottom - side.Top, ie24RGB));
        s.PictureLayer->CopyRectTo(frame.back().get(), side.Left, side.Top, 0, 0, side.Right - side.Left,
                                   side.Bottom - side.Top);
      }
    picture->StretchRectTo(s.PictureLayer, l, t, dw, dh, 0, 0, picture->Width(), picture->Height(), filter,
                           static_cast<uint8_t>(opacity));
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i]->CopyRectTo(s.PictureLayer, 0, 0, sides[i].Left, sides[i].Top, sides[i].Right - sides[i].Left,
                           sides[i].Bottom - sides[i].Top);
  } else {
    picture->RenderToTBitmapEx(s.Target, nullptr, nullptr, nullptr, nullptr, l, t, dw, dh, 0, 0, picture->Width(),
                               picture->Height(), true, false, opacity, filter, true, 0);
    s.Target->PixelsChanged();
  }
  if (!o.BitmapBorder) return;
  TCanvas* c = s.Target->Canvas();
  const TBrush saved = *c->Brush();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(o.PenColor);
  for (const TRect& side : sides) c->FillRect(side);
  *c->Brush() = saved;
  if (s.PictureLayer) {
    TIEBitmap* alpha = s.PictureLayer->GetAlphaChannel();
    for (const TRect& side : sides)
      if (side.Right > side.Left && side.Bottom > side.Top)
        alpha->FillRect(side.Left, side.Top, side.Right - 1, side.Bottom - 1, 255);
  }
}
