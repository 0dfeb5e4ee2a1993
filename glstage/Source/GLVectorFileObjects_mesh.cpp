// Mesh objects and the list of them: their lists, copying, geometry and triangle extraction.
#include "glstage/Source/GLVectorFileObjects.h"

#include <algorithm>

// Holds the geometry of mesh objects and gathers them into a list that the mesh owns. A base
// object keeps vertices and normals; a full mesh object adds texture coordinates, colours, extra
// coordinate sets and face groups, and its mode decides how triangles are counted and extracted.
// The list forwards translation, extents, material caches and buffer preparation to each object
// and joins their triangles. Objects and list are linked both ways: creation adds an object and
// destruction removes it. This global is the buffer-object choice each new mesh object starts
// with.
bool MeshObjectsUseBufferObjects = true;

namespace {

const char* const kAssertion = "Assertion failed (GLVectorFileObjects)";

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TBaseMeshObject
// ---------------------------------------------------------------------------------------------------

TBaseMeshObject::TBaseMeshObject()
    : vertices_(std::make_unique<TAffineVectorList>()), normals_(std::make_unique<TAffineVectorList>()) {}

TBaseMeshObject::~TBaseMeshObject() = default;

// Copies the given list's contents into the object's own list rather than taking the list over.
void TBaseMeshObject::SetVertices(const TAffineVectorList* list) { vertices_->Assign(list); }

void TBaseMeshObject::SetNormals(const TAffineVectorList* list) { normals_->Assign(list); }

// Adds rather than sets, so callers can sum over several objects and divide once: objects of 3 and
// 5 vertices give a count of 8.
void TBaseMeshObject::ContributeToBarycenter(TAffineVector& sum, int32_t& count) const {
  AddVector(sum, vertices_->Sum());
  count += vertices_->Count();
}

void TBaseMeshObject::Clear() {
  normals_->Clear();
  vertices_->Clear();
}

void TBaseMeshObject::Translate(const TAffineVector& delta) { vertices_->Translate(delta); }

// A vertex count that is not a multiple of 3 gives an empty result: 7 vertices fail the test,
// while 9 pass and are copied whole. Texture coordinates are ignored here, and normals are copied
// only together with the vertices.
std::unique_ptr<TAffineVectorList> TBaseMeshObject::ExtractTriangles(TAffineVectorList* texCoords,
                                                                     TAffineVectorList* normals) const {
  (void)texCoords;
  auto result = std::make_unique<TAffineVectorList>();
  if (vertices_->Count() % 3 == 0) {
    result->Assign(vertices_.get());
    if (normals != nullptr) normals->Assign(normals_.get());
  }
  return result;
}

// Copying from itself does nothing; a source that is not a base mesh object goes to the base
// class.
void TBaseMeshObject::Assign(const TPersistent* source) {
  if (const auto* mesh = dynamic_cast<const TBaseMeshObject*>(source)) {
    if (mesh == this) return;
    name_ = mesh->name_;
    vertices_->Assign(mesh->vertices_.get());
    normals_->Assign(mesh->normals_.get());
  } else {
    TPersistentObject::Assign(source);
  }
}

// ---------------------------------------------------------------------------------------------------
// TMeshObject
// ---------------------------------------------------------------------------------------------------

TMeshObject::TMeshObject()
    : texCoords_(std::make_unique<TAffineVectorList>()),
      lightmapTexCoords_(std::make_unique<TAffineVectorList>()),
      colors_(std::make_unique<TVectorList>()),
      faceGroups_(std::make_unique<TFaceGroups>(this)),
      useBufferObjects_(MeshObjectsUseBufferObjects) {}

// The list takes the object, and the object's destructor removes it from that list again.
TMeshObject* TMeshObject::CreateOwned(TMeshObjectList* owner) {
  auto* object = new TMeshObject();
  object->owner_ = owner;
  if (owner != nullptr) owner->Add(object);
  return object;
}

// Face groups go first, while the object is still whole; then the object unhooks from its list,
// whose pointer is null when the list itself is deleting it.
TMeshObject::~TMeshObject() {
  faceGroups_.reset();
  if (owner_ != nullptr) owner_->Remove(this);
}

// Grows the extra sets on demand: asking for index 2 when none exist creates sets 0, 1 and 2, all
// empty.
TVectorList* TMeshObject::ExtraTexCoords(int32_t index) {
  Assert(index >= 0, kAssertion);
  while (ExtraTexCoordsCount() <= index) extraTexCoords_.push_back(std::make_unique<TVectorList>());
  return extraTexCoords_[static_cast<size_t>(index)].get();
}

void TMeshObject::SetAuxIndexA(int32_t value) {
  Assert(value >= 0, kAssertion);
  auxIndexA_ = value;
}

void TMeshObject::SetAuxIndexB(int32_t value) {
  Assert(value >= 0, kAssertion);
  auxIndexB_ = value;
}

void TMeshObject::Clear() {
  TBaseMeshObject::Clear();
  faceGroups_->Clear();
  colors_->Clear();
  texCoords_->Clear();
  lightmapTexCoords_->Clear();
  for (auto& list : extraTexCoords_) list->Clear();
}

// Fills texCoords and normals to match the triangles returned. In triangle mode the base call gets
// no normals, which are copied here instead, and a vertex count that is not a multiple of 3 gives
// no triangles but still copies the coordinates. Strips are unrolled into separate triangles for
// each list, and face groups append their own.
std::unique_ptr<TAffineVectorList> TMeshObject::ExtractTriangles(TAffineVectorList* texCoords,
                                                                 TAffineVectorList* normals) const {
  switch (mode_) {
    case momTriangles: {
      auto result = TBaseMeshObject::ExtractTriangles(texCoords, nullptr);
      if (texCoords != nullptr) texCoords->Assign(texCoords_.get());
      if (normals != nullptr) normals->Assign(Normals());
      return result;
    }
    case momTriangleStrip: {
      auto result = std::make_unique<TAffineVectorList>();
      AppendStripTriangles(Vertices(), result.get());
      if (texCoords != nullptr) AppendStripTriangles(texCoords_.get(), texCoords);
      if (normals != nullptr) AppendStripTriangles(Normals(), normals);
      return result;
    }
    case momFaceGroups: {
      auto result = std::make_unique<TAffineVectorList>();
      faceGroups_->AddToTriangles(result.get(), texCoords, normals);
      return result;
    }
  }
  Assert(false, kAssertion);
  return nullptr;
}

// A strip of n vertices gives n - 2 triangles, so 5 give 3, and fewer than 3 give 0 rather than a
// negative count. Triangle mode drops a trailing partial triangle, so 7 vertices count 2.
int32_t TMeshObject::TriangleCount() const {
  switch (mode_) {
    case momTriangles:
      return Vertices()->Count() / 3;
    case momTriangleStrip:
      return std::max(Vertices()->Count() - 2, 0);
    case momFaceGroups: {
      int32_t result = 0;
      for (int32_t i = 0; i < faceGroups_->Count(); ++i) result += faceGroups_->Items(i)->TriangleCount();
      return result;
    }
  }
  Assert(false, kAssertion);
  return 0;
}

void TMeshObject::GetExtents(TAffineVector& min, TAffineVector& max) const { Vertices()->GetExtents(min, max); }

// Tests only the axis-aligned box of the vertices, bounds included, so a point in a hollow of the
// shape still counts as inside.
bool TMeshObject::PointInObject(const TAffineVector& point) const {
  TAffineVector min, max;
  GetExtents(min, max);
  for (int k = 0; k < 3; ++k) {
    if (!(min[k] <= point[k] && point[k] <= max[k])) return false;
  }
  return true;
}

// Clearing every valid bit makes the next buffer build refill each non-empty list from the current
// data.
void TMeshObject::PrepareBuffers() {
  validBuffers_ = 0;
  for (int32_t i = 0; i < faceGroups_->Count(); ++i) faceGroups_->Items(i)->PrepareBuffers();
}

void TMeshObject::PrepareMaterialLibraryCache(TGLMaterialLibrary* library) {
  faceGroups_->PrepareMaterialLibraryCache(library);
}

void TMeshObject::DropMaterialLibraryCache() { faceGroups_->DropMaterialLibraryCache(); }

// The base part is copied first; a source that is only a base mesh object stops there, and this
// object's other data stays as it was.
void TMeshObject::Assign(const TPersistent* source) {
  TBaseMeshObject::Assign(source);
  const auto* mesh = dynamic_cast<const TMeshObject*>(source);
  if (mesh == nullptr || mesh == this) return;
  texCoords_->Assign(mesh->texCoords_.get());
  lightmapTexCoords_->Assign(mesh->lightmapTexCoords_.get());
  colors_->Assign(mesh->colors_.get());
  // Through an archive, which re-creates the groups of their own classes with this owner.
  TMemoryStream stream;
  mesh->faceGroups_->SaveToStream(&stream);
  stream.SetPosition(0);
  faceGroups_->LoadFromStream(&stream);
  mode_ = mesh->mode_;
  renderingOptions_ = mesh->renderingOptions_;
  auxIndexA_ = mesh->auxIndexA_;
  auxIndexB_ = mesh->auxIndexB_;
  // Extra sets are rebuilt to the source's number rather than merged with the existing ones.
  extraTexCoords_.clear();
  for (const auto& list : mesh->extraTexCoords_) {
    extraTexCoords_.push_back(std::make_unique<TVectorList>());
    extraTexCoords_.back()->Assign(list.get());
  }
}

// ---------------------------------------------------------------------------------------------------
// TMeshObjectList
// ---------------------------------------------------------------------------------------------------

TMeshObjectList::~TMeshObjectList() { Clear(); }

// Material caches are dropped while the objects are still alive. Each object's owner is cleared
// before it is deleted, so its destructor does not remove it from the list during this loop; the
// slots are then emptied in one go.
void TMeshObjectList::Clear() {
  DropMaterialLibraryCache();
  for (int32_t i = 0; i < Count(); ++i) {
    TMeshObject* object = Items(i);
    if (object == nullptr) continue;
    object->SetOwner(nullptr);
    delete object;
  }
  TPersistentObjectList::Clear();
}

void TMeshObjectList::PrepareMaterialLibraryCache(TGLMaterialLibrary* library) {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->PrepareMaterialLibraryCache(library);
}

void TMeshObjectList::DropMaterialLibraryCache() {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->DropMaterialLibraryCache();
}

void TMeshObjectList::PrepareBuildList(TRenderContextInfo& rci) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (Items(i)->Visible()) Items(i)->PrepareBuildList(rci);
  }
}

