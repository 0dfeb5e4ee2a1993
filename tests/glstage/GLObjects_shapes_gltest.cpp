// The sprite, the cube, the sphere and the polyhedra in a real context: their pictures against
// pictures built here, and the geometry they issue (normals, windings, faces).
#include <gtest/gtest.h>

#include <cmath>

#include "GLGeometryRecorder.h"
#include "GLObjectsTestSupport.h"
#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLPolyhedron.h"

namespace {

using gltest::BuildPicture;
using gltest::GeometryRecorder;
using gltest::ObjectPictureTest;
using gltest::PicturesMatch;
using gltest::RecordedPrimitive;
using gltest::TextureAt;

// Builds the expected picture of a textured rectangle w by h centred on the origin, handing
// BuildPicture an invalid QColor for every point outside it. Inside, s runs linearly from s0 at x
// = -w/2 to s1 at x = w/2, and t from t0 at y = -h/2 to t1 at y = h/2, so passing s0 > s1 or t0 >
// t1 gives a mirrored picture: with w = 1, s0 = 1 and s1 = 0, the point x = 0.25 samples s = 1 +
// 0.75 × (0 - 1) = 0.25.
QImage TexturedRectangle(double w, double h, double s0, double s1, double t0, double t1) {
  return BuildPicture([=](double x, double y) {
    if (std::fabs(x) > w / 2 || std::fabs(y) > h / 2) return QColor();
    return TextureAt(s0 + (x + w / 2) / w * (s1 - s0), t0 + (y + h / 2) / h * (t1 - t0));
  });
}

// Mean of the primitive's vertex positions, used as the face's centre; it expects at least one
// vertex, since the sum is scaled by one over the vertex count.
TAffineVector Centroid(const RecordedPrimitive& p) {
  TAffineVector sum{0, 0, 0};
  for (const auto& v : p.Vertices) sum = VectorAdd(sum, v.Position);
  return VectorScale(sum, 1.0f / static_cast<float>(p.Vertices.size()));
}

// (v1 - v0) × (v2 - v0) of the first corners: the side a face is wound towards.
TAffineVector Winding(const RecordedPrimitive& p, int first = 0) {
  // Needs corners first, first + 1 and first + 2; for a quad, first = 1 takes the triangle through
  // corners 1, 2 and 3, so together with first = 0 both halves of the quad are checked.
  const TAffineVector& a = p.Vertices[first].Position;
  return VectorCrossProduct(VectorSubtract(p.Vertices[first + 1].Position, a),
                            VectorSubtract(p.Vertices[first + 2].Position, a));
}

// ---------------------------------------------------------------------------------------------------
// Sprite
// ---------------------------------------------------------------------------------------------------

class SpritePictureTest : public ObjectPictureTest {};

// A sprite is drawn facing the viewer whatever its own pitch, turn and roll and whatever its
// parent's turn, so every case must give the same 1 by 0.75 rectangle with the texture upright;
// the width is left as it is and the picture assumes it is 1.
TEST_F(SpritePictureTest, ATurnedSpriteStillFacesTheViewer) {
  const struct {
    float pitch, turn, roll, parentTurn;
  } cases[] = {{0, 0, 0, 0}, {0, 60, 0, 0}, {30, 45, 20, 0}, {-70, 10, 0, 90}, {0, 0, 135, -35}};
  UseTexture();
  auto* parent = Add<TGLDummyCube>();
  auto* sprite = Add<TGLSprite>(parent);
  sprite->SetHeight(0.75f);
  const QImage expected = TexturedRectangle(1, 0.75, 0, 1, 0, 1);
  for (const auto& c : cases) {
    // Labels any failure with the angles of the case being drawn.
    SCOPED_TRACE(testing::Message() << c.pitch << " " << c.turn << " " << c.roll << " " << c.parentTurn);
    sprite->SetPitchAngle(c.pitch);
    sprite->SetTurnAngle(c.turn);
    sprite->SetRollAngle(c.roll);
    // Every angle, the parent's included, is set again in each case, so nothing carries over from
    // the case before.
    parent->SetTurnAngle(c.parentTurn);
    EXPECT_TRUE(PicturesMatch(RenderOrtho(), expected, 0, 0));
  }
}

// With a camera looking from (0, 0, 3) at a sprite placed off centre, the reference picture is
// taken before the sprite is turned, and turning and pitching it afterwards must not change a
// pixel.
TEST_F(SpritePictureTest, ThroughACameraTurningChangesNothing) {
  UseTexture();
  auto* sprite = Add<TGLSprite>();
  sprite->Position()->SetPoint(0.3f, -0.2f, 0);
  auto* camera = Add<TGLCamera>();
  camera->Position()->SetPoint(0, 0, 3);
  camera->SetFocalLength(70);
  const QImage plain = RenderThrough(camera);
  sprite->SetTurnAngle(50);
  sprite->SetPitchAngle(-25);
  EXPECT_TRUE(PicturesMatch(RenderThrough(camera), plain, 0, 0));
}

// Each mirror flips one texture axis of the expected rectangle (s for U, t for V); it is switched
// off again before the next check, so only one mirror is ever on at a time.
TEST_F(SpritePictureTest, MirrorsAndRotation) {
  UseTexture();
  auto* sprite = Add<TGLSprite>();
  sprite->SetHeight(0.75f);
  sprite->SetMirrorU(true);
  EXPECT_TRUE(PicturesMatch(RenderOrtho(), TexturedRectangle(1, 0.75, 1, 0, 0, 1), 0, 0));
  sprite->SetMirrorU(false);
  sprite->SetMirrorV(true);
  EXPECT_TRUE(PicturesMatch(RenderOrtho(), TexturedRectangle(1, 0.75, 0, 1, 1, 0), 0, 0));
  sprite->SetMirrorV(false);
  // A quarter turn counter-clockwise about the line of sight: what was at (u, v) shows at (-v, u).
  sprite->SetWidth(0.75f);
  // Rotation spins the sprite in its own plane, while the turn of 30 must still change nothing;
  // with the width also 0.75 the sprite is a square of half-side 0.375.
  sprite->SetRotation(90);
  sprite->SetTurnAngle(30);
  // Inverts the quarter turn for each pixel: the point (x, y) = (0, 0.375) maps to u = 0.375, v =
  // 0, so it samples s = (0.375 + 0.375) / 0.75 = 1 and t = 0.5.
  const QImage turned = BuildPicture([](double x, double y) {
    const double u = y, v = -x;
    if (std::fabs(u) > 0.375 || std::fabs(v) > 0.375) return QColor();
    return TextureAt((u + 0.375) / 0.75, (v + 0.375) / 0.75);
  });
  EXPECT_TRUE(PicturesMatch(RenderOrtho(), turned, 0, 0));
  // The sprite's matrix changes must be undone by the time rendering ends, so the modelview stack
  // is back to a single level.
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
}

// The alpha channel must reach the diffuse alpha of the front material, and with NoZWrite the
// sprite leaves the depth at the centre pixel at 1.0, while depth writes must be switched back on
// once it has been drawn.
TEST_F(SpritePictureTest, AlphaAndDepthWrites) {
  auto* sprite = Add<TGLSprite>();
  sprite->SetAlphaChannel(0.25f);
  sprite->SetNoZWrite(true);
  RenderOrtho();
  TVector diffuse;
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse.data());
  EXPECT_FLOAT_EQ(diffuse.W, 0.25f);
  float depth = 0;
  glReadPixels(128, 128, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_EQ(depth, 1.0f);
  GLboolean mask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_EQ(mask, GL_TRUE);
}

// ---------------------------------------------------------------------------------------------------
// Cube
// ---------------------------------------------------------------------------------------------------

class CubeTest : public ObjectPictureTest {};

// Each case sets parts and normal direction on the same 2 by 0.5 cube, whose depth is left as it
// is, and checks the quads built: their count, that each normal is unit length, its side, its
// agreement with the winding, and the corners.
TEST_F(CubeTest, FacesNormalsAndWindings) {
  const struct {
    TCubeParts parts;
    TNormalDirection direction;
    size_t quads;
  } cases[] = {{{cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight}, ndOutside, 6},
               {{cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight}, ndInside, 6},
               {{cpTop}, ndOutside, 1},
               {{cpTop}, ndInside, 1},
               {{cpLeft, cpBack}, ndInside, 2},
               {{}, ndOutside, 0}};
  auto* cube = Add<TGLCube>();
  cube->SetCubeWidth(2);
  cube->SetCubeHeight(0.5f);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quads << " " << static_cast<int>(c.direction));
    cube->SetParts(c.parts);
    cube->SetNormalDirection(c.direction);
    // A recorder is made for each case just before BuildList, and the cube must issue all its
    // faces as one GL_QUADS primitive, even when no part is chosen.
    GeometryRecorder recorder;
    cube->BuildList(rci_);
    ASSERT_EQ(recorder.Primitives().size(), 1u);
    const RecordedPrimitive& all = recorder.Primitives()[0];
    EXPECT_EQ(all.Mode, static_cast<GLenum>(GL_QUADS));
    ASSERT_EQ(all.Vertices.size(), 4 * c.quads);
    // Inside normals are expected on the other side of the centre, so the centroid test is
    // multiplied by -1 for them.
    const float sign = c.direction == ndInside ? -1.0f : 1.0f;
    for (size_t q = 0; q < c.quads; ++q) {
      // Cuts the shared primitive into its faces, four consecutive vertices each, and takes the
      // first corner's normal as the normal of the whole face.
      RecordedPrimitive face{GL_QUADS, {all.Vertices.begin() + 4 * q, all.Vertices.begin() + 4 * q + 4}};
      const TAffineVector normal = face.Vertices[0].Normal;
      EXPECT_NEAR(VectorLength(normal), 1, 1e-6);
      // Outward normals point away from the centre, inward ones towards it; the winding always
      // agrees with the normal, so the face is front-facing from the side its normal shows.
      EXPECT_GT(sign * VectorDotProduct(normal, Centroid(face)), 0);
      // Winding(face) checks the triangle of corners 0, 1 and 2 and Winding(face, 1) that of
      // corners 1, 2 and 3, so a quad bent out of its plane is caught too.
      EXPECT_GT(VectorDotProduct(normal, Winding(face)), 0);
      EXPECT_GT(VectorDotProduct(normal, Winding(face, 1)), 0);
      // Corners on the box's surface.
      for (const auto& v : face.Vertices) {
        // Width 2 puts every corner at |X| = 1, height 0.5 at |Y| = 0.25, and the depth left
        // untouched is expected to put it at |Z| = 0.5.
        EXPECT_EQ(std::fabs(v.Position.X), 1.0f);
        EXPECT_EQ(std::fabs(v.Position.Y), 0.25f);
        EXPECT_EQ(std::fabs(v.Position.Z), 0.5f);
      }
    }
    // For the top face alone the normal must be exactly +Y outside and -Y inside.
    if (c.parts == TCubeParts{cpTop} && c.quads == 1) {
      EXPECT_TRUE(VectorEquals(all.Vertices[0].Normal, sign > 0 ? YVector : VectorNegate(YVector)));
    }
  }
}

