// The box, the quadric base and the sphere.
#include <cmath>

#include "glstage/Source/GLObjects.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/OpenGL1x.h"
#include "glstage/Source/Platform/XOpenGL.h"
#include "platform/rtl/Streams.h"

namespace {

// Drops the W component of a homogeneous vector.
TAffineVector Affine(const TVector& v) { return {v.X, v.Y, v.Z}; }

// Common setter: an equal value is ignored, and any other value is stored and followed by
// StructureChanged on the object.
template <class T>
void SetAndRestructure(TGLBaseSceneObject* object, T& field, T value) {
  if (field == value) return;
  field = value;
  object->StructureChanged();
}

// One face of the box: its normal and four corners (texture coordinate, signs of the position),
// counter-clockwise seen from outside.
struct TCubeCorner {
  float S, T;
  int8_t X, Y, Z;
};
// One table entry holds the part flag that enables the face, its outward normal and its corners in
// drawing order.
struct TCubeFace {
  TCubePart Part;
  TAffineVector Normal;
  TCubeCorner Corners[4];
};

// Each corner's X, Y and Z are signs of -1 or 1 that CornerPosition scales by half the box size.
// BuildList emits the corners in this order and GenerateSilhouette passes them on in this order.
constexpr TCubeFace kCubeFaces[6] = {
    {cpFront, {0, 0, 1}, {{1, 1, 1, 1, 1}, {0, 1, -1, 1, 1}, {0, 0, -1, -1, 1}, {1, 0, 1, -1, 1}}},
    {cpBack, {0, 0, -1}, {{0, 1, 1, 1, -1}, {0, 0, 1, -1, -1}, {1, 0, -1, -1, -1}, {1, 1, -1, 1, -1}}},
    {cpLeft, {-1, 0, 0}, {{1, 1, -1, 1, 1}, {0, 1, -1, 1, -1}, {0, 0, -1, -1, -1}, {1, 0, -1, -1, 1}}},
    {cpRight, {1, 0, 0}, {{0, 1, 1, 1, 1}, {0, 0, 1, -1, 1}, {1, 0, 1, -1, -1}, {1, 1, 1, 1, -1}}},
    {cpTop, {0, 1, 0}, {{0, 1, -1, 1, -1}, {0, 0, -1, 1, 1}, {1, 0, 1, 1, 1}, {1, 1, 1, 1, -1}}},
    {cpBottom, {0, -1, 0}, {{0, 0, -1, -1, -1}, {1, 0, 1, -1, -1}, {1, 1, 1, -1, 1}, {0, 1, -1, -1, 1}}},
};

// Example: corner signs (1, -1, 1) on a box of 2 by 4 by 6 give half (1, 2, 3) and the position
// (1, -2, 3).
TAffineVector CornerPosition(const TCubeCorner& corner, const TAffineVector& half) {
  return {corner.X * half.X, corner.Y * half.Y, corner.Z * half.Z};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TGLCube
// ---------------------------------------------------------------------------------------------------

TGLCube::TGLCube(TPersistent* owner) : TGLStageObject(owner) {
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw});
}

void TGLCube::SetCubeWidth(float value) { SetAndRestructure(this, size_.X, value); }
void TGLCube::SetCubeHeight(float value) { SetAndRestructure(this, size_.Y, value); }
void TGLCube::SetCubeDepth(float value) { SetAndRestructure(this, size_.Z, value); }
void TGLCube::SetNormalDirection(TNormalDirection value) { SetAndRestructure(this, normalDirection_, value); }
void TGLCube::SetParts(TCubeParts value) { SetAndRestructure(this, parts_, value); }

// True when any edge differs from 1, so a 1 by 1 by 1 box is not written.
bool TGLCube::CubeSizeStored() const { return size_.X != 1 || size_.Y != 1 || size_.Z != 1; }

