// The text kinds of vector objects drawn onto a plain bitmap: labels, texts, memos, rulers and
// angles, checked where the geometry of the object puts them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "iesrc/core/iegdiplus.h"
#include "iesrc/views/ievect.h"
#include "platform/rtl/TextCodecs.h"

namespace {

constexpr TColor kWhite = 0xFFFFFF;

// A view whose in-place editing can be pretended.
struct Vect : TRoradIrVect {
  void Edit(int32_t handle) { editedObject_ = handle; }
};

TVectFont MakeFont(int32_t height, int32_t escapement = 0) {
  TVectFont f{};
  const int32_t weight = 400;
  std::memcpy(&f[kVectFontHeight], &height, 4);
  std::memcpy(&f[8], &escapement, 4);
  std::memcpy(&f[kVectFontWeight], &weight, 4);
  std::memcpy(&f[kVectFontFace], "Arial", 5);
  return f;
}

// A white picture with the drawing state of an unzoomed drawing with factor F.
struct Sheet {
  TBitmap target;
  std::unique_ptr<TIECanvas> canvas;
  TRoradIrVect::TVectDrawState s;
  Sheet(int w, int h, bool gdi = false) : target(w, h, pf24bit) {
    canvas = std::make_unique<TIECanvas>(target.Canvas(), gdi, false);
    s.Canvas = canvas.get();
    s.Target = &target;
    s.Zoomed = false;
  }
  void Place(const TVectObject& o, int32_t f = 1) {
    s.F = f;
    s.Zx = s.Zy = f;
    s.X1 = o.X1 * f, s.Y1 = o.Y1 * f, s.X2 = o.X2 * f, s.Y2 = o.Y2 * f;
    s.X2e = (o.X2 + 1) * f, s.Y2e = (o.Y2 + 1) * f;
    s.PenWidth = o.PenWidth;
    canvas->Pen()->SetColor(o.PenColor);
    canvas->Pen()->SetStyle(static_cast<TPenStyle>(o.PenStyle));
    canvas->Pen()->SetWidth(static_cast<float>(o.PenWidth));
    canvas->Brush()->SetColor(o.BrushColor);
    canvas->Brush()->SetStyle(static_cast<TBrushStyle>(o.BrushStyle));
  }
  bool Ink(int x, int y) { return target.PixelColor(x, y) != kWhite; }
  // Box of the changed pixels inside r (Right, Bottom exclusive); empty when none.
  TRect InkBox(TRect r = Rect(0, 0, 1 << 20, 1 << 20)) {
    TRect box{1 << 20, 1 << 20, -1, -1};
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, target.Height()); ++y) {
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, target.Width()); ++x) {
        if (!Ink(x, y)) continue;
        box = Rect(std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1));
      }
    }
    return box.Right < 0 ? Rect(0, 0, 0, 0) : box;
  }
  int InkCount() { return InkCount(Rect(0, 0, target.Width(), target.Height())); }
  int InkCount(const TRect& r) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y) {
      for (int x = r.Left; x < r.Right; ++x) n += Ink(x, y);
    }
    return n;
  }
};

// The text as the canvas alone draws it with the top-left of its cell at (x, y).
struct Reference {
  TBitmap b;
  int w = 0, h = 0;
  Reference(int width, int height, const TFont& font, int x, int y, const std::string& text) : b(width, height, pf24bit) {
    TCanvas* c = b.Canvas();
    c->Font()->Assign(font);
    c->Brush()->SetStyle(bsClear);
    w = c->TextWidth(text);
    h = c->TextHeight(text);
    c->TextOut(x, y, text);
  }
  // Pixels of r that differ from `other`.
  int Differences(TBitmap& other, const TRect& r) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y) {
      for (int x = r.Left; x < r.Right; ++x) n += b.PixelColor(x, y) != other.PixelColor(x, y);
    }
    return n;
  }
};

TFont MeasureFont(int points) {
  TFont f;
  f.SetName("Arial");
  f.SetSize(points);
  f.SetColor(0);
  return f;
}

