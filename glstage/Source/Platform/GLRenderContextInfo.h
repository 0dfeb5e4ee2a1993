#pragma once
// TRenderContextInfo: what one render walk hands to every scene object, material, texture and
// mesh: camera, viewport, libraries and suppressions in force, the state cache, and how to sort,
// cull and draw. The scene buffer fills a fresh (all-zero) record for each scene render; objects
// set a few fields while they draw. The record owns none of the objects it refers to.
#include <cstdint>

#include "glstage/Source/Base/VectorGeometry.h"

class TGLStage;
class TGLStageBuffer;
class TGLMaterialLibrary;
class TGLStateCache;
class TPersistentObjectList;

enum TGLObjectsSorting { osInherited, osNone, osRenderFarthestFirst, osRenderBlendedLast, osRenderNearestFirst };
enum TGLVisibilityCulling { vcInherited, vcNone, vcObjectBased, vcHierarchical };

struct TRenderContextInfo {
  TGLStage* Scene = nullptr;
  TGLStageBuffer* Buffer = nullptr;
  TVector CameraPosition{};
  // Unit length, W 0.
  TVector CameraDirection{};
  // Unit length, orthogonal to the direction.
  TVector CameraUp{};
  // The buffer's model-view matrix.
  TMatrix* ModelViewMatrix = nullptr;
  int32_t ViewportWidth = 0;
  int32_t ViewportHeight = 0;
  int32_t RenderDpi = 0;
  // Set by meshes while they draw.
  TGLMaterialLibrary* MaterialLibrary = nullptr;
  TGLMaterialLibrary* LightmapLibrary = nullptr;
  // Raised by materials that have switched fog or lighting off.
  int32_t FogSuppressCount = 0;
  int32_t LightingSuppressCount = 0;
  // 0 rendering, 1 picking.
  uint8_t DrawState = 0;
  TGLObjectsSorting ObjectsSorting = osInherited;
  TGLVisibilityCulling VisibilityCulling = vcInherited;
  TGLStateCache* StateCache = nullptr;
  TVector ClipOrigin{};
  TVector ClipDirection{};
  float ViewportRadius = 0;
  float NearDistance = 0;
  float FarDistance = 0;
  TFrustumPlanes Frustum{};
  // RGBA.
  TVector SceneAmbientColor{};
  bool FaceCulling = false;
  bool ProxySubObject = false;
  bool IgnoreMaterials = false;
  // Materials and axes then leave blending alone.
  bool IgnoreBlending = false;
  // Objects then draw directly instead of through display lists.
  bool Amalgamating = false;
  // The buffer's after-render list.
  TPersistentObjectList* AfterRenderList = nullptr;
};
