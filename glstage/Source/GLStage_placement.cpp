// Scene objects: placement, the local and absolute matrices, extents, hit tests and silhouettes.
#include <algorithm>
#include <cmath>

#include "glstage/Source/GLStage.h"

namespace {

using ext = long double;

// Drops W and keeps x, y and z.
TAffineVector Affine(const TVector& v) { return {v.X, v.Y, v.Z}; }

// Inverse of the 3 x 3 part with the translation mapped back; identity when singular.
TMatrix AffineMatrixInvert(const TMatrix& m) {
  // The 3 × 3 part is inverted in long double through cofactors over the determinant, with row 3
  // as translation. Near-singular matrices yield the identity instead of huge values.
  const ext a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
            h = m[2][1], i = m[2][2];
  const ext det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (std::fabs(det) < cSingularThreshold) return IdentityHmgMatrix;
  const ext inv = 1 / det;
  TMatrix r = IdentityHmgMatrix;
  r[0][0] = static_cast<float>((e * i - f * h) * inv);
  r[0][1] = static_cast<float>((c * h - b * i) * inv);
  r[0][2] = static_cast<float>((b * f - c * e) * inv);
  r[1][0] = static_cast<float>((f * g - d * i) * inv);
  r[1][1] = static_cast<float>((a * i - c * g) * inv);
  r[1][2] = static_cast<float>((c * d - a * f) * inv);
  r[2][0] = static_cast<float>((d * h - e * g) * inv);
  r[2][1] = static_cast<float>((b * g - a * h) * inv);
  r[2][2] = static_cast<float>((a * e - b * d) * inv);
  for (int col = 0; col < 3; ++col) {
    // The new translation is minus the old one mapped through the inverse rotation. With an
    // identity rotation, translation (1,2,3) becomes (-1,-2,-3).
    r[3][col] = static_cast<float>(-(ext(m[3][0]) * r[0][col] + ext(m[3][1]) * r[1][col] + ext(m[3][2]) * r[2][col]));
  }
  return r;
}

// right := a x up, with the two fall-backs when a and up are (nearly) parallel.
TAffineVector RightOf(const TAffineVector& a, const TAffineVector& up) {
  // For example, a = up = Y gives a zero cross product, so Z × Y = (-1,0,0) is used instead. If up
  // is along Z as well, X × up is used.
  TAffineVector right = VectorCrossProduct(a, up);
  if (VectorLength(right) < 1e-5L) {
    right = VectorCrossProduct(ZVector, up);
    if (VectorLength(right) < 1e-5L) right = VectorCrossProduct(XVector, up);
  }
  return right;
}

// Holds the flag true for one scope. As angleGuard_, it makes CoordinateChanged ignore
// notifications caused by this object's own writes to direction and up.
class GuardScope {
 public:
  explicit GuardScope(bool& guard) : guard_(guard) { guard_ = true; }
  ~GuardScope() { guard_ = false; }