TEST(VectDrawText, LabelBoxStartsAtTheFirstPointAndLabelRectIsInBitmapPixels) {
  struct Case {
    uint8_t atEnd;
    int32_t f;
  };
  for (const Case k : {Case{0, 1}, Case{1, 1}, Case{0, 2}}) {
    Vect view;
    Sheet sheet(500, 400);
    TVectObject o;
    o.Kind = vokLabelLine;
    o.X1 = 100, o.Y1 = 100, o.X2 = 200, o.Y2 = 150;
    o.Text = "Label";
    o.Font = std::make_unique<TVectFont>(MakeFont(-13));
    o.LabelAtEnd = k.atEnd;
    o.LabelShape = vlsRectangle;
    o.LabelBrushColor = clYellow;
    o.LabelBrushStyle = bsSolid;
    o.FontQuality = vfqDefault;
    sheet.Place(o, k.f);
    view.DrawObjectLabel(o, sheet.s);
    TFont font;
    font.SetName("Arial");
    font.SetHeight(-13 * k.f);
    const Reference ref(10, 10, font, 0, 0, "Label");
    const int tw = ref.w, th = ref.h;
    // The box starts at the first point (in drawing pixels) on the side away from the second.
    const int f = k.f;
    const TRect box = k.atEnd ? Rect(200 * f, 150 * f, 200 * f + tw, 150 * f + th)
                              : Rect(100 * f - tw, 100 * f - th, 100 * f, 100 * f);
    EXPECT_EQ(o.LabelRect, Rect(box.Left / f, box.Top / f, box.Right / f, box.Bottom / f)) << f;
    // Outline on the box's border in the pen colour, ground in the label brush, nothing outside.
    EXPECT_EQ(sheet.target.PixelColor(box.Left, box.Top + th / 2), TColor{0}) << k.f;
    EXPECT_EQ(sheet.target.PixelColor(box.Right - 1, box.Top + 1), TColor{0}) << k.f;
    EXPECT_EQ(sheet.target.PixelColor(box.Left + 1, box.Top + 1), clYellow) << k.f;
    EXPECT_EQ(sheet.InkBox(), box) << k.f;
    int glyphPixels = 0;
    for (int y = box.Top + 1; y < box.Bottom - 1; ++y) {
      for (int x = box.Left + 1; x < box.Right - 1; ++x) glyphPixels += sheet.target.PixelColor(x, y) == TColor{0};
    }
    EXPECT_GT(glyphPixels, 10) << "the text is inside the box";
  }
}

TEST(VectDrawText, GraduatedRulerTicksAndLabels) {
  for (const int f : {1, 2}) {
    Vect view;
    view.SetMUnit(ieuINCHES);
    view.SetDpiX(100);
    view.SetDpiY(100);
    Sheet sheet(400 * f, 200 * f);
    TVectObject o;
    o.Kind = vokRuler;
    o.RulerUnit = ieuINCHES;
    o.RulerStyle = vrsGraduated;
    o.X1 = 20, o.Y1 = 50, o.X2 = 175, o.Y2 = 50;  // 1.55 inches: a tick every 10 bitmap pixels
    sheet.Place(o, f);
    view.DrawObjectRuler(o, sheet.s);
    // The line's row, then the ticks hanging below it: long at whole units, middle at halves,
    // 12, 8 and 6 drawing pixels times the factor, less the end point a line leaves out.
    auto tickLength = [&](int x) {
      int n = 0;
      while (sheet.Ink(x * f, 50 * f + 1 + n)) ++n;
      return n;
    };
    const int lng = 12 * f - 1, mid = 8 * f - 1, sht = 6 * f - 1;
    EXPECT_EQ(tickLength(20), lng) << "starts with a long tick";
    EXPECT_EQ(tickLength(30), sht);
    EXPECT_EQ(tickLength(70), mid) << "tick 5 has the middle length";
    EXPECT_EQ(tickLength(120), lng);
    EXPECT_EQ(tickLength(160), sht);
    EXPECT_EQ(tickLength(170), mid) << "the last tick before the end";
    EXPECT_EQ(tickLength(25), 0);
    EXPECT_EQ(tickLength(174), 0);
    // Labels 0 and 1 centred on their ticks, 2 x text height + 1 below the line and 20 lower.
    const TFont font = MeasureFont(13 * f);
    for (const auto& [x, label] : {std::pair{20 * f, std::string("0")}, std::pair{120 * f, std::string("1")}}) {
      Reference probe(10, 10, font, 0, 0, label);
      const int ay = 50 * f + 2 * probe.h + 1 + 20;
      Reference ref(400 * f, 200 * f, font, x - probe.w / 2, ay - probe.h / 2, label);
      const TRect area = Rect(x - probe.w, ay - probe.h, x + probe.w, ay + probe.h);
      EXPECT_GT(sheet.InkCount(area), 5) << label;
      EXPECT_EQ(ref.Differences(sheet.target, area), 0) << label;
    }
    EXPECT_LE(o.DrawnRect.Left, 20 * f - 15);
    EXPECT_GE(o.DrawnRect.Right, 175 * f);
  }
}

