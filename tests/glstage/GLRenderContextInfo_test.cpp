// The render context record starts all zero.
#include <gtest/gtest.h>

#include <cstring>

#include "glstage/Source/Platform/GLRenderContextInfo.h"

namespace {

// Compares raw bytes, for vectors and the frustum whose members are not checked one by one.
bool IsZero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// A fresh record has null pointers, zero counters and sizes, the Inherited enumerators, false
// flags, zero floats and all-zero vectors and frustum.
void ExpectFresh(const TRenderContextInfo& rci) {
  EXPECT_EQ(rci.Scene, nullptr);
  EXPECT_EQ(rci.Buffer, nullptr);
  EXPECT_EQ(rci.ModelViewMatrix, nullptr);
  EXPECT_EQ(rci.MaterialLibrary, nullptr);
  EXPECT_EQ(rci.LightmapLibrary, nullptr);
  EXPECT_EQ(rci.StateCache, nullptr);
  EXPECT_EQ(rci.AfterRenderList, nullptr);
  EXPECT_EQ(rci.FogSuppressCount, 0);
  EXPECT_EQ(rci.LightingSuppressCount, 0);
  EXPECT_EQ(rci.DrawState, 0);
  EXPECT_EQ(rci.ViewportWidth, 0);
  EXPECT_EQ(rci.ViewportHeight, 0);
  EXPECT_EQ(rci.RenderDpi, 0);
  EXPECT_EQ(rci.ObjectsSorting, osInherited);
  EXPECT_EQ(rci.VisibilityCulling, vcInherited);
  EXPECT_FALSE(rci.FaceCulling || rci.ProxySubObject || rci.IgnoreMaterials || rci.IgnoreBlending ||
               rci.Amalgamating);
  EXPECT_EQ(rci.ViewportRadius, 0.0f);
  EXPECT_EQ(rci.NearDistance, 0.0f);
  EXPECT_EQ(rci.FarDistance, 0.0f);
  for (const TVector* v : {&rci.CameraPosition, &rci.CameraDirection, &rci.CameraUp, &rci.ClipOrigin,
                           &rci.ClipDirection, &rci.SceneAmbientColor})
    EXPECT_TRUE(IsZero(v, sizeof *v));
  EXPECT_TRUE(IsZero(&rci.Frustum, sizeof rci.Frustum));
}

TEST(RenderContextInfo, FreshRecordIsAllZero) {
  TRenderContextInfo plain;
  ExpectFresh(plain);
  // A record reused for the next frame starts over the same way.
  TRenderContextInfo rci;
  rci.FogSuppressCount = 2;
  rci.ObjectsSorting = osRenderBlendedLast;
  rci.Frustum.Near = {0, 0, 1, 5};
  // Assigning a value-initialized record must reset every member changed above, including the
  // frustum plane.
  rci = TRenderContextInfo{};
  ExpectFresh(rci);
}

TEST(RenderContextInfo, EnumerationOrder) {
  // Pins the numeric values of these enumerators, so reordering either enumeration fails here.
  EXPECT_EQ(static_cast<int>(osRenderNearestFirst), 4);
  EXPECT_EQ(static_cast<int>(osRenderBlendedLast), 3);
  EXPECT_EQ(static_cast<int>(vcHierarchical), 3);
  EXPECT_EQ(static_cast<int>(vcObjectBased), 2);
}

}  // namespace
