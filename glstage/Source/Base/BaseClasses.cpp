/*
 * Passes change notes up the owner chain: components forward to an updatable-component owner;
 * value objects forward to their owner, then fire ChangedEvent.
 */
#include "glstage/Source/Base/BaseClasses.h"

void TGLUpdateAbleComponent::NotifyChange(TObject* sender) {
  (void)sender;
  if (auto* owner = dynamic_cast<TGLUpdateAbleComponent*>(Owner())) owner->NotifyChange(this);
}

void TGLUpdateAbleObject::NotifyChange(TObject* sender) {
  (void)sender;
  // While updating_ is nonzero, ChangedEvent is skipped as well as the owner.
  if (updating_ != 0 || owner_ == nullptr) return;
  if (auto* object = dynamic_cast<TGLUpdateAbleObject*>(owner_)) {
    object->NotifyChange(this);
  } else if (auto* component = dynamic_cast<TGLUpdateAbleComponent*>(owner_)) {
    component->NotifyChange(this);
  }
  if (ChangedEvent) ChangedEvent(this);
}
