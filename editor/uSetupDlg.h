#pragma once
// The setup dialog: six of the editor's settings.
#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TSetupDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TSetupDlg(QWidget* parent = nullptr);

  QLabel* Label3;
  QComboBox* ComboBox3;  // "TGA Save Size"
  QLabel* Label1;
  QComboBox* ComboBox4;  // "Control Point Size"
  QCheckBox* CheckBox1;  // "ShowDirectionsDlg"
  QCheckBox* CheckBox2;  // "ManualTextureUpdate"
  QCheckBox* CheckBox3;  // "SculptTransparent"
  QCheckBox* CheckBox4;  // not "FileOverWrite"
  QPushButton* BitBtnOK;
  QPushButton* BitBtnCancel;
};

// Fills the dialog from the settings, shows it modally and stores the choices when it closes with
// OK. Returns the dialog's result (QDialog::Accepted for OK).
int ExecuteSetup(TSetupDlg& dialog);
