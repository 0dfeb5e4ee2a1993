#include "editor/uPeluHeightDraw.h"

#include <cstring>

#include "platform/graphics/Graphics.h"

uint8_t HeightMap[kHeightMapSide * kHeightMapSide];
int32_t PaintMode = 1;

void ResetHeightMap(TBitmap* bitmap) {
  std::memset(HeightMap, 127, sizeof(HeightMap));
  if (bitmap == nullptr) return;
  TCanvas* canvas = bitmap->Canvas();
  for (int z = 0; z < bitmap->Height(); ++z)
    for (int x = 0; x < bitmap->Width(); ++x) canvas->SetPixels(x, z, 0x7F7F7F);
}
