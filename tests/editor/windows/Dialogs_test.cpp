// The setup, about and directions dialogs, answered as a user would.
#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include "EditorTestUtil.h"
#include "PeluVersion.h"
#include "editor/uAboutDlg.h"
#include "editor/uDirectionsDlg.h"
#include "editor/uReg.h"
#include "editor/uSetupDlg.h"

namespace {

using pelutest::AnswerNextModal;

// Each test builds its own sandbox, so Settings starts from the built-in defaults and any stored
// settings go to a temporary folder rather than the user's. The sandbox resets Settings again when
// the test ends.
class DialogsTest : public ::testing::Test {
 protected:
  pelutest::EditorSettingsSandbox sandbox_;
};

TEST_F(DialogsTest, SetupShowsTheSettingsAndOkKeepsThem) {
  Settings.PointerSize = 6;
  Settings.TgaSize = 512;
  TSetupDlg dlg;
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Setup");
  QString tga, point;
  bool checks[4] = {};
  // The answer has to be armed before ExecuteSetup, because exec blocks. The timer then fires
  // inside the dialog's own event loop, reads the widgets while the dialog is showing, and presses
  // OK to end exec.
  AnswerNextModal([&](QDialog* d) {
    auto* s = static_cast<TSetupDlg*>(d);
    tga = s->ComboBox3->currentText();
    point = s->ComboBox4->currentText();
    checks[0] = s->CheckBox1->isChecked();
    checks[1] = s->CheckBox2->isChecked();
    checks[2] = s->CheckBox3->isChecked();
    checks[3] = s->CheckBox4->isChecked();
    s->BitBtnOK->click();
  });
  EXPECT_EQ(ExecuteSetup(dlg), QDialog::Accepted);
  EXPECT_EQ(tga.toStdString(), "512x512");
  EXPECT_EQ(point.toStdString(), "6");
  EXPECT_TRUE(checks[0]);   // ShowDirectionsDlg
  EXPECT_TRUE(checks[1]);   // ManualTextureUpdate
  EXPECT_FALSE(checks[2]);  // SculptTransparent
  // The fourth box is the inverse of FileOverWrite. The default FileOverWrite of true therefore
  // shows as unticked.
  EXPECT_FALSE(checks[3]);  // Auto Rename = not FileOverWrite
  EXPECT_EQ(Settings.PointerSize, 6);
  EXPECT_EQ(Settings.TgaSize, 512);
  EXPECT_TRUE(Settings.FileOverWrite);
}

TEST_F(DialogsTest, SetupMapsEveryChoiceAndOddValuesToTheDefaults) {
  struct Case {
    int32_t tga, pointer;
    int tgaIndex, pointerIndex;
  };
  // Stored values in the lists map to their index: 64, 128 and 256 to TGA indices 0, 1 and 2, and
  // 3, 6 and 9 to pointer indices 0, 1 and 2. The last case holds values from neither list: 300
  // lands on TGA index 1 and 5 on pointer index 0. After OK those become 128 and 3.
  for (const Case& k : {Case{64, 3, 0, 0}, Case{128, 9, 1, 2}, Case{256, 6, 2, 1}, Case{300, 5, 1, 0}}) {
    Settings.TgaSize = k.tga;
    Settings.PointerSize = k.pointer;
    TSetupDlg dlg;
    int seenTga = -1, seenPointer = -1;
    AnswerNextModal([&](QDialog* d) {
      auto* s = static_cast<TSetupDlg*>(d);
      seenTga = s->ComboBox3->currentIndex();
      seenPointer = s->ComboBox4->currentIndex();
      s->BitBtnOK->click();
    });
    ExecuteSetup(dlg);
    EXPECT_EQ(seenTga, k.tgaIndex) << k.tga;
    EXPECT_EQ(seenPointer, k.pointerIndex) << k.pointer;
    // OK writes back the value at the selected index, not the original setting. That is why an odd
    // stored value is replaced.
    const int32_t tgaBack[4] = {64, 128, 256, 512};
    const int32_t pointerBack[3] = {3, 6, 9};
    EXPECT_EQ(Settings.TgaSize, tgaBack[k.tgaIndex]);
    EXPECT_EQ(Settings.PointerSize, pointerBack[k.pointerIndex]);
  }
}

// Cancel is pressed after every control has been changed. The defaults (TGA 512, pointer 3,
// directions shown, no transparency, overwrite on) must all survive.
TEST_F(DialogsTest, SetupCancelChangesNothingAndOkStoresTheTicks) {
  TSetupDlg dlg;
  AnswerNextModal([](QDialog* d) {
    auto* s = static_cast<TSetupDlg*>(d);
    s->ComboBox3->setCurrentIndex(0);
    s->ComboBox4->setCurrentIndex(2);
    s->CheckBox1->setChecked(false);
    s->CheckBox3->setChecked(true);
    s->CheckBox4->setChecked(true);
    s->BitBtnCancel->click();
  });
  EXPECT_EQ(ExecuteSetup(dlg), QDialog::Rejected);
  EXPECT_EQ(Settings.TgaSize, 512);
  EXPECT_EQ(Settings.PointerSize, 3);
  EXPECT_TRUE(Settings.ShowDirectionsDlg);
  EXPECT_FALSE(Settings.SculptTransparent);
  EXPECT_TRUE(Settings.FileOverWrite);

  // The same dialog object is run a second time. This answer sets all four ticks itself, so it
  // does not rely on what the cancelled run left in the widgets.
  AnswerNextModal([](QDialog* d) {
    auto* s = static_cast<TSetupDlg*>(d);
    s->CheckBox1->setChecked(false);
    s->CheckBox2->setChecked(false);
    s->CheckBox3->setChecked(true);
    s->CheckBox4->setChecked(true);  // "Auto Rename"
    s->BitBtnOK->click();
  });
  EXPECT_EQ(ExecuteSetup(dlg), QDialog::Accepted);
  EXPECT_FALSE(Settings.ShowDirectionsDlg);
  EXPECT_FALSE(Settings.ManualTextureUpdate);
  EXPECT_TRUE(Settings.SculptTransparent);
  EXPECT_FALSE(Settings.FileOverWrite);
}

// Captions are compared verbatim, including the trailing spaces on two of the boxes.
TEST_F(DialogsTest, SetupCaptionsAsDesigned) {
  TSetupDlg dlg;
  EXPECT_EQ(dlg.Label3->text().toStdString(), "TGA Save Size");
  EXPECT_EQ(dlg.Label1->text().toStdString(), "Control Point Size");
  EXPECT_EQ(dlg.CheckBox1->text().toStdString(), "Show Directions Dialog When software is booted ");
  EXPECT_EQ(dlg.CheckBox2->text().toStdString(), "Texture updated manually");
  EXPECT_EQ(dlg.CheckBox3->text().toStdString(), "Copy Protection by transparency ");
  EXPECT_EQ(dlg.CheckBox4->text().toStdString(), "Auto Rename");
  EXPECT_EQ(dlg.BitBtnCancel->text().toStdString(), "Cancel");
  ASSERT_EQ(dlg.ComboBox3->count(), 4);
  EXPECT_EQ(dlg.ComboBox3->itemText(1).toStdString(), "128x128");
  ASSERT_EQ(dlg.ComboBox4->count(), 3);
  EXPECT_EQ(dlg.size(), QSize(284, 189));
}

TEST_F(DialogsTest, AboutShowsTheVersionOfTheBuild) {
  TAboutDlg dlg;
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Version Infomation");
  // The expected caption joins a string literal to PELU_VERSION_TEXT by adjacency, so that macro
  // must expand to a string literal.
  EXPECT_EQ(dlg.ProductName->text().toStdString(), "PELU(Tarvel) Ver." PELU_VERSION_TEXT);
  EXPECT_EQ(GetFileVersionString(), PELU_VERSION_TEXT);
  EXPECT_EQ(dlg.ProductName2->text().toStdString(), "-Sculpted Prim Relief Maker-");
  EXPECT_EQ(dlg.L1->text().toStdString(), kMakerWebPage);
  EXPECT_EQ(dlg.size(), QSize(273, 184));
  AnswerNextModal([](QDialog* d) { static_cast<TAboutDlg*>(d)->OKButton->click(); });
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
}

TEST_F(DialogsTest, DirectionsTextAndTheTickThatSwitchesThemOff) {
  TDirectionsDlg dlg;
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Directions");
  const QStringList lines = dlg.Memo1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 14);
  EXPECT_EQ(lines[0].toStdString(), "DIRECTIONS ");
  EXPECT_EQ(lines[1].toStdString(), "");
  EXPECT_EQ(lines[9].toStdString(), "6. SAVE THREE FILES:THE .TXT (DATA FILE), THE .TGA FILE (THE SCULPT MAP) ");
  EXPECT_EQ(lines[13].toStdString(), "8. UPLOAD THE TWO .TGA FILES INTO SECOND LIFE.");
  EXPECT_TRUE(dlg.Memo1->isReadOnly());
  // Long lines wrap inside the memo instead of running off its right edge.
  dlg.show();
  // The scroll-bar maximum only reflects wrapping once show() has laid the memo out, which is why
  // the dialog is shown and then hidden around the check.
  EXPECT_EQ(dlg.Memo1->horizontalScrollBar()->maximum(), 0);
  dlg.hide();
  EXPECT_EQ(dlg.CheckBox1->text().toStdString(), "Don't show this Dialog");

  // Each click on the tick writes Settings at once, with no OK. The first click turns the default
  // true to false, and the second turns it back.
  dlg.CheckBox1->click();
  EXPECT_FALSE(Settings.ShowDirectionsDlg);
  dlg.CheckBox1->click();
  EXPECT_TRUE(Settings.ShowDirectionsDlg);
}

}  // namespace
