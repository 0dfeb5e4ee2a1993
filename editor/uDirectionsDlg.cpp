/*
 * Builds the fixed-size modal directions dialog: a read-only, wrapping memo filled from the
 * fourteen direction lines, a check box, and an OK button that accepts the dialog. The check box
 * writes the ShowDirectionsDlg setting the moment it is clicked, not when the dialog closes. The
 * dialog centres itself on its own screen each time it is shown, and then lets the base class
 * handle the show.
 */
#include "editor/uDirectionsDlg.h"

#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include "editor/uReg.h"

// Several directions run over two entries, so each entry becomes its own memo line. The array size
// must match the declaration in the header.
const char* const kDirectionsLines[14] = {
    "DIRECTIONS ",
    "",
    "1. CROP YOUR PICTURE TIGHTLY AT THE UPPER AND LOWER BOUNDARIES ",
    "2. IMPORT YOUR PICTURE ",
    "3. DRAG ALL POINTS IN THE WHITE AREA (ON THE SIDES ONLY) TO THE EDGE ",
    "OF THE PICTURE",
    "4. ADJUST THE OVERALL THICKNESS AND THE AMOUNT OF RELIEF (RAISED ",
    "DETAIL) YOU WANT ",
    "5. FLIP THE HEIGHT DATA IF YOU PREFER THE DARK AREAS TO BE RAISED ",
    "6. SAVE THREE FILES:THE .TXT (DATA FILE), THE .TGA FILE (THE SCULPT MAP) ",
    "AND .PNG (THE PICTURE FILE)",
    "7. TAKE YOUR .PNG FILE INTO A GRAPHICS PROGRAM AND COLOR THE WHITE ",
    "AREAS TO MATCH THE BACKGROUND. SAVE AS A .TGA FILE IF POSSIBLE. ",
    "8. UPLOAD THE TWO .TGA FILES INTO SECOND LIFE.",
};

TDirectionsDlg::TDirectionsDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("DirectionsDlg");
  setWindowTitle("Directions");
  setFixedSize(416, 240);
  setModal(true);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  // A memo wraps its long lines at its width, so every direction can be read without scrolling sideways.
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Joining with '\n' gives fourteen memo lines. The empty second entry gives the blank line under
  // the title.
  QStringList lines;
  for (const char* line : kDirectionsLines) lines << QString::fromUtf8(line);
  Memo1->setPlainText(lines.join('\n'));
  Memo1->setGeometry(8, 8, 400, 186);

  CheckBox1 = new QCheckBox("Don't show this Dialog", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(8, 206, 220, 22);
  // clicked fires only on a user click, not on setChecked from code, so only the user changes the
  // setting.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });

  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn1->setGeometry(328, 204, 80, 26);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

// A ticked box means "don't show", so the setting stores the inverse: ticking sets
// ShowDirectionsDlg to false, and unticking sets it back to true.
void TDirectionsDlg::CheckBox1Click() { Settings.ShowDirectionsDlg = !CheckBox1->isChecked(); }

void TDirectionsDlg::showEvent(QShowEvent* event) {
  // Puts the dialog's centre on the centre of the screen's available area, which leaves out task
  // bars. With no screen the position is left as it is.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}