TEST(VectDrawText, RulerOfLengthZeroDrawsNothing) {
  Vect view;
  Sheet sheet(100, 100);
  TVectObject o;
  o.Kind = vokRuler;
  o.X1 = o.X2 = 40, o.Y1 = o.Y2 = 40;
  for (uint8_t style : {vrsGraduated, vrsLabelCentred}) {
    o.RulerStyle = style;
    sheet.Place(o);
    view.DrawObjectRuler(o, sheet.s);
    EXPECT_EQ(sheet.InkCount(), 0);
    EXPECT_EQ(o.DrawnRect, (TRect{2000000000, 2000000000, -2000000000, -2000000000}));
  }
}

TEST(VectDrawText, GraduatedRulerOverAMillionTicksDrawsOnlyItsLine) {
  Vect view;
  view.SetDpiX(100);
  view.SetDpiY(100);
  TVectObject o;
  o.Kind = vokRuler;
  o.RulerStyle = vrsGraduated;
  o.X1 = 10, o.Y1 = 30, o.X2 = 110, o.Y2 = 30;
  // Nanometres: 2.54 hundred million tenths; pixels: a thousand, ten a pixel, still drawn.
  for (uint8_t unit : {ieuNANOMETERS, ieuPIXELS}) {
    Sheet sheet(200, 100);
    o.RulerUnit = unit;
    sheet.Place(o);
    view.DrawObjectRuler(o, sheet.s);
    const TRect ink = sheet.InkBox();
    if (unit == ieuNANOMETERS) {
      EXPECT_EQ(ink, Rect(10, 30, 110, 31));
    } else {
      EXPECT_EQ(ink.Top, 30);
      EXPECT_GT(ink.Bottom, 40);
    }
  }
}

TEST(VectDrawText, LabelledRulerShowsItsLengthAlongTheLine) {
  Vect view;
  Sheet sheet(300, 300);
  TVectObject o;
  o.Kind = vokRuler;
  o.RulerStyle = vrsLabelCentred;
  o.X1 = 50, o.Y1 = 150, o.X2 = 250, o.Y2 = 150;
  view.SetFloatDigits(1);
  sheet.Place(o);
  view.DrawObjectRuler(o, sheet.s);
  // End ticks across both ends, the text "200.0 pixels" centred above the line.
  EXPECT_TRUE(sheet.Ink(50, 142) && sheet.Ink(50, 158) && sheet.Ink(250, 142) && sheet.Ink(250, 158));
  const TFont font = MeasureFont(13);
  Reference probe(10, 10, font, 0, 0, "200.0 pixels");
  Reference ref(300, 300, font, 150 - probe.w / 2, 150 - probe.h, "200.0 pixels");
  EXPECT_EQ(ref.Differences(sheet.target, Rect(60, 100, 240, 149)), 0);
  // Upright: drawn from right to left the text still reads left to right.
  Sheet back(300, 300);
  std::swap(o.X1, o.X2);
  back.Place(o);
  view.DrawObjectRuler(o, back.s);
  EXPECT_EQ(ref.Differences(back.target, Rect(60, 100, 240, 149)), 0);
}

