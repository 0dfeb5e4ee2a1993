#pragma once
// Drawing of TIEBitmap images into 24-bit rows: what the row renderers receive, the caches that
// a caller may keep between calls, and the blend operations. Belongs to the hyieutils unit
// (included by hyieutils_bitmap.h); the renderers themselves are members of TIEBitmap.
#include <cstdint>
#include <vector>

#include "iesrc/core/hyiedefs.h"

class TIEBitmap;
struct TIEColorTriple;

// Caches of RenderToTIEBitmapEx: the destination's row addresses, and the source column (row)
// shown by each destination column (row), indexed by the destination coordinate.
using TIERowCache = std::vector<uint8_t*>;
using TIEPixelMap = std::vector<int32_t>;

// What one row renderer gets. Rows and columns are destination coordinates; the drawn range is
// inclusive and lies inside the destination, and every mapped source index inside the source.
struct TIERenderRowsArgs {
  // The destination's row addresses, or null: rows are then taken one at a time (file-held).
  uint8_t* const* DestRows = nullptr;
  TIEBitmap* Dest = nullptr;
  int32_t Operation = 0;       // BlendPixel operation (24, 32 and 48 bits)
  bool RepeatRows = false;     // copy the row above when it shows the same source row
  int64_t StepX = 16384;       // source extent / destination extent * 16384 (24 and 32 bits)
  int64_t StepY = 16384;
  int32_t FirstRow = 0, LastRow = -1, FirstCol = 0, LastCol = -1;
  int32_t DestX = 0, DestY = 0, SourceX = 0, SourceY = 0;
  const int32_t* RowMap = nullptr;  // null only in the 24-bit 1:1 copy
  const int32_t* ColMap = nullptr;
  // Blended forms: the transparency for each source column, whether the source's alpha channel
  // gives the alpha bytes instead, and the transparency itself.
  const uint8_t* AlphaRow = nullptr;
  bool AlphaFromChannel = false;
  int32_t Transparency = 255;
};

// Combines the source colour into the destination colour in place by operation 0..37 (0 is a
// copy; 1-30 work channel by channel, 31-33 take one channel, 34-37 mix hue, saturation and
// lightness). Other numbers leave the destination unchanged.
void BlendPixel(const TIEColorTriple& source, TIEColorTriple& destination, int32_t operation);
