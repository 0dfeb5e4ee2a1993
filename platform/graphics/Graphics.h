#pragma once
// Bitmaps and the canvas that draws on them, with the geometry of the windowing system's
// graphics interface: figures cover left..right-1 and top..bottom-1, a line leaves out its end
// point, pens combine with the picture through the 16 binary raster operations, nothing is
// antialiased and stretching picks the nearest pixel.
//
// A TBitmap keeps its pixels in one block of rows padded to 32 bits, row 0 at the top, in the
// byte layout of a device-independent bitmap (24-bit: B, G, R; 32-bit: B, G, R, X, where drawing
// writes 255 into X; 15/16-bit: 5-5-5 / 5-6-5 little-endian words; 1- and 4-bit: the leftmost
// pixel in the high bits). Row addresses stay valid until the size or the pixel format changes.
// Qt types appear only at the ToQImage/AssignQImage boundary.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"

class QImage;
class TCanvas;
class TRegion;
class TStream;

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  constexpr bool operator==(const TPoint&) const = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  // Sizes beyond the int range saturate.
  constexpr int32_t Width() const { return SaturatingSub(Right, Left); }
  constexpr int32_t Height() const { return SaturatingSub(Bottom, Top); }
  constexpr bool operator==(const TRect&) const = default;
};

constexpr TPoint Point(int32_t x, int32_t y) { return TPoint{x, y}; }
constexpr TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return TRect{left, top, right, bottom};
}
// Right and bottom saturate at the ends of the int range.
constexpr TRect Bounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  return TRect{left, top, SaturatingAdd(left, width), SaturatingAdd(top, height)};
}

// pfDevice stands for the screen's layout, which is 32 bits here: a bitmap set to it reports pf32bit.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Bits per pixel of a storable format (pfDevice gives 32); 0 for pfCustom.
int PixelFormatBits(TPixelFormat format);

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
// The binary raster operations, pen (or brush) P against the picture D, in their usual order:
// 0, 1, D, not D, P, not P, P or not D, P and not D, not P or D, not P and D, P or D,
// not (P or D), P and D, not (P and D), P xor D, not (P xor D). They work on the stored pixel
// values (palette indexes for 1-, 4- and 8-bit pictures).
enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen,
  pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
// How a self-crossing figure is filled: pixels crossed an odd number of times from outside, or
// any pixel the outline winds round.
enum TPolyFillMode { pfmAlternate, pfmWinding };

// The pen of a canvas. A width of 0 or 1 draws one-pixel lines, which alone honour the dash
// styles; wider pens are solid with round caps and joins.
class TPen {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }
  int Width() const { return width_; }
  void SetWidth(int width) { width_ = width < 0 ? 0 : width; }
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle style) { style_ = style; }
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode mode) { mode_ = mode; }
  void Assign(const TPen& source) { *this = source; }

 private:
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
};

// The brush fills figure interiors; with bsSolid it also fills the gaps of dashed lines and the
// cell behind text. Hatch styles draw their lines in the brush colour and leave the rest alone.
class TBrush {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle style) { style_ = style; }
  void Assign(const TBrush& source) { *this = source; }

 private:
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

// The font of a canvas. Size is in points at 96 pixels per inch; Height is the same measure in
// pixels, negative for the character height (Size 8 = Height -11) and positive for the cell height.
class TFont {
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  int Size() const;
  void SetSize(int points);
  int Height() const { return height_; }
  void SetHeight(int pixels) { height_ = pixels; }
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style) { style_ = style; }
  // Angle of the baseline in tenths of a degree, counter-clockwise; text turns round its
  // reference point.
  int Escapement() const { return escapement_; }
  void SetEscapement(int tenths) { escapement_ = tenths; }
  // Glyph quality: 4, 5 and 6 (antialiased and the two ClearType kinds) give grey-smoothed
  // glyphs, every other value plain ones.
  uint8_t Quality() const { return quality_; }
  void SetQuality(uint8_t quality) { quality_ = quality; }
  bool Antialiased() const { return quality_ >= 4 && quality_ <= 6; }
  // The character set asked for (1 default, 161 Greek); texts are Unicode, so glyphs do not
  // depend on it.
  uint8_t Charset() const { return charset_; }
  void SetCharset(uint8_t charset) { charset_ = charset; }
  void Assign(const TFont& source) { *this = source; }

 private:
  std::string name_ = "Tahoma";
  int height_ = -11;
  TColor color_ = clWindowText;
  TFontStyles style_;
  int escapement_ = 0;
  uint8_t quality_ = 0;
  uint8_t charset_ = 1;
};

