#pragma once
// The engine's change-notification chain: value objects tell their owner of every change at once,
// and owners pass the news up until it reaches a scene object.
#include <cstdint>

#include "glstage/Source/Base/PersistentClasses.h"
#include "platform/rtl/Objects.h"

// Time of one progress step of the cadencer, in seconds.
struct TProgressTimes {
  double deltaTime;
  double newTime;
};

// The engine's base component.
class TGLComponent : public TComponent {
 public:
  using TComponent::TComponent;
};

// Owners that want to hear of changes of what they own.
class IChangeNotifiable {
 public:
  virtual ~IChangeNotifiable() = default;
  virtual void NotifyChange(TObject* sender) = 0;
};

// Objects that move on with the cadencer's time.
class IProgressTarget {
 public:
  virtual ~IProgressTarget() = default;
  virtual void DoProgress(const TProgressTimes& progressTime) = 0;
};

// A component that the cadencer can drive; its progress does nothing by default.
class TGLCadenceAbleComponent : public TGLComponent, public IProgressTarget {
 public:
  using TGLComponent::TGLComponent;
  void DoProgress(const TProgressTimes& progressTime) override { (void)progressTime; }
};

// A component that passes changes on to its owner when the owner is one too.
class TGLUpdateAbleComponent : public TGLCadenceAbleComponent, public IChangeNotifiable {
 public:
  using TGLCadenceAbleComponent::TGLCadenceAbleComponent;
  void NotifyChange(TObject* sender) override;
};

// A value object owned by another object, which it tells of every change.
class TGLUpdateAbleObject : public TGLInterfacedPersistent, public IChangeNotifiable {
  PELU_CLASS(TGLUpdateAbleObject, TGLInterfacedPersistent)

 public:
  explicit TGLUpdateAbleObject(TPersistent* owner) : owner_(owner) {}

  TPersistent* Owner() const { return owner_; }
  // Nothing while updating or without an owner. Otherwise the owner hears of it (as an updatable
  // object, else as an updatable component), then ChangedEvent fires.
  void NotifyChange(TObject* sender) override;

  // Fired after the owner has been told of a change.
  TNotifyEvent ChangedEvent;

 protected:
  TPersistent* GetOwner() const override { return owner_; }
  // While not 0, NotifyChange does nothing.
  int32_t updating_ = 0;

 private:
  TPersistent* owner_;
};