void TMeshObjectList::BuildList(TRenderContextInfo& rci) {
  for (int32_t i = 0; i < Count(); ++i) {
    if (Items(i)->Visible()) Items(i)->BuildList(rci);
  }
}

// Starts from an inverted box of plus and minus 1e30, so the first object's extents replace it; an
// empty list returns that box, with min above max.
void TMeshObjectList::GetExtents(TAffineVector& min, TAffineVector& max) const {
  min = {1e30f, 1e30f, 1e30f};
  max = {-1e30f, -1e30f, -1e30f};
  for (int32_t i = 0; i < Count(); ++i) {
    TAffineVector objectMin, objectMax;
    Items(i)->GetExtents(objectMin, objectMax);
    for (int k = 0; k < 3; ++k) {
      if (objectMin[k] < min[k]) min[k] = objectMin[k];
      if (objectMax[k] > max[k]) max[k] = objectMax[k];
    }
  }
}

void TMeshObjectList::Translate(const TAffineVector& delta) {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->Translate(delta);
}

std::unique_ptr<TAffineVectorList> TMeshObjectList::ExtractTriangles(TAffineVectorList* texCoords,
                                                                     TAffineVectorList* normals) const {
  // Results are appended in list order, and when the caller passes null for texCoords or normals,
  // each object is given null for that list too.
  auto result = std::make_unique<TAffineVectorList>();
  // A mesh object may replace what it is given: each fills lists of its own, appended here.
  for (int32_t i = 0; i < Count(); ++i) {
    TAffineVectorList objectTexCoords, objectNormals;
    std::unique_ptr<TAffineVectorList> triangles = Items(i)->ExtractTriangles(
        texCoords != nullptr ? &objectTexCoords : nullptr, normals != nullptr ? &objectNormals : nullptr);
    result->Add(triangles.get());
    if (texCoords != nullptr) texCoords->Add(&objectTexCoords);
    if (normals != nullptr) normals->Add(&objectNormals);
  }
  return result;
}

void TMeshObjectList::PrepareBuffers() {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->PrepareBuffers();
}
