/*
 * Holds the memo editor's global shortcut table and clipboard registration, the byte-level helpers
 * of the 280-byte character format record, TIETextControl's buffer handling and basic editing, and
 * the TIEEdit line editor. The control keeps the text, the per-character format indexes and six
 * per-character layout arrays in step. Each insert or delete touches all of them at the same
 * position, and then ResetLayout marks every character from that point as not laid out. Each
 * format record's UseCount follows how many indexes name it: Prepare recounts it after the buffers
 * are handed in, and InsertChar, DeleteChar and format changes keep it current while editing.
 */
#include "iesrc/views/ietextc.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstring>

#include "iesrc/proc/roradirproc_component.h"
#include "platform/rtl/Numbers.h"

// Filled in the order of the TIETextShortcut enum; Matches in the keys unit reads an entry by that
// enum value, so a slot's position decides which command its key runs.
std::array<QKeyCombination, TextShortcutCount> IETextShortcuts;

void InstallTextShortcuts() {
  IETextShortcuts = {
      Qt::CTRL | Qt::Key_L, Qt::CTRL | Qt::Key_E, Qt::CTRL | Qt::Key_R, Qt::CTRL | Qt::Key_J,
      Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_X, Qt::CTRL | Qt::Key_V, Qt::CTRL | Qt::Key_F,
      Qt::CTRL | Qt::Key_B, Qt::CTRL | Qt::Key_I, Qt::CTRL | Qt::Key_U, Qt::CTRL | Qt::Key_G,
  };
}

const char* const TextMemoMimeType = "application/x-roradir-textmemo";
// Stays 0 until IETextControlUnitInit stores the registered identifier.
uint32_t TextMemoClipboardFormat = 0;

void IETextControlUnitInit() { TextMemoClipboardFormat = RegisterClipboardFormatName("RORADIR TEXTMEMO"); }

void IETextControlUnitFinal() {}

// Name is length-prefixed: byte 0 holds the count and the characters follow, so Name[0] = 3
// followed by 'a','b','c' gives "abc".
std::string TVectCharFormat::FontName() const { return std::string(reinterpret_cast<const char*>(Name) + 1, Name[0]); }

void TVectCharFormat::SetFontName(const std::string& name) {
  // Zeroing first keeps every byte past the name at 0. SameAs compares raw bytes, so a short name
  // written over a longer one would otherwise leave old bytes behind and make equal formats
  // differ.
  std::memset(Name, 0, sizeof(Name));
  // Capped at 255 because the count must fit in one byte; a 300-character name keeps its first 255
  // characters.
  const size_t n = std::min<size_t>(name.size(), 255);
  Name[0] = static_cast<uint8_t>(n);
  std::memcpy(Name + 1, name.data(), n);
}

bool TVectCharFormat::SameAs(const TVectCharFormat& other) const {
  // Skips the 4 bytes of UseCount at the start of the record and compares the other 276 bytes,
  // padding included. Two records that differ only in use count match.
  return std::memcmp(reinterpret_cast<const uint8_t*>(this) + 4, reinterpret_cast<const uint8_t*>(&other) + 4,
                     sizeof(TVectCharFormat) - 4) == 0;
}

TIETextControl::TIETextControl(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Every pixel is painted from the off-screen bitmap: no erase, no full redraw on resize.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_StaticContents);
  setAttribute(Qt::WA_InputMethodEnabled);
  // 24 bits per pixel, because PrepareBackground writes three bytes per pixel in b, g, r order.
  offscreen_.SetPixelFormat(pf24bit);
  font_.SetName("Arial");
  // The caret toggles every half flash period with a floor of 100 ms: a flash time of 1000 gives
  // 500 ms, and a flash time of 0 gives 100 ms.
  blink_.setInterval(std::max(100, QApplication::cursorFlashTime() / 2));
  // Each tick flips caretShown_ and repaints; paintEvent draws the caret only while the widget has
  // focus and caretShown_ is set.
  QObject::connect(&blink_, &QTimer::timeout, this, [this] {
    caretShown_ = !caretShown_;
    update();
  });
}

