// Lines through nodes: the shared line look, nodes with their own colours and markers, and the
// straight, looped, spline, Bézier and NURBS drawings.
#include <algorithm>
#include <cmath>
#include <vector>

#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLPolyhedron.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/OpenGL1x.h"

// ---------------------------------------------------------------------------------------------------
// TGLLineBase
// ---------------------------------------------------------------------------------------------------

TGLLineBase::TGLLineBase(TPersistent* owner) : TGLImmaterialSceneObject(owner) {
  // The change callback turns any in-place edit of the line colour (say through
  // `EdgeColor()`-style access to `LineColor()`) into a structure change, so the compiled list is
  // rebuilt.
  lineColor_ = std::make_unique<TGLColor>(this, TVector{1, 1, 1, 1}, [this](TObject*) { StructureChanged(); });
}

TGLLineBase::~TGLLineBase() = default;

void TGLLineBase::SetAntiAliased(bool value) {
  if (value == antiAliased_) return;
  antiAliased_ = value;
  StructureChanged();
}

// Copies the colour value, not the object, and rebuilds even when the colour is unchanged, unlike
// the other setters, which return early on an equal value.
void TGLLineBase::SetLineColor(const TGLColor* value) {
  lineColor_->SetColor(value->Color());
  StructureChanged();
}

void TGLLineBase::SetLinePattern(uint16_t value) {
  if (value == linePattern_) return;
  linePattern_ = value;
  StructureChanged();
}

void TGLLineBase::SetLineWidth(float value) {
  if (value == lineWidth_) return;
  lineWidth_ = value;
  StructureChanged();
}

// Goes through the setters, so every copied property that differs triggers its own structure
// change before the base copy runs.
void TGLLineBase::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLLineBase*>(source)) {
    SetLineColor(src->lineColor_.get());
    SetLinePattern(src->linePattern_);
    SetLineWidth(src->lineWidth_);
    SetAntiAliased(src->antiAliased_);
  }
  TGLImmaterialSceneObject::Assign(source);
}

void TGLLineBase::SetupLineStyle() {
  // All the state changed below sits in these four attribute groups, so the single pop in
  // RestoreLineStyle undoes it; every SetupLineStyle call needs a matching RestoreLineStyle.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  // 65535 sets all sixteen stipple bits, which is a solid line, so stippling and its blending are
  // switched on only for other patterns.
  if (linePattern_ != 65535) {
    glEnable(GL_LINE_STIPPLE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineStipple(1, linePattern_);
  }
  if (antiAliased_) {
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_LINE_SMOOTH);
  }
  glLineWidth(lineWidth_);
  // A translucent colour needs blending; anti-aliasing has already enabled it. glColor3fv leaves
  // alpha at 1, which matches the opaque case.
  if (lineColor_->Alpha() != 1) {
    if (!antiAliased_) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glColor4fv(lineColor_->AsAddress());
  } else {
    glColor3fv(lineColor_->AsAddress());
  }
}

void TGLLineBase::RestoreLineStyle() { glPopAttrib(); }

// ---------------------------------------------------------------------------------------------------
// Nodes with a colour
// ---------------------------------------------------------------------------------------------------

namespace {

// Throws EInvalidCast when the collection is not a TGLNodes or its owner is not a TGLLines, so a
// lines node can only be created inside a TGLLines.
TGLLines* OwningLines(TCollection* collection) {
  auto* nodes = dynamic_cast<TGLNodes*>(collection);
  auto* lines = nodes != nullptr ? dynamic_cast<TGLLines*>(nodes->Owner()) : nullptr;
  if (lines == nullptr) throw EInvalidCast("Invalid class typecast");
  return lines;
}

}  // namespace

TGLLinesNode::TGLLinesNode(TCollection* collection) : TGLNode(collection) {
  // A new node starts in the owner's NodeColor; editing its colour notifies the collection, which
  // TGLLinesNodes turns into a structure change of the owning lines.
  color_ = std::make_unique<TGLColor>(this, OwningLines(collection)->NodeColor()->Color(), [this](TObject*) {
    if (auto* nodes = dynamic_cast<TGLNodes*>(Collection())) nodes->NotifyChange();
  });
}

TGLLinesNode::~TGLLinesNode() = default;

// Without a noded-lines owner there is no colour to compare against, so the colour is always
// stored.
bool TGLLinesNode::ColorStored() const {
  auto* nodes = dynamic_cast<TGLNodes*>(Collection());
  auto* lines = nodes != nullptr ? dynamic_cast<TGLNodedLines*>(nodes->Owner()) : nullptr;
  if (lines == nullptr) return true;
  return !VectorEquals(color_->Color(), lines->NodeColor()->Color());
}

