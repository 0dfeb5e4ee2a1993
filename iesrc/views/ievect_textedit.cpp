// In-place text editing of text and memo objects: a single-line edit or the memo editor laid over
// the object, styled like it, handing the edited text back to the record when editing ends.
#include "iesrc/views/ievect.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstring>

#include "iesrc/views/roradirview_private.h"
#include "platform/rtl/TextCodecs.h"

namespace {

// The editors' key presses reach the view's handlers before the editors see them.
class TInPlaceKeys : public QObject {
 public:
  // Edits a text or memo object in place through two editors created once on the viewport and
  // hidden until needed. StartTextEditing places and styles the editor from the record through
  // PlaceTextEditor and loads the text, moving a memo's text and format buffers into the editor;
  // EndTextEditing writes the text back, moves memo buffers back into the record and hides the
  // editor. A shared event filter, parented to the view, sends each key press to the view's key
  // handlers first, which may end or cancel editing and swallow the key. editedObject_ holds the
  // handle being edited, -1 when none.
  explicit TInPlaceKeys(TRoradIrVect* view) : QObject(view), view_(view) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* e = static_cast<QKeyEvent*>(event);
    int32_t key = e->key();
    // Keys with no code pass through untouched.
    if (key == 0) return false;
    const uint32_t shift = ShiftOf(e->modifiers(), QApplication::mouseButtons());
    // The handlers take the key by reference and set it to 0 to consume it; the filter then
    // returns true so the editor never sees that key.
    if (watched == view_->TextEditor()) view_->TextEditKeyDown(key, shift);
    else view_->MemoEditKeyDown(key, shift);
    return key == 0;
  }

 private:
  TRoradIrVect* view_;
};

// The fields of the raw font record the editors need.
struct TRecordFont {
  std::string Face;
  int32_t Height = 0;
  TFontStyles Style;
};

TRecordFont RecordFont(const TVectObject& o) {
  TRecordFont f;
  if (!o.Font) return f;
  const TVectFont& r = *o.Font;
  // The font record is raw bytes, so its fields are copied out with memcpy at their offsets.
  std::memcpy(&f.Height, &r[kVectFontHeight], 4);
  int32_t weight;
  std::memcpy(&weight, &r[kVectFontWeight], 4);
  const char* face = reinterpret_cast<const char*>(&r[kVectFontFace]);
  // The face is read up to 32 bytes or its first zero byte and converted from single-byte text to
  // UTF-8.
  f.Face = AnsiToUtf8(std::string(face, strnlen(face, 32)));
  // A weight of 700 or more counts as bold.
  if (weight >= 700) f.Style.Include(fsBold);
  if (r[kVectFontItalic]) f.Style.Include(fsItalic);
  if (r[kVectFontUnderline]) f.Style.Include(fsUnderline);
  if (r[kVectFontStrikeOut]) f.Style.Include(fsStrikeOut);
  return f;
}

QColor ToQColor(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

int32_t TextWidthOf(const QLineEdit* edit) {
  return QFontMetrics(edit->font()).horizontalAdvance(edit->text());
}

}  // namespace

void TRoradIrVect::CreateTextEditors() {
  // One filter serves both editors; as a child of the view it is deleted with the view.
  auto* keys = new TInPlaceKeys(this);
  textEdit_ = new TIEEdit(viewport());
  textEdit_->hide();
  textEdit_->setFrame(false);
  textEdit_->setTextMargins(0, 0, 0, 0);
  textEdit_->setContentsMargins(0, 0, 0, 0);
  textEdit_->installEventFilter(keys);
  // Every text change, including one made by setText, runs TextEditChange.
  QObject::connect(textEdit_, &QLineEdit::textChanged, this, [this] { TextEditChange(); });
  memoEdit_ = new TIETextControl(viewport());
  memoEdit_->hide();
  memoEdit_->installEventFilter(keys);
  // The measure hint's font and brush are set up here as well.
  hintFont_.SetColor(clBlack);
  hintFont_.SetStyle(TFontStyles{fsBold});
  hintBrush_.SetColor(TColor(0x60FFFF));
  hintBrush_.SetStyle(bsSolid);
}