 private:
  bool& guard_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------------------------------

void TGLBaseSceneObject::SetPosition(const TGLCoordinates3* value) {
  position_->SetPoint(value->X(), value->Y(), value->Z());
}

// A null vector is ignored, so direction and up can never become zero through these setters.
void TGLBaseSceneObject::SetDirection(const TGLCoordinates3* value) {
  if (VectorIsNull(value->AsAffineVector())) return;
  direction_->SetVector(value->X(), value->Y(), value->Z());
}

void TGLBaseSceneObject::SetUp(const TGLCoordinates3* value) {
  if (VectorIsNull(value->AsAffineVector())) return;
  up_->SetVector(value->X(), value->Y(), value->Z());
}

void TGLBaseSceneObject::SetScale(const TGLCoordinates3* value) {
  scale_->Assign(value);
  TransformationChanged();
}

// Index 0 turns about the right axis (direction × up), 1 about up, and 2 about direction.
void TGLBaseSceneObject::SetPitchAngle(float value) { SetAngle(0, value); }
void TGLBaseSceneObject::SetTurnAngle(float value) { SetAngle(1, value); }
void TGLBaseSceneObject::SetRollAngle(float value) { SetAngle(2, value); }

void TGLBaseSceneObject::SetAngle(int axisIndex, float value) {
  TVector stored = rotation_->AsVector();
  if (value == stored[axisIndex]) return;
  // While loading, only the stored angle changes. Direction and up are left as loaded.
  if (!ComponentState().Contains(csLoading)) {
    GuardScope guard(angleGuard_);
    // The vectors are turned by the old angle minus the new one. For example, stored 10 and new 40
    // rotate by -30 degrees.
    const float angle = DegToRad(static_cast<float>(ext(stored[axisIndex]) - value));
    const TAffineVector dir = direction_->AsAffineVector(), up = up_->AsAffineVector();
    const TAffineVector axis = axisIndex == 0 ? VectorCrossProduct(dir, up) : axisIndex == 1 ? up : dir;
    const TMatrix r = CreateRotationMatrix(axis, angle);
    up_->SetCoordinates(VectorMake(VectorNormalize(VectorTransform(up, r)), 0));
    direction_->SetCoordinates(VectorMake(VectorNormalize(VectorTransform(dir, r)), 0));
    TransformationChanged();
  }
  // Whole turns are removed, and the remaining checks bring w into [-180, 180]. For example, w =
  // 190 becomes -170.
  ext w = ext(value) - Int(ext(value) * cInv360) * 360;
  if (w > 180) w -= 360;
  if (w < -180) w += 360;
  stored[axisIndex] = static_cast<float>(w);
  rotation_->SetDirectVector(stored);
}

// The guard stops the re-normalising writes below from re-entering. A changed direction is
// normalised (zero becomes Z) and up is rebuilt perpendicular to it through the right axis. A
// changed up is treated the same way (zero becomes Y) and rebuilds direction. For example, dir
// (1,0,0) with up (1,1,0) gives right (0,0,1) and new up (0,1,0).
void TGLBaseSceneObject::CoordinateChanged(TGLCustomCoordinates* sender) {
  if (angleGuard_) return;
  GuardScope guard(angleGuard_);
  if (sender == direction_.get()) {
    TAffineVector dir = direction_->AsAffineVector();
    if (VectorLength(dir) == 0) dir = ZVector;
    dir = VectorNormalize(dir);
    direction_->SetDirectVector(VectorMake(dir, 0));
    const TAffineVector right = RightOf(dir, up_->AsAffineVector());
    up_->SetDirectVector(VectorMake(VectorNormalize(VectorCrossProduct(right, dir)), 0));
  } else if (sender == up_.get()) {
    TAffineVector up = up_->AsAffineVector();
    if (VectorLength(up) == 0) up = YVector;
    up = VectorNormalize(up);
    up_->SetDirectVector(VectorMake(up, 0));
    const TAffineVector right = RightOf(direction_->AsAffineVector(), up);
    direction_->SetDirectVector(VectorMake(VectorNormalize(VectorCrossProduct(up, right)), 0));
  }
  TransformationChanged();
}

// Row 2 gives direction, row 1 up, the lengths of rows 0 to 2 the scale, and row 3 the position.
// The given matrix becomes the local matrix directly.
void TGLBaseSceneObject::SetMatrix(const TMatrix& matrix) {
  localMatrix_ = matrix;
  direction_->SetDirectVector(VectorMake(VectorNormalize(Affine(matrix[2])), 0));
  up_->SetDirectVector(VectorMake(VectorNormalize(Affine(matrix[1])), 0));
  scale_->SetVector(static_cast<float>(VectorLength(Affine(matrix[0]))), static_cast<float>(VectorLength(Affine(matrix[1]))),
                    static_cast<float>(VectorLength(Affine(matrix[2]))));
  position_->SetDirectVector(matrix[3]);
  TransformationChanged();
}

// Rows are right, up and direction scaled per axis, with position last. This relies on up and
// direction being unit length and perpendicular, which CoordinateChanged keeps. It marks the
// absolute and inverse matrices stale.
void TGLBaseSceneObject::RebuildMatrix() {
  const TAffineVector up = up_->AsAffineVector(), dir = direction_->AsAffineVector();
  const TAffineVector right = VectorCrossProduct(up, dir);
  localMatrix_[0] = VectorMake(VectorScale(right, scale_->X()), 0);
  localMatrix_[1] = VectorMake(VectorScale(up, scale_->Y()), 0);
  localMatrix_[2] = VectorMake(VectorScale(dir, scale_->Z()), 0);
  localMatrix_[3] = VectorMake(position_->AsAffineVector(), 1);
  changes_.Exclude(cfTransformation);
  changes_ += TGLObjectChanges{cfAbsoluteMatrix, cfInverseMatrix};
}

const TMatrix& TGLBaseSceneObject::LocalMatrix() {
  if (changes_.Contains(cfTransformation)) RebuildMatrix();
  return localMatrix_;
}

// Index 0 caches the absolute matrix and index 1 the inverse. Both start stale when first
// allocated. Objects without a parent, or directly under the root object, use their local matrix.
// Otherwise it is local × parent absolute, evaluated up the chain. Recomputing it marks the
// inverse stale.
const TMatrix& TGLBaseSceneObject::AbsoluteMatrix() {
  if (!absoluteMatrices_) {
    absoluteMatrices_ = std::make_unique<TMatrix[]>(2);
    changes_ += TGLObjectChanges{cfAbsoluteMatrix, cfInverseMatrix};
  }
  if (changes_.Contains(cfAbsoluteMatrix)) {
    const TMatrix local = LocalMatrix();
    if (parent_ == nullptr || dynamic_cast<TGLStageRootObject*>(parent_) != nullptr)
      absoluteMatrices_[0] = local;
    else
      absoluteMatrices_[0] = MatrixMultiply(local, parent_->AbsoluteMatrix());
    changes_.Exclude(cfAbsoluteMatrix);
    changes_.Include(cfInverseMatrix);
  }
  return absoluteMatrices_[0];
}

const TMatrix& TGLBaseSceneObject::InverseAbsoluteMatrix() {
  if (!absoluteMatrices_) {
    absoluteMatrices_ = std::make_unique<TMatrix[]>(2);
    changes_ += TGLObjectChanges{cfAbsoluteMatrix, cfInverseMatrix};
  }
  if (changes_.Contains(cfInverseMatrix)) {
    // At scale XYZHmgVector, the cheap affine inverse of the local matrix is used. For row
    // vectors, the inverse of local × parent is parent inverse × local inverse. Other scales
    // invert the full absolute matrix.
    if (scale_->Equals(XYZHmgVector)) {
      const TMatrix inverse = AffineMatrixInvert(LocalMatrix());
      absoluteMatrices_[1] = parent_ != nullptr ? MatrixMultiply(parent_->InverseAbsoluteMatrix(), inverse) : inverse;
    } else {
      absoluteMatrices_[1] = MatrixInvert(AbsoluteMatrix());
    }
    changes_.Exclude(cfInverseMatrix);
  }
  return absoluteMatrices_[1];
}

// Position is row 3 of the absolute matrix; up and direction are its rows 1 and 2, normalised.
TVector TGLBaseSceneObject::AbsolutePosition() { return AbsoluteMatrix()[3]; }
TVector TGLBaseSceneObject::AbsoluteUp() { return VectorNormalize(AbsoluteMatrix()[1]); }
TVector TGLBaseSceneObject::AbsoluteDirection() { return VectorNormalize(AbsoluteMatrix()[2]); }
TVector TGLBaseSceneObject::LocalToAbsolute(const TVector& v) { return VectorTransform(v, AbsoluteMatrix()); }
TVector TGLBaseSceneObject::AbsoluteToLocal(const TVector& v) { return VectorTransform(v, InverseAbsoluteMatrix()); }

// Measured from the barycenter rather than the origin, and left squared.
float TGLBaseSceneObject::SqrDistanceTo(const TVector& point) {
  return static_cast<float>(VectorDistance2(BarycenterAbsolutePosition(), point));
}

// The object moves on a sphere around the target, keeping its distance. The polar angle from its
// absolute up to the target-to-object offset changes by pitchDelta, and the offset turns about up
// by turnDelta. The result is target + new offset, converted into the parent's space because the
// position is local.
void TGLBaseSceneObject::OrbitAroundObject(TGLBaseSceneObject* target, float pitchDelta, float turnDelta) {
  if (target == nullptr) return;
  const TVector ownPosition = AbsolutePosition();
  const TAffineVector t2c = VectorSubtract(Affine(ownPosition), Affine(target->AbsolutePosition()));
  const float dist = static_cast<float>(VectorLength(t2c));
  // At the target itself there is no direction to turn about.
  if (!(dist > 0)) return;
  const TAffineVector n = VectorNormalize(t2c);
  const TAffineVector up = Affine(AbsoluteUp());
  TAffineVector right = VectorCrossProduct(up, n);
  // When up is parallel to the offset, X serves as the pitch axis.
  if (VectorLength(right) < 0.001L)
    right = XVector;
  else
    right = VectorNormalize(right);
  // Rounding may put the cosine just past ±1, where ArcCos has no value.
  const ext cosine = std::clamp(VectorDotProduct(up, n), -1.0L, 1.0L);
  ext polar = ArcCos(cosine) + DegToRad(ext(pitchDelta));
  // Clamped to stay strictly between 0 and 3.1165926 radians, so the offset never lines up with
  // up, where the pitch axis would vanish.
  polar = std::clamp(polar, ext(0.025f), ext(3.1165926f));
  TVector v = VectorMake(up, 0);
  RotateVector(v, right, static_cast<float>(-polar));
  RotateVector(v, up, -DegToRad(turnDelta));
  ScaleVector(v, dist);
  TVector newPos = VectorAdd(ownPosition, VectorMake(VectorSubtract(Affine(v), t2c), 0));
  if (parent_ != nullptr) newPos = parent_->AbsoluteToLocal(newPos);
  position_->SetCoordinates(newPos);
}

// ---------------------------------------------------------------------------------------------------
// Extents and hit tests
// ---------------------------------------------------------------------------------------------------

TVector TGLBaseSceneObject::AxisAlignedDimensions() const {
  // Only X, Y and Z are scaled; W is kept.
  TVector d = AxisAlignedDimensionsUnscaled();
  d.X *= scale_->X();
  d.Y *= scale_->Y();
  d.Z *= scale_->Z();
  return d;
}

float TGLBaseSceneObject::BoundingSphereRadius() const { return static_cast<float>(VectorLength(AxisAlignedDimensions())); }

float TGLBaseSceneObject::BoundingSphereRadiusUnscaled() const {
  return static_cast<float>(VectorLength(AxisAlignedDimensionsUnscaled()));
}

// Each child's box, including its own children, is moved into this object's space by the child's
// local matrix and merged into this object's box.
TMinMaxBox TGLBaseSceneObject::AxisAlignedBoundingBoxUnscaled(bool includeChildren) {
  TMinMaxBox box = BBMinMaxFromVector(Affine(AxisAlignedDimensionsUnscaled()));
  if (includeChildren) {
    for (int32_t i = 0; i < Count(); ++i) {
      TGLBaseSceneObject* child = Children(i);
      TMinMaxBox childBox = child->AxisAlignedBoundingBoxUnscaled(true);
      AABBTransform(childBox, child->LocalMatrix());
      AddAABB(box, childBox);
    }
  }
  return box;
}

// Scale is applied after merging, so the children's boxes are scaled by this object's scale too.
TMinMaxBox TGLBaseSceneObject::AxisAlignedBoundingBox(bool includeChildren) {
  TMinMaxBox box = AxisAlignedBoundingBoxUnscaled(includeChildren);
  AABBScale(box, scale_->AsAffineVector());
  return box;
}

// The own unscaled box is shifted by the barycenter expressed in local coordinates.
TCornerBox TGLBaseSceneObject::BoundingBox() {
  TCornerBox box;
  MinMaxToBB(AxisAlignedBoundingBoxUnscaled(false), box);
  const TVector barycenter = AbsoluteToLocal(BarycenterAbsolutePosition());
  OffsetBB(box, Affine(barycenter));
  return box;
}

namespace {

// A box whose every corner is NullHmgPoint counts as having no geometry.
bool IsEmptyBox(const TCornerBox& box) {
  for (const TVector& c : box.Corners)
    if (!VectorEquals(c, NullHmgPoint)) return false;
  return true;
}

}  // namespace

const TCornerBox& TGLBaseSceneObject::OwnBoundingBox() {
  if (boxFlags_.Contains(bfOwnBoxStale)) {
    ownBox_ = BoundingBox();
    boxFlags_.Exclude(bfOwnBoxStale);
  }
  return ownBox_;
}

// The children's box is reset to NullHmgPoint corners. Empty child boxes are skipped, and the
// first non-empty one is copied rather than merged. With no geometry among the children, the
// result stays empty.
const TCornerBox& TGLBaseSceneObject::BoundingBoxOfChildren() {
  if (boxFlags_.Contains(bfChildBoxesStale)) {
    bool first = true;
    for (TVector& corner : childrenBox_.Corners) corner = NullHmgPoint;
    for (int32_t i = 0; i < Count(); ++i) {
      TGLBaseSceneObject* child = Children(i);
      TCornerBox childBox = child->BoundingBoxIncludingChildren();
      if (IsEmptyBox(childBox)) continue;
      BBTransform(childBox, child->LocalMatrix());
      if (first)
        childrenBox_ = childBox;
      else
        AddBB(childrenBox_, childBox);
      first = false;
    }
    boxFlags_.Exclude(bfChildBoxesStale);
  }
  return childrenBox_;
}

// The two cached parts are combined on each call, and an empty side never widens the other.
const TCornerBox& TGLBaseSceneObject::BoundingBoxIncludingChildren() {
  const TCornerBox own = OwnBoundingBox();
  const TCornerBox children = BoundingBoxOfChildren();
  if (IsEmptyBox(children)) {
    fullBox_ = own;
  } else if (IsEmptyBox(own)) {
    fullBox_ = children;
  } else {
    fullBox_ = own;
    AddBB(fullBox_, children);
  }
  return fullBox_;
}

// Unchanged flags stop here. Otherwise the parent's children box is marked stale. This climbs the
// parent chain until it reaches an ancestor that already has that flag.
void TGLBaseSceneObject::SetBoxFlags(TGLBoxFlags flags) {
  if (flags == boxFlags_) return;
  boxFlags_ = flags;
  if (parent_ != nullptr) parent_->SetBoxFlags(parent_->boxFlags_ + TGLBoxFlags{bfChildBoxesStale});
}

// The local corner box is mapped through the absolute matrix before min/max is taken, so the box
// covers the rotated object.
TMinMaxBox TGLBaseSceneObject::AbsoluteAxisAlignedBoundingBox() {
  TCornerBox box = BoundingBoxIncludingChildren();
  BBTransform(box, AbsoluteMatrix());
  return BBToMinMax(box);
}

// The point is tested against a box centred on the local origin, using the dimensions as half
// sizes. With dimensions (1,1,1) and scale 1, (0.5,0,0) is inside and (1.5,0,0) is not.
bool TGLBaseSceneObject::PointInObject(const TVector& point) {
  const TVector local = AbsoluteToLocal(point);
  const TVector d = AxisAlignedDimensions();
  return std::fabs(local.X * scale_->X()) <= d.X && std::fabs(local.Y * scale_->Y()) <= d.Y &&
         std::fabs(local.Z * scale_->Z()) <= d.Z;
}

// The object is approximated by its bounding sphere at its absolute position. The first
// intersection is reported, with the outward radial normal. No intersection returns false and
// leaves the outputs untouched.
bool TGLBaseSceneObject::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint,
                                          TVector* intersectNormal) {
  const TVector centre = AbsolutePosition();
  TVector i1, i2;
  if (RayCastSphereIntersect(rayStart, rayVector, centre, BoundingSphereRadius(), i1, i2) <= 0) return false;
  if (intersectPoint != nullptr) *intersectPoint = i1;
  if (intersectNormal != nullptr) *intersectNormal = VectorNormalize(VectorSubtract(i1, centre));
  return true;
}

// A ring of 21 points lies in the plane perpendicular to SeenFrom and is shrunk by 2 %. In ssOmni
// style, the radius is what is visible from SeenFrom's distance; in ssParallel style, it is the
// bounding radius.
std::unique_ptr<TGLSilhouette> TGLBaseSceneObject::GenerateSilhouette(const TGLSilhouetteParameters& parameters) {
  const float r = BoundingSphereRadiusUnscaled();
  const float d = static_cast<float>(VectorLength(parameters.SeenFrom));
  float s;
  if (parameters.Style == ssOmni)
    s = SphereVisibleRadius(d, r);
  else {
    Assert(parameters.Style == ssParallel, "Unknown silhouette style");
    s = r;
  }
  TAffineVector vx = VectorCrossProduct(parameters.SeenFrom, XVector);
  // If SeenFrom is nearly parallel to X, the cross product with Y is used instead.
  if (VectorLength(vx) < 0.001L) vx = VectorCrossProduct(parameters.SeenFrom, YVector);
  TAffineVector vy = VectorCrossProduct(parameters.SeenFrom, vx);
  vx = VectorNormalize(vx);
  vy = VectorNormalize(vy);
  s *= 0.98f;
  const float step = 0.2991993f;
  auto silhouette = std::make_unique<TGLSilhouette>();
  for (int32_t i = 0; i <= 20; ++i) {
    float sine, cosine;
    SinCos(i * step, sine, cosine);
    silhouette->Vertices().AddPoint(VectorCombine(vx, vy, cosine * s, sine * s));
    // Edge i joins point i to the next, and the modulo closes the ring from 20 back to 0. Cap
    // triangles fan to vertex 21, the null point added after the loop.
    silhouette->Indices().Add(i, (i + 1) % 21);
    if (parameters.CappingRequired) silhouette->CapIndices().Add(21, i, (i + 1) % 21);
  }
  if (parameters.CappingRequired) silhouette->Vertices().Add(NullHmgPoint);
  return silhouette;
}