void TGLLinesNode::Assign(const TPersistent* source) {
  // The colour is copied only from another lines node; the coordinates come from the base copy.
  if (const auto* node = dynamic_cast<const TGLLinesNode*>(source)) color_->Assign(node->color_.get());
  TGLNode::Assign(source);
}

TGLLinesNodes::TGLLinesNodes(TPersistent* owner) : TGLNodes(owner, &CollectionItemClassOf<TGLLinesNode>) {}

// An owner that is not a scene object gets no notification.
void TGLLinesNodes::NotifyChange() {
  if (auto* owner = dynamic_cast<TGLBaseSceneObject*>(Owner())) owner->StructureChanged();
}

// ---------------------------------------------------------------------------------------------------
// TGLNodedLines
// ---------------------------------------------------------------------------------------------------

TGLNodedLines::TGLNodedLines(TPersistent* owner) : TGLLineBase(owner) {
  // The nodes exist before the node colour, whose change callback walks them.
  nodes_ = std::make_unique<TGLLinesNodes>(this);
  // Blue, the same value `oldNodeColor_` starts with, so nodes that still carry the default are
  // recognised when the node colour first changes.
  nodeColor_ = std::make_unique<TGLColor>(this, TVector{0, 0, 1, 1}, [this](TObject*) { OnNodeColorChanged(); });
}

TGLNodedLines::~TGLNodedLines() {
  // The nodes go quietly: the object is half gone.
  nodes_->BeginUpdate();
  nodes_.reset();
}

void TGLNodedLines::SetNodeColor(const TGLColor* value) {
  nodeColor_->SetColor(value->Color());
  StructureChanged();
}

// Only nodes still of the previous node colour follow. Example: old blue, node A blue, node B red,
// new green: A turns green and B stays red.
void TGLNodedLines::OnNodeColorChanged() {
  const TVector color = nodeColor_->Color();
  for (int32_t i = 0; i < nodes_->Count(); ++i) {
    TGLColor* nodeColor = nodes_->Items(i)->Color();
    if (VectorEquals(nodeColor->Color(), oldNodeColor_)) nodeColor->SetColor(color);
  }
  oldNodeColor_ = color;
}

void TGLNodedLines::SetNodes(const TGLLinesNodes* value) {
  nodes_->Assign(value);
  StructureChanged();
}

void TGLNodedLines::SetNodesAspect(TLineNodesAspect value) {
  if (value == nodesAspect_) return;
  nodesAspect_ = value;
  StructureChanged();
}

void TGLNodedLines::SetNodeSize(float value) {
  // Example: -2 and 0 both become 1; 0.25 is kept.
  nodeSize_ = value <= 0 ? 1.0f : value;
  StructureChanged();
}

void TGLNodedLines::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLNodedLines*>(source)) {
    // The nodes are copied before the node colour, so copied nodes whose colour equals this
    // object's previous node colour take the new one.
    SetNodes(src->nodes_.get());
    SetNodesAspect(src->nodesAspect_);
    SetNodeColor(src->nodeColor_.get());
    SetNodeSize(src->nodeSize_);
  }
  TGLLineBase::Assign(source);
}

// Starts at zero, so no nodes give (0, 0, 0, 0). Example: nodes (1, -3, 0) and (-2, 1, 0) give (2,
// 3, 0, 0); W stays 0.
TVector TGLNodedLines::AxisAlignedDimensionsUnscaled() const {
  TVector result{0, 0, 0, 0};
  for (int32_t i = 0; i < nodes_->Count(); ++i) {
    const TVector& c = nodes_->Items(i)->CoordinatesAsVector();
    for (int axis = 0; axis < 3; ++axis) result[axis] = std::max(result[axis], std::fabs(c[axis]));
  }
  return result;
}

