// The measure hint: dragged lengths in units, area and perimeter of the polygon selection, the
// last value standing in for 0, and the client pixels under the box put back on hiding.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/hyieutils_mask.h"
#include "iesrc/views/ievect.h"

namespace {

// The drag-length tool's part: the hint switched on, the press point and the measure asked for.
class MeasureView : public TRoradIrVect {
 public:
  using TRoradIrVect::TRoradIrVect;
  void Measure(bool on, TPoint press, uint32_t tools) {
    measureHintOn_ = on;
    pressPoint_ = press;
    TVectTools t;
    if (tools & 1) t.Include(vtArea);
    if (tools & 2) t.Include(vtPerimeter);
    SetVectTools(t);
  }
};

class MeasureHint : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<QWidget>();
    form->resize(500, 400);
    view = new MeasureView(nullptr, form.get());
    view->SetBorderStyle(bsNone);
    view->setGeometry(0, 0, 400, 300);
    TIEBitmap* b = view->GetImageBitmap();
    b->Allocate(300, 200, ie24RGB);
    for (int32_t y = 0; y < 200; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t i = 0; i < 900; ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 3);
    }
    view->SetCenter(false);
    view->OnMeasureHint = [this](TObject*, const std::string& text, double value) {
      texts.push_back(text);
      values.push_back(value);
    };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 5000));
    view->Update();
    QApplication::processEvents();
  }
  void Inches100Dpi() {
    view->SetDpiX(100);
    view->SetDpiY(100);
    view->SetMUnit(ieuINCHES);
  }
  // A selection outline of bitmap points, separators included, as the base view keeps it.
  void SelectPolygon(const std::vector<TPoint>& points) {
    view->SelectionBase = iesbBitmap;
    for (const TPoint& p : points) view->AddSelectionPoint(p.X, p.Y);
    view->EndSelect();
  }
  std::vector<uint8_t> FrontPixels() {
    TBitmap* f = view->FrontBitmap();
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < f->Height(); ++y) out.insert(out.end(), f->ScanLine(y), f->ScanLine(y) + f->RowLength());
    return out;
  }
  std::unique_ptr<QWidget> form;
  MeasureView* view = nullptr;
  std::vector<std::string> texts;
  std::vector<double> values;
};

constexpr TPoint kSep{SelectionSeparator, SelectionSeparator};

TEST_F(MeasureHint, DraggedLengthCountsBothEndPixelsEitherWay) {
  Inches100Dpi();
  for (int32_t dx : {100, -100}) {
    texts.clear();
    values.clear();
    view->Measure(true, TPoint{150, 100}, 0);
    view->ShowMeasureHint(150 + dx, 100);
    ASSERT_EQ(texts.size(), 1u) << dx;
    EXPECT_EQ(texts[0], "1.01 inches") << dx;
    // 101 pixels across and the one pixel row down, a hundredth of an inch each.
    EXPECT_NEAR(values[0], std::hypot(1.01, 0.01), 1e-12) << dx;
    EXPECT_TRUE(view->MeasureHintShown());
  }
  // A new unit redraws the hint that is up.
  view->SetMUnit(ieuCENTIMETERS);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "2.57 cm");
}

TEST_F(MeasureHint, NothingWhileTheHintIsOff) {
  view->Measure(false, TPoint{0, 0}, 0);
  view->ShowMeasureHint(50, 50);
  EXPECT_TRUE(texts.empty());
  EXPECT_FALSE(view->MeasureHintShown());
}

TEST_F(MeasureHint, ZeroShowsTheLastValue) {
  Inches100Dpi();
  view->Measure(true, TPoint{150, 100}, 0);
  view->ShowMeasureHint(250, 100);
  // No selection: the area is 0, and the last length stands in for it.
  view->Measure(true, TPoint{150, 100}, 1);
  view->ShowMeasureHint(20, 20);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "1.01 inches\xC2\xB2");
  EXPECT_EQ(values[1], values[0]);
  EXPECT_EQ(view->LastMeasure(), values[0]);
}

