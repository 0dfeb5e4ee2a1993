// The memo editor: format bookkeeping, keys, clipboard and the layout against Qt's font metrics.
#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstring>
#include <string>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/proc/roradirproc_component.h"
#include "iesrc/views/ietextc.h"
#include "platform/gui/Dialogs.h"

namespace {

// An unshown memo of the given size, text typed in through KeyPress (byte 10 through Enter).
struct Memo {
  TIETextControl c;
  Memo(int w, int h, const std::string& text = "") {
    c.resize(w, h);
    c.Font()->SetName("Arial");
    c.Font()->SetHeight(-16);
    c.Font()->SetColor(0);
    c.Prepare();
    Type(text);
  }
  void Type(const std::string& text) {
    for (char ch : text) {
      if (ch == '\n') c.KeyDown(Qt::Key_Return, Qt::NoModifier);
      else c.KeyPress(ch);
    }
    c.Paint();
  }
  void Ctrl(Qt::Key key) {
    c.KeyDown(key, Qt::ControlModifier);
    c.Paint();
  }
};

// The sum of the characters' advances, as the memo places them one by one.
int Advance(const std::string& s) {
  QFont f("Arial");
  f.setPixelSize(16);
  int sum = 0;
  for (char ch : s) sum += QFontMetrics(f).horizontalAdvance(QString(QChar(ch)));
  return sum;
}

TEST(IETextControl, FormatRecordIsPackedAndComparedWithoutUseCount) {
  TVectCharFormat a, b;
  EXPECT_EQ(offsetof(TVectCharFormat, Height), 260u);
  EXPECT_EQ(offsetof(TVectCharFormat, Align), 277u);
  a.SetFontName("Arial");
  b.SetFontName("Arial");
  a.UseCount = 3;
  EXPECT_TRUE(a.SameAs(b));
  b.Style = 1;
  EXPECT_FALSE(a.SameAs(b));
}

TEST(IETextControl, TypingCreatesFormatsAndPurgeRenumbers) {
  Memo m(200, 100, "ab");
  ASSERT_EQ(m.c.CharFormats().size(), 1u);
  EXPECT_EQ(m.c.CharFormats()[0].UseCount, 2);
  EXPECT_EQ(m.c.CharFormats()[0].FontName(), "Arial");
  EXPECT_EQ(m.c.Text(), "ab");
  EXPECT_EQ(m.c.BufferCapacity(), 256u);
  m.c.SetSelection(0, 1);
  m.Ctrl(Qt::Key_B);  // 'a' gets a bold format 1
  m.c.SetSelection(0, 0);
  m.c.SetCaretPos(2);
  m.c.CurrentFormat().Style = 2;  // italic
  m.Type("c");
  ASSERT_EQ(m.c.CharFormats().size(), 3u);
  EXPECT_EQ(m.c.FormatIndexes(), (std::vector<int32_t>{1, 0, 2}));
  m.c.SetCaretPos(2);
  m.c.KeyDown(Qt::Key_Backspace, Qt::NoModifier);  // 'b' leaves, format 0 unused
  EXPECT_EQ(m.c.CharFormats()[0].UseCount, 0);
  m.c.PurgeUnusedFormats();
  ASSERT_EQ(m.c.CharFormats().size(), 2u);
  EXPECT_EQ(m.c.FormatIndexes(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(m.c.CharFormats()[0].Style, 1);
  EXPECT_EQ(m.c.CharFormats()[1].Style, 2);
}

TEST(IETextControl, PrepareMendsHandedInIndexes) {
  TIETextControl c;
  c.SetText("abcd");
  TVectCharFormat f;
  c.SetCharFormats({f, f});
  c.SetFormatIndexes({1, 7});  // too short, and 7 names no format
  c.Prepare();
  EXPECT_EQ(c.FormatIndexes(), (std::vector<int32_t>{1, 0, 0, 0}));
  EXPECT_EQ(c.CharFormats()[0].UseCount, 3);
  EXPECT_EQ(c.CharFormats()[1].UseCount, 1);
}

TEST(IETextControl, StyleAndHeightSteps) {
  Memo m(300, 100, "abc");
  m.c.SetSelection(0, 2);
  m.Ctrl(Qt::Key_B);
  m.c.SetSelection(1, 3);  // first selected is bold: bold cleared on both
  m.Ctrl(Qt::Key_B);
  auto bold = [&](int i) { return (m.c.CharFormats()[m.c.FormatIndexes()[i]].Style & 1) != 0; };
  EXPECT_TRUE(bold(0));
  EXPECT_FALSE(bold(1));
  EXPECT_FALSE(bold(2));
  m.c.SetSelection(2, 3);  // not bold first: set on all
  m.Ctrl(Qt::Key_B);
  EXPECT_TRUE(bold(2));
  m.c.SetSelection(0, 0);
  const uint8_t before = m.c.CurrentFormat().Style;
  m.Ctrl(Qt::Key_I);
  EXPECT_EQ(m.c.CurrentFormat().Style, before ^ 2);

  struct Step { int32_t from; Qt::Key key; int32_t to; };
  for (Step s : {Step{1, Qt::Key_F1, 1}, Step{-12, Qt::Key_F2, -13}, Step{-12, Qt::Key_F1, -11}, Step{0, Qt::Key_F2, 1},
                 Step{2, Qt::Key_F1, 1}}) {
    m.c.CurrentFormat().Height = s.from;
    m.c.KeyDown(s.key, Qt::ShiftModifier);
    EXPECT_EQ(m.c.CurrentFormat().Height, s.to) << s.from;
  }
}

TEST(IETextControl, ClipboardPlainTextAndBlock) {
  Memo m(300, 200, "ab\ncd");
  m.c.SetSelection(1, 3);  // "b\n"
  m.Ctrl(Qt::Key_C);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text().toStdString(), "b\r\n");
  const QByteArray block = data->data(TextMemoMimeType);
  ASSERT_EQ(block.size(), 2 * 281 + 1);
  EXPECT_EQ(block[0], 'b');
  EXPECT_EQ(block[2], '\0');

  // The block round-trips formats: make 'c' bold, copy, paste at the end.
  m.c.SetSelection(3, 4);
  m.Ctrl(Qt::Key_B);
  m.c.SetSelection(3, 5);
  m.Ctrl(Qt::Key_C);
  m.c.SetSelection(0, 0);
  m.c.SetCaretPos(m.c.TextLength());
  m.Ctrl(Qt::Key_V);
  EXPECT_EQ(m.c.Text(), "ab\ncdcd");
  auto style = [&](int i) { return m.c.CharFormats()[m.c.FormatIndexes()[i]].Style; };
  EXPECT_EQ(style(5), 1);
  EXPECT_EQ(style(6), 0);

  // Plain text: CR dropped, LF kept; Windows-1252 for what it has.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("x\r\ny\xC3\xA9"));
  m.Ctrl(Qt::Key_V);
  EXPECT_EQ(m.c.Text(), std::string("ab\ncdcdx\ny\xE9"));

  // A malformed block (alignment 9) falls back to its plain text.
  auto* bad = new QMimeData;
  QByteArray bytes(281 + 1, '\0');
  bytes[0] = 'q';
  bytes[2 + 277] = 9;
  bad->setData(TextMemoMimeType, bytes);
  bad->setText("z");
  QGuiApplication::clipboard()->setMimeData(bad);
  m.Ctrl(Qt::Key_V);
  EXPECT_EQ(m.c.Text().back(), 'z');
}

TEST(IETextControl, WordsAndCaretKeys) {
  Memo m(400, 200, "one two");
  m.c.SetCaretPos(7);
  m.c.KeyDown(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(m.c.CaretPos(), 4);
  m.c.KeyDown(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(m.c.CaretPos(), 0);
  EXPECT_EQ(m.c.SelStart(), 0);
  EXPECT_EQ(m.c.SelEnd(), 4);
  m.c.KeyDown(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(m.c.CaretPos(), 7);
  EXPECT_EQ(m.c.SelEnd(), 0);
  Memo empty(100, 100);
  empty.c.KeyDown(Qt::Key_Right, Qt::ControlModifier);
  empty.c.KeyDown(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(empty.c.CaretPos(), 0);
  // Overwrite mode replaces the character at the caret.
  m.c.SetCaretPos(0);
  m.c.KeyDown(Qt::Key_Insert, Qt::NoModifier);
  m.Type("ON");
  EXPECT_EQ(m.c.Text(), "ONe two");
}

TEST(IETextControl, LineBreaksAgainstFontMetrics) {
  // Breaks after the last space that fits.
  const int wide = Advance("aaa bbb ") + 5;
  Memo words(wide, 200, "aaa bbb ccc");
  EXPECT_EQ(words.c.CharTop(0), words.c.CharTop(7));
  EXPECT_GT(words.c.CharTop(8), words.c.CharTop(7));
  EXPECT_EQ(words.c.CharX(8), 0);
  EXPECT_EQ(words.c.CharX(4), Advance("aaa "));
  // A word wider than the memo breaks at the width.
  Memo narrow(Advance("WWW") + 5, 300, "WWWWWWW");
  EXPECT_EQ(narrow.c.CharTop(2), narrow.c.CharTop(0));
  EXPECT_GT(narrow.c.CharTop(3), narrow.c.CharTop(2));
  // A box narrower than one character still advances: one character per line.
  Memo tiny(6, 400, "WWW");
  EXPECT_LT(tiny.c.CharTop(0), tiny.c.CharTop(1));
  EXPECT_LT(tiny.c.CharTop(1), tiny.c.CharTop(2));
}

TEST(IETextControl, AlignmentJustifyZoomAndAutoSize) {
  const int W0 = 300;
  Memo m(W0, 200, "ab\ncd");
  m.c.SetCaretPos(1);
  m.Ctrl(Qt::Key_E);
  const int W = W0 - 2;
  EXPECT_EQ(m.c.CharX(0), (W - (Advance("ab") + Advance(" "))) / 2);
  EXPECT_EQ(m.c.CharX(3), 0);  // the next paragraph keeps its alignment

  Memo j(Advance("aa bb cc") + 12, 200, "aa bb cc dd");
  j.c.SetCaretPos(0);
  j.Ctrl(Qt::Key_J);
  const int Wj = j.c.width() - 2;
  const int xEnd = Advance("aa bb cc");
  EXPECT_EQ(j.c.CharX(6), static_cast<int>(static_cast<double>(Advance("aa bb ")) * Wj / (xEnd + 1)));
  EXPECT_EQ(j.c.CharX(9), 0);
  EXPECT_EQ(j.c.CharX(10), Advance("d"));  // the paragraph's last line is not spread

  Memo z(400, 200, "abc");
  const int x2 = z.c.CharX(2);
  z.c.Zoom = 2.0;
  z.c.Update();
  z.c.Paint();
  EXPECT_EQ(z.c.CharX(2), 2 * x2);

  Memo a(120, 30, "");
  a.c.AutoSize = true;
  a.Type("one\ntwo\nthree\nfour");
  for (int i = 0; i < 6; ++i) a.c.Paint();  // each paint lays out up to the line that did not fit
  EXPECT_GT(a.c.height(), 30);
  EXPECT_GE(a.c.height(), a.c.CaretY() + a.c.CaretHeight());
}

TEST(IETextControl, UpDownKeepNearestX) {
  Memo m(400, 200, "abcdef\nab\nabcdef");
  m.c.SetCaretPos(4);
  m.c.Paint();
  m.c.KeyDown(Qt::Key_Down, Qt::NoModifier);
  m.c.Paint();
  EXPECT_EQ(m.c.CaretPos(), 9);  // the line break after "ab" is nearest
  m.c.SetCaretPos(16);
  m.c.Paint();
  m.c.KeyDown(Qt::Key_Up, Qt::NoModifier);
  EXPECT_EQ(m.c.CaretPos(), 9);
}

TEST(IETextControl, DrawsGlyphsAndSelectionInPixels) {
  Memo m(200, 60, "III");
  m.c.BoxBrush()->SetColor(0xFFFFFF);
  m.c.BorderPen()->SetColor(0x0000FF);
  m.c.Paint();
  TBitmap* b = m.c.OffscreenBitmap();
  EXPECT_EQ(b->Canvas()->Pixels(0, 0), 0x0000FF);  // frame
  auto blackIn = [&](int x0, int x1) {
    int count = 0;
    for (int y = 1; y < 40; ++y)
      for (int x = x0; x < x1; ++x) count += b->Canvas()->Pixels(x, y) == 0;
    return count;
  };
  const int adv = Advance("I");
  EXPECT_GT(blackIn(1, 1 + adv), 5);
  // Selected characters: background in the font colour (black), glyph in the background colour.
  m.c.SetSelection(0, 1);
  m.c.Paint();
  EXPECT_GT(blackIn(1, 1 + adv), blackIn(1 + adv, 1 + 2 * adv) * 2);
}

TEST(IETextEdit, TabIsSwallowed) {
  TIEEdit e;
  e.setText("ab");
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, "\t");
  QApplication::sendEvent(&e, &tab);
  EXPECT_EQ(e.text().toStdString(), "ab");
}

}  // namespace

namespace {

TEST(IETextControl, ScriptedFontAndColourDialogsOnlyWithoutUniformFormat) {
  TScriptedDialogs dialogs;
  TScopedDialogs scoped(dialogs);
  Memo m(300, 100, "abc");
  TFont chosen;
  chosen.SetName("DejaVu Serif");
  chosen.SetHeight(-20);
  chosen.SetStyle(TFontStyles{fsItalic});
  dialogs.QueueFont(chosen);
  dialogs.QueueColor(0x00FF00);
  m.c.SetSelection(1, 3);
  m.Ctrl(Qt::Key_F);
  m.Ctrl(Qt::Key_G);
  auto format = [&](int i) { return m.c.CharFormats()[m.c.FormatIndexes()[i]]; };
  EXPECT_EQ(format(0).FontName(), "Arial");
  EXPECT_EQ(format(1).FontName(), "DejaVu Serif");
  EXPECT_EQ(format(2).Height, -20);
  EXPECT_EQ(format(2).Style, 2);
  EXPECT_EQ(format(2).BackColor, 0x00FF00);
  EXPECT_EQ(format(0).BackColor, m.c.BackBrush()->Color());
  EXPECT_EQ(m.c.CurrentFormat().Height, -20);
  ASSERT_EQ(dialogs.Shown().size(), 2u);
  EXPECT_EQ(dialogs.Shown()[0].Kind, TDialogKind::dkFontDialog);
  EXPECT_EQ(dialogs.Shown()[1].Kind, TDialogKind::dkColorDialog);

  m.c.SetUniformFormat(true);
  dialogs.QueueColor(0x0000FF);
  m.Ctrl(Qt::Key_G);
  m.Ctrl(Qt::Key_F);
  EXPECT_EQ(dialogs.Shown().size(), 2u);
  EXPECT_EQ(format(2).BackColor, 0x00FF00);
}

TEST(IETextControl, StartUpRegistersTheMemoFormat) {
  EXPECT_EQ(TextMemoClipboardFormat, RegisterClipboardFormatName("RORADIR TEXTMEMO"));
  EXPECT_NE(TextMemoClipboardFormat, 0u);
}

TEST(IETextControl, MouseSelectsAndPlacesTheCaret) {
  QWidget form;
  form.resize(400, 200);
  auto* c = new TIETextControl(&form);
  c->setGeometry(0, 0, 400, 200);
  c->Font()->SetHeight(-16);
  c->Prepare();
  for (char ch : std::string("hello world")) c->KeyPress(ch);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  c->Paint();
  int moved = 0;
  c->OnCursorMoved = [&](TObject*) { ++moved; };
  // Points just right of the left edges of characters 2, 6 and 8 (the text starts at 1, 1).
  const int y = c->CharTop(0) + 1 + 5;
  const int x2 = 1 + c->CharX(2) + 1, x6 = 1 + c->CharX(6) + 1, x8 = 1 + c->CharX(8) + 1;
  QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(x6, y));
  EXPECT_EQ(c->CaretPos(), 6);
  EXPECT_EQ(form.focusWidget(), c);
  QTest::mouseClick(c, Qt::LeftButton, Qt::ShiftModifier, QPoint(x2, y));
  EXPECT_EQ(c->SelStart(), 2);
  EXPECT_EQ(c->SelEnd(), 6);
  QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(x8, y));
  QTest::mouseDClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(x8, y));
  // QTest's double click on a widget ends with the button down; a real one ends with its release.
  QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, QPoint(x8, y));
  EXPECT_EQ(c->SelStart(), 6);
  EXPECT_EQ(c->SelEnd(), 11);
  EXPECT_GE(moved, 3);
  // Keys typed through Qt reach the memo.
  QTest::keyClick(c, Qt::Key_End);
  QTest::keyClicks(c, "!");
  EXPECT_EQ(c->Text(), "hello world!");
}

}  // namespace

