// Behaviours and object effects: the item classes and the two lists of a scene object.
#include "glstage/Source/GLStage.h"

// An optional hook, called after any behaviour is renamed. While it is empty, SetName only
// renames.
std::function<void(TGLBaseBehaviour* behaviour)> vGLBehaviourNameChanged;

TGLBaseBehaviour::TGLBaseBehaviour(TXCollection* owner, const TXCollectionItemClass& itemClass)
    : TXCollectionItem(owner, itemClass) {}

void TGLBaseBehaviour::SetName(const std::string& name) {
  TXCollectionItem::SetName(name);
  if (vGLBehaviourNameChanged) vGLBehaviourNameChanged(this);
}

// Only archive version 0 is written, and ReadFromFiler asserts that exact value.
void TGLBaseBehaviour::WriteToFiler(TVirtualWriter* writer) const { writer->WriteInteger(0); }

void TGLBaseBehaviour::ReadFromFiler(TVirtualReader* reader) {
  const int32_t archiveVersion = reader->ReadInteger();
  Assert(archiveVersion == 0);
}

// A behaviour's owner is its list, and the list's owner is the scene object. The result is null
// when the item has no list or the list's owner is not a scene object.
TGLBaseSceneObject* TGLBaseBehaviour::OwnerBaseSceneObject() const {
  return Owner() != nullptr ? dynamic_cast<TGLBaseSceneObject*>(Owner()->Owner()) : nullptr;
}

namespace {

// The path is the owner's name path plus the suffix. For example, an owner path "Scene.Cube" gives
// "Scene.Cube.Behaviours". It falls back to the list's class name when there is no owner or the
// owner's path is empty.
std::string ListNamePath(const TXCollection& list, const char* suffix) {
  if (const TPersistent* owner = list.Owner()) {
    const std::string path = owner->GetNamePath();
    if (!path.empty()) return path + suffix;
  }
  return list.ClassName();
}

}  // namespace

TGLBehaviours::TGLBehaviours(TPersistent* owner) : TXCollection(owner) {
  Assert(dynamic_cast<TGLBaseSceneObject*>(owner) != nullptr);
}

std::string TGLBehaviours::GetNamePath() const { return ListNamePath(*this, ".Behaviours"); }

// Every object-effect class is rejected here, while TGLObjectEffects accepts only those, so each
// item class fits exactly one of the two lists. Both lists also apply the base rules.
bool TGLBehaviours::AcceptsItemClass(const TXCollectionItemClass& itemClass) const {
  return !itemClass.type->InheritsFrom(&TGLObjectEffect::StaticClass()) && TXCollection::AcceptsItemClass(itemClass);
}

void TGLBehaviours::DoProgress(const TProgressTimes& progressTime) {
  for (int32_t i = 0; i < Count(); ++i) static_cast<TGLBaseBehaviour*>(Items(i))->DoProgress(progressTime);
}

TGLObjectEffects::TGLObjectEffects(TPersistent* owner) : TXCollection(owner) {
  Assert(dynamic_cast<TGLBaseSceneObject*>(owner) != nullptr);
}

std::string TGLObjectEffects::GetNamePath() const { return ListNamePath(*this, ".Effects"); }

bool TGLObjectEffects::AcceptsItemClass(const TXCollectionItemClass& itemClass) const {
  return itemClass.type->InheritsFrom(&TGLObjectEffect::StaticClass()) && TXCollection::AcceptsItemClass(itemClass);
}

void TGLObjectEffects::DoProgress(const TProgressTimes& progressTime) {
  for (int32_t i = 0; i < Count(); ++i) static_cast<TGLBaseBehaviour*>(Items(i))->DoProgress(progressTime);
}

// Only pre-render effects draw here. Post-render and after-render effects are handled by
// RenderPostEffects.
void TGLObjectEffects::RenderPreEffects(TRenderContextInfo& rci) {
  for (int32_t i = 0; i < Count(); ++i) {
    auto* effect = static_cast<TGLObjectEffect*>(Items(i));
    if (effect->Kind() == ekPreRender) effect->Render(rci);
  }
}

// Post-render effects draw at once. After-render effects are queued on the context's list to run
// later, and are skipped entirely when the context has no such list.
void TGLObjectEffects::RenderPostEffects(TRenderContextInfo& rci) {
  for (int32_t i = 0; i < Count(); ++i) {
    auto* effect = static_cast<TGLObjectEffect*>(Items(i));
    if (effect->Kind() == ekPostRender) {
      effect->Render(rci);
    } else if (effect->Kind() == ekAfterRender && rci.AfterRenderList != nullptr) {
      rci.AfterRenderList->Add(effect);
    }
  }
}
