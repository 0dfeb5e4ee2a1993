// The text kinds of vector objects drawn onto a plain bitmap: labels, texts and memos, checked
// where the geometry of the object puts them.
#include <gtest/gtest.h>

#include <string>

#include "VectTextSheet.h"

namespace {

using namespace vect_text_test;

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
    if (k.align == vtaCentre) {
      EXPECT_NEAR((ink.Left + ink.Right) / 2.0, 10 + 199 / 2.0, 1.5);
    }
    EXPECT_GT(ink.Width(), probe.w / 2);
    if (k.pen == psSolid) {
      EXPECT_GE(sheet.InkCount(Rect(9, 10, 12, 60)), 50) << "the box's left side";
    }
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
