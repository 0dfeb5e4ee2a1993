// The vertex list with its driver-memory locking, and the mesh that draws it.
#include "glstage/Source/GLMesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "glstage/Source/Platform/GLContext.h"
#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/OpenGL1x.h"

// ---------------------------------------------------------------------------------------------------
// TVertexList
// ---------------------------------------------------------------------------------------------------

TVertexList::TVertexList(TPersistent* owner) : TGLUpdateAbleObject(owner) {}

// Unlock comes first so that records_ points back at the array from std::realloc; driver memory
// from glXAllocateMemoryNV must not reach std::free.
TVertexList::~TVertexList() {
  Unlock();
  std::free(records_);
}

namespace {

// The records kept in the process allocator's memory, so that locking can swap them for driver
// memory of the same layout.
TVertexData* Reallocate(TVertexData* records, int32_t capacity) {
  // A capacity of 0 frees the block and returns null rather than calling realloc with size 0.
  // Assign reaches this when it copies an empty list.
  if (capacity == 0) {
    std::free(records);
    return nullptr;
  }
  void* grown = std::realloc(records, static_cast<size_t>(capacity) * sizeof(TVertexData));
  // A failed realloc leaves the old block in place, and nothing has been assigned yet, so the
  // caller's records_ stays valid when this throws.
  if (grown == nullptr) throw std::bad_alloc();
  return static_cast<TVertexData*>(grown);
}

}  // namespace

void TVertexList::AddVertex(const TAffineVector& position, const TAffineVector& normal, const TVector& color,
                            const TTexPoint& texPoint) {
  Assert(!Locked(), "Cannot add to a locked list !");
  // The list grows by growthStep_ records, not by doubling. With the default step of 256, the
  // 257th vertex raises the capacity from 256 to 512.
  if (count_ == capacity_) {
    records_ = Reallocate(records_, capacity_ + growthStep_);
    // Capacity is raised only after Reallocate returns, so a bad_alloc leaves capacity_ matching
    // the old block.
    capacity_ += growthStep_;
  }
  TVertexData& record = records_[count_];
  record.TextCoord = texPoint;
  record.Color = color;
  record.Normal = normal;
  record.Coord = position;
  ++count_;
  // The mesh hooks ChangedEvent to its StructureChanged, so each added vertex drops the mesh's
  // cached extents and built list.
  NotifyChange(this);
}

// Only the first count_ records are scanned, not the spare capacity. With no records, min stays
// +infinity and max stays -infinity.
void TVertexList::GetExtents(TAffineVector& min, TAffineVector& max) const {
  constexpr float inf = std::numeric_limits<float>::infinity();
  min = {inf, inf, inf};
  max = {-inf, -inf, -inf};
  for (int32_t i = 0; i < count_; ++i) {
    const TAffineVector& p = records_[i].Coord;
    for (int axis = 0; axis < 3; ++axis) {
      if (p[axis] < min[axis]) min[axis] = p[axis];
      if (p[axis] > max[axis]) max[axis] = p[axis];
    }
  }
}

void TVertexList::SetLocked(bool value) {
  // The call does nothing when the requested state is already set, when GL_NV_vertex_array_range
  // is absent, or when no context is current.
  if (value == Locked() || !GL_NV_vertex_array_range || CurrentContext == nullptr) return;
  if (!value) {
    Unlock();
    return;
  }
  if (GLDispatch.XAllocateMemoryNV == nullptr) return;
  // The size covers count_ records, not capacity_. AddVertex refuses to run while locked, so the
  // driver block never has to grow.
  const auto size = static_cast<GLsizei>(static_cast<size_t>(count_) * sizeof(TVertexData));
  // The arguments are glXAllocateMemoryNV's read frequency, write frequency and priority.
  void* driverMemory = glXAllocateMemoryNV(size, 0, 0, 0.5f);
  if (driverMemory == nullptr) return;
  if (count_ > 0) std::memcpy(driverMemory, records_, static_cast<size_t>(size));
  // Locked() tests savedRecords_ for non-null, so keeping the process array here is what marks the
  // list as locked.
  savedRecords_ = records_;
  records_ = static_cast<TVertexData*>(driverMemory);
}

