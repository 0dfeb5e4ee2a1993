// Lines through nodes drawn into a real context: the vertices of each spline mode, the markers,
// refused NURBS knots and long Bézier curves, node colours.
#include <gtest/gtest.h>

#include "GLGeometryRecorder.h"
#include "GLObjectsTestSupport.h"
#include "glstage/Source/GLObjects.h"

namespace {

using gltest::GeometryRecorder;
using gltest::ObjectPictureTest;

// Counts calls to EvalCoord1f by putting a counting lambda into the dispatch table and forwarding
// each call. The lambda captures nothing, so the counter and the saved table are statics. Two live
// counters would overwrite each other's saved table.
struct EvalCounter {
  static inline int evaluations = 0;
  static inline TGLDispatchTable saved;
  EvalCounter() {
    saved = GLDispatch;
    evaluations = 0;
    GLDispatch.EvalCoord1f = [](GLfloat u) {
      ++evaluations;
      saved.EvalCoord1f(u);
    };
  }
  // Restoring the whole saved table on destruction hands the real entries back to later code, even
  // when a test fails early.
  ~EvalCounter() { GLDispatch = saved; }
};

class LinesTest : public ObjectPictureTest {
 protected:
  // Adds a line under the scene root with one node per point. lnaInvisible is the default aspect,
  // so no node markers get in the way of the line.
  TGLLines* Lines(const std::vector<TAffineVector>& points, TLineNodesAspect aspect = lnaInvisible) {
    auto* lines = Add<TGLLines>();
    lines->SetNodesAspect(aspect);
    for (const TAffineVector& p : points) {
      TGLLinesNode* node = lines->Nodes()->Add();
      node->SetX(p.X);
      node->SetY(p.Y);
      node->SetZ(p.Z);
    }
    return lines;
  }
  // Whether anything but the background shows.
  static bool Drawn(const QImage& frame) {
    for (int y = 0; y < frame.height(); ++y)
      for (int x = 0; x < frame.width(); ++x)
        if (frame.pixelColor(x, y) != gltest::kBackground) return true;
    return false;
  }
};

TEST_F(LinesTest, CubicSplineVerticesByDivision) {
  // Two segments at the default division give 2 × 10 + 1 = 21 vertices. The nodes fall at vertices
  // 0, 10 and 20.
  TGLLines* lines = Lines({{-0.5f, 0, 0}, {0, 0.5f, 0}, {0.5f, 0, 0}});
  lines->SetSplineMode(lsmCubicSpline);
  {
    GeometryRecorder recorder;
    RenderOrtho();
    ASSERT_EQ(recorder.Primitives().size(), 1u);
    const auto& strip = recorder.Primitives()[0];
    EXPECT_EQ(strip.Mode, static_cast<GLenum>(GL_LINE_STRIP));
    ASSERT_EQ(strip.Vertices.size(), 21u);
    // The curve passes through the nodes at every tenth vertex.
    EXPECT_NEAR(strip.Vertices[10].Position.X, 0, 1e-6);
    EXPECT_NEAR(strip.Vertices[10].Position.Y, 0.5f, 1e-6);
    EXPECT_NEAR(strip.Vertices[20].Position.X, 0.5f, 1e-6);
    // The natural spline bulges above the straight lines between the nodes.
    EXPECT_GT(strip.Vertices[5].Position.Y, 0.25f);
  }
  // A division of 1 leaves only the three nodes as vertices. A negative division is raised to 1.
  lines->SetDivision(1);
  GeometryRecorder recorder;
  RenderOrtho();
  ASSERT_EQ(recorder.Primitives().size(), 1u);
  EXPECT_EQ(recorder.Primitives()[0].Vertices.size(), 3u);
  lines->SetDivision(-4);
  EXPECT_EQ(lines->Division(), 1);
}

// Four nodes in each straight mode: one primitive of four vertices. The loop gets no repeated
// closing vertex.
TEST_F(LinesTest, PrimitivesOfTheStraightModes) {
  TGLLines* lines = Lines({{-0.5f, 0, 0}, {0, 0.5f, 0}, {0.5f, 0, 0}, {0, -0.5f, 0}});
  const struct {
    TLineSplineMode mode;
    GLenum primitive;
  } cases[] = {{lsmLines, GL_LINE_STRIP}, {lsmSegments, GL_LINES}, {lsmLoop, GL_LINE_LOOP}};
  for (const auto& c : cases) {
    lines->SetSplineMode(c.mode);
    GeometryRecorder recorder;
    RenderOrtho();
    ASSERT_EQ(recorder.Primitives().size(), 1u);
    EXPECT_EQ(recorder.Primitives()[0].Mode, c.primitive);
    EXPECT_EQ(recorder.Primitives()[0].Vertices.size(), 4u);
  }
}

// The control points form a quadratic Bézier. At its midpoint, y = 0.25·(-0.5) + 0.5·0.75 +
// 0.25·(-0.5) = 0.125, and row (1 - 0.125)·128 = 112 is where that edge falls.
TEST_F(LinesTest, BezierEvaluatesDivisionPlusOnePoints) {
  TGLLines* lines = Lines({{-0.75f, -0.5f, 0}, {0, 0.75f, 0}, {0.75f, -0.5f, 0}});
  lines->SetSplineMode(lsmBezierSpline);
  lines->SetDivision(16);
  // The counter is made after the line is built and before the render, so only the render's
  // evaluations count.
  EvalCounter counter;
  const QImage frame = RenderOrtho();
  // A division of 16 evaluates u from 0 to 1 in 16 steps, endpoints included: 17 calls.
  EXPECT_EQ(EvalCounter::evaluations, 17);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The curve's top is halfway between the middle control point and the ends' line: y = 0.125,
  // the edge between rows 111 and 112 of the middle column.
  int top = -1;
  for (int row = 0; row < frame.height() && top < 0; ++row)
    if (frame.pixelColor(128, row) != gltest::kBackground) top = row;
  EXPECT_GE(top, 111);
  EXPECT_LE(top, 112);
  // The colour map evaluates the nodes' colours: the default node colour, blue.
  EXPECT_EQ(frame.pixelColor(128, top), QColor(0, 0, 255));
}

// One node more than GL_MAX_EVAL_ORDER allows. The nodes are spread evenly over x -0.9 to 0.9 at y
// = 0.2.
TEST_F(LinesTest, ABezierOfMoreNodesThanOpenGLTakesIsStraight) {
  GLint maxOrder = 0;
  glGetIntegerv(GL_MAX_EVAL_ORDER, &maxOrder);
  std::vector<TAffineVector> points;
  for (int i = 0; i <= maxOrder; ++i) points.push_back({-0.9f + 1.8f * i / maxOrder, 0.2f, 0});
  TGLLines* lines = Lines(points);
  lines->SetSplineMode(lsmBezierSpline);
  EvalCounter counter;
  GeometryRecorder recorder;
  RenderOrtho();
  // No evaluation runs. The curve falls back to one strip with a vertex per node, and GL reports
  // no error.
  EXPECT_EQ(EvalCounter::evaluations, 0);
  ASSERT_EQ(recorder.Primitives().size(), 1u);
  EXPECT_EQ(recorder.Primitives()[0].Vertices.size(), points.size());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// No NURBS order is set, so no curve is drawn. The three cube markers still give 3 strips and 3
// line sets, 6 primitives in all.
TEST_F(LinesTest, NurbsWithoutOrderDrawsOnlyTheMarkers) {
  TGLLines* lines = Lines({{-0.5f, 0, 0}, {0, 0.5f, 0}, {0.5f, 0, 0}}, lnaCube);
  lines->SetSplineMode(lsmNURBSCurve);
  GeometryRecorder recorder;
  RenderOrtho();
  // Each wire cube is one strip and one set of lines.
  EXPECT_EQ(recorder.Count(GL_LINE_STRIP), 3);
  EXPECT_EQ(recorder.Count(GL_LINES), 3);
  EXPECT_EQ(recorder.Primitives().size(), 6u);
}

TEST_F(LinesTest, NurbsCurvesOnlyOfKnotsGLUCanRead) {
  // Order 3 with 3 nodes needs 3 + 3 = 6 knots. The clamped list 0,0,0,1,1,1 draws.
  TGLLines* lines = Lines({{-0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, -0.5f, 0}});
  lines->SetSplineMode(lsmNURBSCurve);
  lines->SetNurbsOrder(3);
  for (float k : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) lines->NurbsKnots()->Add(k);
  lines->StructureChanged();
  EXPECT_TRUE(Drawn(RenderOrtho()));

  // Each case breaks one rule: 3 knots where 6 are needed, 11 where order 2 needs 5, a knot going
  // from 1 back to 0, and order 4 with only 3 nodes.
  const struct {
    const char* name;
    int order;
    std::vector<float> knots;
  } bad[] = {{"too few knots", 3, {0, 0, 1}},
             {"too many knots", 2, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
             {"decreasing knots", 3, {0, 0, 1, 0, 1, 1}},
             {"order above the node count", 4, {0, 0, 0, 0, 1, 1, 1}}};
  for (const auto& c : bad) {
    lines->SetNurbsOrder(c.order);
    lines->NurbsKnots()->Clear();
    for (float k : c.knots) lines->NurbsKnots()->Add(k);
    lines->StructureChanged();
    EXPECT_FALSE(Drawn(RenderOrtho())) << c.name;
  }
  // Checked once after all the refused cases, this shows that refusing knots never leaves a GL
  // error behind.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// With a single node, neither the line nor its dodecahedron marker is issued.
TEST_F(LinesTest, OneNodeDrawsNothing) {
  Lines({{0, 0, 0}}, lnaDodecahedron);
  GeometryRecorder recorder;
  EXPECT_FALSE(Drawn(RenderOrtho()));
  EXPECT_TRUE(recorder.Primitives().empty());
}

TEST_F(LinesTest, LineColourWidthAndNodeColours) {
  // The nodes end at x = ±0.5, so column 20 (x ≈ -0.84) lies past the line's end. Row 90 is about
  // five rows away, beyond a 3-pixel width.
  TGLLines* lines = Lines({{-0.5f, 0.25f, 0}, {0.5f, 0.25f, 0}});
  lines->LineColor()->SetColor({1, 0, 0, 1});
  lines->SetLineWidth(3);
  // y = 0.25 is the edge between rows 95 and 96: a 3-pixel line covers rows 94 to 96 or 95 to 97.
  QImage frame = RenderOrtho();
  EXPECT_EQ(frame.pixelColor(128, 95), QColor(255, 0, 0));
  EXPECT_EQ(frame.pixelColor(128, 96), QColor(255, 0, 0));
  EXPECT_EQ(frame.pixelColor(128, 90), gltest::kBackground);
  EXPECT_EQ(frame.pixelColor(20, 95), gltest::kBackground);

  lines->Nodes()->Items(0)->Color()->SetColor({0, 1, 0, 1});
  lines->Nodes()->Items(1)->Color()->SetColor({0, 1, 0, 1});
  // With this option the line takes the nodes' green over the red line colour.
  lines->SetOptions({loUseNodeColorForLines});
  frame = RenderOrtho();
  EXPECT_EQ(frame.pixelColor(128, 95), QColor(0, 255, 0));
  // The line's look is restored afterwards.
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  // The render sets width 3 and puts it back to 1 afterwards.
  EXPECT_EQ(width, 1);
}

// SetNodeColor recolours nodes whose colour is not stored. Node 1, set green on its own, keeps it.
// Node 2 takes red and stays unstored.
TEST(NodedLines, NodeColourRecoloursOnlyNodesOfThePreviousColour) {
  TGLLines lines(nullptr);
  for (int i = 0; i < 3; ++i) lines.Nodes()->Add();
  EXPECT_FALSE(lines.Nodes()->Items(0)->ColorStored());
  lines.Nodes()->Items(1)->Color()->SetColor({0, 1, 0, 1});
  EXPECT_TRUE(lines.Nodes()->Items(1)->ColorStored());
  TGLColor red(nullptr, {1, 0, 0, 1});
  lines.SetNodeColor(&red);
  EXPECT_TRUE(VectorEquals(lines.Nodes()->Items(0)->Color()->Color(), TVector{1, 0, 0, 1}));
  EXPECT_TRUE(VectorEquals(lines.Nodes()->Items(1)->Color()->Color(), TVector{0, 1, 0, 1}));
  EXPECT_TRUE(VectorEquals(lines.Nodes()->Items(2)->Color()->Color(), TVector{1, 0, 0, 1}));
  EXPECT_FALSE(lines.Nodes()->Items(2)->ColorStored());
  // A new node takes the colour of the moment.
  EXPECT_TRUE(VectorEquals(lines.Nodes()->Add()->Color()->Color(), TVector{1, 0, 0, 1}));
  // Changing the node colour in place reaches node 3, red turning to (1, 0, 1). Node 1 stays
  // green.
  lines.NodeColor()->SetBlue(1);
  EXPECT_TRUE(VectorEquals(lines.Nodes()->Items(3)->Color()->Color(), TVector{1, 0, 1, 1}));
  EXPECT_TRUE(VectorEquals(lines.Nodes()->Items(1)->Color()->Color(), TVector{0, 1, 0, 1}));
}

TEST(NodedLines, ExtentsSizesAndCopies) {
  TGLLines lines(nullptr);
  // An empty line has zero dimensions. With nodes at x = -3 and 2, d.X is 3, the larger absolute
  // value rather than half the 5-unit extent.
  EXPECT_EQ(lines.AxisAlignedDimensionsUnscaled().X, 0);
  TGLLinesNode* a = lines.Nodes()->Add();
  a->SetX(-3);
  a->SetY(1);
  TGLLinesNode* b = lines.Nodes()->Add();
  b->SetX(2);
  b->SetZ(-0.5f);
  const TVector d = lines.AxisAlignedDimensionsUnscaled();
  EXPECT_EQ(d.X, 3);
  EXPECT_EQ(d.Y, 1);
  EXPECT_EQ(d.Z, 0.5f);
  // A node size of 0 or below becomes 1, and the size then counts as not stored.
  lines.SetNodeSize(0);
  EXPECT_EQ(lines.NodeSize(), 1);
  lines.SetNodeSize(-2);
  EXPECT_EQ(lines.NodeSize(), 1);
  EXPECT_FALSE(lines.NodeSizeStored());

  lines.SetDivision(4);
  lines.SetSplineMode(lsmLoop);
  lines.SetLinePattern(0xF0F0);
  lines.SetNodesAspect(lnaCube);
  TGLLines copy(nullptr);
  // Assign carries division, spline mode, pattern, aspect and the nodes.
  copy.Assign(&lines);
  EXPECT_EQ(copy.Division(), 4);
  EXPECT_EQ(copy.SplineMode(), lsmLoop);
  EXPECT_EQ(copy.LinePattern(), 0xF0F0);
  EXPECT_EQ(copy.NodesAspect(), lnaCube);
  ASSERT_EQ(copy.Nodes()->Count(), 2);
  EXPECT_EQ(copy.Nodes()->Items(0)->X(), -3);
}

TEST(NodedLines, ALinesNodeNeedsLinesAsOwner) {
  // A TGLNodedLines owner is not enough: Add raises EInvalidCast and adds no node. A collection
  // with no owner at all fails the same way.
  TGLNodedLines noded(nullptr);
  EXPECT_THROW(noded.Nodes()->Add(), EInvalidCast);
  EXPECT_EQ(noded.Nodes()->Count(), 0);
  TGLNodes plain(nullptr, &CollectionItemClassOf<TGLLinesNode>);
  EXPECT_THROW(plain.Add(), EInvalidCast);
}

}  // namespace