// With back faces culled, the viewer sees only faces whose winding points towards it: from outside
// that is the front face, textured without mirroring over 1.5 by 0.5.
TEST_F(CubeTest, TexturedFrontAndTheFarFaceFromInside) {
  UseTexture();
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  auto* cube = Add<TGLCube>();
  cube->SetCubeWidth(1.5f);
  cube->SetCubeHeight(0.5f);
  EXPECT_TRUE(PicturesMatch(RenderOrtho(), TexturedRectangle(1.5, 0.5, 0, 1, 0, 1), 0, 0));
  // Inside, the near face turns its back and the far face shows, its texture as the table puts it:
  // s runs down the face and t from left to right.
  cube->SetNormalDirection(ndInside);
  // On the far face seen from inside, s is 0 at the top edge (y = 0.25) and 1 at the bottom, and t
  // is 0 at the left edge (x = -0.75) and 1 at the right.
  const QImage far = BuildPicture([](double x, double y) {
    if (std::fabs(x) > 0.75 || std::fabs(y) > 0.25) return QColor();
    return TextureAt((0.25 - y) / 0.5, (x + 0.75) / 1.5);
  });
  EXPECT_TRUE(PicturesMatch(RenderOrtho(), far, 0, 0));
}

// ---------------------------------------------------------------------------------------------------
// Sphere
// ---------------------------------------------------------------------------------------------------

