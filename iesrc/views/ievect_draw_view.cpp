// The objects in the view: the back buffer, the grips of the selection, the paint, and burning the
// objects into a bitmap.
#include <algorithm>
#include <memory>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/hyieutils_dialogs.h"
#include "iesrc/views/ievect.h"
#include "iesrc/views/ievect_draw_private.h"

using namespace vectdraw;

void TRoradIrVect::DrawBackBuffer(TIEBitmap* bitmap, bool boxes, bool background, const TRect* clip) {
  TRoradIrView::DrawBackBuffer(bitmap, boxes, background, clip);
  // Only the frames of the screen get the objects: rendering layers into a bitmap leaves them out.
  if (HideObjects || !boxes) return;
  if (TBitmap* vcl = bitmap->GetVclBitmap()) DrawObjectsOnBackBuffer(vcl);
}

// Resets drawnCount_ and wraps the back buffer so that DrawObjects can draw on it. The order
// matters: objects are drawn first, then the grips, then the polyline points, so the grips and
// points stay on top of the objects they belong to.
void TRoradIrVect::DrawObjectsOnBackBuffer(TBitmap* backBuffer) {
  drawnCount_ = 0;
  TIEBitmap wrapped;
  wrapped.EncapsulateTBitmap(backBuffer, false);
  DrawObjects(&wrapped, false, -3, ObjAntialias, backBuffer);
  DrawGrips(backBuffer);
  DrawPolylinePoints(backBuffer);
}

// Does nothing when the selection or the target is empty. A grip image that is present and not
// empty replaces the shapes. Otherwise ObjGripShape 1 gives circles and any other value gives
// squares. Either shape spans ObjGripSize on each side of the grip point.
void TRoradIrVect::DrawGrips(TBitmap* target) {
  if (selection_.empty() || target->Empty()) return;
  TIECanvas canvas(target->Canvas(), true, ObjAntialias);
  TIEPen* pen = canvas.Pen();
  TIEBrush* brush = canvas.Brush();
  const TGraphic* image = ObjGripImage.Graphic();
  if (image && image->Empty()) image = nullptr;
  const int32_t g = ObjGripSize;
  // This is a lambda and not a single setup step because the centre-grip diamond sets the pen
  // width to 1, and the grip pen has to be applied again after it.
  auto setGripPen = [&] {
    pen->SetColor(ObjGripPen.Color());
    pen->SetWidth(static_cast<float>(ObjGripPen.Width()));
    pen->SetStyle(ObjGripPen.Style());
    pen->SetMode(ObjGripPen.Mode());
    pen->SetTransparency(180);
    brush->SetColor(ObjGripBrush.Color());
    brush->SetStyle(ObjGripBrush.Style());
    brush->SetTransparency(180);
  };
  setGripPen();
  auto grip = [&](int32_t x, int32_t y) {
    if (image) {
      canvas.Handle()->Draw(x - image->Width() / 2, y - image->Height() / 2, image);
    } else if (ObjGripShape == 1) {
      canvas.Ellipse(x - g, y - g, x + g, y + g);
    } else {
      canvas.Rectangle(x - g, y - g, x + g, y + g);
    }
  };
  for (int32_t h : selection_) {
    TVectObject* o = GetObject(h);
    if (!o || !(o->Style & vosSelectable)) continue;
    const int32_t x1 = BitmapToViewX(o->X1), y1 = BitmapToViewY(o->Y1);
    const int32_t x2 = BitmapToViewX(o->X2), y2 = BitmapToViewY(o->Y2);
    // An angle gets one grip for each placed point; a point whose x is -1000000 has not been
    // placed yet.
    if (o->Kind == vokAngle) {
      for (const TPoint& p : o->AnglePoints)
        if (p.X != -1000000) grip(BitmapToViewX(p.X), BitmapToViewY(p.Y));
    } else {
      grip(x1, y1);
      grip(x2, y2);
      // Line kinds have only their two end grips. Every other kind also gets the two remaining
      // corners and the four side midpoints. The midpoints are summed in 64 bits so that adding
      // two large view coordinates cannot overflow.
      if (o->Kind != vokLine && o->Kind != vokRuler && o->Kind != vokLabelLine) {
        const int32_t mx = static_cast<int32_t>((int64_t{x1} + x2) / 2);
        const int32_t my = static_cast<int32_t>((int64_t{y1} + y2) / 2);
        grip(x2, y1);
        grip(x1, y2);
        grip(mx, y1);
        grip(mx, y2);
        grip(x1, my);
        grip(x2, my);
      }
    }
    if (ObjCenterGrip) {
      const int32_t cx = static_cast<int32_t>((int64_t{x1} + x2) / 2);
      const int32_t cy = static_cast<int32_t>((int64_t{y1} + y2) / 2);
      pen->SetWidth(1);
      canvas.MoveTo(cx, cy - g);
      canvas.LineTo(cx + g, cy);
      canvas.LineTo(cx, cy + g);
      canvas.LineTo(cx - g, cy);
      canvas.LineTo(cx, cy - g);
      setGripPen();
    }
  }
}