TEST(VectDrawText, ReflexAngleShowsItsSupplementToThreeSixty) {
  struct Case {
    bool reflex;
    const char* shown;
  };
  for (const Case k : {Case{true, "90.00"}, Case{false, "270.00"}}) {
    Vect view;
    view.ReflexAngles = k.reflex;
    view.SetFloatDigits(2);
    Sheet sheet(250, 200);
    TVectObject o;
    o.Kind = vokAngle;
    // First arm to the left, third arm down: a clockwise turn, 270 degrees.
    o.AnglePoints = {Point(70, 100), Point(100, 100), Point(100, 130)};
    sheet.Place(o);
    view.DrawObjectAngle(o, sheet.s);
    const std::string text = std::string(k.shown) + AnsiToUtf8("\xB0");
    Reference ref(250, 200, MeasureFont(13), 100, 100, text);
    // The text's top-left at the vertex, right of the third arm (column 100) and the arc.
    const TRect area = Rect(108, 100, 100 + ref.w + 4, 100 + ref.h);
    EXPECT_GT(sheet.InkCount(area), 20) << k.shown;
    EXPECT_EQ(ref.Differences(sheet.target, area), 0) << k.shown;
    // The arc of radius 7 round the vertex: in the lower left quadrant for the shown 90 degrees,
    // round the other three for 270.
    const int lowerLeft = sheet.InkCount(Rect(92, 101, 100, 109));
    const int upperLeft = sheet.InkCount(Rect(92, 92, 100, 100));
    if (k.reflex) {
      EXPECT_GT(lowerLeft, 3);
      EXPECT_EQ(upperLeft, 0);
    } else {
      EXPECT_LE(lowerLeft, 1);
      EXPECT_GT(upperLeft, 3);
    }
  }
}

TEST(VectDrawText, AngleWithAZeroArmOrStraightArmsHasAValue) {
  struct Case {
    std::array<TPoint, 3> points;
    const char* shown;
  };
  for (const Case& k : {Case{{Point(100, 100), Point(100, 100), Point(150, 100)}, "0.00"},
                        Case{{Point(100, 100), Point(100, 100), Point(100, 100)}, "0.00"},
                        Case{{Point(0, 0), Point(1000, 1), Point(2000, 2)}, "180.00"},
                        // Folded arms whose cosine comes out as 1 plus a rounding step.
                        Case{{Point(99, 98), Point(100, 100), Point(97, 94)}, "0.00"}}) {
    Vect view;
    Sheet sheet(2100, 200);
    TVectObject o;
    o.Kind = vokAngle;
    o.AnglePoints = k.points;
    sheet.Place(o);
    view.DrawObjectAngle(o, sheet.s);
    const TPoint v = k.points[1];
    const std::string text = std::string(k.shown) + AnsiToUtf8("\xB0");
    Reference ref(2100, 200, MeasureFont(13), v.X, v.Y, text);
    const TRect area = Rect(v.X + 1, v.Y + 2, v.X + ref.w + 4, v.Y + ref.h);
    EXPECT_EQ(ref.Differences(sheet.target, area), 0) << k.shown;
    if (k.points[0] == k.points[1]) {
      // No arc: nothing left of or above the vertex.
      EXPECT_EQ(sheet.InkCount(Rect(0, 0, 100, 200)), 0);
      EXPECT_EQ(sheet.InkCount(Rect(0, 0, 2100, 100)), 0);
    }
  }
  // An angle without its first point draws nothing.
  Vect view;
  Sheet sheet(100, 100);
  TVectObject o;
  o.Kind = vokAngle;
  o.AnglePoints[1] = Point(10, 10);
  sheet.Place(o);
  view.DrawObjectAngle(o, sheet.s);
  EXPECT_EQ(sheet.InkCount(), 0);
}

TEST(VectDrawText, MeasuresAskForTheGreekCharacterSetOnAGreekSystem) {
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  for (const auto& [locale, charset] : {std::pair{"el_GR.UTF-8", 161}, std::pair{"en_GB.UTF-8", 1}}) {
    setenv("LC_ALL", locale, 1);
    Vect view;
    Sheet sheet(100, 100);
    TVectObject o;
    o.Kind = vokRuler;
    o.X1 = 10, o.Y1 = 10, o.X2 = 90, o.Y2 = 10;
    sheet.Place(o);
    view.DrawObjectRuler(o, sheet.s);
    EXPECT_EQ(sheet.target.Canvas()->Font()->Charset(), charset) << locale;
  }
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
}

