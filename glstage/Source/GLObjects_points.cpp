// Point clouds and their point parameters.
#include <algorithm>

#include "glstage/Source/GLObjects.h"
#include "glstage/Source/Platform/OpenGL1x.h"
#include "platform/rtl/Streams.h"

// ---------------------------------------------------------------------------------------------------
// TGLPointParameters
// ---------------------------------------------------------------------------------------------------

TGLPointParameters::TGLPointParameters(TPersistent* owner) : TGLUpdateAbleObject(owner) {
  // The attenuation starts at (1, 0, 0, 0). Apply hands its first three components to GL, and (1,
  // 0, 0) is also the value UnApply puts back.
  distanceAttenuation_ = std::make_unique<TGLCoordinates3>(this, TVector{1, 0, 0, 0}, ckVector);
}

TGLPointParameters::~TGLPointParameters() = default;

void TGLPointParameters::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  NotifyChange(this);
}

// Shared by the three size setters. A negative value is clamped to 0 before the equality test, so
// SetMinSize(-3) on a field that is already 0 changes nothing and sends no notification.
void TGLPointParameters::SetSize(float& field, float value) {
  if (value < 0) value = 0;
  if (value == field) return;
  field = value;
  NotifyChange(this);
}

void TGLPointParameters::SetMinSize(float value) { SetSize(minSize_, value); }
void TGLPointParameters::SetMaxSize(float value) { SetSize(maxSize_, value); }
void TGLPointParameters::SetFadeTresholdSize(float value) { SetSize(fadeTresholdSize_, value); }

// Copies the three sizes and the attenuation and leaves enabled_ as it was. A source of any other
// type goes to the base class.
void TGLPointParameters::Assign(const TPersistent* source) {
  const auto* src = dynamic_cast<const TGLPointParameters*>(source);
  if (src == nullptr) {
    TGLUpdateAbleObject::Assign(source);
    return;
  }
  minSize_ = src->minSize_;
  maxSize_ = src->maxSize_;
  fadeTresholdSize_ = src->fadeTresholdSize_;
  distanceAttenuation_->Assign(src->distanceAttenuation_.get());
}

// True as soon as any size differs from 0, 128 or 1, which are the same values UnApply writes back
// into GL.
bool TGLPointParameters::PointParamsStored() const {
  return minSize_ != 0 || maxSize_ != 128 || fadeTresholdSize_ != 1;
}

// Writes the three floats raw and back to back, in the order min, max, fade threshold.
// ReadPointParams expects exactly this layout.
void TGLPointParameters::WritePointParams(TStream* stream) const {
  const float sizes[3] = {minSize_, maxSize_, fadeTresholdSize_};
  stream->WriteBuffer(sizes, sizeof sizes);
}

// Reads the layout WritePointParams produces and stores it straight into the fields, with no
// clamping and no change notification.
void TGLPointParameters::ReadPointParams(TStream* stream) {
  float sizes[3];
  stream->ReadBuffer(sizes, sizeof sizes);
  minSize_ = sizes[0];
  maxSize_ = sizes[1];
  fadeTresholdSize_ = sizes[2];
}

void TGLPointParameters::Apply() {
  // Does nothing unless the parameters are enabled and the ARB point-parameters extension is
  // present. UnApply tests the same two conditions, so each Apply is matched by its UnApply.
  if (!enabled_ || !GL_ARB_point_parameters) return;
  glPointParameterfARB(GL_POINT_SIZE_MIN_ARB, minSize_);
  glPointParameterfARB(GL_POINT_SIZE_MAX_ARB, maxSize_);
  glPointParameterfARB(GL_POINT_FADE_THRESHOLD_SIZE_ARB, fadeTresholdSize_);
  glPointParameterfvARB(GL_POINT_DISTANCE_ATTENUATION_ARB, distanceAttenuation_->AsVector().data());
}

// Sets GL to fixed defaults rather than restoring whatever state was there before Apply.
void TGLPointParameters::UnApply() {
  if (!enabled_ || !GL_ARB_point_parameters) return;
  glPointParameterfARB(GL_POINT_SIZE_MIN_ARB, 0);
  glPointParameterfARB(GL_POINT_SIZE_MAX_ARB, 128);
  glPointParameterfARB(GL_POINT_FADE_THRESHOLD_SIZE_ARB, 1);
  const float attenuation[3] = {1, 0, 0};
  glPointParameterfvARB(GL_POINT_DISTANCE_ATTENUATION_ARB, attenuation);
}

// ---------------------------------------------------------------------------------------------------
// TGLPoints
// ---------------------------------------------------------------------------------------------------