void TRoradIrVect::StartTextEditing() {
  TVectObject* o = editedObject_ >= 0 ? GetObject(editedObject_) : nullptr;
  // A handle that is gone, not editable or of another kind clears editedObject_ and starts
  // nothing.
  if (!o || !o->TextEditable || (o->Kind != vokText && o->Kind != vokMemo)) {
    editedObject_ = -1;
    return;
  }
  if (o->Kind == vokText) {
    // Placing first sets the font, which the auto-size step in TextEditChange measures when
    // setText fires it.
    PlaceTextEditor();
    textEdit_->setFocus();
    // The object's single-byte text shows as Unicode; the change handler runs as it is set.
    editStartText_ = AnsiToUtf8(o->Text);
    textEdit_->setText(QString::fromStdString(editStartText_));
    textEdit_->show();
  } else {
    memoEdit_->ViewBackBuffer = BackBuffer();
    PlaceTextEditor();
    memoEdit_->setFocus();
    // The record's buffers go to the editor while it edits them, and come back at the end.
    memoEdit_->SetText(std::move(o->Text));
    memoEdit_->SetFormatIndexes(std::move(o->CharFormatIndex));
    memoEdit_->SetCharFormats(std::move(o->CharFormats));
    // The moved-from buffers are cleared so the record holds a defined empty state until
    // EndTextEditing moves them back.
    o->Text.clear();
    o->CharFormatIndex.clear();
    o->CharFormats.clear();
    memoEdit_->Prepare();
    memoEdit_->Update();
    memoEdit_->show();
  }
  if (OnActivateTextEdit) OnActivateTextEdit(this);
}

void TRoradIrVect::PlaceTextEditor() {
  TVectObject* o = editedObject_ >= 0 ? GetObject(editedObject_) : nullptr;
  if (!o) return;
  const double zy = ZoomY() / 100.0;
  const int32_t x1 = BitmapToViewX(o->X1), y1 = BitmapToViewY(o->Y1);
  const int32_t x2 = BitmapToViewX(o->X2), y2 = BitmapToViewY(o->Y2);
  const TRecordFont f = RecordFont(*o);
  if (o->Kind == vokText) {
    textEdit_->setGeometry(x1, y1, std::max(1, x2 - x1), std::max(1, y2 - y1));
    QPalette pal = textEdit_->palette();
    pal.setColor(QPalette::Text, ToQColor(o->PenColor));
    pal.setColor(QPalette::Base, ToQColor(o->BrushStyle != bsSolid ? Background() : o->BrushColor));
    textEdit_->setPalette(pal);
    // The font height is scaled by the vertical zoom, so 20 at zoom 150 becomes 30; a zero height
    // uses the box height instead, and the sign is dropped.
    int32_t height = static_cast<int32_t>(Trunc(f.Height * zy));
    if (f.Height == 0) height = y2 - y1;
    QFont q(QString::fromStdString(f.Face));
    q.setPixelSize(std::max(1, std::abs(height)));
    q.setBold(f.Style.Contains(fsBold));
    q.setItalic(f.Style.Contains(fsItalic));
    q.setUnderline(f.Style.Contains(fsUnderline));
    q.setStrikeOut(f.Style.Contains(fsStrikeOut));
    textEdit_->setFont(q);
  } else if (o->Kind == vokMemo) {
    // Memo bounds are inclusive, so each side gains one pixel.
    memoEdit_->setGeometry(x1, y1, std::max(1, x2 - x1 + 1), std::max(1, y2 - y1 + 1));
    memoEdit_->MarginLeft = o->MarginLeft;
    memoEdit_->MarginTop = o->MarginTop;
    memoEdit_->MarginRight = o->MarginRight;
    memoEdit_->MarginBottom = o->MarginBottom;
    TFont* font = memoEdit_->Font();
    if (!f.Face.empty()) font->SetName(f.Face);
    font->SetStyle(f.Style);
    font->SetColor(o->PenColor);
    font->SetHeight(f.Height);
    memoEdit_->BackBrush()->SetColor(o->BrushColor);
    memoEdit_->BackBrush()->SetStyle(static_cast<TBrushStyle>(o->MemoBackStyle));
    memoEdit_->Alignment = static_cast<TVectTextAlign>(o->TextAlign);
    memoEdit_->BoxBrush()->SetColor(o->BrushColor);
    memoEdit_->BoxBrush()->SetStyle(static_cast<TBrushStyle>(o->BrushStyle));
    memoEdit_->SetUniformFormat(o->UniformFormat);
    memoEdit_->AutoSize = o->AutoSize;
    memoEdit_->LineSpacing = o->LineSpacing;
    memoEdit_->BorderPen()->SetColor(o->MemoBorderColor);
    memoEdit_->BorderPen()->SetStyle(static_cast<TPenStyle>(o->MemoBorderStyle));
    memoEdit_->FixedLineHeight = o->FixedLineHeight;
    // The memo takes its zoom as a factor: 200 percent becomes 2.0.
    memoEdit_->Zoom = ZoomX() / 100.0;
    memoEdit_->ViewBackBuffer = BackBuffer();
    memoEdit_->Update();
  }
}