// A picture that a canvas can draw: TBitmap, or TMetafile (Metafile.h).
class TGraphic : public TPersistent {
  PELU_CLASS_ROOT(TGraphic)

 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  virtual void LoadFromFile(const std::string& fileName) = 0;
  virtual void SaveToFile(const std::string& fileName) const = 0;
  // The picture from the stream's position on; it reads exactly its own bytes, so pictures stored
  // one after another load one by one.
  virtual void LoadFromStream(TStream* stream) = 0;
  virtual void SaveToStream(TStream* stream) const = 0;

  // Called after every change of size, format or pixels (canvas drawing included), when set.
  TNotifyEvent OnChange;

 protected:
  friend class TCanvas;
  void Changed() { if (OnChange) OnChange(this); }
  // Draws `source`, a rectangle of the picture, into `dest` of `canvas`, stretched to it.
  virtual void DrawOn(TCanvas& canvas, const TRect& source, const TRect& dest) const = 0;
};

class TBitmap : public TGraphic {
  PELU_CLASS(TBitmap, TGraphic)

 public:
  TBitmap();
  // An empty bitmap, then SetPixelFormat(format) and SetSize(width, height).
  TBitmap(int width, int height, TPixelFormat format = pf32bit);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  // TBitmaps alive in the process; tests compare it to find lost ones.
  static int64_t LiveCount();

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void SetWidth(int width) override { SetSize(width, height_); }
  void SetHeight(int height) override { SetSize(width_, height); }
  // Keeps the overlapping top-left part; new pixels are white (the palette entry nearest white).
  // A negative size raises EInvalidGraphicOperation, a picture too big for memory EOutOfMemory.
  void SetSize(int width, int height);

  TPixelFormat PixelFormat() const { return format_; }
  // Converts the pixels: each keeps its colour, or takes the nearest entry of the new format's
  // default palette (1-bit black and white, 4-bit the 16 standard colours, 8-bit the grey ramp).
  // pfCustom raises EInvalidGraphicOperation.
  void SetPixelFormat(TPixelFormat format);
  int BitsPerPixel() const { return PixelFormatBits(format_); }
  // Bytes of one row: width x bits rounded up to a multiple of 32 bits.
  int RowLength() const { return stride_; }

  // Changes whenever the row block is replaced (size, pixel format, Assign, loads), after which
  // row addresses taken before are gone. Stamps are unique in the process, so a holder that keeps
  // a bitmap's address and stamp notices any replacement, even of a new bitmap at the same address.
  uint64_t StorageStamp() const { return stamp_; }

  // Row y, counted from the top; EInvalidGraphicOperation "Scan line index out of range" outside.
  uint8_t* ScanLine(int y);
  const uint8_t* ScanLine(int y) const;

  // Colour table of 1-, 4- and 8-bit pictures (2, 16 or 256 entries; empty otherwise). Setting
  // entries changes the colours, not the stored indexes; extra entries are ignored.
  const std::vector<TColor>& ColorTable() const { return palette_; }
  void SetColorTable(const std::vector<TColor>& colors);
  int PaletteSize() const { return static_cast<int>(palette_.size()); }

  // The colour of a pixel inside the picture; -1 outside (as the system's pixel read).
  TColor PixelColor(int x, int y) const;

  TCanvas* Canvas();

  // Copies size, format, palette and pixels of a TBitmap; nullptr empties this bitmap. Any
  // other source raises the conversion error.
  void Assign(const TPersistent* source) override;
  void Assign(const TBitmap& source) { Assign(static_cast<const TPersistent*>(&source)); }

