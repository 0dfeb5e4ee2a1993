/*
 * Starts and stops the engine's units under a reference count. Only the first InitEngine call runs
 * the initialisers, and only the DoneEngine that balances the last start runs the finalisers, in
 * roughly the reverse order.
 */
#include "glstage/Source/GLStageInit.h"

#include "glstage/Source/Base/GLStageBaseInit.h"
#include "glstage/Source/GLCadencer.h"
#include "glstage/Source/GLMaterial.h"
#include "glstage/Source/GLObjects.h"
#include "glstage/Source/GLPolyhedron.h"
#include "glstage/Source/GLStage.h"
#include "glstage/Source/GLTexture.h"
#include "glstage/Source/GLVectorFileObjects.h"
#include "glstage/Source/Platform/GLContext.h"
#include "glstage/Source/Platform/GLQtContext.h"
#include "glstage/Source/Platform/OpenGL1x.h"
#include "glstage/Source/Platform/XOpenGL.h"

namespace {
int g_engineStarted = 0;
}

void InitEngine() {
  // The post-increment compares the old count, so any call after the first returns at once. The
  // count still rises, so DoneEngine needs the same number of calls.
  if (g_engineStarted++ > 0) return;
  // Each unit that registers classes or formats adds its call here.
  InitializeOpenGL1x();
  InitializeGLContext();
  InitializeGLQtContext();
  InitializeXOpenGL();
  InitEngineBase();
  InitGLTexture();
  InitGLMaterial();
  InitGLStage();
  InitGLObjects();
  InitGLPolyhedron();
  InitGLVectorFileObjects();
  InitGLCadencer();
}

void DoneEngine() {
  // A call with nothing started is ignored, so the count never goes below zero. For example, after
  // two InitEngine calls the first DoneEngine drops the count to 1 and returns.
  if (g_engineStarted == 0 || --g_engineStarted > 0) return;
  DoneGLCadencer();
  DoneGLVectorFileObjects();
  DoneGLPolyhedron();
  DoneGLObjects();
  DoneGLStage();
  DoneGLMaterial();
  DoneGLTexture();
  DoneEngineBase();
  FinalizeGLQtContext();
  FinalizeGLContext();
  FinalizeOpenGL1x();
}
