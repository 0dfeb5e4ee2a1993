// The dummy cube with its wire cube and amalgamated list, the plane and the sprite; the start-up
// registration of the stock objects.
#include "glstage/Source/GLObjects.h"

#include <cmath>

#include "glstage/Source/GLMesh.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/OpenGL1x.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace {

TAffineVector Affine(const TVector& v) { return {v.X, v.Y, v.Z}; }

// The depth mask off for the lifetime of the object when asked; on again afterwards.
class DepthWriteOff {
 public:
  // Depth writes are turned off only when asked, and the destructor turns them back on. An early
  // return or an exception therefore cannot leave the depth mask off.
  explicit DepthWriteOff(bool active) : active_(active) {
    if (active_) glDepthMask(GL_FALSE);
  }
  ~DepthWriteOff() {
    if (active_) glDepthMask(GL_TRUE);
  }
  // Copying is deleted so that the mask is restored only once.
  DepthWriteOff(const DepthWriteOff&) = delete;
  DepthWriteOff& operator=(const DepthWriteOff&) = delete;

 private:
  bool active_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Wire cube
// ---------------------------------------------------------------------------------------------------

void WireCubeBuildList(TRenderContextInfo& rci, bool stippled, float size, const TVector& color) {
  // These attribute groups cover lighting, line smoothing, stipple, blending, line width, colour
  // material and the current colour, so glPopAttrib undoes everything set below.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glEnable(GL_LINE_SMOOTH);
  if (stippled) {
    glEnable(GL_LINE_STIPPLE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With factor 1, the 0xCCCC pattern alternates two pixels off and two on along the line.
    glLineStipple(1, 0xCCCC);
  }
  glLineWidth(1);
  if (rci.StateCache != nullptr) rci.StateCache->ResetMaterialColors();
  // Lighting is off, so the edges take the colour given to glColor4fv directly.
  glColorMaterial(GL_FRONT, GL_EMISSION);
  glEnable(GL_COLOR_MATERIAL);
  glColor4fv(color.data());
  // The cube is centred on the origin. A size of 2 puts its corners at ±1.
  const float s = size * 0.5f;
  const float m = -s;
  // This strip traces all four edges of the +X face, then five more edges, for 9 connected edges.
  glBegin(GL_LINE_STRIP);
  glVertex3f(s, m, m);
  glVertex3f(s, s, m);
  glVertex3f(s, s, s);
  glVertex3f(s, m, s);
  glVertex3f(s, m, m);
  glVertex3f(m, m, m);
  glVertex3f(m, m, s);
  glVertex3f(m, s, s);
  glVertex3f(m, s, m);
  glVertex3f(s, s, m);
  glEnd();
  // These three pairs add the remaining edges, 12 in all.
  glBegin(GL_LINES);
  glVertex3f(s, s, s);
  glVertex3f(m, s, s);
  glVertex3f(m, m, m);
  glVertex3f(m, s, m);
  glVertex3f(s, m, s);
  glVertex3f(m, m, s);
  glEnd();
  glPopAttrib();
}

// ---------------------------------------------------------------------------------------------------
// TGLDummyCube
// ---------------------------------------------------------------------------------------------------

TGLDummyCube::TGLDummyCube(TPersistent* owner) : TGLCameraInvariantObject(owner) {
  // Direct drawing is added to the style flags the base class sets.
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw});
  // Any change to the edge colour is a structure change, so the wire cube is rebuilt in the new
  // colour.
  edgeColor_ = std::make_unique<TGLColor>(this, TVector{1, 1, 1, 1}, [this](TObject*) { StructureChanged(); });
}

TGLDummyCube::~TGLDummyCube() = default;

void TGLDummyCube::SetCubeSize(float value) {
  if (value == cubeSize_) return;
  cubeSize_ = value;
  StructureChanged();
}

void TGLDummyCube::SetEdgeColor(const TGLColor* value) {
  // Passing the object's own colour is ignored. Any other colour is copied in, and the copy fires
  // the colour's change handler.
  if (value != edgeColor_.get()) edgeColor_->Assign(value);
}

