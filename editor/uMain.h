#pragma once
// The main window of the editor.
#include <QtWidgets/QMainWindow>

extern const char* const kMainCaption;

class TMainFrm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainFrm(QWidget* parent = nullptr);
  ~TMainFrm() override;
};
