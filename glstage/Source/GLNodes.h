#pragma once
// Nodes: points of a collection that polyline objects draw through, and their cubic spline.
#include <memory>
#include <string>

#include "glstage/Source/Base/Spline.h"
#include "glstage/Source/Base/VectorGeometry.h"
#include "platform/rtl/Collections.h"

/// A point (x, y, z, w) in a collection of nodes; each change tells the collection.
class TGLNode : public TCollectionItem {
 public:
  explicit TGLNode(TCollection* collection);

  float X() const { return coords_.X; }
  float Y() const { return coords_.Y; }
  float Z() const { return coords_.Z; }
  void SetX(float value) { SetCoordinate(0, value); }
  void SetY(float value) { SetCoordinate(1, value); }
  void SetZ(float value) { SetCoordinate(2, value); }
  /// Coordinate 0 x, 1 y, 2 z; then the collection's NotifyChange.
  void SetCoordinate(int index, float value);
  const TVector& CoordinatesAsVector() const { return coords_; }
  /// Stored only when not 0.
  bool XStored() const { return coords_.X != 0; }
  bool YStored() const { return coords_.Y != 0; }
  bool ZStored() const { return coords_.Z != 0; }

  /// From another node: the four coordinates.
  void Assign(const TPersistent* source) override;
  /// "x; y; z" with four decimals each.
  std::string DisplayName() const override;

 private:
  TVector coords_{0, 0, 0, 0};
};

/// The nodes of an object, which hears of every change unless an update is pending.
class TGLNodes : public TOwnedCollection {
 public:
  explicit TGLNodes(TPersistent* owner, TCollectionItemClass itemClass = &CollectionItemClassOf<TGLNode>);

  TGLNode* Items(int32_t index) const { return static_cast<TGLNode*>(TCollection::Items(index)); }
  TGLNode* Add() { return static_cast<TGLNode*>(TCollection::Add()); }
  TPersistent* Owner() const { return GetOwner(); }
  /// The base, then NotifyChange once the count is back to 0.
  void EndUpdate();
  /// Unless updating, the owner's NotifyChange when it is an updatable component.
  virtual void NotifyChange();
  /// A cubic spline through the nodes' x, y and z, owned by the caller.
  std::unique_ptr<TCubicSpline> MakeCubicSpline() const;

 protected:
  void Update(TCollectionItem* item) override;
};
