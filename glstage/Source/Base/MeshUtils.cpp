/*
 * Turns indexed or stripped triangle data into flat lists of three points per triangle, and
 * averages face normals per vertex. Face-group modes 0 and 2 are triangle lists, 1 is a strip, 3 a
 * fan and 4 quads. ExpandedItemCount predicts how many items each mode yields so that callers can
 * reserve once, and IndicesInRange guards every indexed read by assertion.
 */
#include "glstage/Source/Base/MeshUtils.h"

#include <cmath>
#include <vector>

namespace {

const char* const kAssertion = "Assertion failed (MeshUtils)";

// Triangles a face-group mode makes of n indices, three items each.
int64_t ExpandedItemCount(int32_t mode, int32_t n) {
  // Example: 10 indices give 9 items in mode 0, 24 in modes 1 and 3, and 12 in mode 4 (two quads,
  // two triangles each).
  switch (mode) {
    case 0:
    case 2:
      return static_cast<int64_t>(n / 3) * 3;
    case 1:
    case 3:
      return static_cast<int64_t>(n) * 3 - 6;
    default:
      return static_cast<int64_t>(n / 4) * 6;
  }
}

// The unit normal of triangle (a, b, c), or NaN in X when it has no area. Products of singles are
// exact in double, so this matches the extended-precision vector routines but for the last
// rounding, at a fraction of their cost.
TAffineVector UnitFaceNormal(const TAffineVector& a, const TAffineVector& b, const TAffineVector& c) {
  const double e1x = double(b.X) - a.X, e1y = double(b.Y) - a.Y, e1z = double(b.Z) - a.Z;
  const double e2x = double(c.X) - a.X, e2y = double(c.Y) - a.Y, e2z = double(c.Z) - a.Z;
  const float nx = static_cast<float>(e1y * e2z - e1z * e2y);
  const float ny = static_cast<float>(e1z * e2x - e1x * e2z);
  const float nz = static_cast<float>(e1x * e2y - e1y * e2x);
  const double norm = double(nx) * nx + double(ny) * ny + double(nz) * nz;
  // A zero, infinite or NaN squared length gives the NaN marker that BuildSmoothNormals skips.
  if (!(norm > 0) || !std::isfinite(norm)) return {std::nanf(""), 0, 0};
  const double inv = 1 / std::sqrt(norm);
  return {static_cast<float>(nx * inv), static_cast<float>(ny * inv), static_cast<float>(nz * inv)};
}

}  // namespace

const std::array<float, 256>& ReciprocalTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    // Entry 0 is 0, so a vertex used by no face is scaled by zero instead of by infinity.
    t[0] = 0;
    for (int n = 1; n < 256; ++n) t[static_cast<size_t>(n)] = 1.0f / static_cast<float>(n);
    return t;
  }();
  return table;
}

bool IndicesInRange(const TIntegerList* indices, int32_t count) {
  if (indices == nullptr) return true;
  const int32_t* p = indices->List();
  const int32_t n = indices->Count();
  // One unsigned compare catches negative indices too.
  uint32_t bad = 0;
  // Example: −1 reads as 4294967295 when unsigned, so it fails against any count.
  for (int32_t i = 0; i < n; ++i) bad |= static_cast<uint32_t>(static_cast<uint32_t>(p[i]) >= static_cast<uint32_t>(count));
  return bad == 0;
}

std::unique_ptr<TAffineVectorList> BuildSmoothNormals(const TAffineVectorList* vertices, const TIntegerList* indices) {
  auto result = std::make_unique<TAffineVectorList>();
  const int32_t vertexCount = vertices->Count();
  result->SetCount(vertexCount);
  Assert(IndicesInRange(indices, vertexCount), kAssertion);
  // 32-bit use counts: a byte would wrap at 256 uses and zero the normal.
  std::vector<uint32_t> uses(static_cast<size_t>(vertexCount), 0);
  const TAffineVector* v = vertices->List();
  TAffineVector* normals = result->List();
  const int32_t* idx = indices->List();
  const int32_t n = indices->Count();
  // Trailing indices that do not fill a triangle are ignored.
  for (int32_t i = 0; i + 2 < n; i += 3) {
    const int32_t ka = idx[i], kb = idx[i + 1], kc = idx[i + 2];
    const TAffineVector face = UnitFaceNormal(v[ka], v[kb], v[kc]);
    // A triangle of zero area has no direction; counting it would spread NaN to its corners.
    if (!std::isfinite(face.X)) continue;
    for (int32_t k : {ka, kb, kc}) {
      AddVector(normals[k], face);
      ++uses[static_cast<size_t>(k)];
    }
  }
  const std::array<float, 256>& reciprocal = ReciprocalTable();
  for (int32_t k = 0; k < vertexCount; ++k) {
    const uint32_t u = uses[static_cast<size_t>(k)];
    // Sums of unit normals are divided by their use count, not renormalised: faces (0, 0, 1) and
    // (1, 0, 0) leave their shared vertex at (0.5, 0, 0.5).
    const float factor = u < 256 ? reciprocal[u] : 1.0f / static_cast<float>(u);
    ScaleVector(normals[k], factor);
  }
  return result;
}

