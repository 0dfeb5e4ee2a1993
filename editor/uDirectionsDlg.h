#pragma once
// The directions dialog: the working steps, shown at start until the user switches it off.
#include <QtWidgets/QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

// The directions, line by line.
extern const char* const kDirectionsLines[14];

class TDirectionsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TDirectionsDlg(QWidget* parent = nullptr);

  QPlainTextEdit* Memo1;
  QCheckBox* CheckBox1;  // "Don't show this Dialog"
  QPushButton* BitBtn1;

  // "ShowDirectionsDlg" := not CheckBox1.Checked, at once.
  void CheckBox1Click();

 protected:
  // Centred on the screen, not on the main window.
  void showEvent(QShowEvent* event) override;
};
