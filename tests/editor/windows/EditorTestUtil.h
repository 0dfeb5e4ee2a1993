#pragma once
// Helpers for the editor's window tests: a private settings folder and answers to modal dialogs.
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <cstdlib>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "editor/uReg.h"

namespace pelutest {

// Points the settings store at a fresh folder for the lifetime of the object and starts from the
// built-in defaults, so that no test reads or writes the user's settings.
class EditorSettingsSandbox {
 public:
  EditorSettingsSandbox() {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    Settings = TPeluSettings();
  }
  ~EditorSettingsSandbox() {
    if (hadOld_)
      setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    Settings = TPeluSettings();
  }
  std::string IniPath() const { return dir_.file("TOBRI PROJECT/PELU.ini"); }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  bool hadOld_ = false;
  std::string old_;
};

// Runs `answer` on the next modal dialog as soon as it is showing (checked every 10 ms).
inline void AnswerNextModal(std::function<void(QDialog*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    answer(dialog);
  });
  timer->start();
}

}  // namespace pelutest