TEST(VectDrawText, FontHeightZeroFillsTheBoxHeight) {
  for (int32_t height : {0, -13}) {
    Vect view;
    Sheet sheet(300, 200);
    TVectObject o;
    o.Kind = vokText;
    o.X1 = 20, o.Y1 = 20, o.X2 = 279, o.Y2 = 119;
    o.Text = "Hg";
    o.PenStyle = psClear;
    o.Font = std::make_unique<TVectFont>(MakeFont(height));
    sheet.Place(o);
    view.DrawObjectText(o, sheet.s);
    const TRect ink = sheet.InkBox();
    EXPECT_GE(ink.Top, 20);
    EXPECT_LE(ink.Bottom, 120);
    if (height == 0) {
      // From the top of H to the foot of g is most of the cell.
      EXPECT_GE(ink.Height(), 75) << "ink " << ink.Top << ".." << ink.Bottom;
    } else {
      EXPECT_LE(ink.Height(), 20);
      // Centred vertically in the box.
      EXPECT_NEAR((ink.Top + ink.Bottom) / 2.0, 70, 4);
    }
    EXPECT_EQ(o.DrawnRect, Rect(20, 20, 280, 120));
  }
}

TEST(VectDrawText, PlainTextAlignmentsAndThePenTerm) {
  struct Case {
    uint8_t align;
    uint8_t pen;
  };
  for (const Case k : {Case{vtaLeft, psClear}, Case{vtaLeft, psSolid}, Case{vtaRight, psSolid}, Case{vtaCentre, psClear}}) {
    Vect view;
    Sheet sheet(300, 100);
    TVectObject o;
    o.Kind = vokText;
    o.X1 = 10, o.Y1 = 10, o.X2 = 209, o.Y2 = 59;
    o.Text = "IIII";
    o.FontQuality = vfqDefault;
    o.TextAlign = k.align;
    o.PenStyle = k.pen;
    o.PenWidth = 2;
    o.Font = std::make_unique<TVectFont>(MakeFont(-20));
    sheet.Place(o);
    view.DrawObjectText(o, sheet.s);
    // Inside the outline of the wide pen, when there is one.
    const int rim = k.pen == psSolid ? 2 : 0;
    const TRect ink = sheet.InkBox(Rect(10 + rim, 14, 210 - rim, 56));
    TFont font;
    font.SetName("Arial");
    font.SetHeight(-20);
    Reference probe(10, 10, font, 0, 0, "IIII");
    const int penTerm = k.pen == psSolid ? 3 : 0;  // Round(Zx x (PenWidth + 1))
    // The cell starts (ends) at the offset; the glyphs' side bearings are a pixel or two.
    if (k.align == vtaLeft) {
      EXPECT_GE(ink.Left, 10 + penTerm);
      EXPECT_LE(ink.Left, 10 + penTerm + 3);
    }
    if (k.align == vtaRight) {
      EXPECT_LE(ink.Right, 209 - penTerm);
      EXPECT_GE(ink.Right, 209 - penTerm - 3);
    }
    if (k.align == vtaCentre) EXPECT_NEAR((ink.Left + ink.Right) / 2.0, 10 + 199 / 2.0, 1.5);
    EXPECT_GT(ink.Width(), probe.w / 2);
    if (k.pen == psSolid) EXPECT_GE(sheet.InkCount(Rect(9, 10, 12, 60)), 50) << "the box's left side";
  }
}

TEST(VectDrawText, TextOnAPath) {
  Vect view;
  TVectObject o;
  o.Kind = vokText;
  o.X1 = 20, o.Y1 = 20, o.X2 = 320, o.Y2 = 220;
  o.Font = std::make_unique<TVectFont>(MakeFont(-20));
  o.CurvePoints = {{0.0, 0.5}, {1.0, 0.5}};
  o.FontQuality = vfqDefault;
  {
    // An empty text has no glyphs to spread over the path.
    Sheet sheet(400, 300);
    o.Text.clear();
    sheet.Place(o);
    view.DrawObjectText(o, sheet.s);
    EXPECT_EQ(sheet.InkCount(), 0);
    EXPECT_EQ(o.DrawnRect, (TRect{2000000000, 2000000000, -2000000000, -2000000000}));
  }
  {
    // Three glyphs a hundred pixels apart on the baseline y = 120, each centred on its point.
    Sheet sheet(400, 300);
    o.Text = "HHH";
    sheet.Place(o);
    view.DrawObjectText(o, sheet.s);
    for (int x : {20, 120, 220}) {
      const TRect ink = sheet.InkBox(Rect(x - 40, 0, x + 40, 300));
      EXPECT_EQ(ink.Bottom, 120) << x;
      EXPECT_NEAR((ink.Left + ink.Right) / 2.0, x, 1.5) << x;
      EXPECT_LE(o.DrawnRect.Left, ink.Left);
      EXPECT_LE(o.DrawnRect.Top, ink.Top);
      EXPECT_GE(o.DrawnRect.Bottom, ink.Bottom);
    }
    EXPECT_EQ(sheet.InkCount(Rect(260, 0, 400, 300)), 0);
  }
  {
    // Downwards the glyphs turn to read down the page.
    Sheet sheet(400, 300);
    o.Text = "WWW";
    o.CurvePoints = {{0.5, 0.0}, {0.5, 1.0}};
    sheet.Place(o);
    view.DrawObjectText(o, sheet.s);
    const TRect ink = sheet.InkBox(Rect(0, 0, 400, 110));
    EXPECT_GT(ink.Height(), ink.Width());
    // Turned clockwise, the glyphs stand on the path with their tops to the right.
    EXPECT_GE(ink.Left, 169);
  }
}

