#pragma once
// Image processing unit: the numeric, colour and bit helpers that the whole image library
// shares, the rotations and flips of a TIEBitmap, the resampling engines, the colour quantizer,
// the colour conversions and histograms, and the processing component.
// The code lives in roradirproc_<topic>.cpp files behind this one header.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyiedefs.h"
#include "iesrc/core/ieabort.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/graphics/Colors.h"
#include "platform/rtl/Objects.h"

// ---------------------------------------------------------------------------------------------
// Progress record

// What a long operation reports through: ProgressProc(Sender, percent) when set. The I/O
// component fills ProgressProc, Sender, AbortFlag and ErrorText; the operation owns the counters.
struct TIEProgressRec {
  std::function<void(TObject* sender, int32_t percent)> ProgressProc;
  TObject* Sender = nullptr;
  int32_t RowCounter = 0;
  int32_t RowTotal = 0;
  double PercentStep = 0;
  double PercentStep2 = 0;
  bool* AbortFlag = nullptr;  // reached through IEAbortFlagSet / IESetAbortFlag (ieabort.h)
  // Where a codec that refuses its input says why (the component's last error), or null.
  std::string* ErrorText = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Rounding and comparisons (roradirproc_helpers.cpp)

// Trunc(x), plus 1 when x has a positive fractional part. Beyond the 32-bit range the result is
// clamped to it; NaN gives 0.
int32_t CeilToInt(long double x);
// Trunc(x), minus 1 when x has a negative fractional part; same range rule.
int32_t FloorToInt(long double x);
// a when a < b, else b (so the second one for equal or unordered values).
double FloatMin(double a, double b);
// a when a > b, else b.
double FloatMax(double a, double b);
// b when b > a, else a.
int32_t IntMax(int32_t a, int32_t b);
// a when a <= b, else b.
int32_t IntMin(int32_t a, int32_t b);
// low when v <= low, else high when v >= high, else v: low wins when low > high.
int32_t IntClamp(int32_t v, int32_t low, int32_t high);
uint8_t ByteClamp(int32_t v);
void SwapInts(int32_t& a, int32_t& b);
void SwapBytes(uint8_t& a, uint8_t& b);
// Exchanges x1, x2 when x1 > x2 and y1, y2 when y1 > y2.
void OrderCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);

// ---------------------------------------------------------------------------------------------
// Colours (roradirproc_helpers.cpp)

// One CMYK pixel: four bytes in this order.
struct TCMYK {
  uint8_t c = 0;
  uint8_t m = 0;
  uint8_t y = 0;
  uint8_t k = 0;
  constexpr bool operator==(const TCMYK&) const = default;
};
static_assert(sizeof(TCMYK) == 4);

TCMYK MakeCMYK(uint8_t c, uint8_t m, uint8_t y, uint8_t k);
TIEColorTriple MakeColorTriple(uint8_t red, uint8_t green, uint8_t blue);
// (red x red weight + green x green weight + blue x blue weight) div 100, with the library's grey
// weights as they are at the call.
int32_t TripleLuminance(TIEColorTriple color);
// The colour value red + green shl 8 + blue shl 16.
TColor TripleToColor(TIEColorTriple color);
// The colour resolved by ColorToRGB (system colours included), unpacked.
TIEColorTriple ColorToTriple(TColor color);
// alpha shl 24 + red shl 16 + green shl 8 + blue of the resolved colour.
uint32_t ColorToARGB(TColor color, uint8_t alpha);
bool SameTriple(TIEColorTriple a, TIEColorTriple b);

// ---------------------------------------------------------------------------------------------
// Bits and channels (roradirproc_helpers.cpp)

// The mask of pixel n ($80 shr (n mod 8)) if that pixel of the 1-bit row is set, else 0.
uint8_t GetBit(const uint8_t* row, int32_t n);
// Sets or clears pixel n of a 1-bit row, leaving the other bits.
void SetBit(uint8_t* row, int32_t n, bool value);
// Copies `bitCount` bits starting at bit `sourceBitOffset` of `source` to bit
// `destinationBitOffset` of `destination`, keeping the destination's bits around the run. At
// most `sourceBytes` bytes from the source's first byte of the run are read; bits beyond them
// arrive as 0. Nothing when the count is below 1 or an offset is negative.
void CopyBitRun(uint8_t* destination, const uint8_t* source, int32_t destinationBitOffset,
                int32_t sourceBytes, int32_t bitCount, int32_t sourceBitOffset);
