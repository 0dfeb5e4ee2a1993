#include "editor/uPeluHeightDraw.h"

#include <cstring>

uint8_t HeightMap[kHeightMapSide * kHeightMapSide];

void ResetHeightMap(TBitmap* bitmap) {
  std::memset(HeightMap, 127, sizeof(HeightMap));
  (void)bitmap;
}
