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

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (hadOld_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool hadOld_ = false;
  std::string old_;
};

// Points the settings store at a fresh folder for the lifetime of the object and starts from the
// built-in defaults, so that no test reads or writes the user's settings. The 3-D device's socket
// points there too, where no daemon listens, so that a running spacenavd stays out of the tests.
class EditorSettingsSandbox {
 public:
  EditorSettingsSandbox() { Settings = TPeluSettings(); }
  ~EditorSettingsSandbox() { Settings = TPeluSettings(); }
  std::string IniPath() const { return dir_.file("TOBRI PROJECT/PELU.ini"); }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path().string()};
  ScopedEnv spnav_{"SPNAV_SOCKET", dir_.file("no-daemon.sock")};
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