void InvertBytes(uint8_t* buffer, int32_t length);
// Bitwise NOT of every row, in 16-bit words: a last odd byte of a row stays as it was.
void InvertBitmapBits(TIEBitmap* bitmap);
// Copies `count` triples, then exchanges bytes 0 and 2 of each copy.
void CopySwapRB(void* destination, const void* source, int32_t count);
// Exchanges bytes 0 and 2 of `count` triples in place.
void SwapRB(void* buffer, int32_t count);
// Exchanges words 0 and 2 of `count` 6-byte pixels in place.
void SwapRB48(void* buffer, int32_t count);
void SwapRBPalette(TIEColorTriple* palette, int32_t count);

// ---------------------------------------------------------------------------------------------
// Rotation and flips (roradirproc_rotate.cpp)
//
// Angles are in degrees; a positive angle turns the picture counter-clockwise on screen (rows
// run downwards), so +90 moves the top-right corner to the top-left. None of these turns the
// alpha channel except FlipBitmap.

// True when the angle has no fractional part and is divisible by 90.
bool IsMultipleOf90(double angle);

// Quarter turns into `destination` (allocated H x W in the source's format, palette copied):
// clockwise, destination (H - 1 - y, x) takes source (x, y); counter-clockwise, destination
// (y, W - 1 - x) takes source (x, y). Every pixel format. False when the source is empty or the
// destination cannot be had.
bool RotateQuarterClockwise(TIEBitmap* source, TIEBitmap* destination);
bool RotateQuarterCounterClockwise(TIEBitmap* source, TIEBitmap* destination);

// Mirrors the image in place, the alpha channel too: direction 0 left-right, 1 top-bottom; any
// other direction does nothing.
void FlipBitmap(TIEBitmap* bitmap, int32_t direction);

// Three-shear rotation of an ie24RGB image in place; the canvas grows to hold the turned image
// and the uncovered corners take the background. Quarter turns are exact. ie1g images go
// through Rotate1BitNearest (white corners when every channel of the background is non-zero),
// every other format through RotateNearest.
void RotateByShear(TIEBitmap* bitmap, bool antialias, TIEProgressRec* progress,
                   TIEColorTriple background, double angle);
// The same on one byte per pixel (ie8g, ie8p); nothing for other formats.
void RotateGray8ByShear(TIEBitmap* bitmap, bool antialias, uint8_t background,
                        TIEProgressRec* progress, double angle);
// Nearest-pixel rotation of an ie1g image in place; `fillBit` colours the uncovered corners.
// Nothing for other formats.
void Rotate1BitNearest(TIEBitmap* bitmap, bool fillBit, TIEProgressRec* progress, double angle);
// Nearest-pixel rotation of an ie8g or ie8p image in place; nothing for other formats.
void RotateGray8Nearest(TIEBitmap* bitmap, uint8_t background, double angle);

// Nearest-pixel rotation of any pixel format into `destination`, which is allocated in the
// source's format (palette copied). `background` fills the uncovered corners in the pixel
// format's terms (as TIEBitmap::Fill takes it); ie1g corners are 0.
void RotateInto(TIEBitmap* source, TIEBitmap* destination, TColor background,
                TIEProgressRec* progress, double angle);
// RotateInto a new bitmap, which then replaces the image (the alpha channel is kept as it is).
void RotateNearest(TIEBitmap* bitmap, TColor background, TIEProgressRec* progress, double angle);

// Inverse-mapping rotation in place of an ie24RGB image (RotateInterpolated) or a one-byte one,
// ie8g or ie8p (RotateGray8Interpolated); other formats nothing. Mode 1 samples bilinearly, mode
// 2 by cubic convolution (CubicWeight) clamped into 0 .. 255; any other mode gives the canvas in
// the background. The canvas is sampled at half-pixel offsets from the picture's pixels, so a
// turn by an angle near 0 comes out one pixel narrower and lower than the picture; a result
// keeps at least one pixel. The alpha channel is kept as it is (roradirproc_rotate_sampled.cpp).
void RotateInterpolated(TIEBitmap* bitmap, TColor background, int32_t mode, TIEProgressRec* progress,
                        double angle);
void RotateGray8Interpolated(TIEBitmap* bitmap, uint8_t background, int32_t mode, double angle);

// ---------------------------------------------------------------------------------------------
// Resampling (roradirproc_resample*.cpp)
//
// Destinations are allocated by the caller at the wanted size. An engine that writes another
// pixel format than the destination has re-allocates it in that format at its size. Progress goes
// through ProgressProc where an engine takes a record; none of these raise.

