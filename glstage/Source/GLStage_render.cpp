// The render walk: display lists, culling, the model-view matrix, axes, effects and sorted children.
#include <algorithm>
#include <cmath>

#include "glstage/Source/Base/VectorLists.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/OpenGL1x.h"

// Read when each SavedModelView is constructed, so changing it only affects savers made
// afterwards.
bool vSaveMatricesByReadBack = false;
// Optional. When it is empty, the branch in Render for objects culled by themselves never switches
// the depth test off.
std::function<bool(const TGLStageBuffer* buffer)> vBufferDepthTest;
// When this is set and the object's mode is not cimNone, TGLCameraInvariantObject::DoRender hands
// all drawing to it.
std::function<void(TGLCameraInvariantObject* object, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)>
    vCameraInvariantRender;

namespace {

TAffineVector Affine(const TVector& v) { return {v.X, v.Y, v.Z}; }

// Saves the model-view matrix on the stack, or by reading it back when the switch says so.
class SavedModelView {
 public:
  SavedModelView() : readBack_(vSaveMatricesByReadBack) {
    if (readBack_)
      glGetFloatv(GL_MODELVIEW_MATRIX, saved_[0].data());
    else
      glPushMatrix();
  }
  void Restore() {
    if (readBack_)
      glLoadMatrixf(saved_[0].data());
    else
      glPopMatrix();
  }
  // In stack mode the pop is followed by a fresh push, so a later Restore still has an entry. In
  // read-back mode saved_ is simply loaded again.
  void RestoreAndSave() {
    Restore();
    if (!readBack_) glPushMatrix();
  }

