// Mesh helpers: smooth normals of grids, folds and busy vertices; strip, fan and quad expansion.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "glstage/Source/Base/MeshUtils.h"

namespace {

// Fills a new list that the unique_ptr owns, so tests can pass raw pointers to the helpers.
std::unique_ptr<TAffineVectorList> Vectors(const std::vector<TAffineVector>& items) {
  auto list = std::make_unique<TAffineVectorList>();
  for (const TAffineVector& v : items) list->Add(v);
  return list;
}

std::unique_ptr<TIntegerList> Indices(const std::vector<int32_t>& items) {
  auto list = std::make_unique<TIntegerList>();
  for (int32_t i : items) list->Add(i);
  return list;
}

// Computes length in double precision, so the closeness checks are not blurred by extra float
// rounding in the test.
double Length(const TAffineVector& v) { return std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.Z) * v.Z); }

// The editor's grid of c x r vertices in the xy plane: (f, g, f+1), (f+1, g, g+1) per cell.
void Grid(int c, int r, TAffineVectorList& vertices, TIntegerList& indices) {
  // The vertex index is row * c + col, so the vertex above f is f + c.
  for (int row = 0; row < r; ++row) {
    for (int col = 0; col < c; ++col) vertices.Add(TAffineVector{float(col), float(row), 0});
  }
  for (int row = 0; row + 1 < r; ++row) {
    for (int col = 0; col + 1 < c; ++col) {
      const int f = row * c + col, g = f + c;
      // Both triangles of a cell are wound the same way, so every face gets the same normal.
      indices.Add(f, g, f + 1);
      indices.Add(f + 1, g, g + 1);
    }
  }
}

// A fan of n triangles around vertex 0 in the xy plane, all wound the same way.
void Fan(int n, TAffineVectorList& vertices, TIntegerList& indices) {
  // Vertex 0 is the centre, shared by all n triangles.
  vertices.Add(TAffineVector{0, 0, 0});
  for (int i = 0; i <= n; ++i) {
    // The n + 1 rim points are spread over the full circle without repeating. Triangle i uses rim
    // points i + 1 and i + 2, so all n triangles keep the same winding.
    const double a = 2 * M_PI * i / (n + 1);
    vertices.Add(TAffineVector{float(std::cos(a)), float(std::sin(a)), 0});
  }
  for (int i = 0; i < n; ++i) indices.Add(0, i + 1, i + 2);
}

TEST(BuildSmoothNormalsTest, FlatGridGivesTheSheetNormalEverywhere) {
  TAffineVectorList vertices;
  TIntegerList indices;
  Grid(9, 9, vertices, indices);
  const auto normals = BuildSmoothNormals(&vertices, &indices);
  ASSERT_EQ(normals->Count(), 81);
  // (g - f) x (f+1 - f) = (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
  for (int k = 0; k < 81; ++k) {
    EXPECT_EQ(normals->Items(k).X, 0) << k;
    EXPECT_EQ(normals->Items(k).Y, 0) << k;
    EXPECT_NEAR(normals->Items(k).Z, -1, 1e-6) << k;
  }
}