void TGLNodedLines::DrawNode(TRenderContextInfo& rci, float x, float y, float z, const TVector& color) {
  // The translation is pushed and popped so that each marker is placed from the same origin rather
  // than from the previous node.
  glPushMatrix();
  glTranslatef(x, y, z);
  switch (nodesAspect_) {
    // Axes are drawn with half the node size and a 0xCCCC stipple; the cube uses the full size as
    // its edge.
    case lnaAxes: DrawAxes(rci, 0xCCCC, nodeSize_ * 0.5f); break;
    case lnaCube: WireCubeBuildList(rci, false, nodeSize_, color); break;
    case lnaDodecahedron: {
      const bool scaled = nodeSize_ != 1;
      if (scaled) {
        glPushMatrix();
        glScalef(nodeSize_, nodeSize_, nodeSize_);
      }
      // Without a state cache the dodecahedron keeps whatever material is current.
      if (rci.StateCache != nullptr)
        rci.StateCache->SetMaterialColors(GL_FRONT, TVector{0, 0, 0, 1}, TVector{0.2f, 0.2f, 0.2f, 1}, color,
                                          TVector{0, 0, 0, 1}, 0);
      DodecahedronBuildList();
      if (scaled) glPopMatrix();
      break;
    }
    default: break;
  }
  glPopMatrix();
}

// ---------------------------------------------------------------------------------------------------
// TGLLines
// ---------------------------------------------------------------------------------------------------

TGLLines::TGLLines(TPersistent* owner) : TGLNodedLines(owner), nurbsKnots_(std::make_unique<TSingleList>()) {}

TGLLines::~TGLLines() = default;

void TGLLines::SetDivision(int32_t value) {
  // Example: 0 and -5 both become 1.
  value = std::max(value, 1);
  if (value == division_) return;
  division_ = value;
  StructureChanged();
}

void TGLLines::SetSplineMode(TLineSplineMode value) {
  if (value == splineMode_) return;
  splineMode_ = value;
  StructureChanged();
}

void TGLLines::SetOptions(TLinesOptions value) {
  // No equality check, so setting the same options still rebuilds.
  options_ = value;
  StructureChanged();
}

void TGLLines::Assign(const TPersistent* source) {
  if (const auto* src = dynamic_cast<const TGLLines*>(source)) {
    SetDivision(src->division_);
    SetSplineMode(src->splineMode_);
    SetOptions(src->options_);
  }
  TGLNodedLines::Assign(source);
}

// Example: 4 nodes with order 3 need exactly 7 knots, each at least the one before; the negated
// comparison also rejects a NaN knot.
bool TGLLines::NurbsValid() const {
  const int32_t nodes = Nodes()->Count();
  const int32_t knots = nurbsKnots_->Count();
  if (nurbsOrder_ < 1 || nurbsOrder_ > nodes || knots != nodes + nurbsOrder_) return false;
  const float* k = nurbsKnots_->List();
  for (int32_t i = 1; i < knots; ++i)
    if (!(k[i] >= k[i - 1])) return false;
  return true;
}

