#pragma once
// The height map under the relief, its grey picture, and the height-painting brushes: a 1-bit mask
// drawn with the mouse and three operations applied over it from a copy taken when the stroke began.
#include <cstdint>
#include <string>

class TBitmap;

// The height map: 256 x 256 bytes, element [X][Z] at X*256 + Z, 127 neutral.
constexpr int kHeightMapSide = 256;
extern uint8_t HeightMap[kHeightMapSide * kHeightMapSide];

// The brush chosen in the brush menu: 0 absolute, 1 relative, 2 blur.
extern int32_t PaintMode;
// Pen width of the brush in height-map pixels, 1..30.
extern int32_t BrushWidth;
// Per PaintMode: absolute height 0..255, relative amount -127..127, blur degree 0..30 (tenths).
extern int32_t BrushValues[3];
// The operation of the stroke in progress: 0 none, 1 absolute, 2 relative, 3 blur.
extern uint8_t PaintOp;

// The stroke so far: 1-bit 256 x 256, pixel (X, Z) white masks HeightMap[X][Z]. Created by
// InitBrushMask (or at first use), freed by FreeBrushMask.
extern TBitmap* BrushMask;
void InitBrushMask();
void FreeBrushMask();

// The height map as it was when the stroke began, with 9 replicated border cells on every side:
// StrokeSource[(9 + X) * kStrokeSide + 9 + Z] = HeightMap[X][Z].
constexpr int kStrokeBorder = 9;
constexpr int kStrokeSide = kHeightMapSide + 2 * kStrokeBorder;
extern uint8_t StrokeSource[kStrokeSide * kStrokeSide];

// Every height := 127, and every pixel of the grey picture (when given) too.
void ResetHeightMap(TBitmap* bitmap);
// Every height h := 255 - h, and the picture's pixel (when given) to the new grey.
void InvertHeightMap(TBitmap* bitmap);
// Heights from the blue channel of a picture (resampled to 256 x 256 by nearest pixels), and its
// grey conversion drawn into the picture; 0. Reader errors raise after the reset, and so does a
// picture the reader leaves empty.
int32_t LoadHeightMap(const std::string& fileName, TBitmap* bitmap);
// The whole height map into a 24-bit picture: row Z, pixel X grey HeightMap[X][Z]. Other pixel
// formats and a null picture are left alone.
void PaintHeightBitmap(TBitmap* bitmap);
// The same for columns x0..x1 and rows z0..z1 only.
void PaintHeightBitmap(TBitmap* bitmap, int x0, int x1, int z0, int z1);

// Every pixel of the mask black.
void ClearBrushMask();
// HeightMap into StrokeSource with its border.
void TakeStrokeSource();

// The stroke, in height-map pixels (column, row); the grey picture is repainted after each step.
// A step recomputes only the pixels around its own segment: the others keep the result of the
// earlier steps, which is the same (the first step, and one after a change of the brush's
// operation or value, recompute and repaint everything).
void BeginStroke(int x, int y, TBitmap* bitmap);
void ContinueStroke(int x, int y, TBitmap* bitmap);
void EndStroke();

// The three operations over every masked pixel, from StrokeSource.
void ApplyAbsoluteBrush();
void ApplyRelativeBrush();
void ApplyGaussianBrush();
