// Objects that draw something else at their place: raw OpenGL from an event handler, registered
// callbacks, and the proxy that draws its master again.
#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/OpenGL1x.h"
#include "glstage/Source/Platform/XOpenGL.h"

// ---------------------------------------------------------------------------------------------------
// TGLDirectOpenGL
// ---------------------------------------------------------------------------------------------------

TGLDirectOpenGL::TGLDirectOpenGL(TPersistent* owner) : TGLImmaterialSceneObject(owner) {
  // The two flags make DrawSelf call BuildList, and so OnRender, on every frame instead of
  // replaying a compiled display list. They also make DoRenderStep reset the state cache after
  // this object draws, so state changed by the handler does not leak into later objects.
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw, sfResetStatesAfterRender});
}

// Setting true removes sfDirectDraw, so DrawSelf compiles the handler's output once through
// GetHandle and replays it. The list is only rebuilt while cfStructure is set, so output that
// changes from frame to frame is not seen until a structure change. The early return leaves the
// flags alone when the value is unchanged.
void TGLDirectOpenGL::SetUseBuildList(bool value) {
  if (value == useBuildList_) return;
  useBuildList_ = value;
  if (value)
    SetStyleFlags(StyleFlags() - TGLStyleFlags{sfDirectDraw});
  else
    SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw});
}

void TGLDirectOpenGL::SetBlend(bool value) {
  if (value == blend_) return;
  blend_ = value;
  StructureChanged();
}

// The build-list setting goes through its setter so the style flags follow the copied value.
// blend_ is written directly, which raises no StructureChanged. The base Assign runs for every
// source type, including ones that are not TGLDirectOpenGL.
void TGLDirectOpenGL::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLDirectOpenGL*>(source)) {
    SetUseBuildList(src->useBuildList_);
    OnRender = src->OnRender;
    blend_ = src->blend_;
  }
  TGLImmaterialSceneObject::Assign(source);
}

void TGLDirectOpenGL::BuildList(TRenderContextInfo& rci) {
  // With no handler nothing is drawn; in build-list mode an empty list is compiled.
  if (!OnRender) return;
  xglMapTexCoordToMain();
  OnRender(this, rci);
}

// ---------------------------------------------------------------------------------------------------
// TGLRenderPoint
// ---------------------------------------------------------------------------------------------------

TGLRenderPoint::TGLRenderPoint(TPersistent* owner) : TGLImmaterialSceneObject(owner) {
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfDirectDraw, sfResetStatesAfterRender});
}

TGLRenderPoint::~TGLRenderPoint() { Clear(); }

void TGLRenderPoint::RegisterCallback(TDirectRenderEvent renderEvent, TNotifyEvent releaseEvent) {
  // Duplicates are kept. Either event may be empty: BuildList skips an empty render event and
  // Clear skips an empty release.
  callbacks_.emplace_back(std::move(renderEvent), std::move(releaseEvent));
}

// Entries are taken from the back, so releases run in reverse order of registration. The
// destructor calls this too, so every release that was registered runs exactly once.
void TGLRenderPoint::Clear() {
  while (!callbacks_.empty()) {
    // The entry leaves the list before its release runs, so a release that clears again ends.
    TNotifyEvent release = std::move(callbacks_.back().second);
    callbacks_.pop_back();
    if (release) release(this);
  }
}

void TGLRenderPoint::BuildList(TRenderContextInfo& rci) {
  // Render events run in registration order.
  for (size_t i = 0; i < callbacks_.size(); ++i)
    if (callbacks_[i].first) callbacks_[i].first(this, rci);
}

// ---------------------------------------------------------------------------------------------------
// TGLProxyObject
// ---------------------------------------------------------------------------------------------------

TGLProxyObject::TGLProxyObject(TPersistent* owner) : TGLBaseSceneObject(owner) {
  // Unlike the other two classes this one does not draw directly: drawing goes through the
  // DoRender override below, which replays the master.
  SetStyleFlags(StyleFlags() + TGLStyleFlags{sfResetStatesAfterRender});
}

// Dropping the master removes this proxy from the master's free notifications, so a master freed
// later does not call back into a destroyed proxy.
TGLProxyObject::~TGLProxyObject() { SetMasterObject(nullptr); }

// Registering for free notification makes Notification below clear master_ when the master is
// freed, so master_ never points at a freed object.
void TGLProxyObject::SetMasterObject(TGLBaseSceneObject* value) {
  if (value == master_) return;
  if (master_ != nullptr) master_->RemoveFreeNotification(this);
  master_ = value;
  if (master_ != nullptr) master_->FreeNotification(this);
  StructureChanged();
}

void TGLProxyObject::SetProxyOptions(TGLProxyObjectOptions value) {
  if (value == proxyOptions_) return;
  proxyOptions_ = value;
  StructureChanged();
}