TEST_F(MeasureHint, OppositeWoundSquaresAddUp) {
  // A 10 x 10 square clockwise, then a 20 x 20 square the other way round.
  SelectPolygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}, kSep, {50, 50}, {50, 70}, {70, 70}, {70, 50}});
  ASSERT_NE(view->GetSelectionPolygon(), nullptr);
  ASSERT_EQ(view->GetSelectionPointCount(), 9);
  EXPECT_DOUBLE_EQ(view->MeasureArea(), 500.0);
  // Both closed: the first by its separator, the last as the drawing has ended.
  EXPECT_DOUBLE_EQ(view->MeasurePerimeter(), 120.0);
  view->SetMUnit(ieuCENTIMETERS);
  view->SetDpiX(254);
  view->SetDpiY(254);
  view->Measure(true, TPoint{0, 0}, 1);
  view->ShowMeasureHint(5, 5);
  view->Measure(true, TPoint{0, 0}, 2);
  view->ShowMeasureHint(5, 5);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "0.05 cm\xC2\xB2");
  EXPECT_EQ(texts[1], "1.20 cm");
}

TEST_F(MeasureHint, AreaOfAMaskWithoutOutlineCountsItsPixels) {
  TIEMask* mask = view->SelectionMask();
  ASSERT_NE(mask, nullptr);
  mask->AllocateBits(300, 200, 1);
  for (int32_t x = 40; x < 47; ++x) mask->SetPixel(x, 30, 1);
  mask->SetPixel(100, 150, 1);
  mask->SyncRect();
  EXPECT_DOUBLE_EQ(view->MeasureArea(), 8.0);
  mask->AllocateBits(300, 200, 8);
  mask->SetPixel(5, 5, 255);
  mask->SyncRect();
  EXPECT_DOUBLE_EQ(view->MeasureArea(), 0.0);
}

TEST_F(MeasureHint, HidingPutsTheClientPixelsBack) {
  const std::vector<uint8_t> before = FrontPixels();
  ASSERT_FALSE(before.empty());
  view->Measure(true, TPoint{10, 10}, 0);
  view->ShowMeasureHint(60, 40);
  EXPECT_NE(FrontPixels(), before);
  const TPoint at = view->MeasureHintPos();
  EXPECT_EQ(at, (TPoint{60, 40}));
  // The hint brush fills the box.
  const uint8_t* p = view->FrontBitmap()->ScanLine(at.Y + 8) + 4 * (at.X + 8);
  EXPECT_EQ((TColor(p[2]) | TColor(p[1]) << 8 | TColor(p[0]) << 16), TColor(0x60FFFF));
  view->HideMeasureHint();
  EXPECT_FALSE(view->MeasureHintShown());
  EXPECT_EQ(FrontPixels(), before);
  // A second hide has nothing left to put back.
  view->HideMeasureHint();
  EXPECT_EQ(FrontPixels(), before);
}

TEST_F(MeasureHint, TheBoxStaysInsideTheClientArea) {
  view->Measure(true, TPoint{0, 0}, 0);
  view->ShowMeasureHint(-30, 10000);
  const TPoint at = view->MeasureHintPos();
  EXPECT_EQ(at.X, 0);
  EXPECT_LT(at.Y, view->viewport()->height());
  EXPECT_GT(at.Y, 200);
  // The last position is the clamped one: a length from (0, 10000) to (0, 0) in pixels.
  view->ShowMeasureHint(-1000000, -1000000);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1], values[0]);
  EXPECT_NEAR(values[0], std::hypot(1.0, 10001.0), 1e-9);
}

TEST_F(MeasureHint, PerimeterFollowsTheMouseWhileThePolygonIsDrawn) {
  view->SetMouseInteract(1u << miSelectPolygon);
  for (TPoint p : {TPoint{10, 10}, TPoint{40, 10}}) {
    view->MouseDown(mbLeft, ssLeft, p.X, p.Y);
    view->MouseUp(mbLeft, 0, p.X, p.Y);
  }
  view->MouseMove(0, 40, 50);
  ASSERT_TRUE(view->PolygonDrawing());
  ASSERT_EQ(view->GetSelectionPointCount(), 2);
  EXPECT_DOUBLE_EQ(view->MeasurePerimeter(), 30.0 + 40.0);
  view->MeasureLiveSegment = false;
  EXPECT_DOUBLE_EQ(view->MeasurePerimeter(), 30.0);
}

}  // namespace