void TGLLines::BuildList(TRenderContextInfo& rci) {
  TGLLinesNodes* nodes = Nodes();
  const int32_t n = nodes->Count();
  // With fewer than two nodes neither the line nor the node markers are drawn.
  if (n < 2) return;
  // Checked before any state changes, so a failure leaves none behind.
  Assert(NodesAspect() <= lnaDodecahedron);
  const bool nodeColors = options_.Contains(loUseNodeColorForLines);
  SetupLineStyle();

  // A local copy, so the Bézier fallback below changes this drawing only and not the stored
  // SplineMode.
  TLineSplineMode mode = splineMode_;
  std::vector<float> positions, colors;
  if (mode == lsmBezierSpline) {
    // An evaluator of more control points than OpenGL takes would keep a stale map.
    GLint maxOrder = 0;
    // Example: with a maximum order of 8 and 10 nodes the curve is drawn as a straight strip
    // through the nodes.
    glGetIntegerv(GL_MAX_EVAL_ORDER, &maxOrder);
    if (n > maxOrder) mode = lsmLines;
  }
  if (mode == lsmBezierSpline || mode == lsmNURBSCurve) {
    // Flattened as glMap1f and gluNurbsCurve read them: three floats per position, four per
    // colour.
    for (int32_t i = 0; i < n; ++i) {
      const TVector& c = nodes->Items(i)->CoordinatesAsVector();
      positions.insert(positions.end(), {c.X, c.Y, c.Z});
      const TVector& color = nodes->Items(i)->Color()->Color();
      colors.insert(colors.end(), {color.X, color.Y, color.Z, color.W});
    }
  }
  if (mode == lsmBezierSpline) {
    // Pushing the evaluator state lets the pop after glEnd disable both maps again.
    glPushAttrib(GL_EVAL_BIT);
    glEnable(GL_MAP1_VERTEX_3);
    glEnable(GL_MAP1_COLOR_4);
    // Parameter domain 0 to 1, stride 3 floats, order equal to the node count, so every node is a
    // control point.
    glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, n, positions.data());
    glMap1f(GL_MAP1_COLOR_4, 0, 1, 4, n, colors.data());
  }

  // NURBS with division 1 falls through to the straight strip below; with division 2 or more only
  // the GLU curve further down is drawn.
  if (!(mode == lsmNURBSCurve && division_ >= 2)) {
    glBegin(mode == lsmSegments ? GL_LINES : mode == lsmLoop ? GL_LINE_LOOP : GL_LINE_STRIP);
    if (division_ > 1 && mode == lsmCubicSpline) {
      const std::unique_ptr<TCubicSpline> spline = nodes->MakeCubicSpline();
      // The spline parameter runs over node indices. Example: 3 nodes and division 10 give d =
      // 0..20, 21 vertices, at parameters 0, 0.1, ..., 2.
      const int32_t last = (n - 1) * division_;
      for (int32_t d = 0; d <= last; ++d) {
        float x, y, z;
        spline->PointAt(static_cast<float>(static_cast<long double>(d) / division_), x, y, z);
        if (nodeColors) {
          // Example: division 10, d = 13 gives e = 1 and f = 0.3, 30% of the way from node 1's
          // colour to node 2's; d = 20 gives e = 2 = n - 1, the last node's colour.
          const int32_t e = d / division_;
          if (e + 1 < n) {
            const float f = static_cast<float>(static_cast<long double>(d % division_) / division_);
            const TVector color = VectorLerp(nodes->Items(e)->Color()->Color(), nodes->Items(e + 1)->Color()->Color(), f);
            glColor4fv(color.data());
          } else {
            glColor4fv(nodes->Items(n - 1)->Color()->AsAddress());
          }
        }
        glVertex3f(x, y, z);
      }
    } else if (division_ > 1 && mode == lsmBezierSpline) {
      // Division + 1 evenly spaced evaluations; the enabled colour map tints them from the node
      // colours whatever the options say.
      for (int32_t d = 0; d <= division_; ++d)
        glEvalCoord1f(static_cast<float>(static_cast<long double>(d) / division_));
    } else {
      // One vertex per node; without the node-colour option every vertex keeps the line colour set
      // in SetupLineStyle.
      for (int32_t i = 0; i < n; ++i) {
        TGLLinesNode* node = nodes->Items(i);
        if (nodeColors) glColor4fv(node->Color()->AsAddress());
        glVertex3f(node->X(), node->Y(), node->Z());
      }
    }
    glEnd();
  }
  if (mode == lsmBezierSpline) glPopAttrib();

  // An invalid order or knot list draws no curve, but the node markers below are still drawn.
  if (mode == lsmNURBSCurve && division_ >= 2 && nurbsOrder_ > 0 && nurbsKnots_->Count() > 0 && NurbsValid()) {
    GLUnurbs* renderer = gluNewNurbsRenderer();
    if (renderer != nullptr) {
      // The guard deletes the renderer when this block is left, including by an exception from a
      // GLU call.
      struct Release {
        GLUnurbs* renderer;
        ~Release() { gluDeleteNurbsRenderer(renderer); }
      } release{renderer};
      gluNurbsProperty(renderer, GLU_SAMPLING_TOLERANCE, nurbsSamplingTolerance_);
      gluNurbsProperty(renderer, GLU_DISPLAY_MODE, GLU_FILL);
      gluBeginCurve(renderer);
      gluNurbsCurve(renderer, nurbsKnots_->Count(), nurbsKnots_->List(), 3, positions.data(), nurbsOrder_,
                    GL_MAP1_VERTEX_3);
      gluEndCurve(renderer);
    }
  }
  // Restored before the markers, so they draw without the stipple, width or line colour.
  RestoreLineStyle();

  if (NodesAspect() == lnaInvisible) return;
  glPushAttrib(GL_ENABLE_BIT);
  if (!rci.IgnoreBlending) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  // Textures are off so the markers show in their node colours; the cube-map target is disabled
  // only where that extension is present.
  glDisable(GL_TEXTURE_2D);
  if (GL_ARB_texture_cube_map) glDisable(GL_TEXTURE_CUBE_MAP_ARB);
  for (int32_t i = 0; i < n; ++i) {
    TGLLinesNode* node = nodes->Items(i);
    DrawNode(rci, node->X(), node->Y(), node->Z(), node->Color()->Color());
  }
  glPopAttrib();
}
