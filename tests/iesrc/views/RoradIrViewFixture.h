#pragma once
// A frameless image view in a shown form, and a picture whose pixels name their position.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>

#include "iesrc/views/roradirview.h"

// A view without a frame in a shown form, so that the client area is the control.
class ViewOnForm : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<QWidget>();
    form->resize(700, 600);
    view = new TRoradIrView(nullptr, form.get());
    view->SetBorderStyle(bsNone);
    view->setGeometry(0, 0, 400, 300);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 5000));
    QApplication::processEvents();
  }
  // A picture whose pixel (x, y) is blue x & 255, green y & 255, red (x >> 8) * 16 + (y >> 8).
  void LoadPicture(int32_t w, int32_t h) {
    TIEBitmap* b = view->GetImageBitmap();
    b->Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        row[x * 3] = static_cast<uint8_t>(x & 255);
        row[x * 3 + 1] = static_cast<uint8_t>(y & 255);
        row[x * 3 + 2] = static_cast<uint8_t>((x >> 8) * 16 + (y >> 8));
      }
    }
    view->Update();
    QApplication::processEvents();
  }
  std::unique_ptr<QWidget> form;
  TRoradIrView* view = nullptr;
};
