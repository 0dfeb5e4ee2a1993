#include "editor/uMain.h"

const char* const kMainCaption = "PELU(Tarvel) -Sculpted Prim Relief Maker-";

TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromUtf8(kMainCaption));
  resize(969, 655);
}

TMainFrm::~TMainFrm() = default;
