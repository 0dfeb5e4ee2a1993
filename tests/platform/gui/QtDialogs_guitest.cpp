// The Qt dialogs on a real display: a poll timer finds the modal box or file dialog, checks what it
// shows and answers it the way a user would.
#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <functional>

#include "TestSupport.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Calls `act` with the first modal widget of type W once it is up; closes anything else left open
// after a deadline so that a failing test cannot hang.
template <typename W>
class ModalAnswer {
 public:
  // The dialogs block in their own modal loop, so a 20 ms timer that fires inside that loop does
  // the answering. The deadline is 20 seconds.
  explicit ModalAnswer(std::function<void(W*)> act) : act_(std::move(act)) {
    deadline_ = QDeadlineTimer(20000);
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
    timer_.start();
  }
  bool Answered() const { return answered_; }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (W* w = qobject_cast<W*>(modal)) {
      // The timer stops before act_ runs, so a later tick can't act again while the box is
      // closing.
      timer_.stop();
      answered_ = true;
      act_(w);
      return;
    }
    // After the deadline, any open modal is closed so the blocked call returns. answered_ stays
    // false, so the test's Answered() check fails.
    if (deadline_.hasExpired()) {
      timer_.stop();
      if (modal) modal->close();
    }
  }

  std::function<void(W*)> act_;
  QTimer timer_;
  QDeadlineTimer deadline_;
  bool answered_ = false;
};

}  // namespace

TEST(QtDialogs, MessageDlgShowsPlainTextButtonsAndReturnsTheClickedOne) {
  TQtDialogs dialogs;
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::StandardButtons standard;
  QAbstractButton* defaultButton = nullptr;
  QAbstractButton* yesButton = nullptr;
  ModalAnswer<QMessageBox> answer([&](QMessageBox* box) {
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    format = box->textFormat();
    standard = box->standardButtons();
    defaultButton = box->defaultButton();
    yesButton = box->button(QMessageBox::Yes);
    box->button(QMessageBox::No)->click();
  });
  // The text mixes "\r", "\r\n" and HTML tags. As checked below, both breaks become '\n', and
  // because the format is PlainText the tags show as written.
  TModalResult r = dialogs.MessageDlg("Line <b>one</b>\rLine two\r\nLine three",
                                      TMsgDlgType::mtConfirmation,
                                      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}, 0);
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(r, mrNo);
  EXPECT_EQ(text, QString("Line <b>one</b>\nLine two\nLine three"));
  EXPECT_EQ(format, Qt::PlainText);
  // mtConfirmation gives the title "Confirm" and the Question icon. Yes, the default chosen from
  // Yes, No and Cancel, is the box's default button.
  EXPECT_EQ(title, QString("Confirm"));
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(standard, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(defaultButton, yesButton);
}