// Writes the three floats of size_ raw. ReadCubeSize reads the same bytes into a temporary and
// stores them with no restructure notification.
void TGLCube::WriteCubeSize(TStream* stream) const { stream->WriteBuffer(&size_, sizeof(size_)); }

void TGLCube::ReadCubeSize(TStream* stream) {
  TAffineVector read;
  stream->ReadBuffer(&read, sizeof(read));
  size_ = read;
}

// Copies the fields directly, without the setters, then hands over to the base class for the rest.
void TGLCube::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLCube*>(source)) {
    size_ = src->size_;
    parts_ = src->parts_;
    normalDirection_ = src->normalDirection_;
  }
  TGLStageObject::Assign(source);
}

// Half extents on each axis with W 0, since the box is centred on the local origin.
TVector TGLCube::AxisAlignedDimensionsUnscaled() const {
  return {size_.X * 0.5f, size_.Y * 0.5f, size_.Z * 0.5f, 0};
}

bool TGLCube::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint,
                               TVector* intersectNormal) {
  // The ray is moved into local space and its direction normalised there, so the test runs against
  // an axis-aligned box centred on the origin.
  const TAffineVector start = Affine(AbsoluteToLocal(PointMake(Affine(rayStart))));
  const TAffineVector dir = VectorNormalize(Affine(AbsoluteToLocal(VectorMake(Affine(rayVector), 0))));
  // Widened a little so that a ray along an edge still finds a face.
  const TAffineVector widened = VectorScale(size_, 0.5001f);
  static constexpr TAffineVector kNormals[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  // Tries the six axis directions in turn and returns the first face the ray enters. Only
  // directions with a positive component along the ray are tried, because only those have an entry
  // face.
  for (int i = 0; i < 6; ++i) {
    const TAffineVector& n = kNormals[i];
    const long double along = VectorDotProduct(n, dir);
    if (!(along > 0)) continue;
    // The face met first going along n lies on n·p = -size/2.
    const long double t = (-0.5L * size_[i % 3] - VectorDotProduct(n, start)) / along;
    const TAffineVector p = VectorCombine(start, dir, static_cast<float>(t));
    // A point outside the slightly widened box means the ray misses this face.
    if (std::fabs(p.X) > widened.X || std::fabs(p.Y) > widened.Y || std::fabs(p.Z) > widened.Z) continue;
    // The hit must lie ahead of the start, so a start inside the box finds no entry face.
    if (!(VectorDotProduct(VectorSubtract(p, start), dir) > 0)) continue;
    if (intersectPoint != nullptr) *intersectPoint = LocalToAbsolute(PointMake(p));
    // The reported normal is -n, the outward normal of the entered face, turned into world space
    // and normalised.
    if (intersectNormal != nullptr) *intersectNormal = VectorNormalize(LocalToAbsolute(VectorMake(VectorNegate(n), 0)));
    return true;
  }
  return false;
}

// Builds the outline from the same enabled faces, in the same corner order, that BuildList draws,
// seen from parameters.SeenFrom.
std::unique_ptr<TGLSilhouette> TGLCube::GenerateSilhouette(const TGLSilhouetteParameters& parameters) {
  TConnectivity connectivity(true);
  const TAffineVector half = VectorScale(size_, 0.5f);
  for (const TCubeFace& face : kCubeFaces) {
    if (!parts_.Contains(face.Part)) continue;
    connectivity.AddQuad(CornerPosition(face.Corners[0], half), CornerPosition(face.Corners[1], half),
                         CornerPosition(face.Corners[2], half), CornerPosition(face.Corners[3], half));
  }
  TSilhouetteRequest request{};
  request.ViewerPoint = parameters.SeenFrom;
  request.NeedCaps = parameters.CappingRequired;
  std::unique_ptr<TGLSilhouette> silhouette;
  connectivity.CreateSilhouette(request, silhouette, false);
  return silhouette;
}

void TGLCube::BuildList(TRenderContextInfo& rci) {
  (void)rci;
  const TAffineVector half = VectorScale(size_, 0.5f);
  const bool inside = normalDirection_ == ndInside;
  glBegin(GL_QUADS);
  for (const TCubeFace& face : kCubeFaces) {
    if (!parts_.Contains(face.Part)) continue;
    // In inside mode the normal points into the box.
    glNormal3fv((inside ? VectorNegate(face.Normal) : face.Normal).data());
    for (int i = 0; i < 4; ++i) {
      // Inside, the second and fourth positions trade places (their texture coordinates do not):
      // the winding turns round.
      const int at = inside && (i == 1 || i == 3) ? 4 - i : i;
      // Inside, step 1 takes its position from corner 3 and step 3 from corner 1, while steps 0
      // and 2 keep their own corners.
      xglTexCoord2f(face.Corners[i].S, face.Corners[i].T);
      glVertex3fv(CornerPosition(face.Corners[at], half).data());
    }
  }
  glEnd();
}

// ---------------------------------------------------------------------------------------------------
// TGLQuadricObject
// ---------------------------------------------------------------------------------------------------

void TGLQuadricObject::SetNormals(TNormalSmoothing value) { SetAndRestructure(this, normals_, value); }
void TGLQuadricObject::SetNormalDirection(TNormalDirection value) { SetAndRestructure(this, normalDirection_, value); }

// Goes through the setters, so a differing value calls StructureChanged on this object before the
// base class copies the rest.
void TGLQuadricObject::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLQuadricObject*>(source)) {
    SetNormals(src->normals_);
    SetNormalDirection(src->normalDirection_);
  }
  TGLStageObject::Assign(source);
}

