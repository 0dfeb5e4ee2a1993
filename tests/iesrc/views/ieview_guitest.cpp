// TIEView on the screen: the mouse entering and leaving the view fires its events.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <string>
#include <vector>

#include "iesrc/views/ieview.h"

namespace {

class TestView : public TIEView {
 public:
  using TIEView::TIEView;
  TIEBitmap* GetAlphaBitmap() override { return nullptr; }
  bool HasAlpha() override { return false; }
  void RemoveAlpha(bool) override {}
  void SuspendPaint() override {}
  int32_t ResumePaint() override { return 0; }
  int32_t ResumePaintQuietly() override { return 0; }
};

// An earlier test's double click on a widget leaves its button held for QTest's later events and
// for the application (no release follows it); moves with a button held are a drag, which enters
// and leaves nothing. The release goes the way the press came, through a widget.
void ReleaseHeldButtons(QWidget* widget, QPoint at) {
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    if (QGuiApplication::mouseButtons() & button) QTest::mouseRelease(widget, button, Qt::NoModifier, at);
  }
}

TEST(IEViewScreen, MouseEnterAndLeave) {
  QWidget form;
  form.resize(300, 200);
  auto* view = new TestView(nullptr, &form);
  view->setGeometry(100, 60, 120, 80);
  std::vector<std::string> events;
  view->OnMouseEnter = [&](TObject* sender) {
    EXPECT_EQ(sender, static_cast<TComponent*>(view));
    events.push_back("enter");
  };
  view->OnMouseLeave = [&](TObject* sender) {
    EXPECT_EQ(sender, static_cast<TComponent*>(view));
    events.push_back("leave");
  };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 5000));
  QWindow* window = form.windowHandle();
  ASSERT_NE(window, nullptr);

  ReleaseHeldButtons(&form, QPoint(20, 20));
  QTest::mouseMove(window, QPoint(20, 20));
  QApplication::processEvents();
  events.clear();
  QTest::mouseMove(window, QPoint(150, 100));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 3000));
  EXPECT_EQ(events, std::vector<std::string>{"enter"});
  // Moving inside the view fires nothing more.
  QTest::mouseMove(window, QPoint(170, 110));
  QApplication::processEvents();
  EXPECT_EQ(events.size(), 1u);
  QTest::mouseMove(window, QPoint(20, 180));
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 2; }, 3000));
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave"}));
  view->OnMouseEnter = nullptr;
  view->OnMouseLeave = nullptr;
}

}  // namespace