  // Windows bitmap files (.bmp): the file's bit depth decides the pixel format (16-bit files
  // give pf15bit or pf16bit by their masks). Errors raise EFOpenError, EFCreateError,
  // EInvalidGraphic ("Bitmap image is not valid") or EWriteError.
  void LoadFromFile(const std::string& fileName) override;
  void SaveToFile(const std::string& fileName) const override;
  // The same file format in memory.
  std::vector<uint8_t> SaveToBytes() const;
  void LoadFromBytes(const uint8_t* data, size_t size);
  // One bitmap file at the stream's position: its file header's size says how many bytes it
  // takes (too small, or more than the stream holds, is "Bitmap image is not valid"). At the end
  // of the stream the bitmap becomes empty; an empty bitmap writes nothing.
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) const override;

  // A deep copy for Qt (Mono, Indexed8, RGB555, RGB16, BGR888, RGB32; 4-bit becomes Indexed8).
  QImage ToQImage() const;
  // Takes a QImage: Mono and Indexed8 keep their indexes (pf1bit, pf8bit), BGR888 and RGB888
  // give pf24bit, RGB555 pf15bit, RGB16 pf16bit, anything else pf32bit.
  void AssignQImage(const QImage& image);
  // A QImage over this bitmap's own rows, no copy, for a painter to draw straight into the
  // picture: Format_BGR888 for pf24bit, Format_RGB32 for pf32bit; a null image for other formats
  // or an empty bitmap. It is valid while StorageStamp stays the same. Call PixelsChanged after
  // painting on it.
  QImage RowImage();
  void PixelsChanged() { Changed(); }

 protected:
  void DrawOn(TCanvas& canvas, const TRect& source, const TRect& dest) const override;

 private:
  friend class TCanvas;
  friend struct BitmapAccess;
  void Reallocate(int width, int height, TPixelFormat format, std::vector<TColor> palette,
                  bool keepPixels, bool fillWhite = true);

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pf32bit;
  int stride_ = 0;
  uint64_t stamp_;
  // Rows live in a zeroed block (huge pages for large ones): see platform/rtl/LargeBlocks.h.
  struct BlockDeleter {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], BlockDeleter> data_;
  std::vector<TColor> palette_;
  std::unique_ptr<TCanvas> canvas_;
};

// Stretch modes of a canvas.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// Drawing surface of a TBitmap. Every figure goes straight into the bitmap's rows.
class TCanvas {
 public:
  explicit TCanvas(TBitmap* bitmap);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen* Pen() { return &pen_; }
  TBrush* Brush() { return &brush_; }
  TFont* Font() { return &font_; }
  TBitmap* Bitmap() const { return bitmap_; }

