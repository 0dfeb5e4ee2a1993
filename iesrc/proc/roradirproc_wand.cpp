// Magic wand: the 4-connected region of similar colour around a seed, as mask pixels or as an
// outline polygon, and the selection of every similar pixel of the image.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "iesrc/core/hyieutils_mask.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// Returns true only when each channel differs by at most tolerance: tolerance 0 means an exact
// colour match, and a negative tolerance matches nothing.
bool Similar(TIEColorTriple a, TIEColorTriple b, int32_t tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The visited grid of the fill (a row of width div 8 + 1 bytes per image row) and the region's
// bounding box.
class RegionFill {
 public:
  // Keeps the bitmap pointer and reads the size once, so the bitmap must outlive the fill.
  RegionFill(TIEBitmap* bitmap, int32_t tolerance)
      : bitmap_(bitmap), width_(bitmap->Width()), height_(bitmap->Height()), rowBytes_(width_ / 8 + 1),
        tolerance_(tolerance) {}

  bool Visited(int32_t x, int32_t y) const {
    // Bits go most significant first: x 10 is byte 1 with mask 0x20. There is no bounds check, so
    // callers must stay inside the bitmap.
    return (visited_[static_cast<size_t>(y) * rowBytes_ + x / 8] & (0x80 >> (x % 8))) != 0;
  }

  // Heckbert's scan-line seed fill: a segment (y, left, right, dy) is a run of row y already in
  // the region whose neighbours on row y + dy are still to be looked at.
  bool Run(int32_t x, int32_t y) {
    try {
      // If the grid cannot be allocated, Run returns false and each caller returns without a
      // result.
      visited_.assign(static_cast<size_t>(rowBytes_) * height_, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    seed_ = bitmap_->GetPixelAsRGB(x, y);
    // The box starts at the seed, so it holds the seed even before the seed is marked.
    Left = Right = x;
    Top = Bottom = y;
    struct Segment {
      int32_t y, left, right, dy;
    };
    std::vector<Segment> stack;
    // A segment is kept only when the row it will scan lies inside the picture; the stack grows by
    // two rows' worth at a time.
    const auto push = [&](int32_t sy, int32_t l, int32_t r, int32_t dy) {
      if (sy + dy >= 0 && sy + dy < height_) {
        if (stack.size() == stack.capacity()) stack.reserve(stack.size() + 2 * static_cast<size_t>(width_));
        stack.push_back({sy, l, r, dy});
      }
    };
    // The first segment scans row y + 1 downwards and the second scans row y itself upwards; being
    // last pushed, the seed's row is popped first.
    push(y, x, x, 1);
    push(y + 1, x, x, -1);
    while (!stack.empty()) {
      const Segment s = stack.back();
      stack.pop_back();
      const int32_t row = s.y + s.dy, x1 = s.left, x2 = s.right, dy = s.dy;
      int32_t cx = x1;
      // Extends the run leftwards from the segment's left end. If x1 itself does not join, skip
      // starts the rightward search past it.
      for (; cx >= 0 && Joins(cx, row); --cx) Mark(cx, row);
      int32_t l;
      bool skip = cx >= x1;
      if (!skip) {
        l = cx + 1;
        // Pixels found left of x1 lie beyond the parent run, so their neighbours in the opposite
        // direction need a look too.
        if (l < x1) push(row, l, x1 - 1, -dy);
        cx = x1 + 1;
      }
      do {
        if (!skip) {
          // Extends the run rightwards, pushes it for the next row in direction dy, and pushes a
          // look back when the run passes x2 + 1.
          for (; cx < width_ && Joins(cx, row); ++cx) Mark(cx, row);
          push(row, l, cx - 1, dy);
          if (cx > x2 + 1) push(row, x2 + 1, cx - 1, -dy);
        }
        skip = false;
        // Finds the next joining pixel within the parent's span, where another run starts.
        for (++cx; cx <= x2 && !Joins(cx, row); ++cx) {}
        l = cx;
      } while (cx <= x2);
    }
    return true;
  }

  // The box is empty until Run sets it to the seed; Mark then grows it.
  int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;

 private:
  bool Joins(int32_t x, int32_t y) {
    return x >= 0 && x < width_ && !Visited(x, y) && Similar(bitmap_->GetPixelAsRGB(x, y), seed_, tolerance_);
  }
  void Mark(int32_t x, int32_t y) {
    visited_[static_cast<size_t>(y) * rowBytes_ + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    Left = std::min(Left, x);
    Right = std::max(Right, x);
    Top = std::min(Top, y);
    Bottom = std::max(Bottom, y);
  }

  TIEBitmap* bitmap_;
  int32_t width_, height_, rowBytes_, tolerance_;
  TIEColorTriple seed_{};
  std::vector<uint8_t> visited_;
};

bool SeedInside(TIEBitmap* bitmap, int32_t x, int32_t y) {
  return bitmap && !bitmap->IsEmpty() && x >= 0 && y >= 0 && x < bitmap->Width() && y < bitmap->Height();
}

// Direction table of the outline tracing and the Freeman code of each entry.
constexpr int32_t kStepX[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int32_t kStepY[8] = {0, -1, 0, 1, -1, -1, 1, 1};
constexpr int32_t kCode[8] = {0, 2, 4, 6, 1, 3, 5, 7};
// The step of each Freeman code.
constexpr int32_t kCodeX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int32_t kCodeY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

}  // namespace

// Sets `value` in the mask for every region pixel. With maxFilter it also sets the 8 neighbours of
// each region pixel, clipped to the image, so the mask grows by one pixel all round.
void MagicWandFillMask(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t value, TIEMask* mask, int32_t tolerance,
                       bool maxFilter) {
  if (!mask || !SeedInside(bitmap, x, y)) return;
  RegionFill fill(bitmap, tolerance);
  if (!fill.Run(x, y)) return;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  // Only the bounding box needs scanning, since Mark kept it up to date.
  for (int32_t py = fill.Top; py <= fill.Bottom; ++py) {
    for (int32_t px = fill.Left; px <= fill.Right; ++px) {
      if (!fill.Visited(px, py)) continue;
      if (!maxFilter) {
        mask->SetPixel(px, py, value);
        continue;
      }
      for (int32_t ny = std::max(py - 1, 0); ny <= std::min(py + 1, height - 1); ++ny) {
        for (int32_t nx = std::max(px - 1, 0); nx <= std::min(px + 1, width - 1); ++nx) mask->SetPixel(nx, ny, value);
      }
    }
  }
}

std::unique_ptr<TPoint[]> MagicWandOutline(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t& count,
                                           int32_t tolerance, bool maxFilter) {
  count = 0;
  if (!SeedInside(bitmap, x, y)) return nullptr;
  RegionFill fill(bitmap, tolerance);
  if (!fill.Run(x, y)) return nullptr;
  // Both sizes are at least 1, because the box starts at the seed.
  const int32_t bw = fill.Right - fill.Left + 1, bh = fill.Bottom - fill.Top + 1;

  // The region within its box, widened by the max filter (cut at the box).
  std::vector<uint8_t> region;
  // Cells: four per pixel each way and a border of two; a huge region may not get them.
  const int64_t cols = 4 * int64_t{bw} + 4, rows = 4 * int64_t{bh} + 4;
  // Pixel px covers cells 4 px + 2 to 4 px + 5, which leaves two empty cells on each side, so a
  // ring of boundary cells always fits; bw 3 gives 16 columns.
  std::unique_ptr<uint8_t[]> cells(new (std::nothrow) uint8_t[static_cast<size_t>(cols * rows)]());
  if (!cells) return nullptr;
  try {
    region.assign(static_cast<size_t>(bw) * bh, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  for (int32_t py = 0; py < bh; ++py) {
    for (int32_t px = 0; px < bw; ++px) {
      if (!fill.Visited(px + fill.Left, py + fill.Top)) continue;
      if (!maxFilter) {
        region[static_cast<size_t>(py) * bw + px] = 1;
        continue;
      }
      for (int32_t ny = std::max(py - 1, 0); ny <= std::min(py + 1, bh - 1); ++ny) {
        for (int32_t nx = std::max(px - 1, 0); nx <= std::min(px + 1, bw - 1); ++nx) {
          region[static_cast<size_t>(ny) * bw + nx] = 1;
        }
      }
    }
  }
  const auto cell = [&](int64_t cx, int64_t cy) -> uint8_t& { return cells[static_cast<size_t>(cy * cols + cx)]; };
  for (int32_t py = 0; py < bh; ++py) {
    for (int32_t px = 0; px < bw; ++px) {
      if (!region[static_cast<size_t>(py) * bw + px]) continue;
      for (int32_t j = 0; j < 4; ++j) {
        for (int32_t i = 0; i < 4; ++i) cell(4 * int64_t{px} + 2 + i, 4 * int64_t{py} + 2 + j) = 1;
      }
    }
  }
  // Boundary cells: the outside neighbour at both ends of every run, along rows and columns.
  for (int64_t cy = 0; cy < rows; ++cy) {
    for (int64_t cx = 1; cx < cols; ++cx) {
      // Cell values: 3 marks a cell just outside the region, 1 is inside, 0 is outside, and 2 is a
      // boundary cell already traced.
      if (cell(cx, cy) == 1 && cell(cx - 1, cy) != 1) cell(cx - 1, cy) = 3;
    }
    for (int64_t cx = cols - 2; cx >= 0; --cx) {
      if (cell(cx, cy) == 1 && cell(cx + 1, cy) != 1) cell(cx + 1, cy) = 3;
    }
  }
  for (int64_t cx = 0; cx < cols; ++cx) {
    for (int64_t cy = 1; cy < rows; ++cy) {
      if (cell(cx, cy) == 1 && cell(cx, cy - 1) != 1) cell(cx, cy - 1) = 3;
    }
    for (int64_t cy = rows - 2; cy >= 0; --cy) {
      if (cell(cx, cy) == 1 && cell(cx, cy + 1) != 1) cell(cx, cy + 1) = 3;
    }
  }
  // (minX, minY) is the top-left corner of all the boundary cells. The start is the boundary cell
  // nearest to that corner, and on a tie the first in row order.
  int64_t minX = cols, minY = rows;
  for (int64_t cy = 0; cy < rows; ++cy) {
    for (int64_t cx = 0; cx < cols; ++cx) {
      if (cell(cx, cy) == 3) {
        minX = std::min(minX, cx);
        minY = std::min(minY, cy);
      }
    }
  }
  int64_t startX = -1, startY = -1, best = -1;
  for (int64_t cy = 0; cy < rows; ++cy) {
    for (int64_t cx = 0; cx < cols; ++cx) {
      if (cell(cx, cy) != 3) continue;
      const int64_t d = (cx - minX) * (cx - minX) + (cy - minY) * (cy - minY);
      if (best < 0 || d < best) {
        best = d;
        startX = cx;
        startY = cy;
      }
    }
  }
  // No boundary cells means there is no outline.
  if (best < 0) return nullptr;
  // The start is marked as traced at once, so the walk cannot step back onto it.
  cell(startX, startY) = 2;

  const auto inside = [&](int64_t cx, int64_t cy) { return cx >= 0 && cy >= 0 && cx < cols && cy < rows; };
  std::vector<uint8_t> codes;
  int64_t cx = startX, cy = startY;
  // Table entry 4 is the step (1, -1). Each step first tries the previous direction, then entries
  // 0 to 7.
  int32_t preferred = 4;
  for (;;) {
    int32_t found = -1;
    for (int32_t t = -1; t < 8 && found < 0; ++t) {
      const int32_t d = t < 0 ? preferred : t;
      const int64_t nx = cx + kStepX[d], ny = cy + kStepY[d];
      if (inside(nx, ny) && cell(nx, ny) == 3) found = d;
    }
    // The walk ends when no untraced boundary cell is adjacent.
    if (found < 0) break;
    cx += kStepX[found];
    cy += kStepY[found];
    cell(cx, cy) = 2;
    codes.push_back(static_cast<uint8_t>(kCode[found]));
    preferred = found;
  }
  // If the walk stopped beside its start, the code of the closing step is added so the chain
  // closes.
  if ((cx != startX || cy != startY) && std::llabs(cx - startX) <= 1 && std::llabs(cy - startY) <= 1) {
    for (int32_t d = 0; d < 8; ++d) {
      if (cx + kStepX[d] == startX && cy + kStepY[d] == startY) codes.push_back(static_cast<uint8_t>(kCode[d]));
    }
  }

  std::vector<TPoint> vertices;
  // Converting a cell to an image coordinate: the boundary cell left of pixel px is column 4 px +
  // 1, and (4 px + 1 + 4 Left - 1) >> 2 is px + Left, the pixel's left edge. The cell right of the
  // pixel, 4 px + 6, gives px + Left + 1, its right edge.
  int64_t vx = startX + 4 * int64_t{fill.Left} - 1, vy = startY + 4 * int64_t{fill.Top} - 1;
  vertices.push_back({static_cast<int32_t>(vx >> 2), static_cast<int32_t>(vy >> 2)});
  int32_t previous = codes.empty() ? -1 : codes.front();
  for (const uint8_t code : codes) {
    // A vertex is added only where the code changes, at the position before the step, so a
    // straight run becomes one edge.
    if (code != previous) vertices.push_back({static_cast<int32_t>(vx >> 2), static_cast<int32_t>(vy >> 2)});
    previous = code;
    vx += kCodeX[code];
    vy += kCodeY[code];
  }
  // count is set only here; each early return leaves it at 0 with a null result.
  count = static_cast<int32_t>(vertices.size());
  auto points = std::make_unique<TPoint[]>(vertices.size());
  std::copy(vertices.begin(), vertices.end(), points.get());
  return points;
}

// Unlike the wand, this marks every pixel of the image that is similar to the seed, whether
// connected or not.
void SelectSimilarColorsMask(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t value, TIEMask* mask,
                             int32_t tolerance) {
  if (!mask || !SeedInside(bitmap, x, y)) return;
  const TIEColorTriple seed = bitmap->GetPixelAsRGB(x, y);
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  for (int32_t py = 0; py < height; ++py) {
    for (int32_t px = 0; px < width; ++px) {
      if (Similar(bitmap->GetPixelAsRGB(px, py), seed, tolerance)) mask->SetPixel(px, py, value);
    }
  }
}
