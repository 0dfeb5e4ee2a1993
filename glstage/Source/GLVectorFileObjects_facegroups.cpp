// Face groups: their list, material cache, lightmap selection, triangle expansion and drawing.
#include "glstage/Source/GLVectorFileObjects.h"

#include <algorithm>

#include "glstage/Source/Platform/GLState.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace {

// This is the message every assertion in this file reports.
const char* const kAssertion = "Assertion failed (GLVectorFileObjects)";

// The table is indexed by a group's mode; StructureValid keeps that mode at or below fgmQuads, the
// last entry. Two modes map to GL_TRIANGLES.
constexpr GLenum kPrimitive[5] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_TRIANGLE_FAN, GL_QUADS};

// The list that serves in place of an empty per-group index list.
const TIntegerList* IndicesOr(const TIntegerList* own, const TIntegerList* vertexIndices) {
  // An empty own list falls back to the vertex indices: with no normal indices, normal i is read
  // at vertex index i.
  return own->Count() > 0 ? own : vertexIndices;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TFaceGroups
// ---------------------------------------------------------------------------------------------------

TFaceGroups::~TFaceGroups() { Clear(); }

TFaceGroup* TFaceGroups::Items(int32_t index) const {
  return static_cast<TFaceGroup*>(TPersistentObjectList::Items(index));
}

// Unsetting the owner first stops each group's destructor from removing itself and shifting the
// list during this loop.
void TFaceGroups::Clear() {
  for (int32_t i = 0; i < Count(); ++i) {
    TFaceGroup* group = Items(i);
    if (group == nullptr) continue;
    group->SetOwner(nullptr);
    delete group;
  }
  TPersistentObjectList::Clear();
}

void TFaceGroups::AddToTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                                 TAffineVectorList* normals) {
  // Each group appends its triangles in list order, so the output lists are group after group.
  for (int32_t i = 0; i < Count(); ++i) Items(i)->AddToTriangles(vertices, texCoords, normals);
}

void TFaceGroups::PrepareMaterialLibraryCache(TGLMaterialLibrary* library) {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->PrepareMaterialLibraryCache(library);
}

void TFaceGroups::DropMaterialLibraryCache() {
  for (int32_t i = 0; i < Count(); ++i) Items(i)->DropMaterialLibraryCache();
}

// ---------------------------------------------------------------------------------------------------
// TFaceGroup
// ---------------------------------------------------------------------------------------------------

TFaceGroup::~TFaceGroup() {
  // A group deleted on its own takes itself out of its owner's list.
  if (owner_ != nullptr) owner_->Remove(this);
}

// The class must derive from TFaceGroup. Ownership passes from the unique pointer to the owner
// list, and a lightmap index of -1 means no lightmap.
TFaceGroup* TFaceGroup::CreateOwned(const TPersistentClass& faceGroupClass, TFaceGroups* owner) {
  Assert(faceGroupClass.InheritsFrom(&TFaceGroup::StaticClass()), kAssertion);
  std::unique_ptr<TPersistent> created = faceGroupClass.Create();
  auto* group = dynamic_cast<TFaceGroup*>(created.get());
  Assert(group != nullptr, kAssertion);
  created.release();
  group->owner_ = owner;
  group->lightmapMaterialIndex_ = -1;
  if (owner != nullptr) owner->Add(group);
  return group;
}

TMeshObject* TFaceGroup::OwnerMeshObject() const { return owner_ != nullptr ? owner_->Owner() : nullptr; }

void TFaceGroup::PrepareMaterialLibraryCache(TGLMaterialLibrary* library) {
  // The cache is null when the name is empty or there is no library.
  materialCache_ = !materialName_.empty() && library != nullptr ? library->LibMaterialByName(materialName_) : nullptr;
}

// The base group contributes no triangles.
void TFaceGroup::AddToTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords, TAffineVectorList* normals) {
  (void)vertices;
  (void)texCoords;
  (void)normals;
}

