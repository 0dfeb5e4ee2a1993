#pragma once
// The about box: product name with the program's version and a link to the maker's web page.
#include <string>

#include <QtWidgets/QDialog>

class QLabel;
class QPushButton;

// The version of the running program ("1.0.0"); the build configures it from the project version.
std::string GetFileVersionString();

class TAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutDlg(QWidget* parent = nullptr);

  QLabel* ProgramIcon;
  QLabel* ProductName;   // "PELU(Tarvel) Ver." + version
  QLabel* ProductName2;  // "-Sculpted Prim Relief Maker-"
  QLabel* Maker;
  QLabel* Credit;
  QLabel* Thanks;
  QLabel* L1;  // the link
  QPushButton* OKButton;

  // Opens L1's address in the user's browser; a failure is not reported.
  void L1Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Centred on the screen, not on the main window.
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
};

// The address behind the about box's link.
extern const char* const kMakerWebPage;
