/*
 * Records geometry by swapping immediate-mode entry points in the global GLDispatch table for
 * static hooks that log each glBegin block's vertices and then forward to the saved table. The
 * hooks keep no per-object state: saved_ and state_ are namespace-scope inline variables, so every
 * recorder shares them. The destructor puts back the table as it was at construction.
 */
#pragma once
// Records the immediate-mode geometry that passes through the dispatch table while a recorder
// lives: each glBegin/glEnd block with its vertices and the normal and texture coordinate current
// at each vertex. Calls still reach OpenGL. One recorder at a time.
#include <vector>

#include "glstage/Source/Base/VectorGeometry.h"
#include "glstage/Source/Platform/OpenGL1x.h"

namespace gltest {

struct RecordedVertex {
  TAffineVector Position;
  TAffineVector Normal;
  TTexPoint Tex;
};

struct RecordedPrimitive {
  GLenum Mode;
  std::vector<RecordedVertex> Vertices;
};

namespace recorder_detail {
// Starts at (0,0,1) and (0,0), OpenGL's initial current normal and texture coordinate, so vertices
// sent before any Normal or TexCoord call record the same values the driver uses.
struct State {
  std::vector<RecordedPrimitive> primitives;
  TAffineVector normal{0, 0, 1};
  TTexPoint tex{0, 0};
};
inline TGLDispatchTable saved_;
inline State state_;
}  // namespace recorder_detail

class GeometryRecorder {
 public:
  GeometryRecorder() {
    // Saving comes before patching so each hook can forward to the real entry point, and state_ is
    // reset, so a new recorder starts with no primitives.
    saved_ = GLDispatch;
    state_ = State{};
    GLDispatch.Begin = Begin;
    GLDispatch.End = End;
    GLDispatch.Vertex2f = Vertex2f;
    GLDispatch.Vertex3f = Vertex3f;
    GLDispatch.Vertex3fv = Vertex3fv;
    GLDispatch.Normal3f = Normal3f;
    GLDispatch.Normal3fv = Normal3fv;
    GLDispatch.TexCoord2f = TexCoord2f;
  }
  ~GeometryRecorder() { GLDispatch = saved_; }
  GeometryRecorder(const GeometryRecorder&) = delete;
  GeometryRecorder& operator=(const GeometryRecorder&) = delete;

  const std::vector<RecordedPrimitive>& Primitives() const { return state_.primitives; }
  // Counts blocks, not vertices: two GL_QUADS blocks and one GL_TRIANGLES block give
  // Count(GL_QUADS) = 2.
  int Count(GLenum mode) const {
    int n = 0;
    for (const RecordedPrimitive& p : state_.primitives) n += p.Mode == mode ? 1 : 0;
    return n;
  }

 private:
  using State = recorder_detail::State;
  // Static references to the namespace-scope variables let the static hooks, which have no object,
  // reach the shared table and recording.
  static constexpr TGLDispatchTable& saved_ = recorder_detail::saved_;
  static constexpr State& state_ = recorder_detail::state_;

  // Vertices sent before any Begin are dropped; End only forwards, so the last primitive receives
  // vertices until the next Begin.
  static void Add(float x, float y, float z) {
    if (!state_.primitives.empty()) state_.primitives.back().Vertices.push_back({{x, y, z}, state_.normal, state_.tex});
  }
  static void APIENTRY Begin(GLenum mode) {
    state_.primitives.push_back({mode, {}});
    saved_.Begin(mode);
  }
  static void APIENTRY End() { saved_.End(); }
  static void APIENTRY Vertex2f(GLfloat x, GLfloat y) {
    Add(x, y, 0);
    saved_.Vertex2f(x, y);
  }
  static void APIENTRY Vertex3f(GLfloat x, GLfloat y, GLfloat z) {
    Add(x, y, z);
    saved_.Vertex3f(x, y, z);
  }
  static void APIENTRY Vertex3fv(const GLfloat* v) {
    Add(v[0], v[1], v[2]);
    saved_.Vertex3fv(v);
  }
  static void APIENTRY Normal3f(GLfloat x, GLfloat y, GLfloat z) {
    state_.normal = {x, y, z};
    saved_.Normal3f(x, y, z);
  }
  static void APIENTRY Normal3fv(const GLfloat* v) {
    state_.normal = {v[0], v[1], v[2]};
    saved_.Normal3fv(v);
  }
  static void APIENTRY TexCoord2f(GLfloat s, GLfloat t) {
    state_.tex = {s, t};
    saved_.TexCoord2f(s, t);
  }
};

}  // namespace gltest