// ---------------------------------------------------------------------------------------------------
// TGLSphere
// ---------------------------------------------------------------------------------------------------

void TGLSphere::SetRadius(float value) { SetAndRestructure(this, radius_, value); }
// Slices and stacks are at least 1; SetSlices(0) stores 1, which keeps the step divisions in
// BuildList away from zero.
void TGLSphere::SetSlices(int32_t value) { SetAndRestructure(this, slices_, std::max(value, 1)); }
void TGLSphere::SetStacks(int32_t value) { SetAndRestructure(this, stacks_, std::max(value, 1)); }
void TGLSphere::SetTop(TAngleLimit1 value) { SetAndRestructure(this, top_, value); }
void TGLSphere::SetBottom(TAngleLimit1 value) { SetAndRestructure(this, bottom_, value); }
void TGLSphere::SetTopCap(TCapType value) { SetAndRestructure(this, topCap_, value); }
void TGLSphere::SetBottomCap(TCapType value) { SetAndRestructure(this, bottomCap_, value); }

// The start may never pass the stop, and Assert checks it against the current stop_. When moving
// both, pick the order that keeps start at or below stop at every step, for example raise the stop
// before the start.
void TGLSphere::SetStart(TAngleLimit2 value) {
  if (value == start_) return;
  Assert(value <= stop_);
  start_ = value;
  StructureChanged();
}

void TGLSphere::SetStop(TAngleLimit2 value) {
  if (value == stop_) return;
  Assert(value >= start_);
  stop_ = value;
  StructureChanged();
}

void TGLSphere::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLSphere*>(source)) {
    SetRadius(src->radius_);
    SetSlices(src->slices_);
    SetStacks(src->stacks_);
    SetBottom(src->bottom_);
    SetTop(src->top_);
    // Straight into the fields: the pair is consistent in the source but either order of the two
    // setters could meet the other's old value.
    if (start_ != src->start_ || stop_ != src->stop_) {
      start_ = src->start_;
      stop_ = src->stop_;
      StructureChanged();
    }
  }
  TGLQuadricObject::Assign(source);
}

TVector TGLSphere::AxisAlignedDimensionsUnscaled() const {
  // fabs keeps the extents positive for a negative radius.
  const float r = std::fabs(radius_);
  return {r, r, r, 0};
}

