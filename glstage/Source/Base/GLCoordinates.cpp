/*
 * Holds four singles for an owner and applies a kind rule to whole-vector writes: 2-D points zero
 * Z and W, points force W to 1, and vectors force W to 0. Every setter ends in NotifyChange, which
 * sends CoordinateChanged to an owner implementing ICoordinatesChangeTarget and otherwise falls
 * back on the updatable object's notification. Initialize, SetDirectVector, Assign and
 * ReadCoordinates write without notifying. The default copy made in Initialize is what
 * CoordinatesStored compares against when streaming.
 */
#include "glstage/Source/Base/GLCoordinates.h"

#include <cmath>

bool vUseDefaultCoordinateSets = false;

TGLCustomCoordinates::TGLCustomCoordinates(TPersistent* owner, const TVector& value, TCoordinatesKind kind)
    : TGLUpdateAbleObject(owner) {
  // Initialize runs before kind_ is set, so the start value keeps its W as given: (1, 2, 3, 7)
  // stays so, even for a point, until SetCoordinates is called.
  Initialize(value);
  kind_ = kind;
}

void TGLCustomCoordinates::Initialize(const TVector& value) {
  coords_ = value;
  // The default copy exists only when the global flag was on at this moment; without it
  // CoordinatesStored always answers true.
  if (vUseDefaultCoordinateSets) defaultCoords_ = std::make_unique<TVector>(value);
}

void TGLCustomCoordinates::SetCoordinates(const TVector& value) {
  coords_ = value;
  // Example: (1, 2, 3, 7) becomes (1, 2, 0, 0) for ckPoint2D, (1, 2, 3, 1) for ckPoint and (1, 2,
  // 3, 0) for ckVector.
  switch (kind_) {
    case ckPoint2D:
      coords_.Z = 0;
      coords_.W = 0;
      break;
    case ckPoint:
      coords_.W = 1;
      break;
    case ckVector:
      coords_.W = 0;
      break;
    default:
      Assert(false, "Assertion failed (GLCoordinates, line 572)");
  }
  NotifyChange(this);
}

void TGLCustomCoordinates::SetPoint(float x, float y, float z) {
  Assert(kind_ == ckPoint, "If you are getting assertions here, consider using the SetVector procedure");
  coords_ = TVector{x, y, z, 1};
  NotifyChange(this);
}

void TGLCustomCoordinates::SetVector(float x, float y, float z) {
  Assert(kind_ == ckVector, "If you are getting assertions here, consider using the SetPoint procedure");
  coords_ = TVector{x, y, z, 0};
  NotifyChange(this);
}

void TGLCustomCoordinates::SetVector(float x, float y, float z, float w) {
  Assert(kind_ == ckVector, "If you are getting assertions here, consider using the SetPoint procedure");
  coords_ = TVector{x, y, z, w};
  NotifyChange(this);
}

void TGLCustomCoordinates::Normalize() {
  NormalizeVector(coords_);  // xyz normalised, W := 0
  NotifyChange(this);
}

void TGLCustomCoordinates::SetX(float value) {
  coords_.X = value;
  NotifyChange(this);
}

void TGLCustomCoordinates::SetY(float value) {
  coords_.Y = value;
  NotifyChange(this);
}

void TGLCustomCoordinates::SetZ(float value) {
  coords_.Z = value;
  NotifyChange(this);
}

void TGLCustomCoordinates::SetW(float value) {
  coords_.W = value;
  NotifyChange(this);
}

float TGLCustomCoordinates::VectorLength() const { return static_cast<float>(::VectorLength(coords_)); }

void TGLCustomCoordinates::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TGLCustomCoordinates*>(source)) {
    // Only the values are copied; the kind stays this object's own and no change is announced.
    coords_ = other->coords_;
  } else {
    TGLUpdateAbleObject::Assign(source);
  }
}

void TGLCustomCoordinates::NotifyChange(TObject* sender) {
  // The owner's type decides the route, and such an owner hears CoordinateChanged with this object
  // rather than with the given sender.
  if (auto* target = dynamic_cast<ICoordinatesChangeTarget*>(Owner())) {
    target->CoordinateChanged(this);
  } else {
    TGLUpdateAbleObject::NotifyChange(sender);
  }
}

bool TGLCustomCoordinates::CoordinatesStored() const {
  return defaultCoords_ == nullptr || !VectorEquals(*defaultCoords_, coords_);
}

// The raw bytes of the TVector are written, so the stored format is the in-memory layout of the
// four singles.
void TGLCustomCoordinates::WriteCoordinates(TStream* stream) const { stream->WriteBuffer(&coords_, sizeof(coords_)); }

void TGLCustomCoordinates::ReadCoordinates(TStream* stream) { stream->ReadBuffer(&coords_, sizeof(coords_)); }

void RegisterCoordinatesClasses() {
  RegisterClass(TGLCoordinates2::StaticClass());
  RegisterClass(TGLCoordinates3::StaticClass());
  RegisterClass(TGLCoordinates4::StaticClass());
}

void UnRegisterCoordinatesClasses() {
  UnRegisterClass(TGLCoordinates2::StaticClass());
  UnRegisterClass(TGLCoordinates3::StaticClass());
  UnRegisterClass(TGLCoordinates4::StaticClass());
}