void TFaceGroup::SelectLightmap(TRenderContextInfo& rci) {
  // Lightmaps are skipped when multitexture is unavailable, materials are ignored, or no lightmap
  // library is set.
  if (!GL_ARB_multitexture || rci.IgnoreMaterials || rci.LightmapLibrary == nullptr) return;
  TMeshObject* mesh = OwnerMeshObject();
  // The mesh remembers the last lightmap index, so consecutive groups sharing a lightmap skip the
  // rebind. An index of -1 switches the unit off.
  if (mesh == nullptr || lightmapMaterialIndex_ == mesh->LastLightmapIndex()) return;
  mesh->SetLastLightmapIndex(lightmapMaterialIndex_);
  if (lightmapMaterialIndex_ < 0) {
    mesh->DisableLightmapUnit(rci);
    return;
  }
  TGLLibMaterials* materials = rci.LightmapLibrary->Materials();
  Assert(lightmapMaterialIndex_ < materials->Count(), kAssertion);
  TGLTexture* texture = materials->Items(lightmapMaterialIndex_)->Material()->Texture();
  Assert(texture->Image()->NativeTextureTarget() == GL_TEXTURE_2D, kAssertion);
  // The texture is bound on unit 1, then unit 0 is made active again so later texture calls reach
  // the base texture.
  glActiveTextureARB(GL_TEXTURE1_ARB);
  const GLuint handle = texture->GetHandle();
  if (rci.StateCache != nullptr) {
    rci.StateCache->SetCurrentTexture(1, GL_TEXTURE_2D, handle);
  } else {
    glBindTexture(GL_TEXTURE_2D, handle);
  }
  // Modulate multiplies the lightmap with the colour coming from unit 0.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  mesh->EnableLightmapUnit(rci);
}

// ---------------------------------------------------------------------------------------------------
// TFGVertexIndexList
// ---------------------------------------------------------------------------------------------------

TFGVertexIndexList::TFGVertexIndexList() : vertexIndices_(std::make_unique<TIntegerList>()) {}

TFGVertexIndexList::~TFGVertexIndexList() = default;

void TFGVertexIndexList::SetVertexIndices(const TIntegerList* list) {
  vertexIndices_->Assign(list);
  // The dirty flag makes SetupIndexBuffer re-upload on the next buffered draw.
  indexBufferIsDirty_ = 1;
}

void TFGVertexIndexList::Add(int32_t index) {
  vertexIndices_->Add(index);
  indexBufferIsDirty_ = 1;
}

bool TFGVertexIndexList::StructureValid() const {
  const TMeshObject* mesh = OwnerMeshObject();
  // A group is valid when it has an owning mesh, its mode indexes kPrimitive, and every index is
  // within the vertex count.
  return mesh != nullptr && mode_ <= fgmQuads && IndicesInRange(vertexIndices_.get(), mesh->Vertices()->Count());
}

void TFGVertexIndexList::InvalidateStructure() { checked_ = false; }

void TFGVertexIndexList::CheckStructure() {
  // The lists a group follows can change behind its back; their sizes key the cached verdict,
  // and a structure change clears it.
  const TMeshObject* mesh = OwnerMeshObject();
  // The key mixes the mode with four list counts, so any count change forces a re-check. Same-size
  // edits reuse the old verdict until InvalidateStructure runs. The assertion runs on every call.
  uint64_t key = mode_;
  if (mesh != nullptr) {
    for (const TBaseList* list : {static_cast<const TBaseList*>(mesh->Vertices()), static_cast<const TBaseList*>(mesh->Normals()),
                                  static_cast<const TBaseList*>(mesh->TexCoords()),
                                  static_cast<const TBaseList*>(vertexIndices_.get())}) {
      key = key * 1000003u + static_cast<uint32_t>(list->Count());
    }
  }
  if (!checked_ || key != checkedKey_) {
    checkedValid_ = StructureValid();
    checkedKey_ = key;
    checked_ = true;
  }
  Assert(checkedValid_, kAssertion);
}

void TFGVertexIndexList::SetupIndexBuffer() {
  // Four bytes per index match GL_UNSIGNED_INT. The buffer is created on first use and re-uploaded
  // only when dirty.
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(vertexIndices_->Count()) * 4;
  if (indexBuffer_ == nullptr) {
    indexBuffer_ = TGLBufferObjectHandle::CreateFromData<TGLVBOElementArrayHandle>(vertexIndices_->List(), bytes,
                                                                                   GL_STATIC_DRAW_ARB);
  } else if (indexBufferIsDirty_ != 0) {
    indexBuffer_->BindBufferData(vertexIndices_->List(), bytes, GL_STATIC_DRAW_ARB);
    indexBuffer_->UnBind();
  }
  indexBufferIsDirty_ = 0;
}

void TFGVertexIndexList::BuildList(TRenderContextInfo& rci) {
  // An empty group draws nothing and skips validation.
  if (vertexIndices_->Count() == 0) return;
  CheckStructure();
  TMeshObject* mesh = OwnerMeshObject();
  mesh->DeclareArrays(rci, false);
  SelectLightmap(rci);
  const GLenum primitive = kPrimitive[mode_];
  // With buffer objects, the null pointer is an offset into the bound element buffer. Without
  // them, the indices are read from client memory.
  if (mesh->UseBufferObjects()) {
    SetupIndexBuffer();
    indexBuffer_->Bind();
    glDrawElements(primitive, vertexIndices_->Count(), GL_UNSIGNED_INT, nullptr);
    indexBuffer_->UnBind();
  } else {
    glDrawElements(primitive, vertexIndices_->Count(), GL_UNSIGNED_INT, vertexIndices_->List());
  }
}