class SphereTest : public ObjectPictureTest {};

// With five stacks, every case draws exactly five strips. The cases show that a cap draws a fan
// only when it has a type other than ctNone and its limit is not the pole: the top at 90 with
// ctCenter and the bottom at -90 with ctFlat give none, while 60 with ctCenter or -30 with ctFlat
// give one.
TEST_F(SphereTest, CapsStacksAndSlices) {
  const struct {
    int top, bottom;
    TCapType topCap, bottomCap;
    int32_t slices;
    int fans;
  } cases[] = {{90, -90, ctCenter, ctFlat, 16, 0},  {60, -90, ctCenter, ctNone, 16, 1},
               {60, -90, ctNone, ctFlat, 16, 0},    {90, -30, ctNone, ctFlat, 16, 1},
               {45, -45, ctFlat, ctCenter, 16, 2},  {45, -45, ctCenter, ctCenter, 0, 2}};
  auto* sphere = Add<TGLSphere>();
  sphere->SetStacks(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << " " << c.bottom << " " << c.slices);
    sphere->SetTop(static_cast<TAngleLimit1>(c.top));
    sphere->SetBottom(static_cast<TAngleLimit1>(c.bottom));
    sphere->SetTopCap(c.topCap);
    sphere->SetBottomCap(c.bottomCap);
    sphere->SetSlices(c.slices);
    GeometryRecorder recorder;
    sphere->BuildList(rci_);
    EXPECT_EQ(recorder.Count(GL_TRIANGLE_FAN), c.fans);
    EXPECT_EQ(recorder.Count(GL_TRIANGLE_STRIP), 5);
    // Slices below 1 are clamped to 1, so a ring has slices + 1 vertices: 16 slices give strips of
    // 34 vertices and fans of 18 (ring plus centre), while 0 slices give strips of 4 and fans of
    // 3.
    const size_t ring = static_cast<size_t>(std::max(c.slices, 1)) + 1;
    for (const RecordedPrimitive& p : recorder.Primitives())
      EXPECT_EQ(p.Vertices.size(), p.Mode == GL_TRIANGLE_STRIP ? 2 * ring : ring + 1);
  }
}

