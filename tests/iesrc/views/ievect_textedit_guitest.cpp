// In-place editing of texts and memos: the editors over the object, Enter and Escape, automatic
// sizes at zoom, and objects that must not be edited.
#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstring>
#include <memory>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/views/ievect.h"
#include "platform/rtl/Numbers.h"

namespace {

// Typing as the keyboard does it, characters outside ASCII included.
void Type(QWidget* w, const QString& text) {
  // Each character becomes one key press carrying its text; no release is sent.
  for (QChar c : text) {
    // Latin-1 characters have the key code of their capital.
    QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    // sendEvent delivers the event at once, so the editor has the character before the next one is
    // sent.
    QApplication::sendEvent(w, &press);
  }
}

// Starts editing as the mouse editing does: the handle first, then StartTextEditing.
class EditView : public TRoradIrVect {
 public:
  using TRoradIrVect::TRoradIrVect;
  // Sets the handle directly, without checking it; StartTextEditing decides whether the object can
  // be edited.
  void Edit(int32_t handle) {
    editedObject_ = handle;
    StartTextEditing();
  }
};

class InPlaceEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<QWidget>();
    form->resize(500, 400);
    view = new EditView(nullptr, form.get());
    view->SetBorderStyle(bsNone);
    view->setGeometry(0, 0, 400, 300);
    // A white 300 x 200 image inside a borderless 400 x 300 view at the form's origin.
    view->GetImageBitmap()->Allocate(300, 200, ie24RGB);
    view->GetImageBitmap()->Fill(255);
    view->SetCenter(false);
    // Counts each activation, deactivation and vectorial change, so tests can check how many times
    // each fires.
    view->OnActivateTextEdit = [this](TObject*) { ++activated; };
    view->OnDeactivateTextEdit = [this](TObject*) { ++deactivated; };
    view->OnVectorialChanged = [this](TObject*) { ++changed; };
    form->show();
    // Waits up to 5 seconds for the form to be exposed before any editor geometry is checked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 5000));
    view->Update();
    QApplication::processEvents();
  }
  // The text box runs from (10, 10) to (120, 30), which is 110 by 20 bitmap pixels, in 16-pixel
  // Arial.
  int32_t AddText(uint8_t kind, const std::string& text, bool autoSize) {
    TVectObject o;
    o.Kind = kind;
    o.X1 = 10, o.Y1 = 10, o.X2 = 120, o.Y2 = 30;
    o.Text = text;
    o.AutoSize = autoSize;
    o.Font = std::make_unique<TVectFont>();
    const int32_t height = -16;
    // The height -16 is copied as four native-order bytes; at zoom 200 the editor shows it as a
    // pixel size of 32.
    std::memcpy(&(*o.Font)[kVectFontHeight], &height, 4);
    std::memcpy(&(*o.Font)[kVectFontFace], "Arial", 5);
    return view->AddObject(o);
  }
  std::unique_ptr<QWidget> form;
  EditView* view = nullptr;
  int activated = 0, deactivated = 0, changed = 0;
};

TEST_F(InPlaceEditing, EditorsAreHiddenChildrenFromTheStart) {
  ASSERT_NE(view->TextEditor(), nullptr);
  ASSERT_NE(view->MemoEditor(), nullptr);
  EXPECT_TRUE(view->isAncestorOf(view->TextEditor()));
  EXPECT_TRUE(view->isAncestorOf(view->MemoEditor()));
  EXPECT_FALSE(view->TextEditor()->isVisible());
  EXPECT_FALSE(view->MemoEditor()->isVisible());
  EXPECT_FALSE(view->IsTextEditing());
}

TEST_F(InPlaceEditing, EnterKeepsTheTypedTextAndEscapeRestoresTheOld) {
  struct Case {
    Qt::Key key;
    const char* typed;
    std::string expected;
    int vectorialChanges;  // Enter reports the change itself, and ending editing reports it again
  };
  // Enter stores the typed UTF-8 é as the single Latin-1 byte \xE9; Escape brings back "old text".
  for (const Case& c : {Case{Qt::Key_Return, "caf\xC3\xA9 noir", "caf\xE9 noir", 2},
                        Case{Qt::Key_Escape, "lost", "old text", 1}}) {
    view->RemoveAllObjects();
    activated = deactivated = changed = 0;
    const int32_t h = AddText(vokText, "old text", false);
    view->Edit(h);
    ASSERT_TRUE(view->IsTextEditing());
    EXPECT_EQ(activated, 1);
    EXPECT_TRUE(view->TextEditor()->isVisible());
    EXPECT_EQ(view->TextEditor()->text(), QString("old text"));
    // The editor lies over the box at its view position, 110 by 20 pixels, which is the box size
    // at this zoom.
    EXPECT_EQ(view->TextEditor()->geometry(), QRect(view->BitmapToViewX(10), view->BitmapToViewY(10), 110, 20));
    view->TextEditor()->selectAll();
    Type(view->TextEditor(), QString::fromUtf8(c.typed));
    // Several steps of typing: the edit's own undo would only take back the last one.
    QTest::keyClick(view->TextEditor(), Qt::Key_Backspace);
    // Typing the last character again after Backspace puts the full typed string back.
    Type(view->TextEditor(), QString::fromUtf8(c.typed).right(1));
    QTest::keyClick(view->TextEditor(), c.key);
    EXPECT_FALSE(view->IsTextEditing()) << c.typed;
    EXPECT_FALSE(view->TextEditor()->isVisible());
    EXPECT_EQ(view->GetObject(h)->Text, c.expected);
    EXPECT_EQ(deactivated, 1);
    EXPECT_EQ(changed, c.vectorialChanges) << c.typed;
  }
}

