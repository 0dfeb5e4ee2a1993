/*
 * Builds the setup dialog's widgets at fixed positions and runs it through ExecuteSetup.
 * ExecuteSetup copies six Settings values into the controls, shows the dialog modally and copies
 * the controls back only when OK closed it. The combo boxes hold indices, so both directions map
 * between index and value, and the Auto Rename box holds the inverse of FileOverWrite.
 */
#include "editor/uSetupDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "editor/uReg.h"

TSetupDlg::TSetupDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("SetupDlg");
  setWindowTitle("Setup");
  setFixedSize(284, 189);
  setModal(true);

  // Gives each widget a name, the dialog as parent and an absolute rectangle inside the fixed 284
  // by 189 area; as children, Qt deletes the widgets with the dialog.
  auto place = [this](QWidget* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(name);
    w->setParent(this);
    w->setGeometry(x, y, width, height);
  };
  Label3 = new QLabel("TGA Save Size");
  place(Label3, "Label3", 12, 14, 110, 18);
  ComboBox3 = new QComboBox;
  ComboBox3->addItems({"64x64", "128x128", "256x256", "512x512"});
  place(ComboBox3, "ComboBox3", 150, 10, 122, 24);
  Label1 = new QLabel("Control Point Size");
  place(Label1, "Label1", 12, 42, 130, 18);
  ComboBox4 = new QComboBox;
  ComboBox4->addItems({"3", "6", "9"});
  place(ComboBox4, "ComboBox4", 150, 38, 122, 24);
  CheckBox1 = new QCheckBox("Show Directions Dialog When software is booted ");
  place(CheckBox1, "CheckBox1", 12, 68, 266, 20);
  CheckBox2 = new QCheckBox("Texture updated manually");
  place(CheckBox2, "CheckBox2", 12, 88, 266, 20);
  CheckBox3 = new QCheckBox("Copy Protection by transparency ");
  place(CheckBox3, "CheckBox3", 12, 108, 266, 20);
  CheckBox4 = new QCheckBox("Auto Rename");
  place(CheckBox4, "CheckBox4", 12, 128, 266, 20);
  BitBtnOK = new QPushButton("OK");
  place(BitBtnOK, "BitBtnOK", 104, 156, 80, 26);
  // As the default button, OK is pressed by Enter.
  BitBtnOK->setDefault(true);
  BitBtnCancel = new QPushButton("Cancel");
  place(BitBtnCancel, "BitBtnCancel", 192, 156, 80, 26);
  // accept and reject end exec with Accepted or Rejected, which ExecuteSetup tests.
  connect(BitBtnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int ExecuteSetup(TSetupDlg& dialog) {
  TPeluSettings& s = Settings;
  // Any TGA size other than 64, 256 or 512 shows as 128x128 (index 1), and any PointerSize other
  // than 6 or 9 shows as 3.
  int tga = 1;
  if (s.TgaSize == 64)
    tga = 0;
  else if (s.TgaSize == 256)
    tga = 2;
  else if (s.TgaSize == 512)
    tga = 3;
  dialog.ComboBox3->setCurrentIndex(tga);
  dialog.ComboBox4->setCurrentIndex(s.PointerSize == 6 ? 1 : (s.PointerSize == 9 ? 2 : 0));
  dialog.CheckBox1->setChecked(s.ShowDirectionsDlg);
  dialog.CheckBox2->setChecked(s.ManualTextureUpdate);
  dialog.CheckBox3->setChecked(s.SculptTransparent);
  // Checked means Auto Rename, the opposite of FileOverWrite.
  dialog.CheckBox4->setChecked(!s.FileOverWrite);

  const int result = dialog.exec();
  // Cancel or closing the window leaves every setting as it was.
  if (result != QDialog::Accepted) return result;

  switch (dialog.ComboBox3->currentIndex()) {
    case 0: s.TgaSize = 64; break;
    case 2: s.TgaSize = 256; break;
    case 3: s.TgaSize = 512; break;
    // Index 1, or -1 with nothing chosen, stores 128.
    default: s.TgaSize = 128; break;
  }
  const int point = dialog.ComboBox4->currentIndex();
  s.PointerSize = point == 1 ? 6 : (point == 2 ? 9 : 3);
  s.ShowDirectionsDlg = dialog.CheckBox1->isChecked();
  s.ManualTextureUpdate = dialog.CheckBox2->isChecked();
  s.SculptTransparent = dialog.CheckBox3->isChecked();
  s.FileOverWrite = !dialog.CheckBox4->isChecked();
  return result;
}