 private:
  bool readBack_;
  TMatrix saved_{};
};

// The depth test off around a drawing, through the state cache.
void WithoutDepthTest(TRenderContextInfo& rci, bool active, const std::function<void()>& draw) {
  if (active && rci.StateCache != nullptr) rci.StateCache->Disable(gsDepthTest);
  draw();
  if (active && rci.StateCache != nullptr) rci.StateCache->Enable(gsDepthTest);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Display list
// ---------------------------------------------------------------------------------------------------

GLuint TGLBaseSceneObject::GetHandle(TRenderContextInfo& rci) {
  // The compiled list is reused while a handle exists and no structure change is pending.
  // Otherwise the list is compiled again under the same handle id.
  if (listHandle_ && listHandle_->Handle() != 0 && !changes_.Contains(cfStructure)) return listHandle_->Handle();
  ClearStructureChanged();
  if (!listHandle_) listHandle_ = std::make_unique<TGLListHandle>();
  // The handle is allocated lazily on the first compile and kept across recompiles.
  if (listHandle_->Handle() == 0) listHandle_->AllocateHandle();
  Assert(listHandle_->Handle() != 0, "Handle=0 for " + ClassName());
  glNewList(listHandle_->Handle(), GL_COMPILE);
  try {
    BuildList(rci);
  } catch (...) {
    glEndList();
    throw;
  }
  glEndList();
  return listHandle_->Handle();
}

bool TGLBaseSceneObject::ListHandleValid() const {
  // This holds under the same condition as the reuse test in GetHandle.
  return listHandle_ && listHandle_->Handle() != 0 && !changes_.Contains(cfStructure);
}

void TGLBaseSceneObject::DestroyHandle() {
  if (listHandle_) listHandle_->DestroyHandle();
}

void TGLBaseSceneObject::DestroyHandles() {
  // Children go first, then this object's own list; the stage destructor relies on this for the
  // whole tree.
  for (int32_t i = 0; i < Count(); ++i) Children(i)->DestroyHandles();
  DestroyHandle();
}

// ---------------------------------------------------------------------------------------------------
// Render
// ---------------------------------------------------------------------------------------------------

void TGLBaseSceneObject::Render(TRenderContextInfo& rci) {
  bool drawSelf = true;
  // Drawing children is decided by whether a children list exists; RenderChildren rechecks this.
  bool drawChildren = children_ != nullptr;
  const bool exempt = styleFlags_.Contains(sfNoVisibilityCulling);
  switch (rci.VisibilityCulling) {
    case vcInherited:
    case vcNone:
      break;
    case vcObjectBased:
      // Object-based culling tests only this object's sphere at its absolute position. Its
      // children are still walked, and each one tests itself.
      if (!exempt) drawSelf = !IsVolumeClipped(Affine(AbsolutePosition()), BoundingSphereRadius(), rci.Frustum);
      break;
    case vcHierarchical:
      if (!exempt) {
        // The box is in object space and the frustum in world space: bring the sphere around the
        // box through the absolute matrix, its radius by the longest axis of that matrix.
        const TMinMaxBox box = AxisAlignedBoundingBoxUnscaled(true);
        const TMatrix& m = AbsoluteMatrix();
        // Example: a box from (-1,-1,-1) to (1,1,1) under a matrix that scales x by 2. The
        // half-diagonal is sqrt(12)/2 ≈ 1.73 and the longest row has length 2, giving a radius of
        // about 3.46.
        const TAffineVector centre = VectorTransform(VectorScale(VectorAdd(box.Min, box.Max), 0.5f), m);
        long double longest = 0;
        for (int row = 0; row < 3; ++row) longest = std::max(longest, VectorLength(Affine(m[row])));
        const float radius = static_cast<float>(VectorDistance(box.Min, box.Max) * 0.5L * longest);
        drawSelf = !IsVolumeClipped(centre, radius, rci.Frustum);
      }
      // Hierarchical culling drops the whole subtree together with a culled parent.
      drawChildren = drawSelf && children_ != nullptr;
      break;
    default:
      Assert(false, "Unknown visibility culling option");
  }
  // Returning here means a culled object never touches the model-view matrix.
  if (!drawSelf && !drawChildren) return;

  SavedModelView saved;
  glMultMatrixf(LocalMatrix()[0].data());
  if (drawSelf) {
    // The axes reach the full near-to-far depth in both directions of each axis. The negative half
    // is drawn at half intensity.
    if (showAxes_) DrawAxes(rci, 0xCCCC, rci.FarDistance - rci.NearDistance);
    if (effects_ && effects_->Count() > 0) {
      SavedModelView aroundEffects;
      effects_->RenderPreEffects(rci);
      // Pre-effects may change the matrix. This returns to the object's own matrix for the draw
      // and keeps a saved copy for the Restore after the post-effects.
      aroundEffects.RestoreAndSave();
      DoRenderStep(rci, true, drawChildren);
      effects_->RenderPostEffects(rci);
      aroundEffects.Restore();
    } else {
      DoRenderStep(rci, true, drawChildren);
    }
  } else {
    // This is reached only under object-based culling, when this object is culled but its children
    // are not. Hierarchical culling returns above, and the other modes always draw self. Here no
    // effects run and no state reset happens. The depth test is switched off only if the style
    // asks for it and the buffer hook agrees.
    const bool switchDepth = styleFlags_.Contains(sfIgnoreDepthTest) && vBufferDepthTest && vBufferDepthTest(rci.Buffer);
    WithoutDepthTest(rci, switchDepth, [&] { DoRender(rci, false, drawChildren); });
  }
  saved.Restore();
}

void TGLBaseSceneObject::DoRenderStep(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  WithoutDepthTest(rci, styleFlags_.Contains(sfIgnoreDepthTest), [&] { DoRender(rci, renderSelf, renderChildren); });
  // The reset follows the draw so that state set by this object is not seen by the next one.
  if (styleFlags_.Contains(sfResetStatesAfterRender) && rci.StateCache != nullptr) rci.StateCache->ResetAll();
}

void TGLBaseSceneObject::DrawAxes(const TRenderContextInfo& rci, uint16_t pattern, float length) {
  // The pushed attribute groups cover lighting, stipple, blend and line width, so the caller's
  // state comes back on the pop.
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_LINE_BIT);
  glDisable(GL_LIGHTING);
  glEnable(GL_LINE_STIPPLE);
  if (!rci.IgnoreBlending) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glLineWidth(1);
  glLineStipple(1, pattern);
  glBegin(GL_LINES);
  const float dim = 0.5f;
  glColor3f(dim, 0, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(-length, 0, 0);
  glColor3f(1, 0, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(length, 0, 0);
  glColor3f(0, dim, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(0, -length, 0);
  glColor3f(0, 1, 0);
  glVertex3f(0, 0, 0);
  glVertex3f(0, length, 0);
  glColor3f(0, 0, dim);
  glVertex3f(0, 0, 0);
  glVertex3f(0, 0, -length);
  glColor3f(0, 0, 1);
  glVertex3f(0, 0, 0);
  glVertex3f(0, 0, length);
  glEnd();
  glPopAttrib();
}

void TGLBaseSceneObject::DrawSelf(TRenderContextInfo& rci) {
  // sfDirectDraw or amalgamation emits the geometry immediately; otherwise the display list from
  // GetHandle is replayed.
  if (styleFlags_.Contains(sfDirectDraw) || rci.Amalgamating)
    BuildList(rci);
  else
    glCallList(GetHandle(rci));
}

void TGLBaseSceneObject::DrawSelfAndChildren(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  if (renderSelf) DrawSelf(rci);
  // With no children, Count()-1 is -1, which is less than the first index, so RenderChildren
  // returns without drawing.
  if (renderChildren) RenderChildren(0, Count() - 1, rci);
}

void TGLBaseSceneObject::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  DrawSelfAndChildren(rci, renderSelf, renderChildren);
}

void TGLCustomSceneObject::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  if (renderSelf) {
    if (rci.IgnoreMaterials) {
      DrawSelf(rci);
    } else {
      // Apply runs once, then the geometry is drawn at least once and again for each pass that
      // UnApply asks for. With IgnoreMaterials it is drawn once with no material at all.
      material_->Apply(rci);
      // A multi-pass material answers True while it wants the geometry once more.
      do {
        DrawSelf(rci);
      } while (material_->UnApply(rci));
    }
  }
  if (renderChildren) RenderChildren(0, Count() - 1, rci);
}

void TGLImmaterialSceneObject::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  DrawSelfAndChildren(rci, renderSelf, renderChildren);
}

void TGLCameraInvariantObject::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  if (camInvarianceMode_ != cimNone && vCameraInvariantRender) {
    vCameraInvariantRender(this, rci, renderSelf, renderChildren);
    return;
  }
  DrawSelfAndChildren(rci, renderSelf, renderChildren);
}