void AppendStripTriangles(const TAffineVectorList* strip, TAffineVectorList* list) {
  const int32_t count = strip->Count();
  if (count < 3) return;
  const TAffineVector* s = strip->List();
  // count·3 − 6 is three points for each of the count − 2 triangles.
  list->AdjustCapacityToAtLeast(list->Count() + count * 3 - 6);
  for (int32_t a = 0; a + 2 < count; ++a) {
    // Odd triangles are written backwards so that all keep the winding of the first: strip a, b,
    // c, d gives (a, b, c) and (d, c, b).
    if ((a & 1) == 0) {
      list->Add(s[a], s[a + 1], s[a + 2]);
    } else {
      list->Add(s[a + 2], s[a + 1], s[a]);
    }
  }
}

void AppendIndexedStripTriangles(const TAffineVectorList* vertices, const TIntegerList* indices,
                                 TAffineVectorList* list) {
  const int32_t count = indices->Count();
  if (count < 3) return;
  Assert(IndicesInRange(indices, vertices->Count()), kAssertion);
  const TAffineVector* v = vertices->List();
  const int32_t* s = indices->List();
  list->AdjustCapacityToAtLeast(list->Count() + count * 3 - 6);
  for (int32_t a = 0; a + 2 < count; ++a) {
    if ((a & 1) == 0) {
      list->Add(v[s[a]], v[s[a + 1]], v[s[a + 2]]);
    } else {
      list->Add(v[s[a + 2]], v[s[a + 1]], v[s[a]]);
    }
  }
}

void AppendIndexed(int32_t mode, const TAffineVectorList* source, TAffineVectorList* destination,
                   const TIntegerList* indices) {
  if (destination == nullptr || indices == nullptr || indices->Count() < 3) return;
  Assert(mode >= 0 && mode <= 4, kAssertion);
  const int32_t n = indices->Count();
  // Without source data the destination still grows by the mode's item count, in null items, as if
  // triangles had been written.
  if (source == nullptr || source->Count() == 0) {
    destination->AddNulls(static_cast<int32_t>(ExpandedItemCount(mode, n)));
    return;
  }
  Assert(IndicesInRange(indices, source->Count()), kAssertion);
  const TAffineVector* s = source->List();
  const int32_t* idx = indices->List();
  destination->AdjustCapacityToAtLeast(destination->Count() + static_cast<int32_t>(ExpandedItemCount(mode, n)));
  switch (mode) {
    case 0:
    case 2:
      for (int32_t j = 0; j + 2 < n; j += 3) destination->Add(s[idx[j]], s[idx[j + 1]], s[idx[j + 2]]);
      break;
    case 1:
      AppendIndexedStripTriangles(source, indices, destination);
      break;
    case 3:
      // Each fan triangle shares index 0: indices 0, 1, 2, 3 give (0, 1, 2) and (0, 2, 3).
      for (int32_t j = 2; j < n; ++j) destination->Add(s[idx[0]], s[idx[j - 1]], s[idx[j]]);
      break;
    default:
      // After the assertion, mode 4 is the only case left; each quad q, q+1, q+2, q+3 splits along
      // its diagonal from q to q+2.
      for (int32_t q = 0; q + 3 < n; q += 4) {
        destination->Add(s[idx[q]], s[idx[q + 1]], s[idx[q + 2]]);
        destination->Add(s[idx[q]], s[idx[q + 2]], s[idx[q + 3]]);
      }
      break;
  }
}
