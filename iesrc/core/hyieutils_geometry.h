#pragma once
// Plane geometry, the ASCII85 and run-length encoders of the PostScript and PDF filters,
// locale-free number texts, two-colour frames and painted backgrounds (hyieutils_geometry.cpp,
// hyieutils_encoders.cpp). Included by hyieutils.h.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Streams.h"

class TIECanvas;

// ---------------------------------------------------------------------------------------------
// Geometry (hyieutils_geometry.cpp); angles in radians, screen coordinates (y down)

// Widens the rectangle to contain (x, y) and returns it.
TRect ExtendRect(TRect& rect, int32_t x, int32_t y);
// atan2(sqrt(1 - x^2), x), exactly 0 at 1 and pi at -1.
double IEArcCos(double x);
// Angle 0..pi between (x1,y1)->(x2,y2) and (x2,y2)->(x3,y3); 0 for a zero vector or a cosine
// whose magnitude exceeds 1.
double VectorAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
// Direction 0..2pi of the line from point 1 to point 2.
double LineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// 1, -1 or 0: which way point 3 lies from the line through points 1 and 2.
int32_t TurnDirection(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
// The angle at point 2, 2pi minus it when the points turn -1.
double ThreePointAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
// The size scaled to fit the maximum with its aspect kept (each side at least 1); nothing for a
// zero side.
void FitSizeKeepAspect(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
                       int32_t& newWidth, int32_t& newHeight);

// The fields of a LOGFONT that carry its style.
struct TLogFont {
  int32_t lfWeight = 400;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
};
TFontStyles LogFontToFontStyles(const TLogFont& font);
bool SameGUID(const uint8_t a[16], const uint8_t b[16]);

// ---------------------------------------------------------------------------------------------
// Encoders and number texts (hyieutils_encoders.cpp)

// `count` (1..4) bytes as one ASCII85 group: "z" for four zero bytes, else count + 1 characters.
// Both pointers advance; returns the characters written.
int32_t ASCII85EncodeGroup(const uint8_t*& source, int32_t count, char*& target);
// The bytes as ASCII85 lines (CR LF once a line passes 74 characters), then "~>" CR LF. The
// encoded characters alone are added to `counter`; returns every character written.
int64_t ASCII85EncodeBuffer(const uint8_t* source, int64_t length, char* target, int64_t& counter);
// Room ASCII85EncodeBuffer needs for `length` bytes.
int64_t ASCII85BufferBound(int64_t length);
// Run-length data of the RunLengthDecode filter, end byte 128 included; returns its length.
int64_t RunLengthEncodeBuffer(const uint8_t* source, int64_t length, uint8_t* target);
// Room RunLengthEncodeBuffer needs for `length` bytes.
int64_t RunLengthBufferBound(int64_t length);
// The text and CR LF.
void WriteLineToStream(TStream* stream, const std::string& text);

// The number in the text with the process's decimal separator, else with "," and "." swapped
// once, else the default.
double StrToFloatAnyDecimal(const std::string& text, double defaultValue);
// The general form with "." as decimal separator, whatever the locale.
std::string FloatToStrPoint(double value);
std::string FloatToAnsiStrPoint(double value);
// Fixed notation, shortest round trip, no exponent, trailing zeros and point trimmed (integral
// values beyond the 32-bit range keep ".0", so that no reader takes them as integers); 0 for
// values that are not finite. What a PDF number may look like.
std::string FloatToFixedPoint(double value);

// Windows version code (0 other, 1 95, 2 98, 3 ME, 4 NT 4.0, 5 2000, 6 XP, 7 5.2, 8 6.0) of a
// platform id, major and minor version.
int32_t WindowsVersionCode(uint32_t platformId, uint32_t major, uint32_t minor);
// The running system's code: 0 on Linux.
int32_t GetWindowsVersion();

// ---------------------------------------------------------------------------------------------
// Frames and backgrounds (hyieutils_geometry.cpp)

// Lines (x1,y2)-(x1,y1)-(x2,y1) in `topLeft`, then (x1,y2)-(x2,y2)-(x2,y1) in `bottomRight`,
// solid copy pen of width 1, end points left out.
void Draw3DFrame(TCanvas* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor topLeft,
                 TColor bottomRight);
// The same lines on a TIECanvas: copy mode, solid; the pen keeps its width.
void Draw3DFrameGdiPlus(TIECanvas* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor topLeft,
                        TColor bottomRight);
// n samples of a Gaussian over -1..1 scaled so that the peak is `high` and zero is `low`.
void GaussianCurve(int32_t n, double low, double high, double k, std::vector<double>& out);
// A 24-bit bitmap of grey rows 240, 251, 255, 251 repeated.
void PaintStripedBackground(TBitmap* bitmap, int32_t width, int32_t height);
// A 24-bit bitmap of brushed grey; `seed` drives the random offsets.
void PaintBrushedBackground(TBitmap* bitmap, int32_t width, int32_t height, uint32_t seed = 0);
