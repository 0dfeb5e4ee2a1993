#pragma once
// The palette dialog, and the window, mouse and scroll-bar helpers of the views
// (hyieutils_dialogs.cpp, hyieutils_windows.cpp). A window handle here is the control's QWidget.
#include <cstdint>

#include <QtWidgets/QDialog>

#include "iesrc/core/hyieutils.h"

class QPushButton;
class QScrollBar;

// ---------------------------------------------------------------------------------------------
// Palette dialog (hyieutils_dialogs.cpp)

// Picks one colour of a palette of up to 256 entries, shown as swatches of 16 pixels, 32 a row.
class TRoradIrPaletteDialog : public QDialog {
 public:
  // Caption "Palette", client area 520 x 199, centred on the screen, no swatch selected.
  explicit TRoradIrPaletteDialog(QWidget* owner = nullptr);

  // The caller's colour triples (kept alive by the caller while the dialog shows) and how many to
  // show.
  void SetPalette(const TIEColorTriple* palette, int32_t count);
  // Shows the dialog modally: true when a swatch was clicked, Color() then being its colour.
  bool Execute();
  // The chosen colour, red in the low byte; unchanged by a cancelled Execute.
  TColor Color() const { return color_; }
  // The swatch under the mouse, -1 before the mouse has met one.
  int32_t Selected() const { return selected_; }

  QPushButton* CancelButton;  // "&Cancel"; its caption may be set to the caller's own word

  // The handlers of the form's paint, mouse-move and click events.
  void FormPaint();
  void FormMouseMove(int32_t x, int32_t y);
  void FormClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  const TIEColorTriple* palette_ = nullptr;
  int32_t count_ = 0;
  int32_t selected_ = -1;
  TColor color_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Windows, mouse and scroll bars (hyieutils_windows.cpp)

// The component itself, or the nearest widget up its chain of parents, that has a native window;
// null when none has.
QWidget* GetParentWindowHandle(QObject* component);
// Whether the primary (left, after the window system's swap) mouse button is down.
bool IsPrimaryMouseButtonDown();

// Which scroll bar of a window: its horizontal or vertical one, the window itself when it is a
// scroll bar, or both.
constexpr int32_t SB_HORZ = 0;
constexpr int32_t SB_VERT = 1;
constexpr int32_t SB_CTL = 2;
constexpr int32_t SB_BOTH = 3;
constexpr uint32_t SIF_RANGE = 0x1;
constexpr uint32_t SIF_PAGE = 0x2;
constexpr uint32_t SIF_POS = 0x4;
constexpr uint32_t SIF_DISABLENOSCROLL = 0x8;
constexpr uint32_t SIF_TRACKPOS = 0x10;
constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr uint32_t ESB_ENABLE_BOTH = 0;
constexpr uint32_t ESB_DISABLE_LTUP = 1;
constexpr uint32_t ESB_DISABLE_RTDN = 2;
constexpr uint32_t ESB_DISABLE_BOTH = 3;

// A scroll bar's range, page and position as the views think of them: the thumb covers `nPage`
// of nMin .. nMax, so the highest position is nMax - nPage + 1.
struct TScrollInfo {
  uint32_t cbSize = 28;
  uint32_t fMask = 0;
  int32_t nMin = 0;
  int32_t nMax = 0;
  uint32_t nPage = 0;
  int32_t nPos = 0;
  int32_t nTrackPos = 0;
};
static_assert(sizeof(TScrollInfo) == 28);

// The scroll bar that `bar` names for the window, or null.
QScrollBar* ScrollBarOf(QWidget* window, int32_t bar);
// Applies the fields that fMask names and gives the position after (0 without a scroll bar).
// Redrawing is the widget's own business and flat bars look like the others: both flags are
// accepted and change nothing.
int32_t SetScrollInfoEx(QWidget* window, int32_t bar, const TScrollInfo& info, bool redraw, bool flat);
void SetScrollRangeEx(QWidget* window, int32_t bar, int32_t minimum, int32_t maximum, bool redraw, bool flat);
void SetScrollPosEx(QWidget* window, int32_t bar, int32_t position, bool redraw, bool flat);
void SetScrollPageEx(QWidget* window, int32_t bar, int32_t page, bool redraw, bool flat);
// Enabled unless both arrows are disabled (single arrows cannot be). False without a scroll bar.
bool EnableScrollBarEx(QWidget* window, int32_t bar, uint32_t arrows, bool flat);
bool ShowScrollBarEx(QWidget* window, int32_t bar, bool show, bool flat);