void TGLCamera::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  (void)renderSelf;
  // Cameras draw nothing of their own, only children.
  if (renderChildren) RenderChildren(0, Count() - 1, rci);
}

void TGLLightSource::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) {
  (void)renderSelf;
  // Light sources draw nothing of their own either; they are set up by TGLStage::SetupLights.
  if (renderChildren) RenderChildren(0, Count() - 1, rci);
}

void TGLBaseSceneObject::RenderChildren(int32_t firstChildIndex, int32_t lastChildIndex, TRenderContextInfo& rci) {
  if (!children_) return;
  const TGLVisibilityCulling savedCulling = rci.VisibilityCulling;
  // The override lasts for this walk only; RestoreCulling puts the old value back on every exit.
  if (visibilityCulling_ != vcInherited) rci.VisibilityCulling = visibilityCulling_;
  struct RestoreCulling {
    TRenderContextInfo& rci;
    TGLVisibilityCulling culling;
    ~RestoreCulling() { rci.VisibilityCulling = culling; }
  } restoreCulling{rci, savedCulling};

  // A single child skips sorting altogether. Unlike the loops below, it also tolerates a null
  // child.
  if (lastChildIndex == firstChildIndex) {
    TGLBaseSceneObject* child = Children(firstChildIndex);
    if (child != nullptr && child->visible_) child->Render(rci);
    return;
  }
  if (lastChildIndex < firstChildIndex) return;
  const TGLObjectsSorting savedSorting = rci.ObjectsSorting;
  if (objectsSorting_ != osInherited) rci.ObjectsSorting = objectsSorting_;
  struct RestoreSorting {
    TRenderContextInfo& rci;
    TGLObjectsSorting sorting;
    ~RestoreSorting() { rci.ObjectsSorting = sorting; }
  } restoreSorting{rci, savedSorting};

  if (rci.ObjectsSorting == osNone) {
    for (int32_t i = firstChildIndex; i <= lastChildIndex; ++i) {
      TGLBaseSceneObject* child = Children(i);
      if (child->visible_) child->Render(rci);
    }
    return;
  }
  Assert(rci.ObjectsSorting == osRenderFarthestFirst || rci.ObjectsSorting == osRenderBlendedLast ||
         rci.ObjectsSorting == osRenderNearestFirst);
  TSingleList distances;
  TPersistentObjectList objects;
  distances.SetGrowthDelta(lastChildIndex + 1);
  objects.SetGrowthDelta(lastChildIndex + 1);
  for (int32_t i = firstChildIndex; i <= lastChildIndex; ++i) {
    TGLBaseSceneObject* child = Children(i);
    if (!child->visible_) continue;
    switch (rci.ObjectsSorting) {
      case osRenderFarthestFirst:
        // Far-first stores 1+d² and renders from the end of the ascending sort. For d²=4 and 9 the
        // values are 5 and 10, so the child at 10 (the farther one) draws first.
        distances.Add(1 + child->SqrDistanceTo(rci.CameraPosition));
        objects.Add(child);
        break;
      case osRenderBlendedLast:
        // Opaque children render at once, in index order. Blended ones are collected and drawn
        // afterwards, farthest first.
        if (child->Blended()) {
          distances.Add(1 + child->SqrDistanceTo(rci.CameraPosition));
          objects.Add(child);
        } else {
          child->Render(rci);
        }
        break;
      default:  // osRenderNearestFirst
        // Near-first stores -1-d². For d²=4 and 9 this gives -5 and -10; the sort puts -10 first
        // and the backward loop draws -5 (the nearer child) first.
        distances.Add(-1 - child->SqrDistanceTo(rci.CameraPosition));
        objects.Add(child);
        break;
    }
  }
  if (distances.Count() > 1) QuickSortLists(0, distances.Count() - 1, &distances, &objects);
  for (int32_t i = objects.Count() - 1; i >= 0; --i) static_cast<TGLBaseSceneObject*>(objects.Items(i))->Render(rci);
}