// A partial sphere, from 50 to -40 in latitude and from 30 to 300 around, with a centred top cap
// and a flat bottom cap, is built once with each normal direction.
TEST_F(SphereTest, NormalsOutwardsOrInwards) {
  auto* sphere = Add<TGLSphere>();
  sphere->SetTop(50);
  sphere->SetBottom(-40);
  sphere->SetTopCap(ctCenter);
  sphere->SetBottomCap(ctFlat);
  sphere->SetStart(30);
  sphere->SetStop(300);
  for (TNormalDirection direction : {ndOutside, ndInside}) {
    SCOPED_TRACE(static_cast<int>(direction));
    sphere->SetNormalDirection(direction);
    const float sign = direction == ndInside ? -1.0f : 1.0f;
    GeometryRecorder recorder;
    gltest::CallRecorder calls;
    sphere->BuildList(rci_);
    // Inside, the front face turns round while the sphere draws.
    EXPECT_EQ(calls.Count("glFrontFace("), direction == ndInside ? 2 : 0);
    for (const RecordedPrimitive& p : recorder.Primitives()) {
      for (size_t i = 0; i < p.Vertices.size(); ++i) {
        const TAffineVector& n = p.Vertices[i].Normal;
        const TAffineVector& v = p.Vertices[i].Position;
        if (p.Mode == GL_TRIANGLE_STRIP) {
          // The body: the unit radius itself.
          EXPECT_NEAR(VectorLength(v), 1, 1e-6);
          EXPECT_TRUE(VectorEquals(n, sign > 0 ? v : VectorNegate(v)));
        } else {
          // Caps: away from the body's centre along the pole, and along the surface at the ring.
          const float pole = Centroid(p).Y > 0 ? 1.0f : -1.0f;
          EXPECT_GT(sign * pole * n.Y, 0);
          // Index 0 is the fan's centre, so the check on the ring runs from index 1 on.
          if (pole > 0 && i > 0) {
            EXPECT_NEAR(VectorDotProduct(n, v), 0, 1e-6);  // the centred top cap
          }
        }
      }
    }
    // The strips are wound outwards either way.
    const RecordedPrimitive& strip = recorder.Primitives()[1];
    ASSERT_EQ(strip.Mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
    // Even inside, the strip keeps its outward winding; only the front face setting and the
    // normals change with the direction.
    EXPECT_GT(VectorDotProduct(Winding(strip), strip.Vertices[0].Position), 0);
  }
  // The front face turns round inside and is restored afterwards.
  GLint frontFace = 0;
  // After both builds the front face must be back to counter-clockwise both in OpenGL and in the
  // state cache.
  glGetIntegerv(GL_FRONT_FACE, &frontFace);
  EXPECT_EQ(frontFace, GL_CCW);
  EXPECT_TRUE(cache_.FrontFaceCCW());
}

// At radius 0.75 the disc's edge lies 96 pixels from the centre pixel 128, i.e. 128 pixels to a
// unit; the 64 slices and stacks keep the outline close to the circle.
TEST_F(SphereTest, DiscOfItsRadius) {
  auto* sphere = Add<TGLSphere>();
  sphere->SetRadius(0.75f);
  sphere->SetSlices(64);
  sphere->SetStacks(64);
  const QImage actual = RenderOrtho();
  // The outline is a polygon of 64 sides within 0.1 pixel of the circle; pixels within 1.5 pixels
  // of the circle are left out.
  int compared = 0;
  for (int row = 0; row < gltest::kPictureSize; ++row)
    for (int column = 0; column < gltest::kPictureSize; ++column) {
      const double x = column + 0.5 - 128, y = row + 0.5 - 128;
      const double d = std::sqrt(x * x + y * y);
      // Skips pixels whose centre lies within 1.5 pixels of the true edge, where the polygon and
      // its rasterisation may go either way.
      if (std::fabs(d - 96) < 1.5) continue;
      ++compared;
      const QColor expected = d < 96 ? QColor(255, 255, 255) : gltest::kBackground;
      if (actual.pixelColor(column, row) != expected) {
        ADD_FAILURE() << "pixel " << column << "," << row;
        // Stops at the first wrong pixel, so a broken picture reports one failure rather than
        // thousands.
        return;
      }
    }
  // Makes sure that the skipped band has not left most of the picture unchecked.
  EXPECT_GT(compared, 60000);
}

// ---------------------------------------------------------------------------------------------------
// Polyhedra
// ---------------------------------------------------------------------------------------------------

TEST_F(ObjectPictureTest, PolyhedronNormalsAreUnitAndOutwards) {
  const struct {
    void (*build)();
    GLenum mode;
    size_t faces, corners;
  } cases[] = {{DodecahedronBuildList, GL_TRIANGLE_FAN, 12, 5}, {IcosahedronBuildList, GL_TRIANGLES, 20, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    GeometryRecorder recorder;
    c.build();
    ASSERT_EQ(recorder.Primitives().size(), c.faces);
    for (const RecordedPrimitive& face : recorder.Primitives()) {
      EXPECT_EQ(face.Mode, c.mode);
      ASSERT_EQ(face.Vertices.size(), c.corners);
      const TAffineVector n = face.Vertices[0].Normal;
      EXPECT_NEAR(VectorLength(n), 1, 1e-6);
      // The centre of each face must lie more than 0.4 along its normal, so the normal points
      // outwards, away from the solid's centre.
      EXPECT_GT(VectorDotProduct(n, Centroid(face)), 0.4);
      // Flat faces: every corner at the same height along the normal, wound towards it.
      const long double height = VectorDotProduct(n, face.Vertices[0].Position);
      for (const auto& v : face.Vertices) {
        EXPECT_NEAR(VectorDotProduct(n, v.Position), height, 1e-5);
        EXPECT_TRUE(VectorEquals(v.Normal, n));
      }
      // Checks each fan triangle (corner 0 with corners i + 1 and i + 2) against the normal; a
      // triangle face has just the one.
      for (size_t i = 0; i + 2 < c.corners; ++i) {
        const TAffineVector& a = face.Vertices[0].Position;
        const TAffineVector w = VectorCrossProduct(VectorSubtract(face.Vertices[i + 1].Position, a),
                                                   VectorSubtract(face.Vertices[i + 2].Position, a));
        EXPECT_GT(VectorDotProduct(n, w), 0);
      }
    }
  }
}

TEST_F(ObjectPictureTest, PolyhedraAreClosedFromEverySide) {
  // With back faces culled a face wound the wrong way leaves a hole: the disc inside the inscribed
  // sphere must be covered from every side, and nothing may lie beyond the corners.
  const struct {
    const TPersistentClass* solid;
    double inscribed, corner;
  } cases[] = {{&TGLDodecahedron::StaticClass(), 0.4129, 0.5197}, {&TGLIcosahedron::StaticClass(), 0.4670, 0.5878}};
  glEnable(GL_CULL_FACE);
  for (const auto& c : cases) {
    // Each solid is added by its class, must report half extents of 0.5 on every axis, and is
    // deleted after its five orientations, before the next one is added.
    TGLBaseSceneObject* solid = scene_.Objects()->AddNewChild(*c.solid);
    EXPECT_TRUE(VectorEquals(solid->AxisAlignedDimensionsUnscaled(), TVector{0.5f, 0.5f, 0.5f, 0}));
    for (float turn : {0.0f, 33.0f, 90.0f, 180.0f, 251.0f}) {
      SCOPED_TRACE(testing::Message() << c.solid->ClassName() << " " << turn);
      solid->SetTurnAngle(turn);
      solid->SetPitchAngle(turn / 3);
      const QImage image = RenderOrtho();
      int holes = 0, beyond = 0;
      for (int row = 0; row < gltest::kPictureSize; ++row)
        for (int column = 0; column < gltest::kPictureSize; ++column) {
          // Distance from the picture's centre in units, at 128 pixels to a unit, so it compares
          // directly with the inscribed and corner radii.
          const double d = std::hypot(column + 0.5 - 128, row + 0.5 - 128) / 128;
          const bool background = image.pixelColor(column, row) == gltest::kBackground;
          // The 0.01 margin keeps pixels on the edge of either radius out of both counts.
          if (background && d < c.inscribed - 0.01) ++holes;
          if (!background && d > c.corner + 0.01) ++beyond;
        }
      EXPECT_EQ(holes, 0);
      EXPECT_EQ(beyond, 0);
    }
    delete solid;
  }
}

}  // namespace