// One kernel of the filter table: k(x) in double precision and its support.
struct TResampleKernel {
  double (*Kernel)(double x);
  double Support;
};
// The kernels of rfTriangle .. rfLinear; {nullptr, 0} for the filters that name other engines.
TResampleKernel ResampleFilterKernel(TResampleFilter filter);

// Picks the engine by filter and pixel format and resamples the alpha channel alike (its Full
// flag copied). The source is not changed: pixels under alpha 0 of an ie24RGB source are read
// as mid grey.
void ResampleBitmap(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter,
                    TIEProgressRec* progress);
// The colour engines by filter and format; formats without an engine of their own go through the
// kernel or fast linear arithmetic per channel in their own sample type, ie8p as ie24RGB.
void ResampleFiltered(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter,
                      TIEProgressRec* progress);
// ie8g images and alpha channels.
void ResampleGray8Filtered(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter);
// ie1g sources: grey into ie24RGB, or 1 bit for the projections.
void Resample1BitFiltered(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter);
// Pixel picking in every format (ie8p palette copied).
void ResampleNearest(TIEBitmap* source, TIEBitmap* destination, TIEProgressRec* progress);

// The separable kernel resampler with integer weights (filters rfTriangle .. rfLinear) for any
// pixel format but ie8p; ie1g comes out as grey in ie24RGB.
void ResampleKernel(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter,
                    TIEProgressRec* progress);

// Fixed-point linear interpolation (enlarging) and block means (shrinking), 17-bit fractions.
// The plain form takes ie24RGB and any format without an engine of its own; the Gray8 form ie8g.
void ResampleFastLinear(TIEBitmap* source, TIEBitmap* destination, TIEProgressRec* progress);
void ResampleFastLinearGray8(TIEBitmap* source, TIEBitmap* destination, TIEProgressRec* progress);
// Area integration with bilinear or cubic interpolation: ie8g and ie24RGB, and in the 16-bit
// form ie16g and ieRGB48; other formats nothing.
void ResampleInterpolatedArea(TIEBitmap* source, TIEBitmap* destination, bool cubic,
                              TIEProgressRec* progress);
void ResampleInterpolatedArea16(TIEBitmap* source, TIEBitmap* destination, bool cubic,
                                TIEProgressRec* progress);
// Cubic interpolation over the samples at -1, 0, +1, +2 at offset t in [0, 1], clamped into
// 0 .. maxValue.
double CubicInterpolate(const double samples[4], double t, double maxValue);
// The weight of CubicInterpolate for a sample at distance t: a cubic that is 1 at 0, 0 at the
// other whole distances and at 2 and beyond, negative between 1 and 2.
double CubicWeight(double t);
// Projection onto ie1g where dark (or, brightWins, bright) details survive.
void ProjectTo1Bit(TIEBitmap* source, TIEBitmap* destination, bool brightWins,
                   TIEProgressRec* progress);
void Project1BitTo1Bit(TIEBitmap* source, TIEBitmap* destination, bool brightWins,
                       TIEProgressRec* progress);
// ie1g to grey in ie24RGB at another size.
void Resample1BitToGray(TIEBitmap* source, TIEBitmap* destination, TIEProgressRec* progress);
// Mean of the set pixels of a 1-bit source rectangle per destination pixel, into ie24RGB.
void AreaAverageResample(TIEBitmap* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         TIEBitmap* destination);

// ---------------------------------------------------------------------------------------------
// Colour quantizer (roradirproc_quantizer.cpp over stdquant and neurquant)

#include "iesrc/proc/roradirproc_quantizer.h"

// ---------------------------------------------------------------------------------------------
// Colour conversions, thresholds and histograms (roradirproc_colors*.cpp)
//
// Luminance is (red x red weight + green x green weight + blue x blue weight) div 100 with the
// library's grey weights as they are at the call. Progress reaches ProgressProc after each row,
// never above 100.

