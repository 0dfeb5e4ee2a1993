/*
 * Draws two fixed solids in immediate mode straight from constant tables and registers their
 * classes by name. DrawFaces walks a face table whose rows index into the matching vertex table,
 * sets one normal per face and emits that face alone. Each class's BuildList only calls the
 * matching free function, which the header also exposes. InitGLPolyhedron and DoneGLPolyhedron
 * register and unregister both classes as a pair.
 */
#include "glstage/Source/GLPolyhedron.h"

#include "glstage/Source/Platform/OpenGL1x.h"

namespace {

constexpr float kP = 0.4854101836681366f;
constexpr float kQ = 0.18541020154953003f;
constexpr float kR = 0.3f;
constexpr float kU = 0.309017f;
constexpr float kW = 0.5f;

// N is the corner count per face and is fixed by the table's row type. A fan is enough for the
// pentagons because they are convex.
template <int N>
void DrawFaces(const TAffineVector* vertices, const int (*faces)[N], int faceCount, GLenum mode) {
  for (int f = 0; f < faceCount; ++f) {
    const int* face = faces[f];
    // The sign of the normal depends on the winding of the face's first three corners.
    const TAffineVector normal = CalcPlaneNormal(vertices[face[0]], vertices[face[1]], vertices[face[2]]);
    glNormal3fv(normal.data());
    glBegin(mode);
    for (int i = 0; i < N; ++i) glVertex3fv(vertices[face[i]].data());
    glEnd();
  }
}

}  // namespace

const TAffineVector cDodecahedronVertices[20] = {
    {-kP, 0, kQ},   {-kP, 0, -kQ},  {kP, 0, -kQ},   {kP, 0, kQ},    {kQ, -kP, 0},  {-kQ, -kP, 0},  {-kQ, kP, 0},
    {kQ, kP, 0},    {0, kQ, -kP},   {0, -kQ, -kP},  {0, -kQ, kP},   {0, kQ, kP},   {-kR, -kR, kR}, {-kR, -kR, -kR},
    {kR, -kR, -kR}, {kR, -kR, kR},  {-kR, kR, kR},  {-kR, kR, -kR}, {kR, kR, -kR}, {kR, kR, kR}};

const int cDodecahedronFaces[12][5] = {{0, 12, 10, 11, 16}, {1, 17, 8, 9, 13},  {2, 14, 9, 8, 18},
                                       {3, 19, 11, 10, 15}, {4, 14, 2, 3, 15},  {5, 12, 0, 1, 13},
                                       {6, 17, 1, 0, 16},   {7, 19, 3, 2, 18},  {8, 17, 6, 7, 18},
                                       {9, 14, 4, 5, 13},   {10, 12, 5, 4, 15}, {11, 19, 7, 6, 16}};

const TAffineVector cIcosahedronVertices[12] = {{0, -kU, -kW}, {0, -kU, kW}, {0, kU, -kW}, {0, kU, kW},
                                                {-kW, 0, -kU}, {-kW, 0, kU}, {kW, 0, -kU}, {kW, 0, kU},
                                                {-kU, -kW, 0}, {-kU, kW, 0}, {kU, -kW, 0}, {kU, kW, 0}};

const int cIcosahedronFaces[20][3] = {{2, 9, 11}, {3, 11, 9}, {3, 5, 1},  {3, 1, 7},  {2, 6, 0},
                                      {2, 0, 4},  {1, 8, 10}, {0, 10, 8}, {9, 4, 5},  {8, 5, 4},
                                      {11, 7, 6}, {10, 6, 7}, {3, 9, 5},  {3, 7, 11}, {2, 4, 9},
                                      {2, 11, 6}, {0, 8, 4},  {0, 6, 10}, {1, 5, 8},  {1, 10, 7}};

void DodecahedronBuildList() { DrawFaces<5>(cDodecahedronVertices, cDodecahedronFaces, 12, GL_TRIANGLE_FAN); }

void IcosahedronBuildList() { DrawFaces<3>(cIcosahedronVertices, cIcosahedronFaces, 20, GL_TRIANGLES); }

// rci is unused, so the solid is drawn the same way in every context.
void TGLDodecahedron::BuildList(TRenderContextInfo& rci) {
  (void)rci;
  DodecahedronBuildList();
}

void TGLIcosahedron::BuildList(TRenderContextInfo& rci) {
  (void)rci;
  IcosahedronBuildList();
}

void InitGLPolyhedron() {
  RegisterClass(TGLDodecahedron::StaticClass());
  RegisterClass(TGLIcosahedron::StaticClass());
}

void DoneGLPolyhedron() {
  UnRegisterClass(TGLDodecahedron::StaticClass());
  UnRegisterClass(TGLIcosahedron::StaticClass());
}
