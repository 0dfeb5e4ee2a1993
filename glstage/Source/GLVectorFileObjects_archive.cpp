// Archives of mesh objects, their list and the face groups, and the registration of their classes.
// Reading builds new lists apart from the object and swaps them in only when everything was read
// and fits, so that bad input leaves the object as it was.
#include "glstage/Source/GLVectorFileObjects.h"

namespace {

// Message handed to Assert when the rendering options size or the auxiliary indices are not as
// expected.
const char* const kAssertion = "Assertion failed (GLVectorFileObjects)";
// Message thrown when an object list archive holds an entry of the wrong class or no object at
// all.
const char* const kBrokenObjectList = "Broken ObjectList archive";

// Smallest archive of a vector list: four one-byte integers with their tags.
constexpr int64_t kMinVectorListArchive = 8;

// Bytes still unread in the stream; used to bound the count of texture-coordinate lists.
int64_t BytesLeft(TVirtualReader* reader) { return reader->Stream()->Size() - reader->Stream()->Position(); }

// Reads a new list of type L. If reading throws, the partly read list is freed by its unique_ptr.
template <class L>
std::unique_ptr<L> ReadList(TVirtualReader* reader) {
  auto list = std::make_unique<L>();
  list->ReadFromFiler(reader);
  return list;
}

}  // namespace

namespace vfo_detail {

// Hands every item to the target list and then empties the source with the plain list Clear. The
// items then belong to the target.
void MoveItems(TPersistentObjectList& from, TPersistentObjectList& to) {
  to.SetCapacity(from.Count());
  for (int32_t i = 0; i < from.Count(); ++i) to.Add(from.Items(i));
  from.TPersistentObjectList::Clear();
}

// An entry of no object (which the plain list archive allows) is refused, as a mesh cannot draw it.
void ReadItemsApart(TPersistentObjectList& list, TVirtualReader* reader) {
  // The plain list reader runs first, and empty entries are searched for only after it succeeds.
  bool broken = false;
  try {
    list.TPersistentObjectList::ReadFromFiler(reader);
    broken = list.IndexOf(nullptr) >= 0;
  } catch (...) {
    // When reading throws, null entries are removed one at a time until Remove finds none, and the
    // exception is rethrown.
    while (list.Remove(nullptr) >= 0) {
    }
    throw;
  }
  if (broken) {
    // A completed read with empty entries also has its nulls removed before throwing.
    while (list.Remove(nullptr) >= 0) {
    }
    throw Exception(kBrokenObjectList);
  }
}

}  // namespace vfo_detail

using vfo_detail::MoveItems;
using vfo_detail::ReadItemsApart;

// ---------------------------------------------------------------------------------------------------
// TBaseMeshObject
// ---------------------------------------------------------------------------------------------------

void TBaseMeshObject::WriteToFiler(TVirtualWriter* writer) const {
  // The layout is: base object, version 1, name, vertices, normals, visible flag.
  TPersistentObject::WriteToFiler(writer);
  writer->WriteInteger(1);  // archive version
  writer->WriteString(name_);
  vertices_->WriteToFiler(writer);
  normals_->WriteToFiler(writer);
  writer->WriteBoolean(visible_);
}

// Reads only into the returned fields and leaves the object untouched.
TBaseMeshObject::TBaseFields TBaseMeshObject::ReadBaseFields(TVirtualReader* reader) const {
  TBaseFields fields;
  const int32_t version = reader->ReadInteger();
  if (version < 0 || version > 1) RaiseFilerException(version);
  fields.Name = reader->ReadString();
  fields.Vertices = ReadList<TAffineVectorList>(reader);
  fields.Normals = ReadList<TAffineVectorList>(reader);
  // Version 0 archives have no visible flag and load as visible.
  fields.Visible = version >= 1 ? reader->ReadBoolean() : true;
  return fields;
}

// Swapping leaves the old values in fields. They are freed with it, or can be swapped back, as
// TMeshObject::ReadFromFiler does on failure.
void TBaseMeshObject::SwapBaseFields(TBaseFields& fields) {
  std::swap(name_, fields.Name);
  std::swap(vertices_, fields.Vertices);
  std::swap(normals_, fields.Normals);
  std::swap(visible_, fields.Visible);
}

