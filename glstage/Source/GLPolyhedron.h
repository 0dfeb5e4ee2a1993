#pragma once
// The regular dodecahedron and icosahedron, each inside the unit cube around the origin; the
// node markers of point and line objects draw the dodecahedron too.
#include "glstage/Source/GLStage.h"

/// The corners and faces (counter-clockwise seen from outside) of the two solids.
extern const TAffineVector cDodecahedronVertices[20];
extern const int cDodecahedronFaces[12][5];
extern const TAffineVector cIcosahedronVertices[12];
extern const int cIcosahedronFaces[20][3];

/// Each face with the unit normal of its first three corners: pentagons as fans, triangles as
/// triangles, each face in its own glBegin/glEnd.
void DodecahedronBuildList();
void IcosahedronBuildList();

class TGLDodecahedron : public TGLStageObject {
  PELU_CLASS(TGLDodecahedron, TGLStageObject)

 public:
  explicit TGLDodecahedron(TPersistent* owner) : TGLStageObject(owner) {}
  void BuildList(TRenderContextInfo& rci) override;
};

class TGLIcosahedron : public TGLStageObject {
  PELU_CLASS(TGLIcosahedron, TGLStageObject)

 public:
  explicit TGLIcosahedron(TPersistent* owner) : TGLStageObject(owner) {}
  void BuildList(TRenderContextInfo& rci) override;
};

/// Start-up and shutdown: both classes by name.
void InitGLPolyhedron();
void DoneGLPolyhedron();
