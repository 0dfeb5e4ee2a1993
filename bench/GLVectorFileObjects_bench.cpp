// The editor's largest grid as a mesh (513 x 513 vertices, 1.57M indices): its archive written to
// and read from a memory stream, and its smooth normals, each beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "glstage/Source/GLVectorFileObjects.h"

namespace {

// 513 vertices per side gives 263169 vertices and 512 x 512 cells, each cut into two triangles of
// three indices, so 1572864 indices.
constexpr int kSide = 513;

// Built once and shared by every bench here: the list owns the mesh, the mesh's face groups own
// the group, and archive holds the list saved once, whose length sets the byte counts.
struct Grid {
  TMeshObjectList list;
  TMeshObject* mesh = nullptr;
  TFGVertexIndexList* group = nullptr;
  std::string archive;

  Grid() {
    RegisterMeshObjectClasses();
    mesh = TMeshObject::CreateOwned(&list);
    mesh->SetMode(momFaceGroups);
    for (int row = 0; row < kSide; ++row) {
      for (int col = 0; col < kSide; ++col) {
        // x and z run from -1 to 1 (column 512 gives 512 / 256 - 1 = 1), and the height steps
        // through seven levels from 0 to 0.6, so the normals vary from vertex to vertex.
        mesh->Vertices()->Add(TAffineVector{col / 256.0f - 1, 0.1f * float((row * col) % 7), row / 256.0f - 1});
        mesh->TexCoords()->Add(TAffineVector{col / 512.0f, row / 512.0f, 0});
      }
    }
    group = TFaceGroup::CreateOwned<TFGVertexIndexList>(mesh->FaceGroups());
    for (int row = 0; row + 1 < kSide; ++row) {
      for (int col = 0; col + 1 < kSide; ++col) {
        // f is the vertex at (row, col) and g the one a row below; at row 0, col 0 the triangles
        // are (0, 513, 1) and (1, 513, 514).
        const int f = row * kSide + col, g = f + kSide;
        group->VertexIndices()->Add(f, g, f + 1);
        group->VertexIndices()->Add(f + 1, g, g + 1);
      }
    }
    // Normals are set before the save, so the archive carries them along with vertices, texture
    // coordinates and indices.
    mesh->SetNormals(BuildSmoothNormals(mesh->Vertices(), group->VertexIndices()).get());
    archive = list.SaveToString();
  }
};

Grid& TheGrid() {
  static Grid grid;
  return grid;
}

void BM_GridArchiveWrite(benchmark::State& state) {
  Grid& grid = TheGrid();
  for (auto _ : state) {
    // A new stream each pass, so every write starts empty and its growth is part of the time.
    TMemoryStream stream;
    grid.list.SaveToStream(&stream);
    benchmark::DoNotOptimize(stream.Size());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(grid.archive.size()));
}
BENCHMARK(BM_GridArchiveWrite)->Unit(benchmark::kMillisecond);

void BM_GridArchiveRead(benchmark::State& state) {
  Grid& grid = TheGrid();
  TMemoryStream stream;
  // Filled once outside the loop; each pass rewinds to 0 and loads into a new, empty list.
  stream.WriteBuffer(grid.archive.data(), int64_t(grid.archive.size()));
  for (auto _ : state) {
    TMeshObjectList list;
    stream.SetPosition(0);
    list.LoadFromStream(&stream);
    benchmark::DoNotOptimize(list.Items(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(grid.archive.size()));
}
BENCHMARK(BM_GridArchiveRead)->Unit(benchmark::kMillisecond);

void BM_GridArchiveMemcpy(benchmark::State& state) {
  Grid& grid = TheGrid();
  for (auto _ : state) {
    // The copy's buffer is allocated each pass as well, so the memcpy benches carry the same
    // allocation cost as the write bench's stream.
    std::vector<char> copy(grid.archive.size());
    std::memcpy(copy.data(), grid.archive.data(), grid.archive.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(grid.archive.size()));
}
BENCHMARK(BM_GridArchiveMemcpy)->Unit(benchmark::kMillisecond);

void BM_BuildSmoothNormals(benchmark::State& state) {
  Grid& grid = TheGrid();
  for (auto _ : state) {
    auto normals = BuildSmoothNormals(grid.mesh->Vertices(), grid.group->VertexIndices());
    benchmark::DoNotOptimize(normals->List());
  }
}
BENCHMARK(BM_BuildSmoothNormals)->Unit(benchmark::kMillisecond);

void BM_SmoothNormalsInputMemcpy(benchmark::State& state) {
  Grid& grid = TheGrid();
  // The code counts 12 bytes per vertex and 4 per index: 263169 x 12 = 3158028 plus 1572864 x 4 =
  // 6291456 bytes.
  const size_t vertexBytes = size_t(grid.mesh->Vertices()->Count()) * 12;
  const size_t indexBytes = size_t(grid.group->VertexIndices()->Count()) * 4;
  for (auto _ : state) {
    std::vector<char> copy(vertexBytes + indexBytes);
    std::memcpy(copy.data(), grid.mesh->Vertices()->List(), vertexBytes);
    std::memcpy(copy.data() + vertexBytes, grid.group->VertexIndices()->List(), indexBytes);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_SmoothNormalsInputMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