void TGLDummyCube::SetVisibleAtRunTime(bool value) {
  if (value == visibleAtRunTime_) return;
  visibleAtRunTime_ = value;
  StructureChanged();
}

void TGLDummyCube::SetAmalgamate(bool value) {
  if (value == amalgamate_) return;
  amalgamate_ = value;
  // While amalgamating, the flag for resetting states after rendering is set. Turning amalgamation
  // off drops the compiled list and clears that flag.
  if (value) {
    SetStyleFlags(StyleFlags() + TGLStyleFlags{sfResetStatesAfterRender});
  } else {
    amalgamationList_.reset();
    SetStyleFlags(StyleFlags() - TGLStyleFlags{sfResetStatesAfterRender});
  }
  // The base class is called directly because the list is already dropped when disabling, and no
  // list exists yet when enabling.
  TGLCameraInvariantObject::StructureChanged();
}

void TGLDummyCube::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLDummyCube*>(source)) {
    SetCubeSize(src->cubeSize_);
    edgeColor_->SetColor(src->edgeColor_->Color());
    SetVisibleAtRunTime(src->visibleAtRunTime_);
    // The three setters notify only on a real change, so NotifyChange is sent here regardless. The
    // base Assign then runs for every source.
    NotifyChange(this);
  }
  TGLCameraInvariantObject::Assign(source);
}

TVector TGLDummyCube::BarycenterAbsolutePosition() {
  // A cube with no children reports its own absolute position.
  if (Count() == 0) return AbsolutePosition();
  // The barycenter is the mean of the children's barycenters, each found recursively, summed in
  // long double. Children at x 0 and 4 give x 2.
  long double x = 0, y = 0, z = 0, w = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const TVector p = Children(i)->BarycenterAbsolutePosition();
    x += p.X;
    y += p.Y;
    z += p.Z;
    w += p.W;
  }
  const long double n = Count();
  return {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n), static_cast<float>(w / n)};
}

TVector TGLDummyCube::AxisAlignedDimensionsUnscaled() const {
  // The absolute value keeps the half size positive even for a negative cube size.
  const float half = std::fabs(cubeSize_) * 0.5f;
  return {half, half, half, 0};
}

// A dummy cube never reports a ray hit.
bool TGLDummyCube::RayCastIntersect(const TVector&, const TVector&, TVector*, TVector*) { return false; }

void TGLDummyCube::BuildList(TRenderContextInfo& rci) {
  // The wire cube is built only when visibleAtRunTime_ is set, and it is always stippled.
  if (visibleAtRunTime_) WireCubeBuildList(rci, true, cubeSize_, edgeColor_->Color());
}

void TGLDummyCube::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  // A visibility handler that returns false skips both the cube and its children.
  if (OnVisibilityDetermination && !OnVisibilityDetermination(this, rci)) return;
  // This renders normally when amalgamation is off, or when an enclosing dummy cube is already
  // compiling its list, so lists are never nested.
  if (!amalgamate_ || rci.Amalgamating) {
    TGLCameraInvariantObject::DoRender(rci, renderSelf, renderChildren);
    return;
  }
  if (!amalgamationList_) amalgamationList_ = std::make_unique<TGLListHandle>();
  // The cube and all its children are compiled into one list on first use. Later frames only call
  // it until a structure change drops it.
  if (amalgamationList_->Handle() == 0) {
    amalgamationList_->AllocateHandle();
    Assert(amalgamationList_->Handle() != 0, "Handle=0 for " + ClassName());
    glNewList(amalgamationList_->Handle(), GL_COMPILE);
    // Amalgamating is raised while compiling so that nested amalgamating cubes render straight
    // into this list.
    rci.Amalgamating = true;
    try {
      TGLCameraInvariantObject::DoRender(rci, renderSelf, renderChildren);
    } catch (...) {
      rci.Amalgamating = false;
      glEndList();
      // A half-compiled list would stand for the group until the next structure change.
      amalgamationList_->DestroyHandle();
      throw;
    }
    rci.Amalgamating = false;
    glEndList();
  }
  // This runs on both the first frame and later ones; on the first frame the list was just
  // compiled with GL_COMPILE, which does not draw.
  glCallList(amalgamationList_->Handle());
}

