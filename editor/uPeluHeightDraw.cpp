#include "editor/uPeluHeightDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "editor/uSculptedPeluBase.h"
#include "iesrc/io/roradirio.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

uint8_t HeightMap[kHeightMapSide * kHeightMapSide];
int32_t PaintMode = 1;
int32_t BrushWidth = 8;
int32_t BrushValues[3] = {255, 10, 30};
uint8_t PaintOp = 0;
TBitmap* BrushMask = nullptr;
uint8_t StrokeSource[kStrokeSide * kStrokeSide];

namespace {

constexpr int kSide = kHeightMapSide;
constexpr int kTaps = 2 * kStrokeBorder + 1;  // the blur window is 19 x 19 cells

std::unique_ptr<TBitmap> maskOwner;

void CreateMask() {
  maskOwner = std::make_unique<TBitmap>(kSide, kSide, pf1bit);
  BrushMask = maskOwner.get();
  ClearBrushMask();
}

// Made at first use when start-up did not make it; the stroke in progress is kept.
TBitmap& Mask() {
  if (!maskOwner) CreateMask();
  return *maskOwner;
}

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
int ClampIndex(int v) { return v < 0 ? 0 : (v > kSide - 1 ? kSide - 1 : v); }

void SetGrey(TBitmap* bitmap, int x, int z, uint8_t h) {
  if (x < bitmap->Width() && z < bitmap->Height())
    bitmap->Canvas()->SetPixels(x, z, static_cast<TColor>(h) * 0x010101);
}

// Columns x0..x1 and rows z0..z1 of the map that a brush step recomputes.
struct Box {
  int x0, x1, z0, z1;
};
constexpr Box kWholeMap{0, kSide - 1, 0, kSide - 1};

// masked[X * 256 + Z] := the mask's pixel (X, Z) inside the box, 0 outside, read through its rows
// (bit 7 leftmost).
void ReadMask(std::vector<uint8_t>& masked, const Box& box) {
  masked.assign(kSide * kSide, 0);
  const TBitmap& m = Mask();
  const int rows = std::min(m.Height() - 1, box.z1);
  const int cols = std::min(m.Width() - 1, box.x1);
  for (int z = box.z0; z <= rows; ++z) {
    const uint8_t* row = m.ScanLine(z);
    for (int x = box.x0; x <= cols; ++x) masked[x * kSide + z] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

template <typename F>
void ForEachMasked(const Box& box, F&& apply) {
  std::vector<uint8_t> masked;
  ReadMask(masked, box);
  for (int x = box.x0; x <= box.x1; ++x)
    for (int z = box.z0; z <= box.z1; ++z)
      if (masked[x * kSide + z]) apply(x, z);
}

void AbsoluteIn(const Box& box) {
  const uint8_t value = static_cast<uint8_t>(BrushValues[0] & 0xFF);
  ForEachMasked(box, [&](int x, int z) { HeightMap[x * kSide + z] = value; });
}

void RelativeIn(const Box& box) {
  const int64_t amount = BrushValues[1];
  ForEachMasked(box, [&](int x, int z) {
    const int64_t orig = StrokeSource[(kStrokeBorder + x) * kStrokeSide + kStrokeBorder + z];
    HeightMap[x * kSide + z] = ClampByte(orig + amount);
  });
}

void GaussianIn(const Box& box);

// What the last step of the stroke applied. A pixel's new height depends only on the stroke-start
// copy, the operation and its value, so while these stay the same a step needs to recompute only
// the pixels its segment can have added to the mask: the others already hold their result.
struct StepState {
  uint8_t op;
  int32_t value;
  bool valid;
};
StepState lastStep{0, 0, false};

// Four pixels of a column at a time: each lane sums its 361 samples in the formula's order, so the
// result is that of the per-pixel loop to the last bit.
using Lanes = double __attribute__((vector_size(32)));
constexpr int kLanes = 4;

// acc[k] := sum over the window of the samples around (x, z0 + k) times their weights, k < n.
void BlurRun(const double* src, const double* weights, int x, int z0, int n, double* acc) {
  for (int k = 0; k < n; k += kLanes) {
    Lanes sum = {0, 0, 0, 0};
    const double* w = weights;
    for (int dz = -kStrokeBorder; dz <= kStrokeBorder; ++dz) {
      const double* column = src + (kStrokeBorder + x - kStrokeBorder) * kStrokeSide + kStrokeBorder + z0 + k + dz;
      for (int dx = 0; dx < kTaps; ++dx, ++w) {
        Lanes s;
        std::memcpy(&s, column + dx * kStrokeSide, sizeof(s));
        sum = sum + s * *w;
      }
    }
    std::memcpy(acc + k, &sum, sizeof(sum));
  }
}

}  // namespace

void InitBrushMask() {
  CreateMask();
  PaintOp = 0;
}

void FreeBrushMask() {
  maskOwner.reset();
  BrushMask = nullptr;
}

void ResetHeightMap(TBitmap* bitmap) {
  std::memset(HeightMap, 127, sizeof(HeightMap));
  if (bitmap == nullptr) return;
  TCanvas* canvas = bitmap->Canvas();
  for (int z = 0; z < bitmap->Height(); ++z)
    for (int x = 0; x < bitmap->Width(); ++x) canvas->SetPixels(x, z, 0x7F7F7F);
}

void InvertHeightMap(TBitmap* bitmap) {
  for (int x = 0; x < kSide; ++x)
    for (int z = 0; z < kSide; ++z) {
      uint8_t& h = HeightMap[x * kSide + z];
      h = static_cast<uint8_t>(255 - h);
      if (bitmap != nullptr) SetGrey(bitmap, x, z, h);
    }
}

void PaintHeightBitmap(TBitmap* bitmap) { PaintHeightBitmap(bitmap, 0, kSide - 1, 0, kSide - 1); }

void PaintHeightBitmap(TBitmap* bitmap, int x0, int x1, int z0, int z1) {
  if (bitmap == nullptr || bitmap->PixelFormat() != pf24bit) return;
  const int rows = std::min({bitmap->Height(), kSide, z1 + 1});
  const int cols = std::min({bitmap->Width(), kSide, x1 + 1});
  for (int z = std::max(z0, 0); z < rows; ++z) {
    uint8_t* row = bitmap->ScanLine(z);
    for (int x = std::max(x0, 0); x < cols; ++x) {
      const uint8_t h = HeightMap[x * kSide + z];
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = h;
    }
  }
}

void ClearBrushMask() {
  TBitmap& m = Mask();
  for (int z = 0; z < m.Height(); ++z) std::memset(m.ScanLine(z), 0, static_cast<size_t>(m.RowLength()));
}

void TakeStrokeSource() {
  for (int i = 0; i < kStrokeSide; ++i) {
    const int x = ClampIndex(i - kStrokeBorder);
    for (int j = 0; j < kStrokeSide; ++j) StrokeSource[i * kStrokeSide + j] = HeightMap[x * kSide + ClampIndex(j - kStrokeBorder)];
  }
}

void BeginStroke(int x, int y, TBitmap* bitmap) {
  TakeStrokeSource();
  lastStep.valid = false;
  if (PaintMode >= 0 && PaintMode <= 2) PaintOp = static_cast<uint8_t>(PaintMode + 1);
  TCanvas* canvas = Mask().Canvas();
  canvas->Pen()->SetColor(clWhite);
  canvas->Pen()->SetWidth(BrushWidth);
  // Clamped here too, so that no part of the first segment starts outside the map.
  canvas->MoveTo(ClampIndex(x), ClampIndex(y));
  ContinueStroke(x, y, bitmap);
}

void ContinueStroke(int x, int y, TBitmap* bitmap) {
  TCanvas* canvas = Mask().Canvas();
  const TPoint from = canvas->PenPos();
  const int tx = ClampIndex(x), ty = ClampIndex(y);
  canvas->LineTo(tx, ty);
  // A line leaves out its end point: without it a click of a thin pen paints nothing and a drag
  // misses its last cell. The mask holds each cell once, so the brush still counts it once.
  canvas->SetPixels(tx, ty, clWhite);
  const int32_t value = PaintOp >= 1 && PaintOp <= 3 ? BrushValues[PaintOp - 1] : 0;
  Box box = kWholeMap;
  if (lastStep.valid && lastStep.op == PaintOp && lastStep.value == value) {
    // The segment with the pen around it, and a margin for the pen's end caps.
    const int reach = canvas->Pen()->Width() + 2;
    box = {ClampIndex(std::min(from.X, tx) - reach), ClampIndex(std::max(from.X, tx) + reach),
           ClampIndex(std::min(from.Y, ty) - reach), ClampIndex(std::max(from.Y, ty) + reach)};
  }
  switch (PaintOp) {
    case 1: AbsoluteIn(box); break;
    case 2: RelativeIn(box); break;
    case 3: GaussianIn(box); break;
    default: break;
  }
  lastStep = {PaintOp, value, true};
  PaintHeightBitmap(bitmap, box.x0, box.x1, box.z0, box.z1);
}

void EndStroke() {
  ClearBrushMask();
  PaintOp = 0;
  lastStep.valid = false;
}

void ApplyAbsoluteBrush() { AbsoluteIn(kWholeMap); }

void ApplyRelativeBrush() { RelativeIn(kWholeMap); }

void ApplyGaussianBrush() { GaussianIn(kWholeMap); }

namespace {

void GaussianIn(const Box& box) {
  const double sigma = static_cast<double>(BrushValues[2] / 10.0L);
  if (sigma == 0) return;
  const double a = static_cast<double>(1.0L / (sigma * std::sqrt(2.0L * kPiExt)));
  const double b = static_cast<double>(-1.0L / (2.0L * sigma * sigma));
  // The weights depend only on the offset: computed once per step, in the formula's order.
  double weights[kTaps * kTaps];
  double total = 0;
  for (int dz = -kStrokeBorder, i = 0; dz <= kStrokeBorder; ++dz)
    for (int dx = -kStrokeBorder; dx <= kStrokeBorder; ++dx, ++i) {
      weights[i] = static_cast<double>(std::exp(static_cast<long double>(dx * dx + dz * dz) * b) * a);
      total = total + weights[i];
    }

  std::vector<uint8_t> masked;
  ReadMask(masked, box);
  // The copy as doubles, with room after its end for the last group of lanes of a column.
  std::vector<double> src(kStrokeSide * kStrokeSide + kLanes, 0.0);
  for (int i = 0; i < kStrokeSide * kStrokeSide; ++i) src[i] = StrokeSource[i];
  double acc[kSide + kLanes];
  for (int x = box.x0; x <= box.x1; ++x) {
    const uint8_t* column = masked.data() + x * kSide;
    for (int z = box.z0; z <= box.z1;) {
      if (!column[z]) {
        ++z;
        continue;
      }
      const int z0 = z;
      while (z <= box.z1 && column[z]) ++z;
      BlurRun(src.data(), weights, x, z0, z - z0, acc);
      for (int k = 0; k < z - z0; ++k) {
        const double v = acc[k] / total;
        int64_t h;
        if (sigma >= 1) {
          h = Round(v);
        } else {
          const long double orig = StrokeSource[(kStrokeBorder + x) * kStrokeSide + kStrokeBorder + z0 + k];
          h = Round((1.0L - sigma) * orig + static_cast<long double>(sigma) * v);
        }
        HeightMap[x * kSide + z0 + k] = ClampByte(h);
      }
    }
  }
}

}  // namespace

int32_t LoadHeightMap(const std::string& fileName, TBitmap* bitmap) {
  // The picture is read and fitted first: a file that cannot be read leaves the heights as they were.
  TRoradIrIO io(nullptr);
  TRoradIrProc proc(nullptr);
  TIEBitmap picture;
  io.AttachedIEBitmap(&picture);
  proc.AttachBitmap(&picture);
  std::vector<uint8_t> heights(sizeof HeightMap);
  TBitmap* grey = nullptr;
  try {
    io.LoadFromFile(fileName);
    // No reader for the extension, or one that gave up, leaves no picture: no heights to read.
    if (io.Aborting() || picture.IsEmpty()) {
      std::string text = "Cannot read height data from \"" + fileName + "\"";
      text += io.LastError().empty() ? "." : ": " + io.LastError();
      throw Exception(text);
    }
    if (picture.PixelFormat() != ie24RGB && !picture.ConvertToPixelFormat(ie24RGB))
      throw Exception("Cannot read height data from \"" + fileName + "\": unsupported pixel format.");
    if (picture.Width() != kSide || picture.Height() != kSide) proc.Resample(kSide, kSide, rfNearest);
    if (picture.Width() != kSide || picture.Height() != kSide)
      throw Exception("Cannot read height data from \"" + fileName + "\": resampling failed.");
    for (int z = 0; z < kSide; ++z)
      for (int x = 0; x < kSide; ++x) heights[x * kSide + z] = picture.GetPixelAsRGB(x, z).b;
    proc.ConvertToGray();
    grey = picture.GetVclBitmap();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory reading height data from \"" + fileName + "\"");
  }
  ResetHeightMap(bitmap);
  std::memcpy(HeightMap, heights.data(), heights.size());
  if (bitmap != nullptr && grey != nullptr) bitmap->Canvas()->Draw(0, 0, grey);
  return 0;
}
