#pragma once
// TIEMask: the selection mask, 1 bit (selected or not) or 8 bits (degree 0..255) per pixel,
// with the bounding box of its selection and a Full flag, and its drawing on a view.
// Belongs to the hyieutils unit (included by hyieutils.h).
#include <cstdint>
#include <memory>
#include <vector>

#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/graphics/Graphics.h"

// Separates the polygons in the point list of TIEMask::FillPolygons.
constexpr int32_t IEPolygonSeparator = 0xFFFFF;

class TIEMask : public TObject {
 public:
  TIEMask();
  ~TIEMask() override;
  TIEMask(const TIEMask&) = delete;
  TIEMask& operator=(const TIEMask&) = delete;

  // A zero-filled mask of the new size (1 or 8 bits per pixel); empty box, Full false.
  void AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel);
  void FreeBits();
  // Keeps the top-left content and clips the box.
  void Resize(int32_t newWidth, int32_t newHeight);
  // Row y (rows are stored bottom-up); no range check.
  uint8_t* GetScanLine(int32_t y);

  // 1-bit: 0 or the pixel's bit weight; 8-bit: the byte; 0 outside.
  int32_t GetPixel(int32_t x, int32_t y);
  bool IsPointInside(int32_t x, int32_t y) { return GetPixel(x, y) != 0; }
  void SetPixel(int32_t x, int32_t y, int32_t value);
  // Pixels x1..x2 of row y (clamped into the mask); returns the count written.
  int32_t FillSpan(int32_t value, int32_t x1, int32_t x2, int32_t y);
  void Fill(int32_t value);
  void Clear();
  bool IsEmpty() const { return X1 == 2147483647; }
  void SyncRect();
  void SyncFull();

  // Polygons separated by a point whose x is IEPolygonSeparator.
  void FillPolygons(int32_t value, const TPoint* points, int32_t count);
  void FillPolygon(int32_t value, const TPoint* points, int32_t count);
  // Moves the selection; without clip the displacement shrinks and the caller gets it back.
  void Translate(int32_t& dx, int32_t& dy, bool clip);

  void CopySelectedPixels(TIEBitmap* destination, TIEBitmap* source, bool destinationBoxSized,
                          bool sourceBoxSized, bool copyAlpha);

  // Inverts the canvas where the stretched 1-bit mask selects.
  void DrawInverted(TCanvas* canvas, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh);
  // Marching-ants outline in bands of colours A and B that move with the phase.
  void DrawBorder(TCanvas* canvas, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                  int32_t sy, int32_t sw, int32_t sh, int32_t phase, TColor colorA, TColor colorB,
                  TRect* drawn);
  // Dims the unselected area of a 24-bit bitmap with a grey checker.
  void DrawOutsideChecker(TBitmap* bitmap, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                          int32_t sx, int32_t sy, int32_t sw, int32_t sh);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t BitsPerPixel() const { return bitsPerPixel_; }
  int32_t RowLen() const { return rowLen_; }
  const uint8_t* Bits() const { return bits_.get(); }
  bool Full() const { return full_; }
  void SetFull(bool full) { full_ = full; }

  // Bounding box of the selection, inclusive; empty: X1 = Y1 = 2147483647, X2 = Y2 = 0.
  int32_t X1 = 2147483647, Y1 = 2147483647, X2 = 0, Y2 = 0;

 private:
  void EmptyBox();
  void ClipBox();
  bool ZoomPixel(int32_t i, int32_t j) const;
  // False when the areas are degenerate (nothing to draw).
  bool RefreshZoom(int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh);

  int32_t width_ = 0, height_ = 0, bitsPerPixel_ = 0, rowLen_ = 0;
  std::unique_ptr<uint8_t[]> bits_;
  bool full_ = false;
  // Zoomed copy for drawing, rows top first.
  std::vector<uint8_t> zoom_;
  int32_t zoomWidth_ = 0, zoomHeight_ = 0, zoomRowLen_ = 0;
  std::vector<uint8_t*> zoomRows_;
};