void TGLDummyCube::StructureChanged() {
  // Any structure change in the cube or its children invalidates the compiled group, which is
  // rebuilt on the next render.
  if (amalgamate_) amalgamationList_.reset();
  TGLCameraInvariantObject::StructureChanged();
}

// ---------------------------------------------------------------------------------------------------
// TGLPlane
// ---------------------------------------------------------------------------------------------------

TGLPlane::TGLPlane(TPersistent* owner) : TGLStageObject(owner) {
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw});
}

namespace {

template <class T>
void SetAndRestructure(TGLBaseSceneObject* object, T& field, T value) {
  // An equal value changes nothing. Any other value forces a structure change, so the plane's list
  // is rebuilt.
  if (field == value) return;
  field = value;
  object->StructureChanged();
}

}  // namespace

void TGLPlane::SetWidth(float value) { SetAndRestructure(this, width_, value); }
void TGLPlane::SetHeight(float value) { SetAndRestructure(this, height_, value); }
void TGLPlane::SetXOffset(float value) { SetAndRestructure(this, xOffset_, value); }
void TGLPlane::SetYOffset(float value) { SetAndRestructure(this, yOffset_, value); }
// The scopes are capped at 1 from above only. Values below 1 are stored as given.
void TGLPlane::SetXScope(float value) { SetAndRestructure(this, xScope_, value > 1 ? 1.0f : value); }
void TGLPlane::SetYScope(float value) { SetAndRestructure(this, yScope_, value > 1 ? 1.0f : value); }
void TGLPlane::SetXTiles(uint32_t value) { SetAndRestructure(this, xTiles_, value); }
void TGLPlane::SetYTiles(uint32_t value) { SetAndRestructure(this, yTiles_, value); }
void TGLPlane::SetStyle(TPlaneStyles value) { SetAndRestructure(this, style_, value); }

void TGLPlane::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLPlane*>(source)) {
    width_ = src->width_;
    height_ = src->height_;
  }
  TGLStageObject::Assign(source);
}

TVector TGLPlane::AxisAlignedDimensionsUnscaled() const {
  return {std::fabs(width_) * 0.5f, std::fabs(height_) * 0.5f, 0, 0};
}

bool TGLPlane::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint,
                                TVector* intersectNormal) {
  const TVector start = AbsoluteToLocal(PointMake(Affine(rayStart)));
  const TVector dir = AbsoluteToLocal(VectorMake(Affine(rayVector), 0));
  // The ray must head towards the plane from the side it starts on.
  if (start.Z >= 0 ? !(dir.Z < 0) : !(dir.Z > 0)) return false;
  // t has the opposite sign to the direction, so subtracting t·dir moves forward along the ray.
  // For start z 2 and dir z -1, t is -2, and x = start.X + 2·dir.X.
  const long double t = static_cast<long double>(start.Z) / dir.Z;
  const float x = static_cast<float>(start.X - t * dir.X);
  const float y = static_cast<float>(start.Y - t * dir.Y);
  // The hit must lie inside the rectangle, edges included.
  if (!(width_ * 0.5f >= std::fabs(x) && height_ * 0.5f >= std::fabs(y))) return false;
  if (intersectPoint != nullptr) *intersectPoint = LocalToAbsolute(PointMake(x, y, 0));
  if (intersectNormal != nullptr) {
    *intersectNormal = AbsoluteDirection();
    // The normal is flipped for rays that start on the -Z side, so it faces back toward the ray's
    // origin.
    if (start.Z < 0) NegateVector(*intersectNormal);
  }
  return true;
}

std::unique_ptr<TGLSilhouette> TGLPlane::GenerateSilhouette(const TGLSilhouetteParameters& parameters) {
  const float w = width_ * 0.5f, h = height_ * 0.5f;
  auto silhouette = std::make_unique<TGLSilhouette>();
  // The four corners run counter-clockwise from (+w,+h) when seen from +Z. The edge indices close
  // the loop, and the cap is split into two triangles.
  silhouette->Vertices().AddPoint(w, h, 0);
  silhouette->Vertices().AddPoint(w, -h, 0);
  silhouette->Vertices().AddPoint(-w, -h, 0);
  silhouette->Vertices().AddPoint(-w, h, 0);
  silhouette->Indices().Add(0, 1);
  silhouette->Indices().Add(1, 2);
  silhouette->Indices().Add(2, 3);
  silhouette->Indices().Add(3, 0);
  if (parameters.CappingRequired) {
    silhouette->CapIndices().Add(0, 1, 2);
    silhouette->CapIndices().Add(2, 3, 0);
  }
  return silhouette;
}