// A plain base mesh object swaps its fields in as soon as they are read.
void TBaseMeshObject::ReadFromFiler(TVirtualReader* reader) {
  TPersistentObject::ReadFromFiler(reader);
  TBaseFields fields = ReadBaseFields(reader);
  SwapBaseFields(fields);
}

// ---------------------------------------------------------------------------------------------------
// TMeshObject
// ---------------------------------------------------------------------------------------------------

struct TMeshObject::TMeshFields {
  // These fields hold one mesh object's read data until it is swapped in.
  std::unique_ptr<TAffineVectorList> TexCoords;
  std::unique_ptr<TAffineVectorList> LightmapTexCoords;
  std::unique_ptr<TVectorList> Colors;
  std::unique_ptr<TFaceGroups> FaceGroups;
  TMeshObjectMode Mode = momTriangles;
  TMeshObjectRenderingOptions RenderingOptions;
  // Versions 2 and 3 only; older archives leave these as they were.
  bool HasExtra = false;
  std::vector<std::unique_ptr<TVectorList>> ExtraTexCoords;
  int32_t AuxIndexA = 2;
  int32_t AuxIndexB = 1;
};

// Version 3 layout: the lightmap coordinates are affine vectors, followed by the extra lists and
// the two auxiliary indices.
void TMeshObject::WriteToFiler(TVirtualWriter* writer) const {
  TBaseMeshObject::WriteToFiler(writer);
  writer->WriteInteger(3);  // archive version
  texCoords_->WriteToFiler(writer);
  lightmapTexCoords_->WriteToFiler(writer);
  colors_->WriteToFiler(writer);
  faceGroups_->WriteToFiler(writer);
  writer->WriteInteger(mode_);
  // The rendering options take one byte, and their size is written ahead of them.
  writer->WriteInteger(1);  // size of the rendering options
  const auto options = static_cast<uint8_t>(renderingOptions_.Bits());
  writer->Write(&options, 1);
  writer->WriteInteger(ExtraTexCoordsCount());
  for (const auto& list : extraTexCoords_) list->WriteToFiler(writer);
  writer->WriteInteger(auxIndexA_);
  writer->WriteInteger(auxIndexB_);
}

void TMeshObject::ReadMeshFields(TVirtualReader* reader, TMeshFields& fields) {
  const int32_t version = reader->ReadInteger();
  if (version < 0 || version > 3) RaiseFilerException(version);
  fields.TexCoords = ReadList<TAffineVectorList>(reader);
  // Version 0 has no lightmap coordinates, which leaves an empty list.
  fields.LightmapTexCoords = std::make_unique<TAffineVectorList>();
  // Versions 1 and 2 store lightmap coordinates as texture points and are converted to affine
  // vectors. Version 3 stores affine vectors directly.
  if (version == 1 || version == 2) {
    const auto points = ReadList<TTexPointList>(reader);
    fields.LightmapTexCoords->AdjustCapacityToAtLeast(points->Count());
    for (int32_t i = 0; i < points->Count(); ++i) fields.LightmapTexCoords->Add(points->Items(i));
  } else if (version == 3) {
    fields.LightmapTexCoords = ReadList<TAffineVectorList>(reader);
  }
  fields.Colors = ReadList<TVectorList>(reader);
  fields.FaceGroups = std::make_unique<TFaceGroups>(this);
  fields.FaceGroups->ReadFromFiler(reader);
  const int32_t mode = reader->ReadInteger();
  // Only mesh modes from momTriangles to momFaceGroups are accepted.
  if (mode < momTriangles || mode > momFaceGroups) {
    throw EFilerException(ClassName() + " : invalid mode " + std::to_string(mode));
  }
  fields.Mode = static_cast<TMeshObjectMode>(mode);
  // The stored options size must be 1, the size the writer always writes.
  Assert(reader->ReadInteger() == 1, kAssertion);  // size of the rendering options
  uint8_t options = 0;
  reader->Read(&options, 1);
  fields.RenderingOptions = TMeshObjectRenderingOptions::FromBits(options);
  // Versions 0 and 1 stop here. HasExtra stays false, so SwapMeshFields keeps the extra lists and
  // indices as they were.
  if (version < 2) return;
  fields.HasExtra = true;
  const int32_t count = reader->ReadInteger();
  // Each list takes at least kMinVectorListArchive bytes. With 80 bytes left, at most 10 lists are
  // accepted.
  if (count < 0 || count > BytesLeft(reader) / kMinVectorListArchive) {
    throw EFilerException(ClassName() + " : invalid count of texture-coordinate lists " + std::to_string(count));
  }
  for (int32_t i = 0; i < count; ++i) fields.ExtraTexCoords.push_back(ReadList<TVectorList>(reader));
  fields.AuxIndexA = reader->ReadInteger();
  fields.AuxIndexB = reader->ReadInteger();
  Assert(fields.AuxIndexA >= 0 && fields.AuxIndexB >= 0, kAssertion);
}

