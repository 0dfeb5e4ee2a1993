// The palette dialog on a real display (pixels read back from the widget, mouse and keys sent as
// events), and the window and scroll-bar helpers on Qt's own widgets.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <array>
#include <functional>

#include "iesrc/proc/roradirproc.h"
#include "iesrc/views/hyieutils_dialogs.h"

namespace {

// Entry i holds i, 255 - i and i * 7 cut to a byte, so neighbouring entries differ in every
// channel and can be told apart in pixels; for 66 that is 66, 189 and 206 (462 - 256).
std::array<TIEColorTriple, 256> Palette() {
  std::array<TIEColorTriple, 256> p{};
  for (int i = 0; i < 256; ++i) {
    p[i] = TIEColorTriple{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
  }
  return p;
}

// The move carries no button and is sent straight to the widget, so the dialog's selection follows
// this point before the call returns.
void Move(QWidget* w, int x, int y) {
  QMouseEvent e(QEvent::MouseMove, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The release reports no button still held, as a real release does, so the pair reads as one
// finished left click.
void Click(QWidget* w, int x, int y) {
  const QPointF p(x, y), g = w->mapToGlobal(p);
  QMouseEvent press(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// Runs `act` once the dialog's modal loop is up; a dialog still open after 10 s is closed.
bool ExecuteWith(TRoradIrPaletteDialog& dialog, const std::function<void()>& act) {
  // A zero-delay timer fires only once an event loop runs, here the modal loop inside Execute, so
  // `act` runs while the dialog is open; the 10 s timer ends a test whose actions never close it.
  QTimer::singleShot(0, &dialog, act);
  QTimer::singleShot(10000, &dialog, [&dialog] { dialog.done(-1); });
  return dialog.Execute();
}

// Grabbed pixels are QRgb, so palette colours are converted channel by channel before comparing.
QRgb Rgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

TEST(PaletteDialog, Form) {
  TRoradIrPaletteDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Palette");
  EXPECT_EQ(dialog.size(), QSize(520, 199));
  EXPECT_EQ(dialog.CancelButton->text(), "&Cancel");
  EXPECT_EQ(dialog.CancelButton->pos(), QPoint(4, 136));
  EXPECT_EQ(dialog.Selected(), -1);
  dialog.CancelButton->setText("Parameters preview");
  EXPECT_EQ(dialog.CancelButton->text(), "Parameters preview");
}

TEST(PaletteDialog, SwatchesAndSelection) {
  const auto palette = Palette();
  TRoradIrPaletteDialog dialog;
  dialog.SetPalette(palette.data(), 256);
  dialog.show();
  // Swatches are drawn in 16-pixel cells, 32 to a row (swatch 32 has its outline at
  // (1,17)-(15,31)); (17,1) lands on row 0 column 1 and (1,17) on row 1 column 0.
  Move(&dialog, 17, 1);
  EXPECT_EQ(dialog.Selected(), 1);
  Move(&dialog, 1, 17);
  EXPECT_EQ(dialog.Selected(), 32);
  Move(&dialog, 515, 17);  // the right margin: a column of 32 is no swatch
  EXPECT_EQ(dialog.Selected(), 32);
  Move(&dialog, 512, 17);  // column 31, the last one
  EXPECT_EQ(dialog.Selected(), 63);
  // Hovering swatch 32 again makes it the selected one in the grab below.
  Move(&dialog, 1, 17);

  // Converted to RGB32 so pixel() gives values that compare directly with qRgb.
  const QImage image = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_GE(image.width(), 513);
  // Swatch 32 (row 1, column 0) selected: black outline on (1,17)-(15,31), fill inside.
  const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
  EXPECT_EQ(image.pixel(1, 17), black);
  EXPECT_EQ(image.pixel(15, 31), black);
  EXPECT_EQ(image.pixel(8, 17), black);
  EXPECT_EQ(image.pixel(2, 18), Rgb(TripleToColor(palette[32])));
  EXPECT_EQ(image.pixel(14, 30), Rgb(TripleToColor(palette[32])));
  // Swatch 33 beside it: white outline.
  EXPECT_EQ(image.pixel(17, 17), white);
  EXPECT_EQ(image.pixel(31, 31), white);
  EXPECT_EQ(image.pixel(24, 24), Rgb(TripleToColor(palette[33])));
  // The last swatch, 255: row 7, column 31.
  EXPECT_EQ(image.pixel(16 * 31 + 1, 16 * 7 + 1), white);
  EXPECT_EQ(image.pixel(16 * 31 + 8, 16 * 7 + 8), Rgb(TripleToColor(palette[255])));

  // With 200 entries, row 7 column 31 is no entry: the selection stays.
  dialog.SetPalette(palette.data(), 200);
  Move(&dialog, 16 * 31 + 8, 16 * 7 + 8);
  EXPECT_EQ(dialog.Selected(), 32);
  dialog.hide();
}

TEST(PaletteDialog, ClickChoosesTheSelectedColour) {
  const auto palette = Palette();
  TRoradIrPaletteDialog dialog;
  dialog.SetPalette(palette.data(), 256);
  // A click before any swatch is selected changes nothing; the one after closes with OK.
  bool openAfterFirstClick = false;
  // No Move precedes the first click, so nothing is selected yet and the click must leave the
  // dialog open.
  const bool ok = ExecuteWith(dialog, [&] {
    Click(&dialog, 40, 40);
    openAfterFirstClick = dialog.isVisible();
    // Row 2, column 2 gives 2 * 32 + 2 = 66.
    Move(&dialog, 40, 40);  // column 2, row 2: entry 66
    Click(&dialog, 40, 40);
  });
  EXPECT_TRUE(openAfterFirstClick);
  EXPECT_TRUE(ok);
  EXPECT_EQ(dialog.Color(), TripleToColor(palette[66]));
  // This fixes the channel order: entry 66 becomes RGB(206, 189, 66), so the triple's third byte
  // is red and its first is blue.
  EXPECT_EQ(dialog.Color(), RGB(static_cast<uint8_t>(66 * 7), 255 - 66, 66));
}

TEST(PaletteDialog, EscapeAndCancelKeepTheColour) {
  const auto palette = Palette();
  TRoradIrPaletteDialog dialog;
  dialog.SetPalette(palette.data(), 256);
  ASSERT_TRUE(ExecuteWith(dialog, [&] {
    Move(&dialog, 8, 8);
    Click(&dialog, 8, 8);
  }));
  const TColor chosen = dialog.Color();
  EXPECT_EQ(chosen, TripleToColor(palette[0]));
  // The hover onto entry 1 must not count once Escape closes the dialog.
  EXPECT_FALSE(ExecuteWith(dialog, [&] {
    Move(&dialog, 24, 8);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
  }));
  EXPECT_EQ(dialog.Color(), chosen);
  EXPECT_FALSE(ExecuteWith(dialog, [&] { dialog.CancelButton->click(); }));
  EXPECT_EQ(dialog.Color(), chosen);
}

TEST(ScrollHelpers, RangeAndPageAsTheSystemCountsThem) {
  QScrollBar bar(Qt::Horizontal);
  // The range is inclusive with the page inside it, as the system counts it: Qt's maximum is 65535
  // - 100 + 1, and position 70000 clamps to that maximum.
  SetScrollRangeEx(&bar, SB_CTL, 0, 65535, true, false);
  SetScrollPageEx(&bar, SB_CTL, 100, true, false);
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 65436);  // 65535 - 100 + 1
  EXPECT_EQ(bar.pageStep(), 100);
  SetScrollPosEx(&bar, SB_CTL, 70000, true, true);
  EXPECT_EQ(bar.value(), 65436);
  // The other order gives the same.
  QScrollBar other(Qt::Vertical);
  // The page is set first, so it has to be kept and applied when the range comes later.
  SetScrollPageEx(&other, SB_CTL, 100, false, false);
  SetScrollRangeEx(&other, SB_CTL, 0, 65535, false, false);
  EXPECT_EQ(other.maximum(), 65436);
  // All at once; a page beyond the range fills it.
  TScrollInfo info;
  info.fMask = SIF_ALL;
  info.nMin = 10;
  info.nMax = 50;
  info.nPage = 100;
  info.nPos = 30;
  EXPECT_EQ(SetScrollInfoEx(&bar, SB_CTL, info, true, false), 10);
  EXPECT_EQ(bar.minimum(), 10);
  EXPECT_EQ(bar.maximum(), 10);
  EXPECT_EQ(bar.pageStep(), 41);
  EXPECT_EQ(SetScrollInfoEx(nullptr, SB_CTL, info, true, false), 0);
  EXPECT_EQ(SetScrollInfoEx(&bar, SB_HORZ, info, true, false), 0);  // a bare bar has no bars of its own
}

TEST(ScrollHelpers, BarsOfAScrollAreaEnableAndShow) {
  QScrollArea area;
  // A scroll area yields its own two bars and none for SB_CTL; a plain widget yields a QScrollBar
  // child of the matching orientation.
  EXPECT_EQ(ScrollBarOf(&area, SB_HORZ), area.horizontalScrollBar());
  EXPECT_EQ(ScrollBarOf(&area, SB_VERT), area.verticalScrollBar());
  EXPECT_EQ(ScrollBarOf(&area, SB_CTL), nullptr);
  QWidget plain;
  auto* own = new QScrollBar(Qt::Vertical, &plain);
  EXPECT_EQ(ScrollBarOf(&plain, SB_VERT), own);
  EXPECT_EQ(ScrollBarOf(&plain, SB_HORZ), nullptr);

  // Disabling both arrows disables the bar; disabling one arrow leaves it enabled, and a widget
  // without the bar reports false.
  EXPECT_TRUE(EnableScrollBarEx(&area, SB_BOTH, ESB_DISABLE_BOTH, false));
  EXPECT_FALSE(area.horizontalScrollBar()->isEnabled());
  EXPECT_FALSE(area.verticalScrollBar()->isEnabled());
  EXPECT_TRUE(EnableScrollBarEx(&area, SB_VERT, ESB_DISABLE_LTUP, false));  // one arrow: the bar stays usable
  EXPECT_TRUE(area.verticalScrollBar()->isEnabled());
  EXPECT_FALSE(EnableScrollBarEx(&plain, SB_HORZ, ESB_ENABLE_BOTH, false));

  // On a scroll area showing and hiding work through the bar policy; on a bare bar with SB_CTL the
  // bar itself is hidden.
  EXPECT_TRUE(ShowScrollBarEx(&area, SB_HORZ, false, false));
  EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(ShowScrollBarEx(&area, SB_BOTH, true, false));
  EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(ShowScrollBarEx(own, SB_CTL, false, false));
  EXPECT_TRUE(own->isHidden());
}

TEST(WindowHelpers, ParentWindowAndMouseButton) {
  QWidget top;
  auto* child = new QWidget(&top);
  QObject part(child);
  // The lookup starts from a QObject that is no widget and finds nothing until a widget above it
  // has a native window.
  EXPECT_EQ(GetParentWindowHandle(&part), nullptr);  // no native window yet
  EXPECT_EQ(GetParentWindowHandle(nullptr), nullptr);
  top.winId();
  EXPECT_EQ(GetParentWindowHandle(&part), &top);
  EXPECT_EQ(GetParentWindowHandle(child), &top);
  child->winId();
  // Once the child has its own native window it is the nearest one.
  EXPECT_EQ(GetParentWindowHandle(&part), child);
  // The test sends no press to the system, so the primary button must read as up.
  EXPECT_FALSE(IsPrimaryMouseButtonDown());
}

}  // namespace
