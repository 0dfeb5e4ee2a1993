#pragma once
// Coordinates owned by a scene object or a material: four singles that tell their owner of every
// write, also when the value does not change.
#include <memory>

#include "glstage/Source/Base/BaseClasses.h"
#include "glstage/Source/Base/VectorGeometry.h"

enum TCoordinatesKind : uint8_t { ckPoint2D, ckPoint, ckVector };

class TGLCustomCoordinates;

// Owners that want to hear which coordinates changed.
class ICoordinatesChangeTarget {
 public:
  virtual ~ICoordinatesChangeTarget() = default;
  virtual void CoordinateChanged(TGLCustomCoordinates* sender) = 0;
};

// An updatable component that hears of its coordinates' changes.
class TGLCoordinatesUpdateAbleComponent : public TGLUpdateAbleComponent, public ICoordinatesChangeTarget {
 public:
  using TGLUpdateAbleComponent::TGLUpdateAbleComponent;
};

// When set, coordinates remember their initial value and store themselves only when changed.
// False, and set by nothing in this program.
extern bool vUseDefaultCoordinateSets;

class TGLCustomCoordinates : public TGLUpdateAbleObject {
  PELU_CLASS(TGLCustomCoordinates, TGLUpdateAbleObject)

 public:
  explicit TGLCustomCoordinates(TPersistent* owner) : TGLUpdateAbleObject(owner) {}
  // The value is set without notification.
  TGLCustomCoordinates(TPersistent* owner, const TVector& value, TCoordinatesKind kind);

  // Coordinates := value without notification.
  void Initialize(const TVector& value);
  // By kind: 2-D points get Z = W = 0, points W = 1, vectors W = 0; then the owner is told.
  void SetCoordinates(const TVector& value);
  // Only for point kind; (x, y, z, 1).
  void SetPoint(float x, float y, float z);
  // Only for vector kind; (x, y, z, 0) or (x, y, z, w).
  void SetVector(float x, float y, float z);
  void SetVector(float x, float y, float z, float w);
  // All four components, without notification and without the kind's rule.
  void SetDirectVector(const TVector& value) { coords_ = value; }
  // xyz normalised and W := 0; the owner is told.
  void Normalize();

  const TVector& AsVector() const { return coords_; }
  TAffineVector AsAffineVector() const { return {coords_.X, coords_.Y, coords_.Z}; }
  // The four singles as OpenGL takes them.
  const float* AsAddress() const { return coords_.data(); }
  float X() const { return coords_.X; }
  float Y() const { return coords_.Y; }
  float Z() const { return coords_.Z; }
  float W() const { return coords_.W; }
  // Each write tells the owner, also when the value is unchanged.
  void SetX(float value);
  void SetY(float value);
  void SetZ(float value);
  void SetW(float value);
  TCoordinatesKind Kind() const { return kind_; }
  void SetKind(TCoordinatesKind kind) { kind_ = kind; }
  // sqrt(x² + y² + z²) as a single.
  float VectorLength() const;
  // The four components compared bit for bit.
  bool Equals(const TVector& value) const { return VectorEquals(coords_, value); }

  // From other coordinates: the four components, without notification.
  void Assign(const TPersistent* source) override;
  // An owner that takes coordinate changes hears only of those; others as any value object.
  void NotifyChange(TObject* sender) override;

  // The stored "Coordinates" property: the 16 bytes of the four singles. Stored unless a default
  // copy exists and equals the value; reading sets the value without notification.
  bool CoordinatesStored() const;
  void WriteCoordinates(TStream* stream) const;
  void ReadCoordinates(TStream* stream);

 private:
  TVector coords_{0, 0, 0, 0};
  TCoordinatesKind kind_ = ckPoint2D;
  std::unique_ptr<TVector> defaultCoords_;
};

class TGLCoordinates2 : public TGLCustomCoordinates {
  PELU_CLASS(TGLCoordinates2, TGLCustomCoordinates)
 public:
  using TGLCustomCoordinates::TGLCustomCoordinates;
};

class TGLCoordinates3 : public TGLCustomCoordinates {
  PELU_CLASS(TGLCoordinates3, TGLCustomCoordinates)
 public:
  using TGLCustomCoordinates::TGLCustomCoordinates;
};

class TGLCoordinates4 : public TGLCustomCoordinates {
  PELU_CLASS(TGLCoordinates4, TGLCustomCoordinates)
 public:
  using TGLCustomCoordinates::TGLCustomCoordinates;
};

using TGLCoordinates = TGLCoordinates3;

// Start-up and shutdown: TGLCoordinates2, TGLCoordinates3 and TGLCoordinates4 by name.
void RegisterCoordinatesClasses();
void UnRegisterCoordinatesClasses();