TGLPoints::TGLPoints(TPersistent* owner) : TGLImmaterialSceneObject(owner) {
  // The cloud is drawn directly each time rather than from a compiled list, and it is exempt from
  // visibility culling. SetStatic can later take sfDirectDraw away.
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw, sfNoVisibilityCulling});
  positions_ = std::make_unique<TAffineVectorList>();
  // A new cloud holds one point at the origin and no colours, so it draws a single white point.
  positions_->Add(TAffineVector{0, 0, 0});
  colors_ = std::make_unique<TVectorList>();
  pointParameters_ = std::make_unique<TGLPointParameters>(this);
}

TGLPoints::~TGLPoints() = default;

void TGLPoints::SetNoZWrite(bool value) {
  if (value == noZWrite_) return;
  noZWrite_ = value;
  StructureChanged();
}

void TGLPoints::SetStatic(bool value) {
  if (value == static_) return;
  static_ = value;
  // A static cloud drops sfDirectDraw so that it can be drawn from a compiled list.
  // StructureChanged makes the switch take effect in either direction.
  if (value)
    SetStyleFlags(StyleFlags() - TGLStyleFlags{sfDirectDraw});
  else
    SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw});
  StructureChanged();
}

void TGLPoints::SetSize(float value) {
  if (value == size_) return;
  size_ = value;
  StructureChanged();
}

void TGLPoints::SetStyle(TGLPointStyle value) {
  if (value == style_) return;
  style_ = value;
  StructureChanged();
}

// Copies size, style, positions and colours, then lets the base class copy the rest. noZWrite_,
// static_ and the point parameters are not copied here.
void TGLPoints::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLPoints*>(source)) {
    size_ = src->size_;
    style_ = src->style_;
    positions_->Assign(src->positions_.get());
    colors_->Assign(src->colors_.get());
    StructureChanged();
  }
  TGLImmaterialSceneObject::Assign(source);
}

void TGLPoints::BuildList(TRenderContextInfo& rci) {
  (void)rci;
  // An empty cloud returns before touching any GL state.
  int32_t n = positions_->Count();
  if (n == 0) return;
  // Checked before any state changes, so a failure leaves none behind.
  Assert(style_ <= psSquareAdditive);
  const int32_t colorCount = colors_->Count();
  // No colours means white and one colour applies to every point. More colours give one colour per
  // point, and then only as many points are drawn as there are colours: 10 positions and 4 colours
  // draw 4 points.
  if (colorCount == 0) {
    glColor4f(1, 1, 1, 1);
  } else if (colorCount == 1) {
    glColor4fv(colors_->Items(0).data());
  } else {
    glColorPointer(4, GL_FLOAT, 0, colors_->List());
    glEnableClientState(GL_COLOR_ARRAY);
    n = std::min(colorCount, n);
  }
  // The enable bits cover the lighting, point smoothing, alpha test and blend switched below.
  // Depth mask and alpha function are not part of GL_ENABLE_BIT, so they are reset by hand after
  // drawing.
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_LIGHTING);
  glVertexPointer(3, GL_FLOAT, 0, positions_->List());
  glEnableClientState(GL_VERTEX_ARRAY);
  if (noZWrite_) glDepthMask(GL_FALSE);
  glPointSize(size_);
  pointParameters_->Apply();
  // Arrays are locked only when the compiled-vertex-array extension is present and there are more
  // than 64 points. The same flag decides the unlock after drawing.
  const bool locked = GL_EXT_compiled_vertex_array && n > 64;
  if (locked) glLockArraysEXT(0, n);
  switch (style_) {
    case psSquare: glDisable(GL_BLEND); break;
    // Round points are smoothed and keep only fragments with alpha above 0.5, which gives a
    // hard-edged disc without blending.
    case psRound:
      glEnable(GL_POINT_SMOOTH);
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(GL_GREATER, 0.5f);
      glDisable(GL_BLEND);
      break;
    // The smooth styles drop only fully transparent fragments and blend. The additive styles use
    // GL_ONE as the destination factor, so overlapping points add up.
    case psSmooth:
      glEnable(GL_POINT_SMOOTH);
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(GL_NOTEQUAL, 0);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case psSmoothAdditive:
      glEnable(GL_POINT_SMOOTH);
      glEnable(GL_ALPHA_TEST);
      glAlphaFunc(GL_NOTEQUAL, 0);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case psSquareAdditive:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    default: Assert(false);
  }
  glDrawArrays(GL_POINTS, 0, n);
  if (locked) glUnlockArraysEXT();
  pointParameters_->UnApply();
  if (noZWrite_) glDepthMask(GL_TRUE);
  glDisableClientState(GL_VERTEX_ARRAY);
  if (colorCount > 1) glDisableClientState(GL_COLOR_ARRAY);
  glPopAttrib();
  // Left at GL_GREATER, 0 after the pop, whatever it was before the draw.
  glAlphaFunc(GL_GREATER, 0);
}
