// Proxies, direct OpenGL and render points drawn by the render walk into a real context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GLObjectsTestSupport.h"
#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLStage.h"

namespace {

using gltest::kBackground;
using gltest::ObjectPictureTest;

// A flat red square of half size 0.25 around its origin that counts its drawings.
class TCountingSquare : public TGLImmaterialSceneObject {
  PELU_CLASS(TCountingSquare, TGLImmaterialSceneObject)

 public:
  // Setting sfDirectDraw makes BuildList run at every drawing rather than once into a display
  // list, so draws counts drawings; the direct OpenGL test below shows the same difference.
  explicit TCountingSquare(TPersistent* owner) : TGLImmaterialSceneObject(owner) { SetStyleFlags({sfDirectDraw}); }
  void BuildList(TRenderContextInfo& rci) override {
    ++draws;
    // Overwritten at each drawing, so after a render it tells whether the latest drawing came
    // through a proxy.
    proxied = rci.ProxySubObject;
    // With lighting off, glColor3f alone decides the colour, so the square is exactly (255, 0, 0)
    // and pictures compare with no tolerance.
    glDisable(GL_LIGHTING);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex3f(-0.25f, -0.25f, 0);
    glVertex3f(0.25f, -0.25f, 0);
    glVertex3f(0.25f, 0.25f, 0);
    glVertex3f(-0.25f, 0.25f, 0);
    glEnd();
  }
  int draws = 0;
  bool proxied = false;
};

// Uses Add, RenderOrtho and rci_ from ObjectPictureTest.
class ProxyTest : public ObjectPictureTest {
 protected:
  // Red where a square of half size 0.25 around (cx, cy) covers the pixel centre.
  static QImage Squares(const std::vector<std::pair<double, double>>& centres) {
    return gltest::BuildPicture([&](double x, double y) {
      // For example, centre (0, 0.5) paints the pixels whose centres lie in x from -0.25 to 0.25
      // and y from 0.25 to 0.75; pixels outside every square get a default QColor().
      for (const auto& [cx, cy] : centres)
        if (std::fabs(x - cx) < 0.25 && std::fabs(y - cy) < 0.25) return QColor(255, 0, 0);
      return QColor();
    });
  }
};

// Master at (-0.5, 0), proxy at (0.5, 0.5). By default the master's own offset is added to the
// proxy's place, giving (0, 0.5). pooObjects alone gives (0.5, 0.5). Without pooObjects the proxy
// draws nothing, and only the master at (-0.5, 0) shows.
TEST_F(ProxyTest, DrawsTheMasterAtTheProxysPlace) {
  auto* master = Add<TCountingSquare>();
  master->Position()->SetPoint(-0.5f, 0, 0);
  auto* proxy = Add<TGLProxyObject>();
  proxy->Position()->SetPoint(0.5f, 0.5f, 0);
  proxy->SetMasterObject(master);

  // With its own matrix the master's offset adds to the proxy's place.
  EXPECT_TRUE(gltest::PicturesMatch(RenderOrtho(), Squares({{-0.5, 0}, {0, 0.5}}), 0, 0));
  // One drawing by the walk at the master's own place, one through the proxy.
  EXPECT_EQ(master->draws, 2);
  EXPECT_TRUE(master->proxied);  // the later drawing, through the proxy
  // The proxy resets the sub-object flag after drawing, so objects drawn later are not marked as
  // proxied.
  EXPECT_FALSE(rci_.ProxySubObject);

  proxy->SetProxyOptions({pooObjects});
  EXPECT_TRUE(gltest::PicturesMatch(RenderOrtho(), Squares({{-0.5, 0}, {0.5, 0.5}}), 0, 0));

  proxy->SetProxyOptions({pooEffects, pooTransformation});
  EXPECT_TRUE(gltest::PicturesMatch(RenderOrtho(), Squares({{-0.5, 0}}), 0, 0));
}

TEST_F(ProxyTest, AMasterThatIsItsAncestorDrawsOnceMore) {
  auto* master = Add<TCountingSquare>();
  auto* proxy = Add<TGLProxyObject>(master);
  proxy->SetMasterObject(master);
  proxy->SetProxyOptions({pooObjects});
  RenderOrtho();
  // Once by the walk, once through the proxy; the proxy reached again through the master stops.
  EXPECT_EQ(master->draws, 2);
  // The stopped recursion leaves no OpenGL error behind.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Deleting the master clears the proxy's link. The proxy then draws only its own child at (0.5,
// 0.5), and it answers ray casts and silhouettes as an object with nothing to show.
TEST_F(ProxyTest, AFreedMasterLeavesNone) {
  auto* master = Add<TCountingSquare>();
  auto* proxy = Add<TGLProxyObject>();
  proxy->Position()->SetPoint(0.5f, 0.5f, 0);
  proxy->SetMasterObject(master);
  auto* child = Add<TCountingSquare>(proxy);
  delete master;
  EXPECT_EQ(proxy->MasterObject(), nullptr);
  EXPECT_TRUE(gltest::PicturesMatch(RenderOrtho(), Squares({{0.5, 0.5}}), 0, 0));
  EXPECT_EQ(child->draws, 1);
  EXPECT_EQ(proxy->RayCastIntersect({0, 0, 5, 1}, {0, 0, -1, 0}), false);
  EXPECT_EQ(proxy->GenerateSilhouette({{0, 0, 1}, ssOmni, false}), nullptr);
}

// The cube sits far away at x = 10. With pooObjects and no pooTransformation, hits are taken at
// the proxy's place (0, 3, 0), turned 90 degrees.
TEST_F(ProxyTest, RayCastsHitTheMasterAtTheProxysPlace) {
  auto* cube = Add<TGLCube>();
  cube->Position()->SetPoint(10, 0, 0);
  auto* proxy = Add<TGLProxyObject>();
  proxy->Position()->SetPoint(0, 3, 0);
  proxy->SetTurnAngle(90);
  proxy->SetMasterObject(cube);
  proxy->SetProxyOptions({pooObjects});

  TVector point{}, normal{};
  // Down from above onto the proxy's place: the top face, 0.5 above it.
  ASSERT_TRUE(proxy->RayCastIntersect({0.2f, 10, 0.1f, 1}, {0, -1, 0, 0}, &point, &normal));
  EXPECT_NEAR(point.X, 0.2f, 1e-5);
  EXPECT_NEAR(point.Y, 3.5f, 1e-5);
  EXPECT_NEAR(point.Z, 0.1f, 1e-5);
  EXPECT_NEAR(normal.X, 0, 1e-5);
  EXPECT_NEAR(normal.Y, 1, 1e-5);
  EXPECT_NEAR(normal.Z, 0, 1e-5);
  // From +X, the proxy's turn shows the cube's face along the turned axis.
  ASSERT_TRUE(proxy->RayCastIntersect({5, 3, 0, 1}, {-2, 0, 0, 0}, &point, &normal));
  EXPECT_NEAR(point.X, 0.5f, 1e-5);
  EXPECT_NEAR(normal.X, 1, 1e-5);
  // A ray at y = 10 passes above the cube.
  EXPECT_FALSE(proxy->RayCastIntersect({5, 10, 0, 1}, {-1, 0, 0, 0}));

  // The extents are the master's.
  const TVector d = proxy->AxisAlignedDimensionsUnscaled();
  // Half the cube's width of 1.
  EXPECT_EQ(d.X, 0.5f);
}

// A scene that counts the changes it would pass to its buffers.
class TCountingStage : public TGLStage {
 public:
  using TGLStage::TGLStage;
  int Changes = 0;

 protected:
  void NotifyBuffers() override { ++Changes; }
};

// group is at (1, 0, 0) and holds a at (0, 2, 0). The proxy is at (-1, 0, 0) under a parent at (0,
// 0, 5), so its absolute place is (-1, 0, 5).
TEST(ProxyBarycentre, IsTheMastersSeenFromTheProxyAndNotifiesNothing) {
  TComponent owner(nullptr);
  TCountingStage scene(&owner);
  auto* group = static_cast<TGLDummyCube*>(scene.Objects()->AddNewChild(TGLDummyCube::StaticClass()));
  group->Position()->SetPoint(1, 0, 0);
  auto* a = group->AddNewChild(TGLDummyCube::StaticClass());
  a->Position()->SetPoint(0, 2, 0);
  auto* parent = scene.Objects()->AddNewChild(TGLDummyCube::StaticClass());
  parent->Position()->SetPoint(0, 0, 5);
  auto* proxy = static_cast<TGLProxyObject*>(parent->AddNewChild(TGLProxyObject::StaticClass()));
  proxy->Position()->SetPoint(-1, 0, 0);
  proxy->SetMasterObject(group);
  // The matrix is computed before the count is reset, so Changes afterwards covers only the
  // barycentre call.
  proxy->AbsoluteMatrix();
  scene.Changes = 0;

  const TVector b = proxy->BarycenterAbsolutePosition();
  // The master's barycentre lies 2 above it: so does the proxy's, seen through its parent.
  EXPECT_FLOAT_EQ(b.X, -1);
  EXPECT_FLOAT_EQ(b.Y, 2);
  EXPECT_FLOAT_EQ(b.Z, 5);
  EXPECT_FLOAT_EQ(b.W, 1);
  EXPECT_EQ(scene.Changes, 0);
  // The proxy's own position is unchanged by the barycentre call.
  EXPECT_EQ(proxy->Position()->X(), -1);
  EXPECT_EQ(proxy->Position()->Y(), 0);

  // Without a master, the barycentre is the proxy's own absolute place, (-1, 0, 5).
  proxy->SetMasterObject(nullptr);
  const TVector own = proxy->BarycenterAbsolutePosition();
  EXPECT_FLOAT_EQ(own.X, -1);
  EXPECT_FLOAT_EQ(own.Y, 0);
}

// Counts the calls of its handler.
TEST_F(ProxyTest, DirectOpenGLWithABuildListCallsItsHandlerOnlyWhenRecompiled) {
  auto* direct = Add<TGLDirectOpenGL>();
  int calls = 0;
  direct->OnRender = [&](TObject*, TRenderContextInfo&) {
    ++calls;
    glColor3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-0.5f, -0.5f, 0);
    glVertex3f(0.5f, -0.5f, 0);
    glVertex3f(0.5f, 0.5f, 0);
    glVertex3f(-0.5f, 0.5f, 0);
    glEnd();
  };
  // Direct drawing by default: the handler runs at every render, twice for two renders.
  EXPECT_TRUE(direct->StyleFlags().Contains(sfDirectDraw));
  RenderOrtho();
  RenderOrtho();
  EXPECT_EQ(calls, 2);

  // With a build list the handler runs only when the list is compiled; the second render replays
  // the list yet still shows the blue square of half size 0.5.
  direct->SetUseBuildList(true);
  EXPECT_FALSE(direct->StyleFlags().Contains(sfDirectDraw));
  calls = 0;
  RenderOrtho();
  const QImage second = RenderOrtho();
  EXPECT_EQ(calls, 1);
  const QImage expected = gltest::BuildPicture([](double x, double y) {
    return std::fabs(x) < 0.5 && std::fabs(y) < 0.5 ? QColor(0, 0, 255) : QColor();
  });
  EXPECT_TRUE(gltest::PicturesMatch(second, expected, 0, 0));
  // A structure change forces a new compile, which brings the count to 2.
  direct->StructureChanged();
  RenderOrtho();
  EXPECT_EQ(calls, 2);

  direct->SetBlend(true);
  EXPECT_TRUE(direct->Blended());
  // No extent of its own: X is 0, and W is 1.
  const TVector d = direct->AxisAlignedDimensionsUnscaled();
  EXPECT_EQ(d.X, 0);
  EXPECT_EQ(d.W, 1);
}

TEST_F(ProxyTest, RenderPointCallsInOrderAndReleasesLastFirst) {
  auto* point = Add<TGLRenderPoint>();
  std::vector<std::string> log;
  // Each lambda captures its own copy of name, so every callback logs its own letter.
  for (const std::string name : {"a", "b", "c"})
    point->RegisterCallback([&log, name](TObject*, TRenderContextInfo&) { log.push_back("draw " + name); },
                            [&log, name](TObject*) { log.push_back("release " + name); });
  RenderOrtho();
  EXPECT_EQ(log, (std::vector<std::string>{"draw a", "draw b", "draw c"}));
  log.clear();
  point->Clear();
  // Clear releases in reverse order of registration and empties the list.
  EXPECT_EQ(log, (std::vector<std::string>{"release c", "release b", "release a"}));
  EXPECT_EQ(point->CallbackCount(), 0);

  log.clear();
  // A null render callback is accepted; its release handler still runs when the point is deleted.
  point->RegisterCallback(nullptr, [&log](TObject*) { log.push_back("released at destruction"); });
  delete point;
  EXPECT_EQ(log, (std::vector<std::string>{"released at destruction"}));
}

}  // namespace
