#pragma once
// The root of the object model: TObject (class name), TPersistent (Assign) and TComponent
// (owner-owned lifetime, names and free notification).
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Sets.h"

// Root class: a virtual destructor and the name of the object's most derived class.
class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;

  // Name of the dynamic class without namespaces, e.g. "TMemoryStream".
  std::string ClassName() const;
};

// Event with the sender.
using TNotifyEvent = std::function<void(TObject*)>;

// Object that can copy its state from another through Assign.
class TPersistent : public TObject {
 public:
  // Copies the state of `source`. The base asks the source to assign itself (AssignTo); when
  // neither side knows the other it raises EConvertError "Cannot assign a X to a Y"
  // (X is "nil" for a missing source).
  virtual void Assign(const TPersistent* source);
  // Dotted path that names this object for the user: the owner's path + "." + the class name.
  virtual std::string GetNamePath() const;

 protected:
  // Fallback of Assign: copies this object into `dest` when this class knows how; the base raises
  // the conversion error with `dest`'s class as target.
  virtual void AssignTo(TPersistent* dest) const;
  // The object this one belongs to, for GetNamePath; none in the base.
  virtual TPersistent* GetOwner() const { return nullptr; }
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

enum TOperation { opInsert, opRemove };

enum TComponentStateItem { csLoading, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateItem>;

enum TComponentStyleItem { csInheritable, csCheckPropAvail, csSubComponent, csTransient };
using TComponentStyle = TSet<TComponentStyleItem>;

// Component: belongs to an owner, which frees it in its own destructor. Components that refer
// to each other across owners register with FreeNotification and hear Notification(c, opRemove)
// before `c` goes away.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name);
  const TComponentState& ComponentState() const { return state_; }
  const TComponentStyle& ComponentStyle() const { return style_; }
  // A sub-component is a property value that its owner stores as part of itself.
  void SetSubComponent(bool isSubComponent) {
    if (isSubComponent) style_.Include(csSubComponent); else style_.Exclude(csSubComponent);
  }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Owned component i (0-based); EListError "List index out of bounds (i)" when i is outside.
  TComponent* Components(int index) const;
  // Position of this component in its owner's list; -1 without an owner.
  int ComponentIndex() const;
  // The owned component with this name (case-insensitive ASCII), or none.
  TComponent* FindComponent(const std::string& name) const;

  // Takes ownership of `component` (removing it from its former owner) and sends opInsert.
  void InsertComponent(TComponent* component);
  // Gives up ownership without freeing; sends opRemove.
  void RemoveComponent(TComponent* component);
  // Frees every owned component, the last first.
  void DestroyComponents();

  // Asks to hear Notification(component, opRemove) when `component` is freed; mutual when the
  // two have different owners (siblings hear it through their common owner).
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  std::string GetNamePath() const override { return name_; }

 protected:
  // Told about insertion and removal of components; the base forgets a removed component's
  // free notification and passes the news on to every owned component.
  virtual void Notification(TComponent* component, TOperation operation);
  TPersistent* GetOwner() const override { return owner_; }
  // Marks this component and its owned ones as being destroyed.
  void Destroying();
  void Loading() { state_.Include(csLoading); }
  // Called when reading has finished; clears csLoading.
  virtual void Loaded() { state_.Exclude(csLoading); }

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  TComponentState state_;
  TComponentStyle style_{csInheritable};
  std::vector<TComponent*> components_;     // owned
  std::vector<TComponent*> freeNotifies_;   // not owned
};
