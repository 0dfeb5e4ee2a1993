#pragma once
// Routing of texture coordinates, texture-coordinate generation and texture-coordinate arrays to
// texture units. Geometry code calls the xgl* entry points below instead of glTexCoord, glTexGen,
// glTexCoordPointer and the texturing enables; the current routing sends each call to nothing, the
// main unit, the second unit, both, or a list of units. A routing change replaces all fifteen entry
// points at once, so a routed call never tests the mode.
#include <cstdint>
#include <vector>

#include "glstage/Source/Platform/OpenGL1x.h"

enum TMapTexCoordMode { mtcmUndefined, mtcmNull, mtcmMain, mtcmDual, mtcmSecond, mtcmArbitrary };

extern void (*xglTexCoord2f)(GLfloat s, GLfloat t);
extern void (*xglTexCoord2fv)(const GLfloat* v);
extern void (*xglTexCoord3f)(GLfloat s, GLfloat t, GLfloat r);
extern void (*xglTexCoord3fv)(const GLfloat* v);
extern void (*xglTexCoord4f)(GLfloat s, GLfloat t, GLfloat r, GLfloat q);
extern void (*xglTexCoord4fv)(const GLfloat* v);
extern void (*xglTexGenf)(GLenum coord, GLenum pname, GLfloat param);
extern void (*xglTexGenfv)(GLenum coord, GLenum pname, const GLfloat* params);
extern void (*xglTexGeni)(GLenum coord, GLenum pname, GLint param);
extern void (*xglTexGeniv)(GLenum coord, GLenum pname, const GLint* params);
extern void (*xglTexCoordPointer)(GLint size, GLenum type, GLsizei stride, const void* data);
extern void (*xglEnableClientState)(GLenum array);
extern void (*xglDisableClientState)(GLenum array);
extern void (*xglEnable)(GLenum cap);
extern void (*xglDisable)(GLenum cap);

// While an update is open these only record the request; otherwise they change the routing when
// it differs. With the second unit forbidden, Second becomes Null and Dual becomes Main.
void xglMapTexCoordToNull();
void xglMapTexCoordToMain();
void xglMapTexCoordToSecond();
void xglMapTexCoordToDual();
// Routes to the given units (GL_TEXTURE0_ARB upward) in order; leaves out GL_TEXTURE1_ARB while
// the second unit is forbidden.
void xglMapTexCoordToArbitrary(const std::vector<GLenum>& units);
// Units GL_TEXTURE0_ARB + k for every set bit k of 0..7, in increasing k. A one-element braced
// list picks this form: write std::vector<GLenum>{unit} for a single unit.
void xglMapTexCoordToArbitrary(uint32_t unitBits);
// Adds units to the present routing.
void xglMapTexCoordToArbitraryAdd(uint32_t unitBits);
// The routing (requested while an update is open) as unit bits; Null or Undefined fail an assertion.
uint32_t xglGetBitWiseMapping();

// Defers routing changes: the last request applies when the outermost update ends.
void xglBeginUpdate();
void xglEndUpdate();

void xglForbidSecondTextureUnit();
void xglAllowSecondTextureUnit();
bool xglSecondTextureUnitForbidden();

// The routing in effect (not a pending request).
TMapTexCoordMode xglMapTexCoordMode();
// The units of the arbitrary routing.
const std::vector<GLenum>& xglMappedUnits();

// Start-up: routing to nothing.
void InitializeXOpenGL();
