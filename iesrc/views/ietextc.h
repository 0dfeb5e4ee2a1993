#pragma once
// TIETextControl: a small multi-line rich-text editor and renderer for memo objects. Text is
// single-byte (Windows-1252), byte 10 breaks lines, and every character names a format record
// of the control's list. TIEEdit is the single-line editor of text objects.
#include <QtCore/QTimer>
#include <QtGui/QKeySequence>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Objects.h"

class TIEBitmap;
class TIECanvas;

enum TVectTextAlign : uint8_t { vtaLeft = 0, vtaRight = 1, vtaCentre = 2, vtaJustify = 3 };

// The character format as stored in object files and on the clipboard: 280 bytes, unused bytes 0.
struct TVectCharFormat {
  int32_t UseCount = 0;
  uint8_t Name[256] = {};  // length byte, then the characters
  int32_t Height = 0;
  uint8_t Style = 0;  // bits: 0 bold, 1 italic, 2 underline, 3 strike-out
  uint8_t Unused1[3] = {};
  int32_t Color = 0;
  int32_t BackColor = 0;
  uint8_t BrushStyle = 0;
  uint8_t Align = 0;
  uint8_t Unused2[2] = {};

  std::string FontName() const;
  void SetFontName(const std::string& name);
  // Equal on everything but the use count.
  bool SameAs(const TVectCharFormat& other) const;
};
static_assert(sizeof(TVectCharFormat) == 280, "a character format is 280 bytes");

// The editor's shortcuts: Ctrl+L, E, R, J, C, X, V, F, B, I, U, G.
enum TIETextShortcut { tsLeft, tsCentre, tsRight, tsJustify, tsCopy, tsCut, tsPaste, tsFont, tsBold, tsItalic,
                       tsUnderline, tsBackColor, TextShortcutCount };
// Empty until InstallTextShortcuts (the vector view unit's start-up) fills it.
extern std::array<QKeyCombination, TextShortcutCount> IETextShortcuts;
void InstallTextShortcuts();

// The clipboard's MIME type of the "RORADIR TEXTMEMO" block, and its registered identifier.
extern const char* const TextMemoMimeType;
extern uint32_t TextMemoClipboardFormat;
void IETextControlUnitInit();
void IETextControlUnitFinal();

class TIETextControl : public QWidget {
 public:
  explicit TIETextControl(QWidget* parent = nullptr);
  ~TIETextControl() override;

  // Hand-in and hand-out of the memo's buffers.
  void SetText(std::string text);
  std::string TakeText();
  void SetCharFormats(std::vector<TVectCharFormat> formats);
  std::vector<TVectCharFormat> TakeCharFormats();
  void SetFormatIndexes(std::vector<int32_t> indexes);
  std::vector<int32_t> TakeFormatIndexes();
  const std::string& Text() const { return text_; }
  int32_t TextLength() const { return static_cast<int32_t>(text_.size()); }
  // The buffer's size, grown in 256-byte steps.
  size_t BufferCapacity() const { return capacity_; }
  const std::vector<TVectCharFormat>& CharFormats() const { return formats_; }
  const std::vector<int32_t>& FormatIndexes() const { return indexes_; }
  TVectCharFormat& CurrentFormat() { return current_; }

  // After the buffers and settings were handed in.
  void Prepare();
  void PurgeUnusedFormats();
  void SetUniformFormat(bool value);
  bool UniformFormat() const { return uniform_; }
  // Resets the layout from the first character and repaints.
  void Update();
  void LayoutAndDraw(TIECanvas* canvas, int32_t left, int32_t top, int32_t width, int32_t height);

  // Editing.
  void InsertChar(char c);
  void DeleteChar(int32_t index);
  void DeleteSelection();
  void KeyPress(char c);
  void KeyDown(int key, Qt::KeyboardModifiers shift);
  void CopyToClipboard();
  void PasteFromClipboard();
  // The caret index for a point of the client area.
  int32_t CaretFromPoint(int32_t x, int32_t y);

  int32_t CaretPos() const { return caret_; }
  void SetCaretPos(int32_t value);
  int32_t SelStart() const { return selStart_; }
  int32_t SelEnd() const { return selEnd_; }
  // Ordered; start == end clears it.
  void SetSelection(int32_t start, int32_t end);
  bool InsertMode() const { return insertMode_; }
  int32_t CaretX() const { return caretX_; }
  int32_t CaretY() const { return caretY_; }
  int32_t CaretHeight() const { return caretH_; }

  // Layout, zoomed: -1 or 0 where not laid out.
  int32_t CharX(int32_t i) const;
  int32_t CharTop(int32_t i) const;
  int32_t CharWidth(int32_t i) const;
  int32_t CharHeight(int32_t i) const;

  // Rendering settings.
  TFont* Font() { return &font_; }
  TBrush* BackBrush() { return &backBrush_; }
  TBrush* BoxBrush() { return &boxBrush_; }
  TPen* BorderPen() { return &borderPen_; }
  TVectTextAlign Alignment = vtaLeft;
  double Zoom = 1.0;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  bool AutoSize = false;
  int32_t LineSpacing = 0;
  int32_t FixedLineHeight = 0;
  bool DrawingAlpha = false;
  // The owning view's back buffer, under the control at the control's position.
  TIEBitmap* ViewBackBuffer = nullptr;
  TBitmap* OffscreenBitmap() { return &offscreen_; }

  TNotifyEvent OnCursorMoved;

  // Draws the control into its off-screen bitmap (and the screen when shown).
  void Paint();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  friend struct TextLayout;
  TVectCharFormat FormatFromControl() const;
  int32_t FindOrAddFormat(const TVectCharFormat& format);
  // Moves character i to a changed copy of its format.
  template <class F>
  void ChangeCharFormat(int32_t i, F change);
  void ResetLayout(int32_t from);
  void GrowBuffer(size_t length);
  void CurrentFromCaret();
  void MovedCaret(int32_t old, bool shift);
  int32_t WordLeft(int32_t i) const;
  int32_t WordRight(int32_t i) const;
  int32_t LineNeighbour(int32_t direction) const;
  void PrepareBackground();
  void PlaceCaret();
  // Lays the text out when an edit reset it since the last paint.
  void EnsureLayout();

  std::string text_;
  size_t capacity_ = 0;
  std::vector<int32_t> indexes_;
  std::vector<TVectCharFormat> formats_;
  TVectCharFormat current_;
  // Layout, unzoomed, relative to the text area.
  std::vector<int32_t> x_, top_;
  std::vector<uint16_t> w_, h_;
  std::vector<uint8_t> leading_, descent_;
  int32_t caret_ = 0;
  int32_t caretX_ = 0, caretY_ = 0, caretH_ = 0;  // zoomed, in the client area
  int32_t layoutCaretX_ = 0, layoutCaretY_ = 0;    // unzoomed, relative to the text area
  int32_t textX0_ = 1, textY0_ = 1;
  int32_t selStart_ = 0, selEnd_ = 0;
  QPoint pressPoint_;
  bool insertMode_ = true;
  bool uniform_ = false;
  TFont font_;
  TBrush backBrush_;
  TBrush boxBrush_;
  TPen borderPen_;
  TBitmap offscreen_;
  QTimer blink_;
  bool caretShown_ = false;
};

// The single-line editor of text objects: Tab is swallowed, navigation keys stay here.
class TIEEdit : public QLineEdit {
 public:
  explicit TIEEdit(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }
};