void TGLProxyObject::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr && component == master_) SetMasterObject(nullptr);
  TGLBaseSceneObject::Notification(component, operation);
}

void TGLProxyObject::Assign(const TPersistent* source) {
  // Only the master pointer is taken here, so both proxies share the same master rather than
  // copies of it.
  if (const auto* src = dynamic_cast<const TGLProxyObject*>(source)) SetMasterObject(src->master_);
  TGLBaseSceneObject::Assign(source);
}

TVector TGLProxyObject::BarycenterAbsolutePosition() {
  if (master_ == nullptr) return TGLBaseSceneObject::BarycenterAbsolutePosition();
  // d is the offset of the master's barycenter from its own origin. Example: master barycenter
  // (5,0,0) and absolute position (4,0,0) give d=(1,0,0). A proxy at local (0,2,0) then yields
  // (1,2,0), which is taken through the parent's matrix. d is added in parent space, so the
  // proxy's own rotation and scale do not act on it.
  const TVector d = VectorSubtract(master_->BarycenterAbsolutePosition(), master_->AbsolutePosition());
  // The position moved by d, seen through the parent; the object itself is left alone, so a
  // query notifies nobody.
  TVector moved = VectorAdd(Position()->AsVector(), d);
  // d is a difference of two points, so W is set back to 1 to make the sum a point for the parent
  // transform.
  moved.W = 1;
  if (Parent() == nullptr) return moved;
  return VectorTransform(moved, Parent()->AbsoluteMatrix());
}

TVector TGLProxyObject::AxisAlignedDimensionsUnscaled() const {
  if (master_ != nullptr) return master_->AxisAlignedDimensionsUnscaled();
  return TGLBaseSceneObject::AxisAlignedDimensionsUnscaled();
}

bool TGLProxyObject::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, TVector* intersectPoint,
                                      TVector* intersectNormal) {
  if (master_ == nullptr) return false;
  // The ray is brought into the proxy's local space and then read as if it were in the master's
  // local space. This casts it against the master as though the master stood where the proxy is.
  // The direction is renormalized after the mapping.
  const TVector start = master_->LocalToAbsolute(AbsoluteToLocal(rayStart));
  const TVector direction = VectorNormalize(master_->LocalToAbsolute(AbsoluteToLocal(rayVector)));
  if (!master_->RayCastIntersect(start, direction, intersectPoint, intersectNormal)) return false;
  // Results go back the other way, from the master's space through the proxy's space to world
  // space.
  if (intersectPoint != nullptr) *intersectPoint = LocalToAbsolute(master_->AbsoluteToLocal(*intersectPoint));
  if (intersectNormal != nullptr) *intersectNormal = LocalToAbsolute(master_->AbsoluteToLocal(*intersectNormal));
  return true;
}

std::unique_ptr<TGLSilhouette> TGLProxyObject::GenerateSilhouette(const TGLSilhouetteParameters& parameters) {
  if (master_ == nullptr) return nullptr;
  // The master's silhouette is returned as it is; with no master there is none.
  return master_->GenerateSilhouette(parameters);
}

void TGLProxyObject::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  // This stops the recursion when the proxy is reached again while drawing its own master, for
  // example when the master contains the proxy. Guard clears the flag on every exit, including
  // exceptions.
  if (rendering_) return;
  rendering_ = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{rendering_};

  // A local copy is kept so the check before the post-effects can see whether master_ changed
  // during drawing.
  TGLBaseSceneObject* master = master_;
  // This is decided before drawing, while the master is known to exist.
  const bool postEffects = master != nullptr && proxyOptions_.Contains(pooEffects) && master->HasEffects();
  if (master != nullptr && proxyOptions_.Contains(pooObjects)) {
    const bool oldProxySubObject = rci.ProxySubObject;
    rci.ProxySubObject = true;
    struct RestoreProxy {
      TRenderContextInfo& rci;
      bool value;
      ~RestoreProxy() { rci.ProxySubObject = value; }
    } restore{rci, oldProxySubObject};
    // The master's local matrix goes on top of the proxy's, so the master's own offset and
    // rotation are repeated relative to the proxy.
    if (proxyOptions_.Contains(pooTransformation)) glMultMatrixf(master->LocalMatrix()[0].data());
    // This calls the master's DoRender directly, not Render. The master's visibility flag and
    // culling are therefore not consulted here, and its children are drawn only when it has any.
    master->DoRender(rci, renderSelf, master->Count() > 0);
  }
  // The proxy's own children come after the master's content.
  if (renderChildren && Count() > 0) RenderChildren(0, Count() - 1, rci);
  // The master may have gone while drawing (a handler freeing it).
  if (postEffects && master_ == master) master->Effects()->RenderPostEffects(rci);
  ClearStructureChanged();
}