// Swapping the same fields a second time restores the previous state.
void TMeshObject::SwapMeshFields(TMeshFields& fields) {
  std::swap(texCoords_, fields.TexCoords);
  std::swap(lightmapTexCoords_, fields.LightmapTexCoords);
  std::swap(colors_, fields.Colors);
  std::swap(faceGroups_, fields.FaceGroups);
  std::swap(mode_, fields.Mode);
  std::swap(renderingOptions_, fields.RenderingOptions);
  if (fields.HasExtra) {
    std::swap(extraTexCoords_, fields.ExtraTexCoords);
    std::swap(auxIndexA_, fields.AuxIndexA);
    std::swap(auxIndexB_, fields.AuxIndexB);
  }
}

// Base, mesh and descendant fields are all read into locals first. Nothing changes if any read
// throws.
void TMeshObject::ReadFromFiler(TVirtualReader* reader) {
  TPersistentObject::ReadFromFiler(reader);
  TBaseFields base = ReadBaseFields(reader);
  TMeshFields mesh;
  ReadMeshFields(reader, mesh);
  ReadDescendantFields(reader);
  SwapBaseFields(base);
  SwapMeshFields(mesh);
  // The face groups can only be measured against the lists they were read with.
  for (int32_t i = 0; i < faceGroups_->Count(); ++i) {
    if (!faceGroups_->Items(i)->StructureValid()) {
      // The name is taken now, because swapping back moves the faulty group into mesh, which is
      // then freed.
      const std::string name = faceGroups_->Items(i)->ClassName();
      // Swapping a second time restores the previous lists, and the pending descendant data is
      // dropped.
      SwapMeshFields(mesh);
      SwapBaseFields(base);
      DiscardDescendantFields();
      throw EFilerException(name + " : indices do not fit the mesh object");
    }
  }
  // Descendant data is committed only once every face group fits.
  CommitDescendantFields();
  // Buffers were built from the old lists, so all of them are marked invalid.
  validBuffers_ = 0;
}

// ---------------------------------------------------------------------------------------------------
// TMeshObjectList and TFaceGroups
// ---------------------------------------------------------------------------------------------------

void TMeshObjectList::AfterObjectRead(TObject* object) {
  // Rejects any entry that is not a mesh object.
  if (dynamic_cast<TMeshObject*>(object) == nullptr) throw Exception(kBrokenObjectList);
}

// Mesh objects are read into a temporary list, moved in only on success, and re-owned by this
// list.
void TMeshObjectList::ReadFromFiler(TVirtualReader* reader) {
  TMeshObjectList fresh(owner_);
  ReadItemsApart(fresh, reader);
  Clear();
  MoveItems(fresh, *this);
  for (int32_t i = 0; i < Count(); ++i) Items(i)->SetOwner(this);
  // Skinned objects find their bones again.
  for (int32_t i = 0; i < Count(); ++i) {
    if (auto* skinned = dynamic_cast<TSkeletonMeshObject*>(Items(i))) skinned->BuildInvertedMeshes();
  }
}

// Rejects any entry that is not a face group.
void TFaceGroups::AfterObjectRead(TObject* object) {
  if (dynamic_cast<TFaceGroup*>(object) == nullptr) throw Exception(kBrokenObjectList);
}

// Face groups are read into a temporary list with the same owner and moved in only on success.
void TFaceGroups::ReadFromFiler(TVirtualReader* reader) {
  TFaceGroups fresh(owner_);
  ReadItemsApart(fresh, reader);
  Clear();
  MoveItems(fresh, *this);
  for (int32_t i = 0; i < Count(); ++i) Items(i)->SetOwner(this);
}