namespace {

// A hatched box lets the view's back buffer show through; the pixels come from under the control.
TEST(IETextControl, HatchedBoxShowsTheViewBehind) {
  QWidget view;
  view.resize(100, 80);
  TIEBitmap back(100, 80, ie24RGB);
  for (int y = 0; y < 80; ++y) {
    auto* row = static_cast<uint8_t*>(back.GetScanLine(y));
    for (int x = 0; x < 100; ++x) {
      row[x * 3] = static_cast<uint8_t>(x < 30 ? 0xFF : 0);  // blue left of x 30, else black
      row[x * 3 + 1] = 0;
      row[x * 3 + 2] = 0;
    }
  }
  TIETextControl c(&view);
  c.setGeometry(20, 10, 40, 30);
  c.ViewBackBuffer = &back;
  c.BoxBrush()->SetStyle(bsDiagCross);
  c.BoxBrush()->SetColor(0x00FF00);
  c.Prepare();
  c.Paint();
  TCanvas* canvas = c.OffscreenBitmap()->Canvas();
  int blue = 0, blueRight = 0;
  for (int y = 2; y < 28; ++y) {
    for (int x = 2; x < 38; ++x) {
      const bool isBlue = canvas->Pixels(x, y) == 0xFF0000;
      if (x < 10) blue += isBlue;
      else blueRight += isBlue;
    }
  }
  EXPECT_GT(blue, 8 * 26 / 2);  // columns 20..29 of the view, where the hatch leaves gaps
  EXPECT_EQ(blueRight, 0);
}

}  // namespace