// Burns the objects into the image bitmap itself, then repaints the view and reports that the
// image changed.
void TRoradIrVect::CopyObjectsToBitmap(bool antialias) {
  DrawObjectsToBitmap(GetImageBitmap(), antialias, -3);
  Update();
  ImageChanged();
}

// Saves supersample_ and fastDrawing_, forces full-quality drawing, and lets the Restore
// destructor put both flags back on every return path.
void TRoradIrVect::DrawObjectsToBitmap(TIEBitmap* bitmap, bool antialias, int32_t handle) {
  if (!bitmap || bitmap->IsEmpty()) return;
  const bool supersample = supersample_, fast = fastDrawing_;
  if (antialias) supersample_ = true;
  fastDrawing_ = false;
  struct Restore {
    TRoradIrVect* v;
    bool supersample, fast;
    ~Restore() {
      v->supersample_ = supersample;
      v->fastDrawing_ = fast;
    }
  } restore{this, supersample, fast};
  // A 24-bit bitmap that is already held as a TBitmap is drawn on directly, with no copy.
  if (bitmap->PixelFormat() == ie24RGB && bitmap->Location() == ieTBitmap) {
    DrawObjects(bitmap, true, handle, antialias, bitmap->GetVclBitmap());
    return;
  }
  // Other formats and storages are drawn on through a 24-bit TBitmap copy.
  const TIEPixelFormat format = bitmap->PixelFormat();
  const TIELocation location = bitmap->Location();
  TIEBitmap work;
  work.SetLocation(ieMemory);
  if (!work.AssignImage(bitmap) || work.IsEmpty() || !work.ConvertToPixelFormat(ie24RGB) ||
      !work.SetLocation(ieTBitmap) || !work.GetVclBitmap())
    return;
  DrawObjects(&work, true, handle, antialias, work.GetVclBitmap());
  work.SetLocation(ieMemory);
  // If any step up to here fails, the method returns and the target bitmap is left unchanged.
  if (!work.ConvertToPixelFormat(format)) return;
  // The alpha channel is copied out before AssignImage replaces the image, and it is attached
  // again afterwards.
  std::unique_ptr<TIEBitmap> alpha;
  if (bitmap->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(bitmap->GetAlphaChannel());
  }
  if (!bitmap->AssignImage(&work)) return;
  if (bitmap->Location() != location) bitmap->SetLocation(location);
  if (alpha) bitmap->SetAlphaChannel(alpha.release());
}

void TRoradIrVect::SetForceDrawFlag(bool value) {
  supersample_ = value;
  Update();
}

// The first paint while the primary button is down starts the timer and turns on fast drawing.
// TimerTick stops the timer, and drops fast drawing with a full update, once the button is
// released.
void TRoradIrVect::Paint() {
  const bool down = PrimaryButtonDown ? PrimaryButtonDown() : IsPrimaryMouseButtonDown();
  if (!vectTimer_->isActive() && !fastDrawing_ && down) {
    vectTimer_->start();
    fastDrawing_ = true;
  }
  TRoradIrView::Paint();
  if (NoFilterCounter() <= 0) ReshowMeasureHint();
}
