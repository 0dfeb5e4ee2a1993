// The memo editor's keyboard and clipboard.
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>

#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils.h"
#include "iesrc/views/ietextc.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/TextCodecs.h"

namespace {

// Every byte up to 32 counts, so spaces, line breaks (10) and all control bytes separate words.
bool IsSeparator(char c) { return static_cast<uint8_t>(c) <= 32; }

bool Matches(int key, Qt::KeyboardModifiers shift, QKeyCombination k) {
  // Only Ctrl, Shift and Alt take part, and they must match exactly: Ctrl+Shift+C does not match
  // Ctrl+C, while an extra keypad or meta modifier is masked off.
  return key == k.key() && (shift & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) == k.keyboardModifiers();
}

TFontStyles StylesOf(uint8_t bits) {
  TFontStyles s;
  if (bits & 1) s.Include(fsBold);
  if (bits & 2) s.Include(fsItalic);
  if (bits & 4) s.Include(fsUnderline);
  if (bits & 8) s.Include(fsStrikeOut);
  return s;
}

uint8_t StyleBits(const TFontStyles& s) {
  return static_cast<uint8_t>((s.Contains(fsBold) ? 1 : 0) | (s.Contains(fsItalic) ? 2 : 0) |
                              (s.Contains(fsUnderline) ? 4 : 0) | (s.Contains(fsStrikeOut) ? 8 : 0));
}

bool Matches(int key, Qt::KeyboardModifiers shift, TIETextShortcut which) {
  return Matches(key, shift, IETextShortcuts[which]);
}

// Moves one unit away from zero and keeps the sign: 12 gives 13, -12 gives -13. ShrinkStep moves
// one unit toward zero but never returns 0: 2 gives 1, -2 gives -1, and both 1 and -1 give 1.
int32_t GrowStep(int32_t h) { return h < 0 ? h - 1 : h + 1; }
int32_t ShrinkStep(int32_t h) {
  const int32_t r = h < 0 ? h + 1 : h - 1;
  return r == 0 ? 1 : r;
}

}  // namespace

// Applies the change to a copy of character i's record, then finds or adds the matching record. If
// that is the same record, nothing changes; otherwise one use moves from the old record to the new
// one. The old record may drop to 0 uses but stays in the list, and indexes_[i] must already name
// a valid record.
template <class F>
void TIETextControl::ChangeCharFormat(int32_t i, F change) {
  const int32_t old = indexes_[i];
  TVectCharFormat f = formats_[old];
  change(f);
  const int32_t now = FindOrAddFormat(f);
  if (now == old) return;
  if (formats_[old].UseCount > 0) --formats_[old].UseCount;
  ++formats_[now].UseCount;
  indexes_[i] = now;
}

int32_t TIETextControl::WordLeft(int32_t i) const {
  while (i > 0 && IsSeparator(text_[i - 1])) --i;
  while (i > 0 && !IsSeparator(text_[i - 1])) --i;
  // Skips separators to the left, then the word, and lands on the word's start, clamped to [0,
  // length - 1]. In "ab cd", i = 5 gives 3; empty text gives 0.
  return std::max(0, std::min(i, TextLength() - 1));
}

int32_t TIETextControl::WordRight(int32_t i) const {
  const int32_t n = TextLength();
  while (i < n && IsSeparator(text_[i])) ++i;
  while (i < n && !IsSeparator(text_[i])) ++i;
  // Skips separators, then the word, and stops after it, clamped to length - 1. In "ab cd", i = 0
  // gives 2, and i = 2 gives 4 rather than 5.
  return std::max(0, std::min(i, n - 1));
}

