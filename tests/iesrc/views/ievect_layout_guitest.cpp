// A vector view in a window as a program holds one, pictures loaded from files: the scroll bars and
// the client area are settled before a zoom or load call returns, also when both bars go at once;
// a transition started after such a change plays its frames; at the end of the scroll range the
// screen shows the file's last column and row whole at every zoom.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ViewScrollBars.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/views/ievect.h"
#include "platform/rtl/TickCount.h"

namespace {

// A picture whose pixel (x, y) is blue x & 255, green y & 255, red (x >> 8) * 16 + (y >> 8),
// written by Qt's own PNG writer.
std::string WritePicture(const QTemporaryDir& dir, const char* name, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) row[x] = qRgb((x >> 8) * 16 + (y >> 8), y & 255, x & 255);
  }
  const QString path = dir.filePath(name);
  EXPECT_TRUE(image.save(path, "PNG"));
  return path.toStdString();
}

class VectWindow : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    big = WritePicture(dir, "big.png", 2000, 1072);
    small = WritePicture(dir, "small.png", 300, 200);
    form = std::make_unique<QWidget>();
    form->resize(1000, 800);
    view = new TRoradIrVect(nullptr, form.get());
    view->SetBorderStyle(bsSingle);
    view->setGeometry(0, 0, 800, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 5000));
    QApplication::processEvents();
  }
  void TearDown() override { SetTickCountSource(nullptr); }
  void Load(const std::string& file) { view->GetIO()->LoadFromFile(file); }
  void LoadBigAt100() {
    Load(big);
    view->SetZoom(100);
    ASSERT_EQ(view->ImageWidth(), 2000);
    ASSERT_TRUE(HBarOnScreen(view));
    ASSERT_TRUE(VBarOnScreen(view));
  }
  // No bar on screen or in the view's flags, the whole client area for the picture, no range.
  void ExpectNoBar(const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_FALSE(HBarOnScreen(view));
    EXPECT_FALSE(VBarOnScreen(view));
    EXPECT_FALSE(view->HScrollShown());
    EXPECT_FALSE(view->VScrollShown());
    const QSize bare = BareClientOf(view);
    EXPECT_EQ(view->viewport()->size(), bare);
    EXPECT_EQ(view->ExtentX(), bare.width());
    EXPECT_EQ(view->ExtentY(), bare.height());
    int32_t mx = -1, my = -1;
    view->MaxViewOrigin(mx, my);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 0);
    ExpectBarsFollowPicture(view, where);
  }

  QTemporaryDir dir;
  std::string big, small;
  std::unique_ptr<QWidget> form;
  TRoradIrVect* view = nullptr;
};