void TGLPlane::BuildList(TRenderContextInfo& rci) {
  (void)rci;
  glNormal3fv(ZVector.data());
  float s0, s1, t0, t1;
  // In tiled mode the texture spans xTiles·xScope from the offset; for example 3 tiles at scope 1
  // with offset 0.5 give s from 0.5 to 3.5. Otherwise it spans 0 to the scope.
  if (style_.Contains(psTileTexture)) {
    s0 = xOffset_;
    s1 = static_cast<float>(static_cast<long double>(xTiles_) * xScope_ + xOffset_);
    t0 = yOffset_;
    t1 = static_cast<float>(static_cast<long double>(yTiles_) * yScope_ + yOffset_);
  } else {
    s0 = 0;
    s1 = xScope_;
    t0 = 0;
    t1 = yScope_;
  }
  DepthWriteOff depth(NoZWrite);
  const float w = width_ * 0.5f, h = height_ * 0.5f;
  // A single quad spans the whole plane with the corner texture coordinates, whatever the tile
  // counts.
  if (style_.Contains(psSingleQuad)) {
    glBegin(GL_QUADS);
    xglTexCoord2f(s1, t1);
    glVertex2f(w, h);
    xglTexCoord2f(s0, t1);
    glVertex2f(-w, h);
    xglTexCoord2f(s0, t0);
    glVertex2f(-w, -h);
    xglTexCoord2f(s1, t0);
    glVertex2f(w, -h);
    glEnd();
    return;
  }
  const long double xTiles = xTiles_, yTiles = yTiles_;
  const long double width = width_, height = height_, ds = s1 - s0, dt = t1 - t0;
  // Each of the yTiles_ rows is one triangle strip, and a count of 0 draws nothing. For width 4
  // and 2 x-tiles, the columns fall at x -2, 0 and 2.
  for (uint32_t r = 1; r <= yTiles_; ++r) {
    const auto yBottom = static_cast<float>((r - 1) * height / yTiles - h);
    const auto yTop = static_cast<float>(r * height / yTiles - h);
    const auto tBottom = static_cast<float>(t0 + (r - 1) * dt / yTiles);
    const auto tTop = static_cast<float>(t0 + r * dt / yTiles);
    glBegin(GL_TRIANGLE_STRIP);
    for (uint32_t c = 0; c <= xTiles_; ++c) {
      const auto x = static_cast<float>(c * width / xTiles - w);
      const auto s = static_cast<float>(s0 + c * ds / xTiles);
      // The top vertex is emitted before the bottom one at each column. This keeps the strip's
      // triangles facing +Z, matching the normal.
      xglTexCoord2f(s, tTop);
      glVertex2f(x, yTop);
      xglTexCoord2f(s, tBottom);
      glVertex2f(x, yBottom);
    }
    glEnd();
  }
}

// ---------------------------------------------------------------------------------------------------
// TGLSprite
// ---------------------------------------------------------------------------------------------------

TGLSprite::TGLSprite(TPersistent* owner) : TGLStageObject(owner) {
  // Culling is switched off for the sprite together with direct drawing.
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw, sfNoVisibilityCulling});
}

namespace {

template <class T>
void SetAndNotify(TGLBaseSceneObject* object, T& field, T value) {
  if (field == value) return;
  field = value;
  // A sprite setter sends only NotifyChange, not a structure change.
  object->NotifyChange(object);
}

}  // namespace

void TGLSprite::SetWidth(float value) { SetAndNotify(this, width_, value); }
void TGLSprite::SetHeight(float value) { SetAndNotify(this, height_, value); }
void TGLSprite::SetRotation(float value) { SetAndNotify(this, rotation_, value); }
// The alpha is clamped to the range 0 to 1 before it is compared with the stored value.
void TGLSprite::SetAlphaChannel(float value) { SetAndNotify(this, alphaChannel_, std::clamp(value, 0.0f, 1.0f)); }