TIETextControl::~TIETextControl() = default;

// Steps capacity_ up to the first multiple of 256 above length: starting from 0 with length 300,
// 256 < 301 so it becomes 512. It never shrinks here.
void TIETextControl::GrowBuffer(size_t length) {
  // Room for the terminating zero, in 256-byte steps.
  while (capacity_ < length + 1) capacity_ += 256;
  text_.reserve(capacity_);
}

void TIETextControl::SetText(std::string text) {
  text_ = std::move(text);
  // Zeroed so the capacity is recomputed from the new text alone rather than kept from the
  // previous buffer.
  capacity_ = 0;
  GrowBuffer(text_.size());
}

// Hands the text out and zeroes capacity_; text_ is left moved-from until the next SetText.
std::string TIETextControl::TakeText() {
  capacity_ = 0;
  return std::move(text_);
}

void TIETextControl::SetCharFormats(std::vector<TVectCharFormat> formats) { formats_ = std::move(formats); }
// The Take methods move the vectors out to the caller and leave the control's copies moved-from.
std::vector<TVectCharFormat> TIETextControl::TakeCharFormats() { return std::move(formats_); }
void TIETextControl::SetFormatIndexes(std::vector<int32_t> indexes) { indexes_ = std::move(indexes); }
std::vector<int32_t> TIETextControl::TakeFormatIndexes() { return std::move(indexes_); }

// Builds a record from the control's own font, back brush and Alignment, with UseCount 0. Style
// bits follow the record layout (bold 1, italic 2, underline 4, strike-out 8), so bold italic
// gives 3.
TVectCharFormat TIETextControl::FormatFromControl() const {
  TVectCharFormat f;
  f.SetFontName(font_.Name());
  f.Height = font_.Height();
  uint8_t style = 0;
  if (font_.Style().Contains(fsBold)) style |= 1;
  if (font_.Style().Contains(fsItalic)) style |= 2;
  if (font_.Style().Contains(fsUnderline)) style |= 4;
  if (font_.Style().Contains(fsStrikeOut)) style |= 8;
  f.Style = style;
  f.Color = font_.Color();
  f.BackColor = backBrush_.Color();
  f.BrushStyle = static_cast<uint8_t>(backBrush_.Style());
  f.Align = static_cast<uint8_t>(Alignment);
  return f;
}

// Must run after the buffers are handed in. It clears the caret and selection, matches the index
// list to the text length, makes sure text has at least one format, repairs the indexes, recounts
// use, marks all layout as stale and seeds current_ from the control's settings.
void TIETextControl::Prepare() {
  caret_ = 0;
  selStart_ = selEnd_ = 0;
  pressPoint_ = QPoint();
  GrowBuffer(text_.size());
  const int32_t n = TextLength();
  // New slots for characters past the handed-in list get format 0; the second resize cuts extra
  // entries, so both lengths always equal the text length afterwards.
  if (static_cast<int32_t>(indexes_.size()) < n) indexes_.resize(n, 0);
  indexes_.resize(n);
  // When there is text but no formats, a single record built from the control's settings covers
  // every character.
  if (formats_.empty() && n > 0) {
    TVectCharFormat f = FormatFromControl();
    f.UseCount = n;
    formats_.push_back(f);
    std::fill(indexes_.begin(), indexes_.end(), 0);
  }
  // An index naming no format goes to format 0; the use counts are recounted from the indexes.
  if (!formats_.empty()) {
    for (TVectCharFormat& f : formats_) f.UseCount = 0;
    for (int32_t& idx : indexes_) {
      // With 2 formats, an index of 5 or -1 becomes 0.
      if (idx < 0 || idx >= static_cast<int32_t>(formats_.size())) idx = 0;
      ++formats_[idx].UseCount;
    }
  }
  // Every character is marked not laid out; current_ starts from the control's settings and not
  // from any character's format.
  ResetLayout(0);
  current_ = FormatFromControl();
  PrepareBackground();
}