void TFGVertexIndexList::AddToTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                                        TAffineVectorList* normals) {
  CheckStructure();
  const TMeshObject* mesh = OwnerMeshObject();
  const TIntegerList* indices = vertexIndices_.get();
  // Checked before anything is appended, so that the three lists stay parallel.
  auto fits = [indices](const TAffineVectorList* destination, const TAffineVectorList* source) {
    return destination == nullptr || source->Count() == 0 || IndicesInRange(indices, source->Count());
  };
  // The normal and texture lists are checked before anything is appended, so a failure leaves the
  // three lists parallel.
  Assert(fits(texCoords, mesh->TexCoords()) && fits(normals, mesh->Normals()), kAssertion);
  AppendIndexed(mode_, mesh->Vertices(), vertices, indices);
  AppendIndexed(mode_, mesh->TexCoords(), texCoords, indices);
  AppendIndexed(mode_, mesh->Normals(), normals, indices);
  // This marks the index buffer dirty after appending to the output lists.
  indexBufferIsDirty_ = 1;
}

// A strip or fan of 5 indices gives 3 triangles, and fewer than 3 give 0. Quads count 2 triangles
// each, so 8 indices give 4.
int32_t TFGVertexIndexList::TriangleCount() const {
  const int32_t n = vertexIndices_->Count();
  switch (mode_) {
    case fgmTriangles:
    case fgmFlatTriangles:
      return n / 3;
    case fgmTriangleStrip:
    case fgmTriangleFan:
      return std::max(n - 2, 0);
    case fgmQuads:
      return n / 2;
  }
  Assert(false, kAssertion);
  return 0;
}

void TFGVertexIndexList::Reverse() {
  // Reversing the index order flips each face's winding.
  vertexIndices_->Reverse();
  indexBufferIsDirty_ = 1;
}

void TFGVertexIndexList::PrepareBuffers() {
  // The index buffer is re-uploaded and the structure re-checked on next use.
  indexBufferIsDirty_ = 1;
  InvalidateStructure();
}

// ---------------------------------------------------------------------------------------------------
// TFGVertexNormalTexIndexList
// ---------------------------------------------------------------------------------------------------

TFGVertexNormalTexIndexList::TFGVertexNormalTexIndexList()
    : normalIndices_(std::make_unique<TIntegerList>()), texCoordIndices_(std::make_unique<TIntegerList>()) {}

TFGVertexNormalTexIndexList::~TFGVertexNormalTexIndexList() = default;

// A non-empty normal or texture index list needs at least one entry per vertex index. Whichever
// list is used must fit the mesh list it indexes.
bool TFGVertexNormalTexIndexList::StructureValid() const {
  if (!TFGVertexIndexList::StructureValid()) return false;
  const TMeshObject* mesh = OwnerMeshObject();
  const int32_t n = VertexIndices()->Count();
  for (const auto& [own, list] : {std::pair<const TIntegerList*, const TBaseList*>{normalIndices_.get(), mesh->Normals()},
                                  std::pair<const TIntegerList*, const TBaseList*>{texCoordIndices_.get(), mesh->TexCoords()}}) {
    if (own->Count() > 0 && own->Count() < n) return false;
    if (list->Count() > 0 && !IndicesInRange(IndicesOr(own, VertexIndices()), list->Count())) return false;
  }
  return true;
}

// Drawing is immediate mode, one vertex at a time, and quads are refused.
void TFGVertexNormalTexIndexList::BuildList(TRenderContextInfo& rci) {
  (void)rci;
  CheckStructure();
  Assert(Mode() != fgmQuads, kAssertion);
  const TMeshObject* mesh = OwnerMeshObject();
  const int32_t* vertexIndex = VertexIndices()->List();
  const int32_t* normalIndex = IndicesOr(normalIndices_.get(), VertexIndices())->List();
  const int32_t* texIndex = IndicesOr(texCoordIndices_.get(), VertexIndices())->List();
  // Normals and texture coordinates are sent only when the mesh has any; each is read through its
  // own index list.
  const TAffineVector* normals = mesh->Normals()->Count() > 0 ? mesh->Normals()->List() : nullptr;
  const TAffineVector* texCoords = mesh->TexCoords()->Count() > 0 ? mesh->TexCoords()->List() : nullptr;
  const TAffineVector* vertices = mesh->Vertices()->List();
  glBegin(kPrimitive[Mode()]);
  for (int32_t i = 0; i < VertexIndices()->Count(); ++i) {
    if (normals != nullptr) glNormal3fv(&normals[normalIndex[i]].X);
    if (texCoords != nullptr) xglTexCoord2fv(&texCoords[texIndex[i]].X);
    glVertex3fv(&vertices[vertexIndex[i]].X);
  }
  glEnd();
}