void TGLSprite::SetNoZWrite(bool value) {
  // These flags notify even when the value is unchanged.
  noZWrite_ = value;
  NotifyChange(this);
}

void TGLSprite::SetMirrorU(bool value) {
  mirrorU_ = value;
  NotifyChange(this);
}

void TGLSprite::SetMirrorV(bool value) {
  mirrorV_ = value;
  NotifyChange(this);
}

void TGLSprite::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLSprite*>(source)) {
    width_ = src->width_;
    height_ = src->height_;
    rotation_ = src->rotation_;
    alphaChannel_ = src->alphaChannel_;
    noZWrite_ = src->noZWrite_;
  }
  TGLStageObject::Assign(source);
}

TVector TGLSprite::AxisAlignedDimensionsUnscaled() const {
  const float halfWidth = std::fabs(width_) * 0.5f;
  // Z takes the half width as well as X.
  return {halfWidth, std::fabs(height_) * 0.5f, halfWidth, 0};
}

void TGLSprite::BuildList(TRenderContextInfo& rci) {
  // The material alpha is set only when it differs from 1 and a state cache is present.
  if (alphaChannel_ != 1 && rci.StateCache != nullptr) rci.StateCache->SetMaterialAlpha(GL_FRONT, alphaChannel_);
  DepthWriteOff depth(noZWrite_);
  // The columns of the model-view's rotation part are the viewer's right, up and back directions
  // seen in object space.
  TMatrix mv;
  glGetFloatv(GL_MODELVIEW_MATRIX, mv.data());
  TAffineVector vx{mv[0][0], mv[1][0], mv[2][0]};
  TAffineVector vy{mv[0][1], mv[1][1], mv[2][1]};
  // The viewer's right and up axes are scaled to half the size, so the quad is width by height and
  // always faces the camera.
  vx = VectorScale(VectorNormalize(vx), width_ * 0.5f);
  vy = VectorScale(VectorNormalize(vy), height_ * 0.5f);
  // Without mirroring, the corner at +right +up gets (1,1). Mirroring U swaps s between 0 and 1 at
  // each corner, and mirroring V does the same for t.
  const float sa = mirrorU_ ? 1.0f : 0.0f, sb = 1 - sa;
  const float ta = mirrorV_ ? 1.0f : 0.0f, tb = 1 - ta;
  const bool rotated = rotation_ != 0;
  if (rotated) {
    glPushMatrix();
    // The rotation axis is the third column, the viewing direction, so the sprite spins in the
    // screen plane. The push and pop keep the matrix unchanged for later objects.
    glRotatef(rotation_, mv[0][2], mv[1][2], mv[2][2]);
  }
  glBegin(GL_QUADS);
  xglTexCoord2f(sb, tb);
  glVertex3fv(VectorAdd(vx, vy).data());
  xglTexCoord2f(sa, tb);
  glVertex3fv(VectorSubtract(vy, vx).data());
  xglTexCoord2f(sa, ta);
  glVertex3fv(VectorNegate(VectorAdd(vx, vy)).data());
  xglTexCoord2f(sb, ta);
  glVertex3fv(VectorSubtract(vx, vy).data());
  glEnd();
  if (rotated) glPopMatrix();
}

// ---------------------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------------------

namespace {

// The same list drives registration and unregistration, so the two always match.
const TPersistentClass* const kObjectClasses[] = {&TGLSphere::StaticClass(), &TGLCube::StaticClass(),
                                                  &TGLPlane::StaticClass(), &TGLSprite::StaticClass(),
                                                  &TGLDummyCube::StaticClass(), &TGLMesh::StaticClass(),
                                                  &TGLPoints::StaticClass(), &TGLLines::StaticClass()};

}  // namespace

void InitGLObjects() {
  // Each of the eight stock classes is registered by its class record.
  for (const TPersistentClass* c : kObjectClasses) RegisterClass(*c);
}

void DoneGLObjects() {
  for (const TPersistentClass* c : kObjectClasses) UnRegisterClass(*c);
}