// The character of the line above (-1) or below (+1) nearest the caret's x; the caret when there is
// no such line or no layout.
int32_t TIETextControl::LineNeighbour(int32_t direction) const {
  // Reads the layout of the last LayoutAndDraw. The first loop finds the nearest line top strictly
  // above or below layoutCaretY_; the second finds the character on that line whose x is closest
  // to layoutCaretX_, and the first one wins a tie.
  const int32_t n = TextLength();
  const int32_t y = layoutCaretY_;
  int32_t lineTop = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (top_[i] < 0) continue;
    if (direction < 0 ? top_[i] < y && top_[i] > lineTop : top_[i] > y && (lineTop < 0 || top_[i] < lineTop)) lineTop = top_[i];
  }
  if (lineTop < 0) return caret_;
  int32_t best = caret_, bestDistance = INT32_MAX;
  for (int32_t i = 0; i < n; ++i) {
    if (top_[i] != lineTop) continue;
    const int32_t d = std::abs(x_[i] - layoutCaretX_);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Does nothing when the caret did not move. With shift and no selection, the selection runs from
// the old caret to the new one. If the old caret was the selection's start, the start follows the
// caret; otherwise the end does, and SetSelection reorders the ends when they cross. Without
// shift, the selection is cleared.
void TIETextControl::MovedCaret(int32_t old, bool shift) {
  if (caret_ == old) return;
  CurrentFromCaret();
  if (shift) {
    if (selStart_ == selEnd_) {
      SetSelection(old, caret_);
    } else if (old == selStart_) {
      SetSelection(caret_, selEnd_);
    } else {
      SetSelection(selStart_, caret_);
    }
  } else {
    selStart_ = selEnd_ = 0;
  }
  Update();
}

// Bytes below 32 and 127 are ignored; Return, Backspace and similar keys arrive through KeyDown
// instead. In overwrite mode the character at the caret is deleted first, and at the end of the
// text that delete does nothing, so the byte is appended. Paint lays the text out at once so caret
// coordinates are current.
void TIETextControl::KeyPress(char c) {
  const uint8_t code = static_cast<uint8_t>(c);
  if (code < 32 || code == 127) return;
  DeleteSelection();
  if (!insertMode_) DeleteChar(caret_);
  InsertChar(c);
  Paint();
  update();
}

void TIETextControl::KeyDown(int key, Qt::KeyboardModifiers shift) {
  const bool ctrl = shift & Qt::ControlModifier;
  const bool extend = shift & Qt::ShiftModifier;
  const int32_t n = TextLength();
  // These keys read top_ and the caret's layout position, so stale layout is rebuilt first.
  if (key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Up || key == Qt::Key_Down) EnsureLayout();
  const int32_t old = caret_;
  const bool hasSel = selStart_ < selEnd_;
  switch (key) {
    case Qt::Key_Backspace:
      if (hasSel) {
        DeleteSelection();
      } else if (caret_ > 0) {
        // The caret moves left first, so the character before it is the one removed.
        --caret_;
        DeleteChar(caret_);
      }
      Update();
      return;
    case Qt::Key_Delete:
      if (hasSel) DeleteSelection();
      else DeleteChar(caret_);
      Update();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      InsertChar('\n');
      Update();
      return;
    case Qt::Key_Insert:
      // Insert alone toggles overwrite mode; with Ctrl or Shift it falls through to shortcut
      // matching.
      if (!ctrl && !extend) {
        insertMode_ = !insertMode_;
        return;
      }
      break;
    case Qt::Key_Home:
      // Without Ctrl, walks back while the previous character shares the caret's line top; at the
      // end of the text it compares with layoutCaretY_ instead.
      if (ctrl) caret_ = 0;
      else
        while (caret_ > 0 && caret_ <= n && top_[caret_ - 1] == (caret_ < n ? top_[caret_] : layoutCaretY_)) --caret_;
      MovedCaret(old, extend);
      return;
    case Qt::Key_End:
      // Without Ctrl, walks forward until a line break or until the next character starts another
      // line.
      if (ctrl) caret_ = n;
      else
        while (caret_ < n && text_[caret_] != '\n' && (caret_ + 1 == n || top_[caret_ + 1] == top_[caret_])) ++caret_;
      MovedCaret(old, extend);
      return;
    case Qt::Key_Left:
      caret_ = ctrl ? WordLeft(caret_) : std::max(0, caret_ - 1);
      MovedCaret(old, extend);
      return;
    case Qt::Key_Right:
      caret_ = ctrl ? WordRight(caret_) : std::min(n, caret_ + 1);
      MovedCaret(old, extend);
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
      // LineNeighbour returns the caret itself when there is no line in that direction, so
      // MovedCaret then does nothing.
      caret_ = LineNeighbour(key == Qt::Key_Up ? -1 : 1);
      MovedCaret(old, extend);
      return;
    case Qt::Key_F1:
    case Qt::Key_F2:
      if (extend && !ctrl) {
        // Shift+F2 grows and Shift+F1 shrinks the height of each selected character and of
        // current_ by one unit per press, for example 10 to 11.
        auto step = key == Qt::Key_F2 ? GrowStep : ShrinkStep;
        for (int32_t i = selStart_; i < selEnd_; ++i) ChangeCharFormat(i, [&](TVectCharFormat& f) { f.Height = step(f.Height); });
        current_.Height = step(current_.Height);
        ResetLayout(selStart_);
        Update();
        return;
      }
      break;
    default:
      break;
  }
  // Every remaining command needs Ctrl.
  if (!ctrl) return;
  const TIETextShortcut aligns[] = {tsLeft, tsCentre, tsRight, tsJustify};
  // The two arrays pair by position, so tsRight maps to vtaRight (1) and tsCentre to vtaCentre
  // (2), although their positions in the shortcut order differ.
  const TVectTextAlign values[] = {vtaLeft, vtaCentre, vtaRight, vtaJustify};
  for (int a = 0; a < 4; ++a) {
    if (!Matches(key, shift, aligns[a])) continue;
    // The paragraph around the caret is found by scanning back past the previous break and forward
    // to the next one. The break itself is included (to + 1) because layout takes a line's
    // alignment from its last character.
    int32_t from = caret_, to = caret_;
    while (from > 0 && text_[from - 1] != '\n') --from;
    while (to < n && text_[to] != '\n') ++to;
    for (int32_t i = from; i < std::min(n, to + 1); ++i) ChangeCharFormat(i, [&](TVectCharFormat& f) { f.Align = values[a]; });
    current_.Align = values[a];
    Update();
    return;
  }
  if (Matches(key, shift, tsCopy)) {
    CopyToClipboard();
  } else if (Matches(key, shift, tsCut)) {
    CopyToClipboard();
    DeleteSelection();
    Update();
  } else if (Matches(key, shift, tsPaste)) {
    DeleteSelection();
    PasteFromClipboard();
    Update();
  } else if (Matches(key, shift, tsFont) && !uniform_) {
    TFont font;
    font.SetName(current_.FontName());
    font.SetHeight(current_.Height);
    font.SetStyle(StylesOf(current_.Style));
    font.SetColor(current_.Color);
    // Cancelling the dialog leaves the text and current_ unchanged.
    if (!Dialogs().FontDialog(font)) return;
    auto apply = [&](TVectCharFormat& f) {
      f.SetFontName(font.Name());
      f.Height = font.Height();
      f.Style = StyleBits(font.Style());
      f.Color = font.Color();
    };
    // Only the name, height, style and colour change; each character keeps its back colour, brush
    // style and alignment.
    for (int32_t i = selStart_; i < selEnd_; ++i) ChangeCharFormat(i, apply);
    apply(current_);
    Update();
  } else if (Matches(key, shift, tsBackColor) && !uniform_) {
    TColor color = current_.BackColor;
    if (!Dialogs().ColorDialog(color)) return;
    for (int32_t i = selStart_; i < selEnd_; ++i) ChangeCharFormat(i, [&](TVectCharFormat& f) { f.BackColor = color; });
    current_.BackColor = color;
    Update();
  } else if (Matches(key, shift, tsBold) || Matches(key, shift, tsItalic) || Matches(key, shift, tsUnderline)) {
    const uint8_t bit = Matches(key, shift, tsBold) ? 1 : Matches(key, shift, tsItalic) ? 2 : 4;
    if (hasSel) {
      // The first selected character decides: if it has the bit, the bit is removed from every
      // selected character, otherwise it is added to all of them. Without a selection, only
      // current_ is toggled.
      const bool clear = formats_[indexes_[selStart_]].Style & bit;
      for (int32_t i = selStart_; i < selEnd_; ++i) {
        ChangeCharFormat(i, [&](TVectCharFormat& f) { f.Style = clear ? f.Style & ~bit : f.Style | bit; });
      }
    } else {
      current_.Style ^= bit;
    }
    Update();
  }
}

// Does nothing without a selection or when the clipboard cannot be opened. Otherwise it sets two
// formats: plain text with each line break 10 preceded by 13, converted to UTF-8, and the memo
// block. The block holds count text bytes, a 0 byte, then count 280-byte records, so 3 characters
// give 3 + 1 + 840 = 844 = 3 * 281 + 1 bytes.
void TIETextControl::CopyToClipboard() {
  const int32_t count = selEnd_ - selStart_;
  if (count <= 0 || !OpenClipboardRetry()) return;
  std::string plain;
  // Zero-filled, so the byte at position count stays 0 as the separator between text and records.
  std::string block(static_cast<size_t>(count) * 281 + 1, '\0');
  for (int32_t i = 0; i < count; ++i) {
    const char c = text_[selStart_ + i];
    if (c == '\n') plain += '\r';
    plain += c;
    block[i] = c;
    // Each character's whole record is copied raw, UseCount included; paste ignores that field
    // when matching formats.
    std::memcpy(&block[count + 1 + static_cast<size_t>(i) * 280], &formats_[indexes_[selStart_ + i]], 280);
  }
  auto* data = new QMimeData;
  const std::string utf8 = AnsiToUtf8(plain);
  data->setText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  data->setData(TextMemoMimeType, QByteArray(block.data(), static_cast<qsizetype>(block.size())));
  QGuiApplication::clipboard()->setMimeData(data);
}

// Prefers the memo block and falls back to plain text when the block is missing or rejected.
void TIETextControl::PasteFromClipboard() {
  if (!OpenClipboardRetry()) return;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return;
  if (data->hasFormat(TextMemoMimeType)) {
    // The block may come from any program: used only when it is whole and its records are sane.
    const QByteArray block = data->data(TextMemoMimeType);
    const qsizetype size = block.size();
    // Only whole blocks pass: 844 bytes gives count 3, while 845 is rejected.
    if (size >= 1 && (size - 1) % 281 == 0) {
      const qsizetype count = (size - 1) / 281;
      // The separator byte must be 0 and every record's Align must be at most 3 (vtaJustify).
      bool sane = block[count] == '\0';
      std::vector<TVectCharFormat> records(static_cast<size_t>(count));
      for (qsizetype i = 0; sane && i < count; ++i) {
        std::memcpy(&records[i], block.constData() + count + 1 + i * 280, 280);
        sane = records[i].Align <= 3;
      }
      if (sane) {
        for (qsizetype i = 0; i < count; ++i) {
          // Each byte is inserted with its own record as current_, so FindOrAddFormat reuses an
          // equal record or appends one; current_ ends up as the last pasted record.
          current_ = records[i];
          InsertChar(block[i]);
        }
        return;
      }
    }
  }
  if (data->hasText()) {
    const std::string bytes = Utf8ToAnsi(data->text().toStdString());
    for (char c : bytes) {
      // Dropping 13 turns CR LF into a single line break 10; every other byte is inserted as it
      // is.
      if (c != '\r') InsertChar(c);
    }
  }
}

void TIETextControl::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();
  // The platform's standard copy, cut and paste sequences are replayed as Ctrl+C, X and V, which
  // KeyDown then matches against IETextShortcuts.
  if (event == QKeySequence::Copy) {
    KeyDown(Qt::Key_C, Qt::ControlModifier);
  } else if (event == QKeySequence::Cut) {
    KeyDown(Qt::Key_X, Qt::ControlModifier);
  } else if (event == QKeySequence::Paste) {
    KeyDown(Qt::Key_V, Qt::ControlModifier);
  } else if (mods & (Qt::ControlModifier | Qt::AltModifier) || event->text().isEmpty() || key == Qt::Key_Backspace ||
             key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
    KeyDown(key, mods);
  } else {
    // Keys with Ctrl or Alt, keys without text, and the editing keys went to KeyDown above; any
    // other key's text is converted to single bytes and each byte is typed through KeyPress.
    for (char c : Utf8ToAnsi(event->text().toStdString())) KeyPress(c);
  }
  event->accept();
}

// Tab and the navigation keys stay with the control; Qt's cut, copy and paste requests are its
// shortcuts.
bool TIETextControl::event(QEvent* event) {
  // Accepting the ShortcutOverride for these keys stops any application shortcut on the same key
  // from taking it, so the key arrives as a KeyPress instead.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int k = key->key();
    const bool shortcut = std::any_of(IETextShortcuts.begin(), IETextShortcuts.end(),
                                      [&](QKeyCombination c) { return Matches(k, key->modifiers(), c); });
    if (k == Qt::Key_Tab || k == Qt::Key_Backtab || (k >= Qt::Key_Home && k <= Qt::Key_PageDown) || shortcut ||
        key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste)) {
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Tab skips QWidget's focus handling and goes to keyPressEvent, which passes it to KeyDown;
    // KeyDown has no case for Tab.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::event(event);
}