// Each change takes both bars away at once; what the screen shows is settled when the call returns,
// with no turn of the event loop, and stays so after one.
TEST_F(VectWindow, BothBarsGoWithinTheCall) {
  struct Case {
    const char* name;
    std::function<void(VectWindow&)> before, change;
  };
  const std::vector<Case> cases = {
      {"100 % then Fit", [](VectWindow& t) { t.LoadBigAt100(); }, [](VectWindow& t) { t.view->FitToWindow(); }},
      {"100 % then 25 %", [](VectWindow& t) { t.LoadBigAt100(); }, [](VectWindow& t) { t.view->SetZoom(25); }},
      {"a smaller picture", [](VectWindow& t) { t.LoadBigAt100(); }, [](VectWindow& t) { t.Load(t.small); }},
      {"a big picture then Fit",
       [](VectWindow& t) {
         t.Load(t.small);
         t.view->SetZoom(100);
         QApplication::processEvents();
         t.Load(t.big);
         ASSERT_TRUE(HBarOnScreen(t.view));
         ASSERT_TRUE(VBarOnScreen(t.view));
       },
       [](VectWindow& t) { t.view->FitToWindow(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before(*this);
    QApplication::processEvents();
    ASSERT_TRUE(HBarOnScreen(view));
    c.change(*this);
    ExpectNoBar("right after the call");
    QApplication::processEvents();
    ExpectNoBar("after the event loop");
  }
}

// A transition started right after the load and a Fit that takes both bars away plays its frames
// and ends when its time is up, not at once.
TEST_F(VectWindow, TransitionAfterLoadAndFitRunsItsFrames) {
  uint32_t now = 1000;
  SetTickCountSource([&now] { return now; });
  for (uint8_t effect : {uint8_t{1}, uint8_t{31}}) {
    SCOPED_TRACE(int(effect));
    view->SetZoom(100);
    Load(big);
    view->FitToWindow();
    const int w = view->ExtentX(), h = view->ExtentY();
    TBitmap source(w, h, pf24bit), target(w, h, pf24bit);
    source.Canvas()->Brush()->SetColor(clRed);
    source.Canvas()->FillRect(Rect(0, 0, w, h));
    target.Canvas()->Brush()->SetColor(clBlue);
    target.Canvas()->FillRect(Rect(0, 0, w, h));
    int steps = 0, stops = 0;
    view->SetOnTransitionStep([&steps](TObject*, int32_t) { ++steps; });
    view->SetOnTransitionStop([&stops](TObject*) { ++stops; });
    view->Transition()->Run(&source, &target, effect, 1000, 0, true);
    // With the clock held the transition can only be ended by something else than its time.
    QElapsedTimer clock;
    clock.start();
    while (steps < 5 && view->Transition()->Running && clock.elapsed() < 5000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(view->Transition()->Running);
    EXPECT_GE(steps, 5);
    EXPECT_EQ(stops, 0);
    // Half the time: half of the picture is the target's.
    now += 500;
    const int before = steps;
    clock.restart();
    while (steps < before + 2 && view->Transition()->Running && clock.elapsed() < 5000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(view->Transition()->Running);
    now += 600;
    clock.restart();
    while (view->Transition()->Running && clock.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(view->Transition()->Running);
    EXPECT_EQ(stops, 1);
    view->SetOnTransitionStep(nullptr);
    view->SetOnTransitionStop(nullptr);
    QApplication::processEvents();
  }
}

// Scrolled to the end, the screen shows the file's pixels as the zoom places them: the last column
// and row end whole at the client area's edge and no background shows, at every zoom.
TEST_F(VectWindow, EndOfTheRangeShowsTheLastColumnAndRowWhole) {
  const QImage file(QString::fromStdString(big));
  ASSERT_EQ(file.width(), 2000);
  Load(big);
  for (int zoom : {100, 150, 200, 300, 400, 800}) {
    SCOPED_TRACE(zoom);
    view->SetZoom(zoom);
    view->ScrollHorizontal(1, 0);
    view->ScrollVertical(1, 0);
    QApplication::processEvents();
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int ex = view->ExtentX(), ey = view->ExtentY();
    ASSERT_EQ(shot.size(), QSize(ex, ey));
    // The zoomed picture spans ceil(size x zoom / 100) view pixels, view pixel v showing column
    // floor(v x 100 / zoom); the end of the range puts its last pixel at the client's edge.
    const int64_t spanX = (int64_t{2000} * zoom + 99) / 100, spanY = (int64_t{1072} * zoom + 99) / 100;
    const int64_t originX = spanX - ex, originY = spanY - ey;
    int bad = 0;
    for (int y = 0; y < ey && bad < 5; ++y) {
      const int row = static_cast<int>((originY + y) * 100 / zoom);
      for (int x = 0; x < ex && bad < 5; ++x) {
        const int column = static_cast<int>((originX + x) * 100 / zoom);
        const QRgb want = file.pixel(column, row), got = shot.pixel(x, y);
        if (want != got) {
          ++bad;
          ADD_FAILURE() << "client (" << x << ", " << y << ") shows " << std::hex << qRed(got) << " " << qGreen(got)
                        << " " << qBlue(got) << ", the file's (" << std::dec << column << ", " << row << ") is "
                        << std::hex << qRed(want) << " " << qGreen(want) << " " << qBlue(want);
        }
      }
    }
    // The last column and row fill as many client pixels as the zoom gives each.
    const int whole = zoom / 100 + (zoom % 100 ? 1 : 0);
    int lastColumn = 0, lastRow = 0;
    for (int x = ex - 1; x >= 0 && shot.pixel(x, 0) == shot.pixel(ex - 1, 0); --x) ++lastColumn;
    for (int y = ey - 1; y >= 0 && shot.pixel(0, y) == shot.pixel(0, ey - 1); --y) ++lastRow;
    if (zoom % 100 == 0) {
      EXPECT_EQ(lastColumn, whole);
      EXPECT_EQ(lastRow, whole);
    } else {
      EXPECT_GE(lastColumn, 1);
      EXPECT_LE(lastColumn, whole);
    }
    view->ScrollHorizontal(2, 0);
    view->ScrollVertical(2, 0);
  }
}

}  // namespace