TEST(BuildSmoothNormalsTest, FoldAveragesToShorterThanUnit) {
  // Two triangles meeting at a right angle along the edge (0, 1): normals (0, 0, 1) and (0, 1, 0).
  const auto vertices = Vectors({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // The second triangle (0, 3, 1) gives (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
  const auto indices = Indices({0, 1, 2, 0, 3, 1});
  const auto normals = BuildSmoothNormals(vertices.get(), indices.get());
  // Vertices 0 and 1 sum (0, 0, 1) and (0, 1, 0) and divide by two uses, giving length √0.5 rather
  // than a renormalised unit vector.
  for (int k : {0, 1}) EXPECT_NEAR(Length(normals->Items(k)), std::sqrt(0.5), 1e-6) << k;
  // Vertices 2 and 3 each lie on only one face, so they keep that face's unit normal.
  EXPECT_NEAR(normals->Items(2).Z, 1, 1e-6);
  EXPECT_NEAR(normals->Items(3).Y, 1, 1e-6);
}

TEST(BuildSmoothNormalsTest, BusyVerticesStayUnit) {
  // A byte counter would wrap: 256 uses gave (0, 0, 0), 300 uses a normal 300/44 long.
  for (int uses : {255, 256, 257, 300}) {
    TAffineVectorList vertices;
    TIntegerList indices;
    Fan(uses, vertices, indices);
    const auto normals = BuildSmoothNormals(&vertices, &indices);
    // All triangles are coplanar with the same winding, so the centre's average must stay the +z
    // unit normal however many faces share it.
    EXPECT_NEAR(normals->Items(0).Z, 1, 1e-5) << uses;
    EXPECT_NEAR(Length(normals->Items(0)), 1, 1e-5) << uses;
  }
}

TEST(BuildSmoothNormalsTest, DegenerateTrianglesCountForNothing) {
  // Triangle 1 has two equal corners, triangle 2 three collinear ones.
  const auto vertices = Vectors({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {5, 5, 5}});
  // Vertex 5 is in no triangle, and vertices 3 and 4 only in degenerate ones. A zero-area face
  // must add nothing, leaving these at zero rather than NaN.
  const auto indices = Indices({0, 1, 2, 0, 1, 3, 0, 1, 4});
  const auto normals = BuildSmoothNormals(vertices.get(), indices.get());
  for (int k = 0; k < 6; ++k) {
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(normals->Items(k)[c])) << k;
  }
  // Vertices 0 and 1 also lie on the degenerate triangles yet still get the good triangle's unit
  // normal, so degenerate faces are left out of the use count too.
  for (int k : {0, 1, 2}) EXPECT_NEAR(normals->Items(k).Z, 1, 1e-6) << k;
  for (int k : {3, 4, 5}) EXPECT_EQ(Length(normals->Items(k)), 0) << k;
}

TEST(BuildSmoothNormalsTest, IndexOutsideTheVerticesFailsAnAssertion) {
  const auto vertices = Vectors({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  // One index past the end and one negative index must each be rejected by an assertion.
  for (const std::vector<int32_t>& bad : {std::vector<int32_t>{0, 1, 3}, std::vector<int32_t>{0, -1, 2}}) {
    const auto indices = Indices(bad);
    EXPECT_THROW(BuildSmoothNormals(vertices.get(), indices.get()), EAssertionFailed);
  }
}

TEST(ReciprocalTableTest, ZeroThenReciprocals) {
  const auto& table = ReciprocalTable();
  EXPECT_EQ(table[0], 0);
  // Entries are compared exactly, so each must equal the float quotient 1.0f / n bit for bit.
  for (int n = 1; n < 256; ++n) EXPECT_EQ(table[size_t(n)], 1.0f / float(n));
}

TEST(AppendStripTrianglesTest, KeepsTheWinding) {
  const TAffineVector a{1, 0, 0}, b{2, 0, 0}, c{3, 0, 0}, d{4, 0, 0};
  const auto two = Vectors({a, b});
  const auto four = Vectors({a, b, c, d});
  TAffineVectorList out;
  // Two points form no triangle, so nothing is appended.
  AppendStripTriangles(two.get(), &out);
  EXPECT_EQ(out.Count(), 0);
  AppendStripTriangles(four.get(), &out);
  ASSERT_EQ(out.Count(), 6);
  // The strip a b c d gives (a, b, c) and then (d, c, b). The second triangle is reordered so it
  // keeps the first one's winding.
  const float expected[] = {1, 2, 3, 4, 3, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out.Items(i).X, expected[i]);

  TAffineVectorList indexed;
  const auto indices = Indices({3, 2, 1, 0});
  AppendIndexedStripTriangles(four.get(), indices.get(), &indexed);
  // Through the indices the strip is d c b a. It gives (d, c, b) and then (a, b, c), the same
  // pattern as above.
  const float expectedIndexed[] = {4, 3, 2, 1, 2, 3};
  ASSERT_EQ(indexed.Count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(indexed.Items(i).X, expectedIndexed[i]);
}

TEST(AppendIndexedTest, ExpandsEachMode) {
  TAffineVectorList source;
  for (int i = 0; i < 6; ++i) source.Add(TAffineVector{float(i), 0, 0});
  struct Case {
    int32_t mode;
    std::vector<int32_t> indices;
    std::vector<float> expected;  // x of each appended item
  };
  // Mode 0 copies whole triples and drops a trailing partial one. Mode 2 copies indices one to
  // one. Mode 1 makes n - 2 triangles and reorders every second one. Mode 3 keeps the first index
  // in every triangle. Mode 4 splits each group of four into two triangles that share the first
  // and third. In the last case, two indices give nothing.
  const Case cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 1}, {0, 1, 2, 3, 4, 5}},  // a partial triangle is left out
      {2, {5, 4, 3}, {5, 4, 3}},
      {1, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 2, 1, 2, 3, 4}},
      {3, {0, 1, 2, 3, 4}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
      {4, {0, 1, 2, 3, 4, 5, 1, 2, 0}, {0, 1, 2, 0, 2, 3, 4, 5, 1, 4, 1, 2}},
      {1, {0, 1}, {}},
  };
  for (const Case& c : cases) {
    const auto indices = Indices(c.indices);
    TAffineVectorList out;
    AppendIndexed(c.mode, &source, &out, indices.get());
    ASSERT_EQ(out.Count(), int32_t(c.expected.size())) << "mode " << c.mode;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out.Items(int32_t(i)).X, c.expected[i]) << c.mode;
    // An empty source gives as many zero vectors, so that parallel lists stay parallel.
    TAffineVectorList empty, zeros;
    AppendIndexed(c.mode, &empty, &zeros, indices.get());
    EXPECT_EQ(zeros.Count(), out.Count()) << "mode " << c.mode;
    for (int32_t i = 0; i < zeros.Count(); ++i) EXPECT_EQ(Length(zeros.Items(i)), 0);
  }
}

TEST(AppendIndexedTest, BadModeOrIndexAppendsNothing) {
  const auto source = Vectors({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  struct Case {
    int32_t mode;
    std::vector<int32_t> indices;
  };
  // Modes 5 and -1 are outside the accepted range. The other cases carry an index past the three
  // items or a negative one. For mode 1, the bad index 7 appears only in the second triangle.
  const Case cases[] = {{5, {0, 1, 2}}, {-1, {0, 1, 2}}, {0, {0, 1, 3}}, {3, {0, -2, 1}}, {1, {0, 1, 2, 7}}};
  for (const Case& c : cases) {
    const auto indices = Indices(c.indices);
    TAffineVectorList out;
    out.Add(TAffineVector{9, 9, 9});
    EXPECT_THROW(AppendIndexed(c.mode, source.get(), &out, indices.get()), EAssertionFailed) << c.mode;
    // out still holds only its seed item, so indices are checked before anything is appended, even
    // when an earlier triangle was valid.
    EXPECT_EQ(out.Count(), 1);
  }
}

}  // namespace
