#pragma once
// The views' helpers that build on processing: the normalized-rectangle hit test, the soft shadow
// around an object (a blurred grey mask) and the DrawDib calls, which draw packed DIBs onto a
// canvas (hyieutils_viewdraw.cpp, hyieutils_drawdib.cpp). The rest of the views' geometry is in
// iesrc/core/hyieutils_viewgeom.h.
#include <cstdint>

#include "iesrc/core/hyieutils.h"

// PointInRect after ordering the corners.
bool PointInNormalizedRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Darkens the 24-bit bitmap within 5 pixels around the object [x1, x2) x [y1, y2), the object
// left alone, by a blurred copy of its area moved 2 pixels right and down. Nothing for an empty
// object or another pixel format.
void DrawSoftShadowAround(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// DrawDib: there is no such system service here, so the handle is a small object of ours and
// drawing stretches the DIB by the nearest pixel, as TCanvas::StretchDraw does.
struct TDrawDibContext;
using HDRAWDIB = TDrawDibContext*;

HDRAWDIB DrawDibOpenProc();
// Frees the handle; false for null.
bool DrawDibCloseProc(HDRAWDIB hdd);
// The rectangle (xSrc, ySrc, dxSrc, dySrc) of the packed DIB (`header`, a BITMAPINFOHEADER with
// its colour table; `bits` its rows, or null when they follow the table) stretched onto
// (xDst, yDst, dxDst, dyDst) of the canvas. The caller vouches that the memory is as large as the
// header says. False (nothing drawn) for a null handle or canvas, an unreadable DIB or a source
// rectangle that is empty or not inside the picture.
bool DrawDibDrawProc(HDRAWDIB hdd, TCanvas* canvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                     const void* header, const void* bits, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                     int32_t dySrc, uint32_t flags);
// Palettes of the screen are not a thing here: always 0.
uint32_t DrawDibRealizeProc(HDRAWDIB hdd, TCanvas* canvas, bool background);