// Every pixel of the rectangle (x2, y2 exclusive, cut to the image) of an ie24RGB bitmap gets its
// luminance in all three channels; other formats nothing.
void ConvertToGrayRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEProgressRec* progress);
// Every pixel of an ie24RGB bitmap replaced by its colour in a palette of `count` colours
// (2..256 used), which is written to `palette` (count entries) when given.
void QuantizeInPlace(TIEBitmap* bitmap, int32_t count, TIEColorTriple* palette, TIEProgressRec* progress);
// An ie24RGB image replaced by an ie1g one (alpha channel kept): ordered dither of the luminance
// (white everywhere above 250 in all channels), or white from a threshold as ConvertTo1Bit.
void OrderedDitherTo1Bit(TIEBitmap* bitmap, TIEProgressRec* progress);
void ThresholdTo1Bit(TIEBitmap* bitmap, int32_t threshold, TIEProgressRec* progress);
// `destination` becomes an ie1g image of the source's size, white where the luminance reaches
// the threshold: 0 or more as given, -1 the luminance of MeanColor, -2 the maximum-entropy
// threshold. Any source format; an ie1g source is copied.
void ConvertTo1Bit(TIEBitmap* source, TIEBitmap* destination, int32_t threshold, TIEProgressRec* progress);
// The threshold that maximises the entropy of the two sides of the luminance histogram: the first
// maximum over the thresholds that leave pixels on both sides, 128 when none does.
int32_t MaximumEntropyThreshold(TIEBitmap* bitmap);
// The mean of the row means of each channel; (128, 128, 128) when there are no pixels.
TIEColorTriple MeanColor(TIEBitmap* bitmap);
// Counts of each luminance (an ie1g image counts in entries 0 and 1).
void LuminanceHistogram(TIEBitmap* bitmap, int64_t counts[256]);
// For a picture of exactly two colours an ie1g mask, set on the lighter colour, with the darker
// colour as `first`; null for one colour or more than two.
std::unique_ptr<TIEBitmap> ExtractTwoColorMask(TIEBitmap* bitmap, TIEColorTriple& first, TIEColorTriple& second);
// The entry with the smallest sum of channel differences; the lower index on ties.
int32_t NearestPaletteIndex(const TIEColorTriple* palette, int32_t count, TIEColorTriple color);
// `destination` becomes a pf24bit copy of a pf1bit TBitmap (0 black, 1 white).
void ExpandVCL1BitTo24(TBitmap* source, TBitmap* destination, TIEProgressRec* progress);
// Builds the table of ExpandVCL1BitTo24 (the unit's start-up).
void BuildExpansionTable1To24();
// One row of `count` pixels from `sourceBits` to `destinationBits` per pixel (24 to 4 and 8
// through the quantizer, palette lookups to 24); returns the bytes of the destination row.
int32_t ConvertRowBitDepth(const uint8_t* source, uint8_t* destination, int32_t sourceBits,
                           int32_t destinationBits, int32_t count, const TIEColorTriple* palette,
                           const TIEQuantizer* quantizer);
// Rewrites the bytes 0, 1, 2 of every ie24RGB pixel from the source bytes that the three letters
// name ("B" byte 0, "G" byte 1, "R" byte 2; any case). Other texts do nothing.
void ReorderChannels(TIEBitmap* bitmap, const std::string& order, TIEProgressRec* progress);
// Matches each colour channel of the target (ie24RGB or ieRGB48) to the histogram of the same
// channel of an ie24RGB reference.
void ApplyChannelHistograms(TIEBitmap* reference, TIEBitmap* target);

// ---------------------------------------------------------------------------------------------
// Fill, 3 x 3 filters, Gaussian blur and soft shadow (roradirproc_filters.cpp)

// Nine weights row by row, top-left first, and the divisor (0 counts as 1).
struct TIEFilterPreset {
  int32_t Weights[9] = {};
  int32_t Divisor = 0;
};
static_assert(sizeof(TIEFilterPreset) == 40);

// The nine presets "None" .. "Low Pass 2", built by the unit's start-up and freed at shutdown.
void BuildFilterPresets();
void FreeFilterPresets();
int32_t FilterPresetCount();
// Null, or an empty name, outside 0 .. FilterPresetCount() - 1.
const TIEFilterPreset* FilterPreset(int32_t index);
const std::string& FilterPresetName(int32_t index);

// The rectangle (x2, y2 exclusive, cut to the image) of an ie24RGB bitmap takes the packed colour
// (red in bits 16-23); an ie1g one is set from $10000 up, else cleared. Other formats nothing.
void FillRectColor(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                   TIEProgressRec* progress);
// ie8g only; x2, y2 exclusive, cut to the image; neighbours beyond the border are clamped.
void Filter3x3Gray8(TIEBitmap* bitmap, const TIEFilterPreset& preset, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2);