TEST_F(InPlaceEditing, TextKeysReachTheHandlerFirst) {
  const int32_t h = AddText(vokText, "abc", false);
  int seen = 0;
  // The handler sees every key before the editor does; setting key to 0 swallows it.
  view->OnTextKeyDown = [&](TObject*, int32_t& key, uint32_t) {
    ++seen;
    if (key == Qt::Key_Return) key = 0;  // the handler keeps Enter for itself
  };
  view->Edit(h);
  QTest::keyClick(view->TextEditor(), Qt::Key_X);
  QTest::keyClick(view->TextEditor(), Qt::Key_Return);
  // Both keys reached the handler, and editing goes on because Return was swallowed.
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(view->IsTextEditing());
  QTest::keyClick(view->TextEditor(), Qt::Key_Escape);
  // Escape throws away the typed X and restores "abc".
  EXPECT_EQ(view->GetObject(h)->Text, "abc");
}

TEST_F(InPlaceEditing, AutoSizeTextGrowsWhileTypingAndEndsAtTextWidthOverZoom) {
  view->SetZoom(200);
  const int32_t h = AddText(vokText, "", true);
  view->Edit(h);
  const QFontMetrics metrics(view->TextEditor()->font());
  EXPECT_EQ(view->TextEditor()->font().pixelSize(), 32);  // Trunc(16 x 2)
  const int32_t m = metrics.horizontalAdvance("M");
  int32_t last = 0;
  QString typed;
  for (const char* step : {"W", "i", "d", "e"}) {
    QTest::keyClicks(view->TextEditor(), step);
    typed += step;
    const int32_t width = metrics.horizontalAdvance(typed);
    // While typing, the box keeps room for one extra M at zoom 2: a width of 40 and an M of 26
    // give X2 = 10 + Trunc(66 / 2.0) = 43.
    EXPECT_EQ(view->GetObject(h)->X2, 10 + Trunc((width + m) / 2.0)) << step;
    // The update after each change lays the edit over the grown box again.
    EXPECT_EQ(view->TextEditor()->width(), view->BitmapToViewX(view->GetObject(h)->X2) - view->BitmapToViewX(10));
    EXPECT_GE(view->TextEditor()->width(), width);
    EXPECT_GT(view->GetObject(h)->X2, last);
    last = view->GetObject(h)->X2;
  }
  QTest::keyClick(view->TextEditor(), Qt::Key_Return);
  EXPECT_EQ(view->GetObject(h)->Text, "Wide");
  // Ending the edit drops the spare M, leaving the text width divided by the zoom.
  EXPECT_EQ(view->GetObject(h)->X2, 10 + Trunc(metrics.horizontalAdvance("Wide") / 2.0));
}

TEST_F(InPlaceEditing, AutoSizeMemoGrowsDownwards) {
  const int32_t h = AddText(vokMemo, "one", true);
  view->Edit(h);
  ASSERT_TRUE(view->IsTextEditing());
  TIETextControl* memo = view->MemoEditor();
  EXPECT_TRUE(memo->isVisible());
  EXPECT_EQ(memo->Text(), "one");
  EXPECT_TRUE(view->GetObject(h)->Text.empty());  // the editor holds the buffers meanwhile
  // The memo is one pixel wider than the corner difference, as the right corner is counted
  // inclusively.
  EXPECT_EQ(memo->width(), view->BitmapToViewX(120) - view->BitmapToViewX(10) + 1);
  const int32_t startHeight = memo->height();
  // Puts the caret after "one", so each new line is added at the end.
  memo->SetCaretPos(3);
  for (const char* line : {"two", "three", "four", "five"}) {
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, line);
  }
  // Painting makes the memo work out its height for all five lines.
  memo->Paint();
  const int32_t grown = memo->height();
  EXPECT_GT(grown, startHeight);
  // Unlike the one-line editor, Escape on the memo keeps what was typed.
  QTest::keyClick(memo, Qt::Key_Escape);
  EXPECT_FALSE(view->IsTextEditing());
  EXPECT_FALSE(memo->isVisible());
  const TVectObject* o = view->GetObject(h);
  EXPECT_EQ(o->Text, "one\ntwo\nthree\nfour\nfive");
  // Each character of the stored text has one format index.
  EXPECT_EQ(o->CharFormatIndex.size(), o->Text.size());
  EXPECT_FALSE(o->CharFormats.empty());
  EXPECT_EQ(o->Y1, 10);
  // The bottom moves down by the memo's grown height, while the top and right edges stay where
  // they were.
  EXPECT_EQ(o->Y2, 10 + grown);
  EXPECT_EQ(o->X2, 120);
  EXPECT_EQ(deactivated, 1);
}