bool TGLSphere::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint,
                                 TVector* intersectNormal) {
  const TVector start = AbsoluteToLocal(PointMake(Affine(rayStart)));
  const TVector dir = VectorNormalize(AbsoluteToLocal(VectorMake(Affine(rayVector), 0)));
  TVector i1, i2;
  // The sphere is centred on the local origin. A result of zero or less means a miss; otherwise i1
  // is the reported hit.
  if (RayCastSphereIntersect(start, dir, NullHmgPoint, radius_, i1, i2) <= 0) return false;
  if (intersectPoint != nullptr) *intersectPoint = LocalToAbsolute(i1);
  // The hit seen from the centre is the normal; unit length whatever the radius and scale.
  if (intersectNormal != nullptr) *intersectNormal = VectorNormalize(LocalToAbsolute(VectorMake(Affine(i1), 0)));
  return true;
}

std::unique_ptr<TGLSilhouette> TGLSphere::GenerateSilhouette(const TGLSilhouetteParameters& parameters) {
  // The outline is a circle of radius_ in the plane at right angles to SeenFrom, with as many
  // segments as the larger of stacks and slices.
  const int32_t n = std::max(stacks_, slices_);
  // a and b span that plane. When SeenFrom is nearly parallel to X the first cross product is
  // close to zero, so Y is used instead.
  TAffineVector a = VectorCrossProduct(parameters.SeenFrom, XVector);
  if (VectorLength(a) < 0.001L) a = VectorCrossProduct(parameters.SeenFrom, YVector);
  a = VectorNormalize(a);
  const TAffineVector b = VectorNormalize(VectorCrossProduct(parameters.SeenFrom, a));
  auto silhouette = std::make_unique<TGLSilhouette>();
  const long double step = 2 * 3.14159265358979323846L / n;
  for (int32_t i = 0; i < n; ++i) {
    const long double angle = i * step;
    const TAffineVector v = VectorCombine(a, b, static_cast<float>(radius_ * std::cos(angle)),
                                          static_cast<float>(radius_ * std::sin(angle)));
    silhouette->Vertices().AddPoint(v);
    silhouette->Indices().Add(i, (i + 1) % n);
    // Cap triangles refer to index n, the centre vertex appended after the loop. With n = 4 the
    // edges are (0,1) (1,2) (2,3) (3,0) and the caps run (4,0,1) to (4,3,0).
    if (parameters.CappingRequired) silhouette->CapIndices().Add(n, i, (i + 1) % n);
  }
  if (parameters.CappingRequired) silhouette->Vertices().Add(NullHmgPoint);
  return silhouette;
}

namespace {

// A point of the unit sphere at latitude phi and longitude theta (radians).
TAffineVector SpherePoint(long double phi, long double theta) {
  // Example: phi 0 and theta 0 give (0, 0, 1), and phi of a right angle gives (0, 1, 0) whatever
  // theta is.
  return {static_cast<float>(std::cos(phi) * std::sin(theta)), static_cast<float>(std::sin(phi)),
          static_cast<float>(std::cos(phi) * std::cos(theta))};
}

void NormalOut(const TAffineVector& n, bool inside) { glNormal3fv((inside ? VectorNegate(n) : n).data()); }

// A cap as a fan: the centre, then the ring at latitude phi from theta0 in steps of `step`.
// `pole` is the outward direction of the cap, (0, 1, 0) on top and (0, -1, 0) below.
void SphereCap(TCapType cap, long double phi, long double theta0, long double step, int32_t slices,
               const TAffineVector& pole, bool inside) {
  glBegin(GL_TRIANGLE_FAN);
  xglTexCoord2f(0.5f, 0.5f);
  NormalOut(pole, inside);
  // ctCenter fans from the sphere's centre and forms a cone. Any other type starts the fan on the
  // axis at the ring's height and forms a flat disc.
  if (cap == ctCenter)
    glVertex3f(0, 0, 0);
  else
    glVertex3f(0, static_cast<float>(std::sin(phi)), 0);
  for (int32_t i = 0; i <= slices; ++i) {
    const long double theta = theta0 + i * step;
    const TAffineVector v = SpherePoint(phi, theta);
    // For a cone cap each ring vertex gets the pole minus its component along v, which is at right
    // angles to v and tilted toward the pole. A flat cap keeps the single pole normal.
    if (cap == ctCenter) NormalOut(VectorCombine(pole, v, 1, static_cast<float>(-VectorDotProduct(pole, v))), inside);
    // The texture coordinates place the ring on a circle of radius 0.5 around the texture's
    // centre.
    xglTexCoord2f(static_cast<float>(std::sin(theta) * 0.5 + 0.5), static_cast<float>(std::cos(theta) * 0.5 + 0.5));
    glVertex3fv(v.data());
  }
  glEnd();
}

}  // namespace