TEST(QtDialogs, WarningWithTheAllButtonAndTheErrorBox) {
  TQtDialogs dialogs;
  ModalAnswer<QMessageBox> all([](QMessageBox* box) {
    for (QAbstractButton* b : box->buttons()) {
      // The All button is found by its label "&All" rather than through button(), and clicking it
      // gives mrAll.
      if (b->text() == "&All") b->click();
    }
  });
  EXPECT_EQ(dialogs.MessageDlg("Replace?", TMsgDlgType::mtWarning,
                               {TMsgDlgBtn::mbAll, TMsgDlgBtn::mbCancel}, 0),
            mrAll);
  ASSERT_TRUE(all.Answered());

  // From here on, RunGuarded's error box goes through these Qt dialogs.
  TScopedDialogs scope(dialogs);
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  ModalAnswer<QMessageBox> error([&](QMessageBox* box) {
    title = box->windowTitle();
    icon = box->icon();
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  RunGuarded([] { throw Exception("Invalid file signature"); });
  ASSERT_TRUE(error.Answered());
  // The exception's message gets a full stop, and the box has the title "Error" and the Critical
  // icon.
  EXPECT_EQ(text, QString("Invalid file signature."));
  EXPECT_EQ(title, QString("Error"));
  EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST(QtDialogs, ShowMessageHasTheApplicationTitleAndAnOkButton) {
  TQtDialogs dialogs;
  // The display name is set before ShowMessage and cleared right after it returns, so later tests
  // don't see it.
  QApplication::setApplicationDisplayName("PELU test");
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::Warning;
  QMessageBox::StandardButtons standard;
  ModalAnswer<QMessageBox> answer([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    standard = box->standardButtons();
    box->button(QMessageBox::Ok)->click();
  });
  // '<' and '&' must come through unchanged.
  dialogs.ShowMessage("a < b & c");
  QApplication::setApplicationDisplayName(QString());
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(title, QString("PELU test"));
  EXPECT_EQ(text, QString("a < b & c"));
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(standard, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST(QtDialogs, SaveDialogUsesFilterIndexFolderAndDefaultExtension) {
  pelutest::TempDir dir;
  TQtDialogs dialogs;
  TFileDialogParams p;
  p.Title = "Save Height Data";
  p.Filter = "TGA File|*.tga|PNG File|*.png";
  // The index counts from 1, so 2 selects "PNG File (*.png)". The folder shown is taken from the
  // directory of FileName.
  p.FilterIndex = 2;
  p.DefaultExt = "tga";
  p.FileName = dir.file("height.png");
  QStringList filters;
  QString selected, title, folder;
  bool noOverwritePrompt = false;
  bool foundEdit = false;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  const QString target = QStringLiteral("out");
  ModalAnswer<QFileDialog> answer([&](QFileDialog* d) {
    filters = d->nameFilters();
    selected = d->selectedNameFilter();
    title = d->windowTitle();
    folder = d->directory().absolutePath();
    noOverwritePrompt = d->testOption(QFileDialog::DontConfirmOverwrite);
    mode = d->acceptMode();
    // The answer picks the first filter and types "out" with no extension.
    d->selectNameFilter(filters.value(0));
    // Typed as a user would; selectFile leaves a focused name field alone.
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    foundEdit = edit != nullptr;
    if (edit) edit->setText(target);
    static_cast<QDialog*>(d)->accept();  // QFileDialog::accept is protected
  });
  ASSERT_TRUE(dialogs.SaveDialog(p));
  ASSERT_TRUE(answer.Answered());
  ASSERT_TRUE(foundEdit) << "the dialog's file name field";
  EXPECT_EQ(filters, QStringList({"TGA File (*.tga)", "PNG File (*.png)"}));
  EXPECT_EQ(selected, QString("PNG File (*.png)"));
  EXPECT_EQ(title, QString("Save Height Data"));
  EXPECT_EQ(folder, QDir(QString::fromStdString(dir.path().string())).absolutePath());
  EXPECT_TRUE(noOverwritePrompt);
  EXPECT_EQ(mode, QFileDialog::AcceptSave);
  // The chosen TGA filter comes back as index 1. ".tga" is added to the typed name, which matches
  // both DefaultExt and the chosen filter. Files holds that one path.
  EXPECT_EQ(p.FilterIndex, 1);
  EXPECT_EQ(p.FileName, dir.file("out.tga"));
  EXPECT_EQ(p.Files, std::vector<std::string>{dir.file("out.tga")});
}

TEST(QtDialogs, CancelledOpenDialogChangesNothing) {
  TQtDialogs dialogs;
  TFileDialogParams p;
  p.Title = "Load Texture";
  p.Filter = "All File|*.tga;*.png|TGA File|*.tga";
  p.FilterIndex = 9;  // out of range: the first filter is shown
  p.FileName = "/nowhere/base.tga";
  QString selected;
  QFileDialog::FileMode fileMode = QFileDialog::Directory;
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptSave;
  ModalAnswer<QFileDialog> answer([&](QFileDialog* d) {
    selected = d->selectedNameFilter();
    fileMode = d->fileMode();
    acceptMode = d->acceptMode();
    d->reject();
  });
  // A rejected dialog returns false and leaves FilterIndex, FileName and Files as they were. The
  // open dialog runs in AcceptOpen mode with the AnyFile file mode.
  EXPECT_FALSE(dialogs.OpenDialog(p));
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(selected, QString("All File (*.tga *.png)"));
  EXPECT_EQ(acceptMode, QFileDialog::AcceptOpen);
  EXPECT_EQ(fileMode, QFileDialog::AnyFile);
  EXPECT_EQ(p.FilterIndex, 9);
  EXPECT_EQ(p.FileName, "/nowhere/base.tga");
  EXPECT_TRUE(p.Files.empty());
}