void TVertexList::Unlock() {
  if (!Locked()) return;
  // The driver block is released only when the free entry point was loaded; records_ then returns
  // to the saved process array.
  if (GLDispatch.XFreeMemoryNV != nullptr) GLDispatch.XFreeMemoryNV(records_);
  records_ = savedRecords_;
  savedRecords_ = nullptr;
}

void TVertexList::BeginVertexArrayRange() {
  if (!Locked()) return;
  // The range covers exactly the locked records. It must be set before the arrays are drawn so the
  // driver reads them from its own memory.
  glVertexArrayRangeNV(static_cast<GLsizei>(static_cast<size_t>(count_) * sizeof(TVertexData)), records_);
  glEnableClientState(GL_VERTEX_ARRAY_RANGE_NV);
}

void TVertexList::EndVertexArrayRange() {
  if (!Locked()) return;
  glDisableClientState(GL_VERTEX_ARRAY_RANGE_NV);
  // Disabling the range and then flushing completes the driver's use of the locked memory before
  // the caller may touch it.
  glFlushVertexArrayRangeNV();
}

void TVertexList::Assign(const TPersistent* source) {
  const auto* src = dynamic_cast<const TVertexList*>(source);
  if (src == nullptr) {
    TGLUpdateAbleObject::Assign(source);
    return;
  }
  // Self-assignment returns early, before Reallocate would resize the very array it is about to
  // copy from.
  if (src == this) return;
  // Driver memory must not reach the process allocator.
  Unlock();
  records_ = Reallocate(records_, src->count_);
  // Capacity is set equal to count, so the next AddVertex triggers a growth step straight away.
  capacity_ = count_ = src->count_;
  if (count_ > 0) std::memcpy(records_, src->records_, static_cast<size_t>(count_) * sizeof(TVertexData));
}

// ---------------------------------------------------------------------------------------------------
// TGLMesh
// ---------------------------------------------------------------------------------------------------

TGLMesh::TGLMesh(TPersistent* owner) : TGLStageObject(owner) {
  // The mesh starts as a single triangle through (1,0,0), (0,1,0) and (0,0,1), all with normal +Z.
  vertices_ = std::make_unique<TVertexList>(this);
  const TAffineVector normal{0, 0, 1};
  const TVector color{0, 0, 0, 0};
  const TTexPoint tex{0, 0};
  vertices_->AddVertex({1, 0, 0}, normal, color, tex);
  vertices_->AddVertex({0, 1, 0}, normal, color, tex);
  vertices_->AddVertex({0, 0, 1}, normal, color, tex);
  // The handler is attached only after the three AddVertex calls, so the initial vertices do not
  // call StructureChanged during construction.
  vertices_->ChangedEvent = [this](TObject*) { StructureChanged(); };
  // Setting X to -1 marks the extents as not yet computed, which AxisAlignedDimensionsUnscaled
  // checks.
  halfExtents_.X = -1;
}

TGLMesh::~TGLMesh() = default;

void TGLMesh::SetMode(TMeshMode value) {
  if (value == mode_) return;
  mode_ = value;
  StructureChanged();
}

void TGLMesh::SetVertexMode(TVertexMode value) {
  if (value == vertexMode_) return;
  vertexMode_ = value;
  StructureChanged();
}

void TGLMesh::Assign(const TPersistent* source) {
  const auto* src = dynamic_cast<const TGLMesh*>(source);
  if (src == nullptr) {
    TGLStageObject::Assign(source);
    return;
  }
  vertices_->Assign(src->vertices_.get());
  mode_ = src->mode_;
  vertexMode_ = src->vertexMode_;
  // The copy brings new records: the list and the cached extents describe the old ones.
  StructureChanged();
}

