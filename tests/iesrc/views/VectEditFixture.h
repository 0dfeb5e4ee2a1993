#pragma once
// A vector view on a shown form over a white 200 x 150 picture, with its editing state open to the
// tests and mouse events sent to its client area.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstring>
#include <memory>
#include <vector>

#include "iesrc/views/ievect.h"
#include "tests/iesrc/views/RoradIrViewMouse.h"

// Opens the protected editing state to the tests.
class ProbeVect : public TRoradIrVect {
 public:
  using TRoradIrVect::TRoradIrVect;
  bool FastDrawing() const { return fastDrawing_; }
  void SetFastDrawing(bool v) { fastDrawing_ = v; }
  bool MoveResizing() const { return moveResizing_; }
  bool MeasureHintOn() const { return measureHintOn_; }
};

class VectEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<QWidget>();
    form->resize(500, 400);
    view = new ProbeVect(nullptr, form.get());
    view->SetBorderStyle(bsNone);
    view->setGeometry(0, 0, 400, 300);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 5000));
    TIEBitmap* b = view->GetImageBitmap();
    b->Allocate(200, 150, ie24RGB);
    for (int32_t y = 0; y < 150; ++y) std::memset(b->GetScanLine(y), 255, 600);
    view->Update();
    QApplication::processEvents();
    mouse.view = view;
    view->OnNewObject = [this](TObject*, int32_t h) { newObjects.push_back(h); };
  }
  void TearDown() override { TRoradIrView::PrimaryButtonDown = nullptr; }
  // The view point of a bitmap point.
  QPoint V(int32_t bx, int32_t by) { return QPoint(view->BitmapToViewX(bx), view->BitmapToViewY(by)); }
  void Tools(std::initializer_list<TVectToolsItem> items) { view->SetVectTools(TVectTools(items)); }
  int32_t AddBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t kind = vokBox) {
    TVectObject o;
    o.Kind = kind;
    o.X1 = x1, o.Y1 = y1, o.X2 = x2, o.Y2 = y2;
    return view->AddObject(o);
  }
  TVectObject& Obj(int32_t h) { return *view->GetObject(h); }
  void DoubleClick(QPoint p) {
    mouse.Press(p);
    mouse.Release(p);
    mouse.Send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    mouse.Release(p);
  }
  // The front image's pixel as 0xRRGGBB.
  uint32_t Front(QPoint p) {
    const uint8_t* px = view->FrontBitmap()->ScanLine(p.y()) + p.x() * 4;
    return uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
  }

  std::unique_ptr<QWidget> form;
  ProbeVect* view = nullptr;
  ViewMouse mouse;
  std::vector<int32_t> newObjects;
};