void TFGVertexNormalTexIndexList::AddToTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                                                 TAffineVectorList* normals) {
  CheckStructure();
  const TMeshObject* mesh = OwnerMeshObject();
  // Each attribute is expanded through its own index list, or through the vertex indices when that
  // list is empty.
  AppendIndexed(Mode(), mesh->Vertices(), vertices, VertexIndices());
  AppendIndexed(Mode(), mesh->TexCoords(), texCoords, IndicesOr(texCoordIndices_.get(), VertexIndices()));
  AppendIndexed(Mode(), mesh->Normals(), normals, IndicesOr(normalIndices_.get(), VertexIndices()));
}

// ---------------------------------------------------------------------------------------------------
// TFGIndexTexCoordList
// ---------------------------------------------------------------------------------------------------

TFGIndexTexCoordList::TFGIndexTexCoordList() : texCoords_(std::make_unique<TAffineVectorList>()) {}

TFGIndexTexCoordList::~TFGIndexTexCoordList() = default;

bool TFGIndexTexCoordList::StructureValid() const {
  // Texture coordinates belong to the group, one per index, not to the mesh.
  return TFGVertexIndexList::StructureValid() && VertexIndices()->Count() == texCoords_->Count();
}

void TFGIndexTexCoordList::BuildList(TRenderContextInfo& rci) {
  (void)rci;
  CheckStructure();
  const TMeshObject* mesh = OwnerMeshObject();
  const int32_t vertexCount = mesh->Vertices()->Count();
  // Colours and normals are sent only when there is exactly one per vertex.
  const TVector* colors = mesh->Colors()->Count() == vertexCount ? mesh->Colors()->List() : nullptr;
  const TAffineVector* normals = mesh->Normals()->Count() == vertexCount ? mesh->Normals()->List() : nullptr;
  const TAffineVector* vertices = mesh->Vertices()->List();
  const int32_t* index = VertexIndices()->List();
  glBegin(kPrimitive[Mode()]);
  for (int32_t i = 0; i < VertexIndices()->Count(); ++i) {
    const int32_t k = index[i];
    // The texture coordinate is taken by position i, while colour, normal and vertex use the index
    // k.
    xglTexCoord2fv(&texCoords_->List()[i].X);
    if (colors != nullptr) glColor4fv(&colors[k].X);
    if (normals != nullptr) glNormal3fv(&normals[k].X);
    glVertex3fv(&vertices[k].X);
  }
  glEnd();
  CheckOpenGLError();
}

void TFGIndexTexCoordList::AddToTriangles(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                                          TAffineVectorList* normals) {
  CheckStructure();
  // Quads are refused here; the tex-coord expansion below handles only strips, fans and triangles.
  Assert(Mode() != fgmQuads, kAssertion);
  const TMeshObject* mesh = OwnerMeshObject();
  const int32_t n = VertexIndices()->Count();
  Assert(normals == nullptr || mesh->Normals()->Count() == 0 || IndicesInRange(VertexIndices(), mesh->Normals()->Count()),
         kAssertion);
  AppendIndexed(Mode(), mesh->Vertices(), vertices, VertexIndices());
  AppendIndexed(Mode(), mesh->Normals(), normals, VertexIndices());
  // Fewer than three indices form no triangle, so no texture coordinates are added.
  if (texCoords == nullptr || n < 3) return;
  const TAffineVector* t = texCoords_->List();
  switch (Mode()) {
    case fgmTriangleStrip:
      AppendStripTriangles(texCoords_.get(), texCoords);
      break;
    case fgmTriangleFan:
      // Fan example: 5 coordinates give (0,1,2), (0,2,3), (0,3,4).
      for (int32_t j = 2; j < n; ++j) texCoords->Add(t[0], t[j - 1], t[j]);
      break;
    default:
      // In triangle modes, a trailing one or two coordinates that form no full triangle are
      // dropped.
      for (int32_t j = 0; j + 2 < n; j += 3) texCoords->Add(t[j], t[j + 1], t[j + 2]);
      break;
  }
}