TEST_F(InPlaceEditing, ObjectsThatAreNotEditableStayAsTheyAre) {
  const int32_t locked = AddText(vokText, "fixed", false);
  view->GetObject(locked)->TextEditable = false;
  const int32_t lockedMemo = AddText(vokMemo, "fixed", false);
  view->GetObject(lockedMemo)->TextEditable = false;
  TVectObject box;
  box.Kind = vokBox;
  const int32_t boxHandle = view->AddObject(box);
  // 99 is a handle past the end of the list.
  for (int32_t h : {locked, lockedMemo, boxHandle, 99}) {
    view->Edit(h);
    EXPECT_FALSE(view->IsTextEditing()) << h;
  }
  EXPECT_FALSE(view->TextEditor()->isVisible());
  EXPECT_FALSE(view->MemoEditor()->isVisible());
  EXPECT_EQ(activated, 0);
  EXPECT_EQ(view->GetObject(locked)->Text, "fixed");
  EXPECT_EQ(view->GetObject(lockedMemo)->Text, "fixed");
}

TEST_F(InPlaceEditing, DestroyingTheViewEndsEditingQuietly) {
  const int32_t h = AddText(vokText, "kept", true);
  view->Edit(h);
  QTest::keyClicks(view->TextEditor(), "!");
  // Destroying the view while editing fires deactivation once and reports no change, though "!"
  // was typed.
  delete view;
  view = nullptr;
  EXPECT_EQ(deactivated, 1);
  EXPECT_EQ(changed, 0);
}

TEST_F(InPlaceEditing, EditorsTakeTheObjectsLook) {
  // TColor keeps red in its low byte, so 0x0000FF is red and PenColor 0xFF0000 is blue.
  view->SetBackground(0x0000FF);
  const int32_t h = AddText(vokText, "look", false);
  TVectObject* o = view->GetObject(h);
  o->PenColor = 0xFF0000;
  struct Case {
    uint8_t brushStyle;
    QColor base;
  };
  // A clear brush shows the view's red background behind the text; a solid brush shows its own
  // green.
  for (const Case& c : {Case{bsClear, QColor(255, 0, 0)}, Case{bsSolid, QColor(0, 255, 0)}}) {
    o->BrushStyle = c.brushStyle;
    o->BrushColor = 0x00FF00;
    view->Edit(h);
    const QPalette pal = view->TextEditor()->palette();
    EXPECT_EQ(pal.color(QPalette::Text), QColor(0, 0, 255));
    EXPECT_EQ(pal.color(QPalette::Base), c.base) << int(c.brushStyle);
    EXPECT_EQ(view->TextEditor()->font().family(), QString("Arial"));
    QTest::keyClick(view->TextEditor(), Qt::Key_Escape);
  }
  view->SetZoom(150);
  const int32_t m = AddText(vokMemo, "memo", false);
  TVectObject* memoObject = view->GetObject(m);
  memoObject->PenColor = 0x336699;
  memoObject->TextAlign = vtaCentre;
  memoObject->LineSpacing = 4;
  memoObject->BrushColor = 0x00FFFF;
  memoObject->MarginLeft = 2.5;
  view->Edit(m);
  TIETextControl* memo = view->MemoEditor();
  // SetZoom(150) reaches the memo as 1.5, while its font stays at the object's -16 because the
  // memo zooms by itself.
  EXPECT_DOUBLE_EQ(memo->Zoom, 1.5);
  EXPECT_EQ(memo->Alignment, vtaCentre);
  EXPECT_EQ(memo->LineSpacing, 4);
  EXPECT_DOUBLE_EQ(memo->MarginLeft, 2.5);
  EXPECT_EQ(memo->Font()->Height(), -16);  // the memo zooms by itself
  EXPECT_EQ(memo->Font()->Color(), TColor(0x336699));
  EXPECT_EQ(memo->BoxBrush()->Color(), TColor(0x00FFFF));
  // The memo draws into the view's own back buffer.
  EXPECT_EQ(memo->ViewBackBuffer, view->BackBuffer());
  QTest::keyClick(memo, Qt::Key_Escape);
  EXPECT_EQ(view->GetObject(m)->Text, "memo");
}

}  // namespace
