#pragma once
// Helpers shared by the files that draw the text kinds of vector objects.
#include <cstdint>
#include <string>

#include "iesrc/views/ievect.h"

namespace vect_text {

constexpr int32_t kUnset = -1000000;  // x of an angle point not placed yet
constexpr double kPi = 3.14159265358979323846;

int32_t FontHeight(const TVectFont& f);
// Escapement of the record in tenths of a degree.
int32_t FontEscapement(const TVectFont& f);
TFontStyles FontStyles(const TVectFont& f);
std::string FontFace(const TVectFont& f);

// The canvas font for a record: face, styles, escapement and character set of `f`, the given
// height in pixels (negative: character height, positive: cell height), quality and colour.
void SelectRecordFont(TCanvas* c, const TVectFont& f, int32_t height, uint8_t quality, TColor colour);
// The font of rulers and angles: face of `f`, `points` in points, colour, no styles, default
// glyphs, the Greek character set when the system speaks Greek.
void SelectMeasureFont(TCanvas* c, const TVectFont& f, int32_t points, TColor colour);

// Bitmap pixels to drawing pixels and back.
int32_t DrawX(TRoradIrVect& v, const TRoradIrVect::TVectDrawState& s, int32_t bx);
int32_t DrawY(TRoradIrVect& v, const TRoradIrVect::TVectDrawState& s, int32_t by);
int32_t BitmapX(TRoradIrVect& v, const TRoradIrVect::TVectDrawState& s, int32_t x);
int32_t BitmapY(TRoradIrVect& v, const TRoradIrVect::TVectDrawState& s, int32_t y);

// Widens the record's DrawnRect to hold r (Right and Bottom included).
void WidenByRect(TVectObject& o, const TRect& r);

}  // namespace vect_text