void TGLSphere::BuildList(TRenderContextInfo& rci) {
  const bool inside = NormalDirection() == ndInside;
  // GL_POLYGON_BIT holds the front-face setting. The two inversions through the state cache are
  // guarded by the same condition, so they pair up.
  glPushAttrib(GL_POLYGON_BIT);
  if (inside && rci.StateCache != nullptr) rci.StateCache->InvertFrontFace();
  glPushMatrix();
  // The geometry is built on the unit sphere and scaled here by radius_.
  glScalef(radius_, radius_, radius_);
  const long double aTop = DegToRad(static_cast<long double>(top_));
  const long double aBottom = DegToRad(static_cast<long double>(bottom_));
  const long double aStart = DegToRad(static_cast<long double>(start_));
  const long double aStop = DegToRad(static_cast<long double>(stop_));
  // Angles are given in degrees. Start 0, stop 360 and 16 slices give 22.5 degrees per step; top
  // 90, bottom -90 and 16 stacks give 11.25 degrees per stack.
  const long double stepH = (aStop - aStart) / slices_;
  const long double stepV = (aTop - aBottom) / stacks_;
  // A top at 90 closes in a pole and needs no cap, and only the centre and flat cap types are
  // drawn.
  if (top_ < 90 && (topCap_ == ctCenter || topCap_ == ctFlat))
    SphereCap(topCap_, aTop, aStart, stepH, slices_, YVector, inside);
  // Each stack is one strip from latitude phi down to phi2. Along the strips t runs from 1 at the
  // top to 0 at the bottom, and s runs from 0 to 1 across the slices.
  for (int32_t j = 0; j < stacks_; ++j) {
    const long double phi = aTop - j * stepV;
    const long double phi2 = phi - stepV;
    const auto t0 = static_cast<float>(1 - static_cast<long double>(j) / stacks_);
    const auto t1 = static_cast<float>(1 - static_cast<long double>(j + 1) / stacks_);
    glBegin(GL_TRIANGLE_STRIP);
    for (int32_t i = 0; i <= slices_; ++i) {
      const long double theta = aStart + i * stepH;
      const auto s = static_cast<float>(static_cast<long double>(i) / slices_);
      const TAffineVector p = SpherePoint(phi, theta);
      const TAffineVector q = SpherePoint(phi2, theta);
      xglTexCoord2f(s, t0);
      NormalOut(p, inside);
      glVertex3fv(p.data());
      xglTexCoord2f(s, t1);
      NormalOut(q, inside);
      glVertex3fv(q.data());
    }
    glEnd();
  }
  if (bottom_ > -90 && (bottomCap_ == ctCenter || bottomCap_ == ctFlat))
    SphereCap(bottomCap_, aBottom, aStop, -stepH, slices_, VectorNegate(YVector), inside);
  glPopMatrix();
  if (inside && rci.StateCache != nullptr) rci.StateCache->InvertFrontFace();
  glPopAttrib();
}