TEST(VectDrawText, EditedTextShowsOnlyItsOutlineAndEditedMemoNothing) {
  Vect view;
  TVectObject o;
  o.X1 = 10, o.Y1 = 10, o.X2 = 50, o.Y2 = 30;
  o.Text = "edited";
  o.BrushStyle = bsSolid;
  o.BrushColor = clRed;
  view.Edit(4);
  Sheet sheet(100, 100);
  sheet.s.Handle = 4;
  sheet.Place(o);
  o.Kind = vokText;
  view.DrawObjectText(o, sheet.s);
  EXPECT_EQ(sheet.InkBox(), Rect(9, 9, 51, 31));
  EXPECT_EQ(sheet.InkCount(Rect(10, 10, 50, 30)), 0);
  Sheet memo(100, 100);
  memo.s.Handle = 4;
  memo.Place(o);
  o.Kind = vokMemo;
  view.DrawObjectMemo(o, memo.s);
  EXPECT_EQ(memo.InkCount(), 0);
}

TEST(VectDrawText, DrawnMemoEqualsTheControlsOwnPainting) {
  const std::string text = "Two lines\nof memo text";
  Vect view;
  Sheet sheet(200, 120, true);
  TVectObject o;
  o.Kind = vokMemo;
  o.X1 = 10, o.Y1 = 20, o.X2 = 129, o.Y2 = 79;
  o.Text = text;
  o.Font = std::make_unique<TVectFont>(MakeFont(-16));
  o.PenColor = clNavy;
  o.BrushColor = 0xE0FFFF;
  o.BrushStyle = bsSolid;
  o.MemoBorderColor = clBlue;
  o.MemoBorderStyle = psSolid;
  o.MarginLeft = 5;
  sheet.Place(o);
  view.DrawObjectMemo(o, sheet.s);
  EXPECT_EQ(o.Text, text) << "the text comes back";
  EXPECT_EQ(o.CharFormatIndex.size(), text.size());

  TIETextControl c;
  c.resize(120, 60);
  c.Font()->SetName("Arial");
  c.Font()->SetHeight(-16);
  c.Font()->SetColor(clNavy);
  c.BackBrush()->SetColor(0xE0FFFF);
  c.BackBrush()->SetStyle(bsSolid);
  c.BoxBrush()->SetColor(0xE0FFFF);
  c.BoxBrush()->SetStyle(bsSolid);
  c.BorderPen()->SetColor(clBlue);
  c.MarginLeft = 5;
  c.SetText(text);
  c.Prepare();
  c.SetUniformFormat(true);
  c.Paint();
  TBitmap* own = c.OffscreenBitmap();
  ASSERT_EQ(own->Width(), 120);
  int differences = 0, inked = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 120; ++x) {
      differences += own->PixelColor(x, y) != sheet.target.PixelColor(10 + x, 20 + y);
      inked += own->PixelColor(x, y) == clNavy;
    }
  }
  EXPECT_GT(inked, 50);
  EXPECT_EQ(differences, 0);
  // Nothing outside the box.
  EXPECT_EQ(sheet.InkCount(Rect(0, 0, 200, 20)) + sheet.InkCount(Rect(0, 80, 200, 120)), 0);
  EXPECT_EQ(o.DrawnRect, Rect(10, 20, 130, 80));
}

}  // namespace
