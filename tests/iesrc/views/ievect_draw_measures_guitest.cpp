// Rulers and angles drawn onto a plain bitmap: ticks, labels, lengths and angle values, checked
// where the geometry of the object puts them.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "VectTextSheet.h"
#include "platform/rtl/TextCodecs.h"

namespace {

using namespace vect_text_test;

TEST(VectDrawMeasures, GraduatedRulerTicksAndLabels) {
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

TEST(VectDrawMeasures, RulerOfLengthZeroDrawsNothing) {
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

TEST(VectDrawMeasures, GraduatedRulerOverAMillionTicksDrawsOnlyItsLine) {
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

TEST(VectDrawMeasures, LabelledRulerShowsItsLengthAlongTheLine) {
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

TEST(VectDrawMeasures, TurnedRulerTextsStayInsideTheDrawnRect) {
  struct Case {
    TPoint a, b;
    uint8_t style;
  };
  for (const Case& k : {Case{Point(50, 250), Point(250, 50), vrsLabelAtEnd}, Case{Point(250, 50), Point(50, 250), vrsLabelAtStart},
                        Case{Point(150, 40), Point(160, 260), vrsLabelCentred}, Case{Point(260, 200), Point(40, 120), vrsLabelAtEnd}}) {
    Vect view;
    Sheet sheet(300, 300);
    TVectObject o;
    o.Kind = vokRuler;
    o.RulerStyle = k.style;
    o.X1 = k.a.X, o.Y1 = k.a.Y, o.X2 = k.b.X, o.Y2 = k.b.Y;
    sheet.Place(o);
    view.DrawObjectRuler(o, sheet.s);
    const TRect ink = sheet.InkBox();
    const TRect& d = o.DrawnRect;
    EXPECT_GT(sheet.InkCount(), 150) << k.a.X;
    EXPECT_LE(d.Left, ink.Left) << k.a.X;
    EXPECT_LE(d.Top, ink.Top) << k.a.X;
    EXPECT_GE(d.Right, ink.Right - 1) << k.a.X;
    EXPECT_GE(d.Bottom, ink.Bottom - 1) << k.a.X;
  }
}

TEST(VectDrawMeasures, ReflexAngleShowsItsSupplementToThreeSixty) {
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

TEST(VectDrawMeasures, AngleWithAZeroArmOrStraightArmsHasAValue) {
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

TEST(VectDrawMeasures, MeasuresAskForTheGreekCharacterSetOnAGreekSystem) {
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

}  // namespace
