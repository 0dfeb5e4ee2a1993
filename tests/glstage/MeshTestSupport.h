#pragma once
// Meshes for the base-mesh tests, built as the editor builds its preview.
#include <memory>

#include "glstage/Source/Base/MeshUtils.h"
#include "glstage/Source/GLVectorFileObjects.h"

namespace meshtest {

// One mesh object with one triangle face group over an n x n grid spread over [-half, half] in x
// and y at z = 0, texture coordinates 0..1; two triangles per cell, (f, g, f+1), (f+1, g, g+1)
// with f = row * n + column and g = f + n; smooth normals; then the structure change.
inline TMeshObject* BuildGrid(TGLBaseMesh& mesh, int n, float half = 0.5f) {
  mesh.MeshObjects()->Clear();
  TMeshObject* object = TMeshObject::CreateOwned(mesh.MeshObjects());
  object->SetMode(momFaceGroups);
  for (int row = 0; row < n; ++row)
    for (int column = 0; column < n; ++column) {
      const float s = static_cast<float>(column) / static_cast<float>(n - 1);
      const float t = static_cast<float>(row) / static_cast<float>(n - 1);
      object->Vertices()->Add(AffineVectorMake(-half + 2 * half * s, -half + 2 * half * t, 0));
      object->TexCoords()->Add(AffineVectorMake(s, t, 0));
    }
  auto* group = TFaceGroup::CreateOwned<TFGVertexIndexList>(object->FaceGroups());
  group->SetMode(fgmTriangles);
  for (int row = 0; row + 1 < n; ++row)
    for (int column = 0; column + 1 < n; ++column) {
      const int f = row * n + column;
      const int g = f + n;
      for (int index : {f, g, f + 1, f + 1, g, g + 1}) group->Add(index);
    }
  std::unique_ptr<TAffineVectorList> normals = BuildSmoothNormals(object->Vertices(), group->VertexIndices());
  object->SetNormals(normals.get());
  mesh.StructureChanged();
  return object;
}

}  // namespace meshtest
