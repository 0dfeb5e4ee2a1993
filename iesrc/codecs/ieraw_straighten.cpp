// Pictures of 45-degree rotated sensors are written diagonally; this turns them upright on a
// checkerboard grid, filling the positions between sensor pixels from their four neighbours.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/codecs/ieraw.h"

namespace {

template <class T>
void Straighten(TIEBitmap* bitmap, TIEPixelFormat format) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0 || bitmap->PixelFormat() != format) return;
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  const T* first = static_cast<const T*>(bitmap->GetScanLine(0));
  int32_t i = -1, fw = -1;
  for (int32_t k = 0; k < w; ++k) {
    if (first[k * 3] || first[k * 3 + 1] || first[k * 3 + 2]) {
      if (i < 0) i = k;
      fw = k;
    }
  }
  // A first row without picture, or whose picture starts at the right edge, gives no height.
  const int64_t outHeight = 2 * int64_t{w} - 2 * int64_t{i} - 4;
  if (i < 0 || fw <= 0 || outHeight <= 1) return;
  const int64_t outWidth = 2 * int64_t{fw};
  std::vector<T> grid, out;
  try {
    grid.assign(static_cast<size_t>(outHeight * fw * 3), 0);
    out.assign(static_cast<size_t>(outHeight * outWidth * 3), 0);
  } catch (const std::bad_alloc&) {
    raw_out_of_memory(format == ieRGB48 ? "straighten_rotated_48()" : "straighten_rotated_24()");
  }
  auto g = [&](int64_t row, int64_t col) { return grid.data() + (row * fw + col) * 3; };
  for (int32_t j = 0; j < h; ++j) {
    const T* src = static_cast<const T*>(bitmap->GetScanLine(j));
    for (int32_t k = 0; k < w; ++k) {
      const int64_t row = int64_t{j} + k - (fw + 1) + 6;
      const int64_t col = (int64_t{k} + fw - j - 1) / 2;
      if (row < 0 || row >= outHeight || col < 0 || col >= fw) continue;
      std::memcpy(g(row, col), src + k * 3, 3 * sizeof(T));
    }
  }
  // Output row y - 1 comes from grid row y.
  for (int64_t y = 1; y < outHeight; ++y) {
    T* dst = out.data() + (y - 1) * outWidth * 3;
    for (int64_t x = 1; x < outWidth; ++x) {
      T* p = dst + x * 3;
      if ((y + x) % 2 == 0) {
        std::memcpy(p, g(y, x / 2), 3 * sizeof(T));
      } else if (y + 1 < outHeight && x + 1 < outWidth) {
        const T* above = g(y - 1, x / 2);
        const T* below = g(y + 1, x / 2);
        const T* left = g(y, (x - 1) / 2);
        const T* right = g(y, (x + 1) / 2);
        for (int32_t c = 0; c < 3; ++c) p[c] = static_cast<T>((int32_t{above[c]} + below[c] + left[c] + right[c]) / 4);
      } else {
        std::memcpy(p, g(y, x / 2), 3 * sizeof(T));
      }
    }
    // The first column has no grid pixel of its own: it repeats its neighbour.
    std::memcpy(dst, dst + 3, 3 * sizeof(T));
  }
  // So does the last row.
  T* last = out.data() + (outHeight - 1) * outWidth * 3;
  std::memcpy(last, last - outWidth * 3, static_cast<size_t>(outWidth) * 3 * sizeof(T));
  if (!bitmap->Allocate(static_cast<int32_t>(outWidth), static_cast<int32_t>(outHeight), format)) return;
  for (int64_t y = 0; y < outHeight; ++y) {
    std::memcpy(bitmap->GetScanLine(static_cast<int32_t>(y)), out.data() + y * outWidth * 3,
                static_cast<size_t>(outWidth) * 3 * sizeof(T));
  }
}

}  // namespace

void straighten_rotated_48(TIEBitmap* bitmap) { Straighten<uint16_t>(bitmap, ieRGB48); }
void straighten_rotated_24(TIEBitmap* bitmap) { Straighten<uint8_t>(bitmap, ie24RGB); }
