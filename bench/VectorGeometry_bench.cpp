// The geometry runs per vertex and per frame: matrix products, point transforms, normalisation.
#include <benchmark/benchmark.h>

#include <vector>

#include "glstage/Source/Base/VectorGeometry.h"

static void BM_MatrixMultiply(benchmark::State& state) {
  // Both matrices are made outside the loop, so only the product is timed.
  const TMatrix a = CreateRotationMatrix(TAffineVector{1, 2, 3}, 0.3f);
  const TMatrix b = CreateScaleAndTranslationMatrix(TVector{1, 2, 3, 1}, TVector{4, 5, 6, 0});
  for (auto _ : state) benchmark::DoNotOptimize(MatrixMultiply(a, b));
}
BENCHMARK(BM_MatrixMultiply);

static void BM_TransformPoints(benchmark::State& state) {
  const TMatrix m = CreateRotationMatrix(TAffineVector{1, 2, 3}, 0.3f);
  // Points are overwritten in place, so each pass transforms the previous pass's results.
  std::vector<TAffineVector> points(4096, TAffineVector{1, 2, 3});
  for (auto _ : state) {
    for (TAffineVector& p : points) p = VectorTransform(p, m);
    benchmark::DoNotOptimize(points.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_TransformPoints);

static void BM_NormalizeArray(benchmark::State& state) {
  // After the first pass every vector has unit length, so later passes normalise vectors that are
  // already normalised.
  std::vector<TAffineVector> normals(4096, TAffineVector{1, 2, 3});
  for (auto _ : state) {
    NormalizeVectorArray(normals.data(), static_cast<int>(normals.size()));
    benchmark::DoNotOptimize(normals.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(normals.size()));
}
BENCHMARK(BM_NormalizeArray);

static void BM_InvertMatrix(benchmark::State& state) {
  // Rotation combined with scales of 1, 2 and 3, none zero, so the matrix has an inverse.
  const TMatrix m = MatrixMultiply(CreateRotationMatrix(TAffineVector{1, 2, 3}, 0.3f),
                                   CreateScaleAndTranslationMatrix(TVector{1, 2, 3, 1}, TVector{4, 5, 6, 0}));
  for (auto _ : state) benchmark::DoNotOptimize(MatrixInvert(m));
}
BENCHMARK(BM_InvertMatrix);