// Drops records with UseCount 0 and renumbers the indexes, so it relies on current use counts. For
// example, with formats A(2), B(0), C(1), newIndex is {0, -1, 1}, and characters naming C now name
// 1. An index that names a dropped or out-of-range record is left as it is.
void TIETextControl::PurgeUnusedFormats() {
  std::vector<int32_t> newIndex(formats_.size(), -1);
  std::vector<TVectCharFormat> kept;
  for (size_t i = 0; i < formats_.size(); ++i) {
    if (formats_[i].UseCount > 0) {
      newIndex[i] = static_cast<int32_t>(kept.size());
      kept.push_back(formats_[i]);
    }
  }
  for (int32_t& idx : indexes_) {
    if (idx >= 0 && idx < static_cast<int32_t>(newIndex.size()) && newIndex[idx] >= 0) idx = newIndex[idx];
  }
  formats_ = std::move(kept);
}

// When set, layout draws every character with the control's font, back brush and Alignment and
// ignores the per-character records.
void TIETextControl::SetUniformFormat(bool value) {
  uniform_ = value;
  Update();
}

void TIETextControl::Update() {
  ResetLayout(0);
  update();
}

// Sizes the six arrays to the text length, with new slots marked not laid out, then resets every
// entry from 'from' on: x and top become -1 and the sizes become 0. A negative 'from' counts as 0,
// and from >= length only resizes. A top of -1 is what EnsureLayout, CharX and the line searches
// read as not laid out, and an h of 0 makes layout measure the character again.
void TIETextControl::ResetLayout(int32_t from) {
  const size_t n = text_.size();
  x_.resize(n, -1);
  top_.resize(n, -1);
  w_.resize(n, 0);
  h_.resize(n, 0);
  leading_.resize(n, 0);
  descent_.resize(n, 0);
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < n; ++i) {
    x_[i] = -1;
    top_[i] = -1;
    w_[i] = 0;
    h_[i] = 0;
    leading_[i] = 0;
    descent_[i] = 0;
  }
}

// Linear search with SameAs, so use counts are ignored and an equal record is reused rather than
// duplicated. A new record is appended with UseCount 0, and the caller adds the use.
int32_t TIETextControl::FindOrAddFormat(const TVectCharFormat& format) {
  for (size_t i = 0; i < formats_.size(); ++i) {
    if (formats_[i].SameAs(format)) return static_cast<int32_t>(i);
  }
  TVectCharFormat copy = format;
  copy.UseCount = 0;
  formats_.push_back(copy);
  return static_cast<int32_t>(formats_.size() - 1);
}

// A caret outside [0, length] moves to the end. The character is inserted at the same position in
// the text, the indexes and all six layout arrays. Layout is reset from the caret because every
// later character may move, and then the caret steps past the new character.
void TIETextControl::InsertChar(char c) {
  if (caret_ < 0 || caret_ > TextLength()) caret_ = TextLength();
  GrowBuffer(text_.size() + 1);
  // The new character takes current_, so a style toggled with no selection (for example Ctrl+B)
  // applies to what is typed next.
  const int32_t f = FindOrAddFormat(current_);
  ++formats_[f].UseCount;
  text_.insert(text_.begin() + caret_, c);
  indexes_.insert(indexes_.begin() + caret_, f);
  x_.insert(x_.begin() + caret_, -1);
  top_.insert(top_.begin() + caret_, -1);
  w_.insert(w_.begin() + caret_, 0);
  h_.insert(h_.begin() + caret_, 0);
  leading_.insert(leading_.begin() + caret_, 0);
  descent_.insert(descent_.begin() + caret_, 0);
  ResetLayout(caret_);
  ++caret_;
}

// An index outside the text is ignored, so Delete at the end of the text does nothing. The use
// count is lowered but never below 0, and a record left at 0 uses stays in the list until
// PurgeUnusedFormats.
void TIETextControl::DeleteChar(int32_t index) {
  if (index < 0 || index >= TextLength()) return;
  const int32_t f = indexes_[index];
  if (f >= 0 && f < static_cast<int32_t>(formats_.size()) && formats_[f].UseCount > 0) --formats_[f].UseCount;
  text_.erase(text_.begin() + index);
  indexes_.erase(indexes_.begin() + index);
  x_.erase(x_.begin() + index);
  top_.erase(top_.begin() + index);
  w_.erase(w_.begin() + index);
  h_.erase(h_.begin() + index);
  leading_.erase(leading_.begin() + index);
  descent_.erase(descent_.begin() + index);
  ResetLayout(index);
}