// 201 weights w(-100) .. w(100) in 16.16 fixed point and the half-width k that holds them.
struct TIEGaussKernel {
  int32_t Weights[201] = {};
  uint8_t HalfWidth = 1;
};
TIEGaussKernel GaussianKernel(double radius);
// Rows, then columns, of the rectangle (corners inclusive, clamped into the image) of an ie8g
// bitmap convolved with the kernel, edges replicated. Nothing for a radius <= 0 or NaN.
void BlurGray8Rect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius);
// Builds a soft drop shadow of the object in the box (inclusive) in the bitmap's alpha channel and
// shades the ie24RGB or ie1g pixels under it; returns the margin around the box that it used.
int32_t AddSoftShadowToAlpha(TIEBitmap* bitmap, int32_t offsetX, int32_t offsetY, int32_t left, int32_t top,
                             int32_t right, int32_t bottom, uint32_t shadowColor, int32_t intensity,
                             double radius);

// ---------------------------------------------------------------------------------------------
// Magic wand and similar-colour selection (roradirproc_wand.cpp)
//
// A pixel matches when each of red, green and blue (GetPixelAsRGB, any format) lies within the
// tolerance of the seed's.

// The 4-connected region around the seed marked with `value` in the mask (with the max filter
// each region pixel's 3 x 3 neighbourhood, cut at the image). Nothing for a seed outside.
void MagicWandFillMask(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t value, TIEMask* mask,
                       int32_t tolerance, bool maxFilter);
// The region's outline as a polygon in pixel corners; `count` its points. Empty (count 0) for a
// seed outside or when the work grids cannot be had.
std::unique_ptr<TPoint[]> MagicWandOutline(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t& count,
                                           int32_t tolerance, bool maxFilter);
// Every matching pixel of the image marked with `value`; nothing for a seed outside.
void SelectSimilarColorsMask(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t value, TIEMask* mask,
                             int32_t tolerance);

// ---------------------------------------------------------------------------------------------
// DIB and windowing-bitmap transfers (roradirproc_dib.cpp)
//
// A packed DIB is a 40-byte BITMAPINFOHEADER, its colour table (or bit-field masks) and the
// rows, bottom row first unless biHeight is negative. Blocks come from GlobalAllocZeroed.

class TIEDibbitmap;

// Where _CopyBitmaptoDIBEx traces its steps; the I/O component sets it to its log.
extern void (*DIBTraceProc)(const std::string& line);

// A new block (free it with GlobalFreeAndNil) holding the rectangle x1 .. x2 - 1, y1 .. y2 - 1
// (x2 = 0: the width, y2 = 0: the height; clipped to the image) as a 1-, 8- or 24-bit DIB; other
// formats go through a 24-bit copy. Null when the rectangle is empty or no block can be had;
// `bytes` (when given) receives the block's size.
void* _CopyBitmaptoDIBEx(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         double horizontalDpi, double verticalDpi, int64_t* bytes = nullptr);
// Reads the DIB of `dibBytes` bytes into the bitmap (ie1g for 1 bit, else ie24RGB) and returns
// biBitCount; `pixels` (of `pixelBytes`) replaces the pixel data after the header when given.
// A header, table or row beyond the bytes, a run-length or unknown compression: 0, bitmap kept.
int32_t CopyDIBToBitmap(const void* dib, int64_t dibBytes, TIEBitmap* bitmap, const void* pixels = nullptr,
                        int64_t pixelBytes = 0, bool dibIsAddress = false);
// The same decoding into a TIEDibbitmap (1 bit for 1-bit DIBs, else 24), drawn 1:1 at (0, 0).
int32_t DrawDIBToDibbitmap(const void* dib, int64_t dibBytes, TIEDibbitmap* target, const void* pixels = nullptr,
                           int64_t pixelBytes = 0, bool dibIsAddress = false);
TIEColorTriple YUVToRGB(int32_t y, int32_t u, int32_t v);
std::unique_ptr<TBitmap> DuplicateVCLBitmap(TBitmap* source);
void CopyVCLBitmap(TBitmap* source, TBitmap* destination);
// Same size, format, ie8p palette, presence of alpha, and the same pixel bytes of every row and
// alpha row (padding ignored).
bool SameBitmaps(TIEBitmap* a, TIEBitmap* b);

// ---------------------------------------------------------------------------------------------
// The processing component (roradirproc_component*.cpp)

#include "iesrc/proc/roradirproc_component.h"

// ---------------------------------------------------------------------------------------------
// The transition player (roradirproc_transitions*.cpp)

#include "iesrc/proc/roradirproc_transitions.h"
