// Nodes and their collection.
#include "glstage/Source/GLNodes.h"

#include <charconv>
#include <vector>

#include "glstage/Source/Base/BaseClasses.h"

TGLNode::TGLNode(TCollection* collection) : TCollectionItem(collection) {}

void TGLNode::SetCoordinate(int index, float value) {
  coords_[index] = value;
  // Only a collection of type TGLNodes is told about the change. A node in any other collection
  // just stores the value.
  if (auto* nodes = dynamic_cast<TGLNodes*>(Collection())) nodes->NotifyChange();
}

void TGLNode::Assign(const TPersistent* source) {
  if (const auto* node = dynamic_cast<const TGLNode*>(source)) {
    // All four components are copied, W included, and no change notification is sent.
    coords_ = node->coords_;
    return;
  }
  TCollectionItem::Assign(source);
}

std::string TGLNode::DisplayName() const {
  // Always with a decimal point, whatever locale the host set.
  std::string text;
  for (int i = 0; i < 3; ++i) {
    char digits[64];
    // std::to_chars ignores the locale. With fixed format and precision 4, a value of 1.5 becomes
    // "1.5000", and a whole node reads like "1.5000; 0.0000; 2.0000".
    const auto result = std::to_chars(digits, digits + sizeof digits, coords_[i], std::chars_format::fixed, 4);
    if (i > 0) text += "; ";
    text.append(digits, result.ptr);
  }
  return text;
}

TGLNodes::TGLNodes(TPersistent* owner, TCollectionItemClass itemClass) : TOwnedCollection(owner, itemClass) {}

void TGLNodes::EndUpdate() {
  // Nested BeginUpdate/EndUpdate pairs notify only once, when the outermost EndUpdate brings the
  // count back to 0.
  TCollection::EndUpdate();
  if (UpdateCount() == 0) NotifyChange();
}

void TGLNodes::NotifyChange() {
  // While an update is pending, changes are silent; EndUpdate sends the single notification
  // afterwards.
  if (UpdateCount() != 0) return;
  if (auto* owner = dynamic_cast<TGLUpdateAbleComponent*>(GetOwner())) owner->NotifyChange(this);
}

void TGLNodes::Update(TCollectionItem* item) {
  TOwnedCollection::Update(item);
  NotifyChange();
}

std::unique_ptr<TCubicSpline> TGLNodes::MakeCubicSpline() const {
  const int32_t n = Count();
  std::vector<float> x(static_cast<size_t>(n)), y(static_cast<size_t>(n)), z(static_cast<size_t>(n));
  // The coordinates are split into three parallel arrays of x, y and z, in collection order, which
  // are then handed to the spline constructor.
  for (int32_t i = 0; i < n; ++i) {
    const TVector& c = Items(i)->CoordinatesAsVector();
    x[static_cast<size_t>(i)] = c.X;
    y[static_cast<size_t>(i)] = c.Y;
    z[static_cast<size_t>(i)] = c.Z;
  }
  return std::make_unique<TCubicSpline>(x.data(), y.data(), z.data(), nullptr, n);
}