void TIETextControl::DeleteSelection() {
  if (selStart_ >= selEnd_) return;
  // Deletes from the end backwards so the remaining indexes stay valid: the selection [2,5)
  // deletes 4, 3, then 2.
  for (int32_t i = selEnd_ - 1; i >= selStart_; --i) DeleteChar(i);
  caret_ = std::min(selStart_, TextLength());
  selStart_ = selEnd_ = 0;
}

void TIETextControl::SetCaretPos(int32_t value) { caret_ = std::clamp(value, 0, TextLength()); }

void TIETextControl::SetSelection(int32_t start, int32_t end) {
  start = std::clamp(start, 0, TextLength());
  end = std::clamp(end, 0, TextLength());
  if (start > end) std::swap(start, end);
  // An empty selection is always stored as 0,0; the rest of the code treats selStart_ < selEnd_ as
  // "has a selection".
  if (start == end) start = end = 0;
  selStart_ = start;
  selEnd_ = end;
}

// Copies the format of the character before the caret so typing continues its style; at position
// 0, current_ is left unchanged.
void TIETextControl::CurrentFromCaret() {
  if (caret_ > 0 && caret_ <= TextLength()) {
    const int32_t f = indexes_[caret_ - 1];
    if (f >= 0 && f < static_cast<int32_t>(formats_.size())) current_ = formats_[f];
  }
}

int32_t TIETextControl::CharX(int32_t i) const {
  // Returns the unzoomed x times Zoom, truncated: x 15 at zoom 1.5 gives 22. Returns -1 when i is
  // out of range or not laid out.
  return i >= 0 && i < TextLength() && x_[i] >= 0 ? static_cast<int32_t>(Trunc(x_[i] * Zoom)) : -1;
}
int32_t TIETextControl::CharTop(int32_t i) const {
  return i >= 0 && i < TextLength() && top_[i] >= 0 ? static_cast<int32_t>(Trunc(top_[i] * Zoom)) : -1;
}
int32_t TIETextControl::CharWidth(int32_t i) const {
  // Returns 0 when out of range; widths and heights have no "not laid out" marker apart from 0.
  return i >= 0 && i < TextLength() ? static_cast<int32_t>(Trunc(w_[i] * Zoom)) : 0;
}
int32_t TIETextControl::CharHeight(int32_t i) const {
  return i >= 0 && i < TextLength() ? static_cast<int32_t>(Trunc(h_[i] * Zoom)) : 0;
}

TIEEdit::TIEEdit(QWidget* parent) : QLineEdit(parent) {}

void TIEEdit::keyPressEvent(QKeyEvent* event) {
  // Tab and Backtab are accepted and dropped, so they neither type nor reach QLineEdit;
  // focusNextPrevChild returning false also keeps focus here.
  if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// Tab and the navigation keys (page, home, end, arrows) stay with the edit.
bool TIEEdit::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int k = key->key();
    // In Qt's key enum, Home through PageDown covers Home, End, the four arrows, PageUp and
    // PageDown. Accepting the ShortcutOverride makes Qt deliver these as key presses to the edit
    // instead of firing an application shortcut.
    if (event->type() == QEvent::ShortcutOverride && k >= Qt::Key_Home && k <= Qt::Key_PageDown) {
      event->accept();
      return true;
    }
    if (k == Qt::Key_Tab || k == Qt::Key_Backtab) {
      if (event->type() == QEvent::KeyPress) {
        // A Tab press goes straight to keyPressEvent, which swallows it, so QLineEdit::event never
        // gets a chance to move focus.
        keyPressEvent(key);
        return true;
      }
      event->accept();
      return true;
    }
  }
  return QLineEdit::event(event);
}