void TRoradIrVect::TextEditChange() {
  TVectObject* o = editedObject_ >= 0 ? GetObject(editedObject_) : nullptr;
  if (!o || o->Kind != vokText) return;
  if (o->AutoSize) {
    const int32_t width = TextWidthOf(textEdit_);
    textEdit_->resize(std::max(1, width), textEdit_->height());
    const int32_t m = QFontMetrics(textEdit_->font()).horizontalAdvance(QStringLiteral("M"));
    // Auto-size widens the edit to the text and sets X2 one 'M' wider, in bitmap pixels: text 150
    // wide, 'M' 10, zoom 200 gives X2 = X1 + 80.
    o->X2 = o->X1 + static_cast<int32_t>(Trunc((width + m) / (ZoomX() / 100.0)));
  }
  Update();
}

void TRoradIrVect::TextEditKeyDown(int32_t& key, uint32_t shift) {
  if (OnTextKeyDown) OnTextKeyDown(this, key, shift);
  // Return and Enter commit the text and report the change; Escape below ends editing without
  // reporting it.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    key = 0;
    CancelInteraction();
    // Ending here too: the interaction's end may have ended editing already.
    if (IsTextEditing()) {
      EndTextEditing();
      Update();
    }
    VectorialChanged();
  } else if (key == Qt::Key_Escape) {
    key = 0;
    // Restoring the starting text first makes EndTextEditing write back the original.
    textEdit_->setText(QString::fromStdString(editStartText_));
    CancelInteraction();
    if (IsTextEditing()) {
      EndTextEditing();
      Update();
    }
  }
}

void TRoradIrVect::MemoEditKeyDown(int32_t& key, uint32_t shift) {
  if (OnTextKeyDown) OnTextKeyDown(this, key, shift);
  // In the memo only Escape ends editing, so Return reaches the editor.
  if (key == Qt::Key_Escape) {
    key = 0;
    CancelInteraction();
    if (IsTextEditing()) {
      EndTextEditing();
      Update();
    }
  }
}

void TRoradIrVect::EndTextEditing(bool destroying) {
  if (editedObject_ < 0) return;
  const int32_t handle = editedObject_;
  // The handle is cleared first so a nested call, such as one set off by hiding or refocusing,
  // returns at once.
  editedObject_ = -1;
  TVectObject* o = GetObject(handle);
  if (!o) return;
  if (o->Kind == vokText) {
    // The edit's Unicode text goes back to the record as single-byte text.
    o->Text = Utf8ToAnsi(textEdit_->text().toStdString());
    // While destroying, the auto-size width, the refocus and the change report are skipped.
    if (o->AutoSize && !destroying)
      o->X2 = o->X1 + static_cast<int32_t>(Trunc(TextWidthOf(textEdit_) / (ZoomX() / 100.0)));
    textEdit_->hide();
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  } else if (o->Kind == vokMemo) {
    memoEdit_->PurgeUnusedFormats();
    // An auto-sized memo takes its height from the editor, converted to bitmap pixels by the
    // vertical zoom.
    if (o->AutoSize) o->Y2 = o->Y1 + static_cast<int32_t>(Trunc(memoEdit_->height() / (ZoomY() / 100.0)));
    o->Text = memoEdit_->TakeText();
    o->CharFormatIndex = memoEdit_->TakeFormatIndexes();
    o->CharFormats = memoEdit_->TakeCharFormats();
    // The editor stops referring to the view's back buffer once editing ends.
    memoEdit_->ViewBackBuffer = nullptr;
    memoEdit_->hide();
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  }
  if (!destroying) {
    setFocus();
    VectorialChanged();
  }
}