  TPoint PenPos() const { return penPos_; }
  void SetPenPos(TPoint p) { penPos_ = p; }
  void MoveTo(int x, int y) { penPos_ = TPoint{x, y}; }
  // A line from the pen position to (x, y) without its end point; the pen moves there.
  void LineTo(int x, int y);
  // Lines through the points (each without its end point); the pen position does not change.
  void Polyline(const std::vector<TPoint>& points);
  // The closed figure: interior with the brush (alternate filling unless `mode` says winding),
  // outline with the pen, which covers the corners (a square 0..4 is 5 pixels wide, unlike
  // Rectangle). Needs two points.
  void Polygon(const std::vector<TPoint>& points) { Polygon(points, pfmAlternate); }
  void Polygon(const std::vector<TPoint>& points, TPolyFillMode mode);
  // Outline on columns x1 and x2-1 and rows y1 and y2-1, interior with the brush. With a clear
  // pen the brush covers x1..x2-2 and y1..y2-2, one pixel less.
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  // The ellipse inscribed in the same pixels as Rectangle (one pixel less with a clear pen).
  void Ellipse(int x1, int y1, int x2, int y2);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  // Brush over Left..Right-1, Top..Bottom-1, always copied whatever the pen mode (no-op with
  // bsClear).
  void FillRect(const TRect& r);
  // A one-pixel frame on the border of that area in the brush colour.
  void FrameRect(const TRect& r);
  // Rectangle with corners rounded by quarters of a cw x ch ellipse (the same pixels as
  // Rectangle where the corners are square).
  void RoundRect(int x1, int y1, int x2, int y2, int cw, int ch);
  // Pen only: the part of the Ellipse outline that runs counter-clockwise from where the ray from
  // the centre through (x3, y3) meets it to where the ray through (x4, y4) does; equal rays give
  // the whole outline.
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);

  // Text with its cell's top-left corner at (x, y) (or the reference point TextAlign names), in
  // the font colour, turned by the font's escapement round (x, y); with a solid brush the cell
  // behind it (TextWidth x TextHeight) is filled first. Antialiased glyphs blend into 24- and
  // 32-bit pictures and are cut at half coverage in the others. The pen moves to (x + width, y).
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  // TextOut clipped to r; a brush other than bsClear first fills r in the brush colour.
  void TextRect(const TRect& r, int x, int y, const std::string& text);

  // The whole graphic with its top-left corner at (x, y).
  void Draw(int x, int y, const TGraphic* graphic);
  // The whole graphic stretched onto `dest` by the nearest source pixel (centre sampling);
  // a rectangle with Right < Left or Bottom < Top mirrors it.
  void StretchDraw(const TRect& dest, const TGraphic* graphic);
  // `source` of another canvas (or this one) onto `dest`, stretched as StretchDraw does.
  void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);

  TColor Pixels(int x, int y) const;
  void SetPixels(int x, int y, TColor color);

  // Every drawing of this canvas (figures, fills, text, pictures, pixels) then changes only pixels
  // inside a copy of `region`; nullptr draws everywhere again.
  void SetClipRegion(const TRegion* region);
  void SetClipRect(const TRect& r);
  const TRegion* ClipRegion() const { return clip_.get(); }

  // Keeps the pixels outside the clip region while one drawing runs.
  class ClipScope;

  // Cell metrics and text alignment (Graphics_textmetrics.cpp)
  struct TTextMetric {
    int Height, Ascent, Descent, InternalLeading;
  };
  // The cell of the canvas font: height = ascent + descent; internal leading = height - em height.
  TTextMetric GetTextMetrics();
  // Reference point of TextOut/TextRect: vertically TA_TOP (the cell top, default), TA_BOTTOM or
  // TA_BASELINE, or-ed with horizontally TA_LEFT (default), TA_RIGHT or TA_CENTER; 30 is the
  // centre of the baseline. Returns the previous alignment.
  static constexpr unsigned TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;
  static constexpr unsigned TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6;
  unsigned TextAlign() const { return textAlign_; }
  unsigned SetTextAlign(unsigned flags);
  // The y of the cell top for a text drawn at y under the current alignment.
  int CellTop(int y);
  // The cell's left edge relative to the reference point for a text `width` pixels wide.
  int CellLeftOffset(int width) const;
  // Bounds, relative to the reference point, of the text as TextOut draws it with the current
  // font, escapement and alignment: GlyphBounds the ink of the glyph outlines (empty for blank
  // text), TextBounds the turned cell.
  TRect GlyphBounds(const std::string& text);
  TRect TextBounds(const std::string& text);

 private:
  // TextOut for turned or antialiased text (Graphics_textturn.cpp).
  void TurnedTextOut(int x, int y, const std::string& text);
  unsigned textAlign_ = TA_TOP;
  std::unique_ptr<TRegion> clip_;
  TBitmap* bitmap_;
  TPen pen_;
  TBrush brush_;
  TFont font_;
  TPoint penPos_;

  // --- Stretch mode (Graphics_stretch.cpp)
 public:
  // HALFTONE makes StretchDraw and CopyRect give each destination pixel the mean of the source
  // area it covers (weighted by how much of each source pixel falls inside), still mirroring for
  // reversed rectangles; the other modes keep the nearest pixel. Returns the previous mode.
  int StretchMode() const { return stretchMode_; }
  int SetStretchMode(int mode);

 private:
  // Draws a stretched TBitmap by area averaging when the mode is HALFTONE; false otherwise.
  bool HalftoneStretch(const TGraphic* graphic, const TRect& source, const TRect& dest);
  int stretchMode_ = BLACKONWHITE;
};
