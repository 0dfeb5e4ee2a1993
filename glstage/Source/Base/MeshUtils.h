#pragma once
// Mesh helpers: smooth vertex normals from an indexed triangle list, and the expansion of strips,
// fans and quads into plain triangle lists.
#include <array>
#include <cstdint>
#include <memory>

#include "glstage/Source/Base/VectorLists.h"

/// Normals of `vertices` (one per vertex): the mean of the unit normals of the triangles
/// (index triples) around each vertex, not renormalised. Triangles of zero area count for nothing;
/// a vertex that no triangle uses gets (0, 0, 0). Fails an assertion for an index outside the
/// vertex list. The caller owns the result.
std::unique_ptr<TAffineVectorList> BuildSmoothNormals(const TAffineVectorList* vertices, const TIntegerList* indices);

/// Appends the triangles of the strip `strip` to `list`, every second one turned round so that
/// all keep the strip's winding. Fewer than three items append nothing.
void AppendStripTriangles(const TAffineVectorList* strip, TAffineVectorList* list);
/// As AppendStripTriangles over vertices[indices[j]]; the indices must lie in the vertex list.
void AppendIndexedStripTriangles(const TAffineVectorList* vertices, const TIntegerList* indices,
                                 TAffineVectorList* list);

/// True when every index lies in 0 .. count-1.
bool IndicesInRange(const TIntegerList* indices, int32_t count);

/// Appends to `destination` the triangles that `indices` make of `source` under a face-group mode
/// (0 triangles, 1 strip, 2 flat triangles, 3 fan, 4 quads). An empty source gives as many zero
/// vectors, so that parallel lists stay parallel. Nothing for no destination or fewer than three
/// indices; a mode above 4 or an index outside a non-empty source fails an assertion and appends
/// nothing.
void AppendIndexed(int32_t mode, const TAffineVectorList* source, TAffineVectorList* destination,
                   const TIntegerList* indices);

/// 256 single-precision reciprocals: entry 0 is 0, entry n is 1/n.
const std::array<float, 256>& ReciprocalTable();