// ---------------------------------------------------------------------------------------------------
// Face groups
// ---------------------------------------------------------------------------------------------------

void TFaceGroup::WriteToFiler(TVirtualWriter* writer) const {
  TPersistentObject::WriteToFiler(writer);
  // The version tells whether a lightmap index follows. It is written only when the index is zero
  // or more, and it reads back as -1 when absent.
  const bool hasLightmap = lightmapMaterialIndex_ >= 0;
  writer->WriteInteger(hasLightmap ? 1 : 0);  // archive version
  writer->WriteString(materialName_);
  if (hasLightmap) writer->WriteInteger(lightmapMaterialIndex_);
}

// The name and lightmap index are read into locals and assigned only after both reads.
void TFaceGroup::ReadFromFiler(TVirtualReader* reader) {
  TPersistentObject::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version < 0 || version > 1) RaiseFilerException(version);
  std::string name = reader->ReadString();
  const int32_t lightmap = version == 1 ? reader->ReadInteger() : -1;
  materialName_ = std::move(name);
  lightmapMaterialIndex_ = lightmap;
}

void TFGVertexIndexList::WriteToFiler(TVirtualWriter* writer) const {
  TFaceGroup::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
  vertexIndices_->WriteToFiler(writer);
  writer->WriteInteger(mode_);
}

// The indices and mode are checked before any member changes.
void TFGVertexIndexList::ReadFromFiler(TVirtualReader* reader) {
  TFaceGroup::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  auto indices = ReadList<TIntegerList>(reader);
  const int32_t mode = reader->ReadInteger();
  if (mode < fgmTriangles || mode > fgmQuads) {
    throw EFilerException(ClassName() + " : invalid mode " + std::to_string(mode));
  }
  vertexIndices_ = std::move(indices);
  mode_ = static_cast<TFaceGroupMode>(mode);
  // The index buffer is marked dirty and the structure invalidated, so the new indices are
  // measured again by StructureValid.
  indexBufferIsDirty_ = 1;
  InvalidateStructure();
}

void TFGVertexNormalTexIndexList::WriteToFiler(TVirtualWriter* writer) const {
  TFGVertexIndexList::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
  normalIndices_->WriteToFiler(writer);
  texCoordIndices_->WriteToFiler(writer);
}

// The normal and texture-coordinate indices are assigned only after both lists are read.
void TFGVertexNormalTexIndexList::ReadFromFiler(TVirtualReader* reader) {
  TFGVertexIndexList::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  auto normals = ReadList<TIntegerList>(reader);
  auto texCoords = ReadList<TIntegerList>(reader);
  normalIndices_ = std::move(normals);
  texCoordIndices_ = std::move(texCoords);
}

void TFGIndexTexCoordList::WriteToFiler(TVirtualWriter* writer) const {
  TFGVertexIndexList::WriteToFiler(writer);
  writer->WriteInteger(0);  // archive version
  texCoords_->WriteToFiler(writer);
}

// The layout is: vertex index group, version 0, per-index texture coordinates.
void TFGIndexTexCoordList::ReadFromFiler(TVirtualReader* reader) {
  TFGVertexIndexList::ReadFromFiler(reader);
  const int32_t version = reader->ReadInteger();
  if (version != 0) RaiseFilerException(version);
  texCoords_ = ReadList<TAffineVectorList>(reader);
}

// ---------------------------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------------------------

void RegisterMeshObjectClasses() {
  // Base classes are registered before their descendants.
  RegisterClass(TMeshObject::StaticClass());
  RegisterClass(TFaceGroup::StaticClass());
  RegisterClass(TFGVertexIndexList::StaticClass());
  RegisterClass(TFGVertexNormalTexIndexList::StaticClass());
  RegisterClass(TFGIndexTexCoordList::StaticClass());
}

void UnRegisterMeshObjectClasses() {
  // Classes are unregistered in the reverse order of registration.
  UnRegisterClass(TFGIndexTexCoordList::StaticClass());
  UnRegisterClass(TFGVertexNormalTexIndexList::StaticClass());
  UnRegisterClass(TFGVertexIndexList::StaticClass());
  UnRegisterClass(TFaceGroup::StaticClass());
  UnRegisterClass(TMeshObject::StaticClass());
}