void TGLMesh::StructureChanged() {
  halfExtents_.X = -1;
  TGLStageObject::StructureChanged();
}

TVector TGLMesh::AxisAlignedDimensionsUnscaled() const {
  // The extents are computed lazily and cached. For example, min (-2,0,0) and max (1,3,0.5) give
  // (2,3,0.5,0).
  if (halfExtents_.X < 0) {
    TAffineVector min, max;
    vertices_->GetExtents(min, max);
    halfExtents_ = {std::max(std::fabs(min.X), std::fabs(max.X)), std::max(std::fabs(min.Y), std::fabs(max.Y)),
                    std::max(std::fabs(min.Z), std::fabs(max.Z)), 0};
  }
  return halfExtents_;
}

namespace {

GLenum Primitive(TMeshMode mode) {
  switch (mode) {
    case mmTriangleStrip: return GL_TRIANGLE_STRIP;
    case mmTriangleFan: return GL_TRIANGLE_FAN;
    case mmTriangles: return GL_TRIANGLES;
    case mmQuadStrip: return GL_QUAD_STRIP;
    case mmQuads: return GL_QUADS;
    case mmPolygon: return GL_POLYGON;
  }
  // This is reached only for a value outside the six enumerators.
  Assert(false);
  return GL_POINTS;
}

}  // namespace

void TGLMesh::BuildList(TRenderContextInfo& rci) {
  // vmVT is the last enumerator, so each declared vertex mode passes this assertion.
  Assert(vertexMode_ <= vmVT, "Interleaved Array format not supported yet. Sorry.");
  const GLenum primitive = Primitive(mode_);
  const bool direct = StyleFlags().Contains(sfDirectDraw);
  // The vertex array range, when locked, is set up around the whole draw and ended only after
  // glPopAttrib.
  if (direct) vertices_->BeginVertexArrayRange();
  // This saves the enable bits, which include GL_COLOR_MATERIAL, together with the polygon state
  // and the current colour, so the modes set below do not outlast the draw.
  glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);
  constexpr GLsizei stride = sizeof(TVertexData);
  switch (vertexMode_) {
    // FirstVertex is 36 bytes in: 8 for the texture point, 16 for the colour and 12 for the
    // normal. Each format starts at its first field.
    case vmV: glInterleavedArrays(GL_V3F, stride, vertices_->FirstVertex()); break;
    case vmVN: glInterleavedArrays(GL_N3F_V3F, stride, vertices_->FirstNormal()); break;
    case vmVNC: glInterleavedArrays(GL_C4F_N3F_V3F, stride, vertices_->FirstColor()); break;
    case vmVNCT:
    // vmVNT uses the full format because the record always carries a colour between its texture
    // point and normal. A stride of 0 means tightly packed, which equals the 48-byte record.
    case vmVNT: glInterleavedArrays(GL_T2F_C4F_N3F_V3F, 0, vertices_->FirstEntry()); break;
    case vmVT:
      // GL_T2F_V3F expects the position right after the texture point; this record has the
      // colour and normal between them, so the two arrays are given apart.
      glDisableClientState(GL_COLOR_ARRAY);
      glDisableClientState(GL_NORMAL_ARRAY);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glEnableClientState(GL_VERTEX_ARRAY);
      glTexCoordPointer(2, GL_FLOAT, stride, vertices_->FirstEntry());
      glVertexPointer(3, GL_FLOAT, stride, vertices_->FirstVertex());
      break;
  }
  // Colour material is switched on only for the modes whose array supplies a per-vertex colour.
  if (vertexMode_ == vmVNC || vertexMode_ == vmVNCT) {
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // glColorMaterial changes material values outside the state cache, so the cache's material
    // colours are reset to keep them from going stale.
    if (rci.StateCache != nullptr) rci.StateCache->ResetMaterialColors();
  }
  // This draws count_ vertices, never the spare capacity.
  glDrawArrays(primitive, 0, vertices_->Count());
  glPopAttrib();
  if (direct) vertices_->EndVertexArrayRange();
}
